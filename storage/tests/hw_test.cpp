// The hardware model and revision entries, the BIOS device and the front panel.
//
// The entries come from a fixture /proc/sys; the second serial port is a pty
// whose slave stands at /dev/ttyS1; the BIOS device is the preloaded stand-in
// (tests/biosshim), which records every request and answers from a script.
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"

#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "vexo/hw.h"
#include "vlibc/err.h"
#include "vlibc/proc.h"

namespace {

// The appliance driver's own request numbers hold on this platform too.
static_assert(VEXOBIOS_IOC_UART_COMMAND == 0xC0884B01);
static_assert(VEXOBIOS_IOC_EUNIT_GET == 0x80044B29);

constexpr char kBiosLog[] = "/tmp/bios.log";
constexpr char kBiosAnswers[] = "/tmp/bios.answers";

// The stand-in's log lines since the last call; the log starts afresh.
std::vector<std::string> TakeBiosLog() { return vexotest::TakeShimLog(kBiosLog); }

// Preloads the BIOS device stand-in into the body.
void UseBiosShim(vexotest::Sandbox &sb, const std::string &answers) {
    sb.WriteFile(kBiosAnswers, answers);
    vexotest::PreloadShim(sb, VEXO_BIOSSHIM);
    sb.SetEnv("VEXOBIOS_SHIM_LOG", kBiosLog);
    sb.SetEnv("VEXOBIOS_SHIM_ANSWERS", kBiosAnswers);
}

using vexotest::Hex;
using vexotest::Le32;

// The log line of a front-panel command record as the device receives it.
std::string UartRequestLine(uint32_t code, uint32_t length, const std::string &data, int rc = 0) {
    std::string record = Le32(code) + Le32(length) + data + std::string(128 - data.size(), '\0');
    return "ioctl 0xc0884b01 in=" + Hex(record) + " rc=" + std::to_string(rc);
}

TEST(HwVersion, ModelTextFromTheKernelEntry) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *content;  // nullptr: no entry
        int size;
        int rc;
        const char *text;
    } cases[] = {
        {"VX1512+-j\n", 64, 0, "VX1512+"},
        {"VX1512+\n", 64, 0, "VX1512+\n"},  // without the suffix the line end stays
        {"VX-j2-jx\n", 64, 0, "VX"},         // cut at the first "-j"
        {"VX412\nsecond\n", 64, 0, "VX412\n"},
        {"VX1512+\n", 5, 0, "VX15"},  // size - 1 bytes at most
        {"", 64, -1, ""},
        {nullptr, 64, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no entry)");
        if (c.content) {
            coretest::WriteText(VEXO_HW_VERSION_PATH, c.content);
        } else {
            unlink(VEXO_HW_VERSION_PATH);
        }
        char buf[64];
        memset(buf, 'Z', sizeof buf);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXOHWVersionGet(buf, c.size));
        if (c.text) {
            EXPECT_STREQ(c.text, buf);
            EXPECT_EQ(0, memcmp(buf + c.size - 1, "\0", 1));  // the whole buffer was cleared
        }
        EXPECT_EQ(0, VLIBCErrGet());
    }
    coretest::WriteText(VEXO_HW_VERSION_PATH, "VX1512+\n");
    EXPECT_EQ(-1, VEXOHWVersionGet(nullptr, 64));
}

TEST(HwRevision, TrimmedTextAndEmptyEntry) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *content;
        const char *text;
    } cases[] = {
        {"r2\n", "r2"},
        {"  \"r3\" \n", "r3"},  // blanks and quotes go
        {"\n", ""},
        {"r4\nr5\n", "r4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        coretest::WriteText(VEXO_HW_REVISION_PATH, c.content);
        char buf[32];
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(0, VEXOHWRevisionGet(buf, sizeof buf));
        EXPECT_STREQ(c.text, buf);
    }

    // An empty entry is the first revision.
    coretest::WriteText(VEXO_HW_REVISION_PATH, "");
    char buf[32];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(0, VEXOHWRevisionGet(buf, sizeof buf));
    EXPECT_EQ(std::string(sizeof buf, '\0'), std::string(buf, sizeof buf));
    EXPECT_TRUE(sb.SyslogHas("file is empty, assuming the first revision."));

    EXPECT_EQ(-1, VEXOHWRevisionGet(nullptr, 32));
    EXPECT_TRUE(sb.SyslogHas("parameter error."));

    unlink(VEXO_HW_REVISION_PATH);
    EXPECT_EQ(-1, VEXOHWRevisionGet(buf, sizeof buf));
    EXPECT_TRUE(sb.SyslogHas("can't open /proc/sys/kernel/vexo_hw_revision."));

    bool unitNamed = false;
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        if (l.text.find("parameter error.") != std::string::npos) {
            EXPECT_EQ(3, l.severity());
            unitNamed = l.text.rfind("external_hw_revision_get:", 0) == 0;
        }
    }
    EXPECT_TRUE(unitNamed);
}

// Without the BIOS device: the support query says no and a command through the
// device fails.
TEST(HwBios, NoDevice) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportuart2=\"no\"\n");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(-1, VEXOBiosOpen());
    EXPECT_EQ(0, VEXOEunitSupportGet());
    EXPECT_EQ(-1, VEXOUARTCommandSend(0x5500, 0, nullptr));
    EXPECT_EQ(0, VEXOUARTCommandSend(0x5500, -1, "x"));
}

// A program started while the device is held does not get its descriptor.
TEST(HwBios, DescriptorNotInheritedByStartedPrograms) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    UseBiosShim(sb, "");
    VEXO_SANDBOX_BODY(sb);

    const int bios = VEXOBiosOpen();
    ASSERT_GE(bios, 0);
    const std::string probe = "test ! -e /proc/$$/fd/" + std::to_string(bios);
    const char *argv[] = {"sh", "-c", probe.c_str(), nullptr};
    EXPECT_EQ(0, VLIBCExecv("/bin/sh", const_cast<char *const *>(argv), 1));
    EXPECT_EQ(0, VLIBCExec("/bin/sh", "-c", probe.c_str(), NULL));
    close(bios);
}

TEST(HwBios, EunitSupportAskedUntilYes) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    UseBiosShim(sb,
                "open -1 2\n"
                "open 0\n"
                "0x80044b29 0 0\n"
                "0x80044b29 -1 25\n"
                "0x80044b29 0 3\n"
                "0x80044b29 0 2\n");
    VEXO_SANDBOX_BODY(sb);

    const std::string zeroed = "ioctl 0x80044b29 in=00000000 ";
    EXPECT_EQ(0, VEXOEunitSupportGet());  // the device cannot be opened
    EXPECT_EQ(std::vector<std::string>{"open 0x80002 -1 errno=2"}, TakeBiosLog());
    for (const char *rc : {"rc=0", "rc=-1", "rc=0"}) {  // answers 0, a failed request, 3
        SCOPED_TRACE(rc);
        EXPECT_EQ(0, VEXOEunitSupportGet());
        auto log = TakeBiosLog();
        ASSERT_EQ(3u, log.size());
        EXPECT_EQ(0u, log[0].rfind("open 0x80002 fd=", 0));
        EXPECT_EQ(zeroed + rc, log[1]);
        EXPECT_EQ(0u, log[2].rfind("close fd=", 0));
    }
    EXPECT_EQ(1, VEXOEunitSupportGet());  // answer 2
    EXPECT_EQ(3u, TakeBiosLog().size());
    EXPECT_EQ(1, VEXOEunitSupportGet());  // kept: the device is not asked again
    EXPECT_EQ(1, VEXOEunitSupportGet());
    EXPECT_TRUE(TakeBiosLog().empty());
}

TEST(HwBios, FrontPanelCommandThroughTheDevice) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "maxdisks=\"4\"\n");  // no supportuart2
    UseBiosShim(sb,
                "0xc0884b01 0\n"
                "0xc0884b01 0\n"
                "0xc0884b01 0\n"
                "0xc0884b01 0\n"
                "0xc0884b01 -1 5\n");
    VEXO_SANDBOX_BODY(sb);

    const std::string longData(200, 'x');
    struct Case {
        int code;
        int length;
        const char *data;
        std::string sent;  // the record's data bytes
        int rc;
    } cases[] = {
        {0x5500, 0, nullptr, "", 0},  // RC power on: the code, length 0, zeroed data
        {0x1234, 3, "abc", "abc", 0},
        {0x4002, 200, longData.c_str(), std::string(127, 'x'), 0},  // 127 bytes, the last one zero
        {0x5600, 5, "ab\0cd", "ab", 0},  // copied as a string
        {0x5700, 1, "s", "s", -1},       // the device refuses
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXOUARTCommandSend(c.code, c.length, c.data));
        EXPECT_EQ(0, VLIBCErrGet());
        auto log = TakeBiosLog();
        ASSERT_EQ(3u, log.size());
        EXPECT_EQ(0u, log[0].rfind("open 0x80002 fd=", 0));
        EXPECT_EQ(UartRequestLine(c.code, c.length, c.sent, c.rc), log[1]);
        EXPECT_EQ(0u, log[2].rfind("close fd=", 0));
    }

    // Nothing reaches the device: a negative length, or a length without data.
    EXPECT_EQ(0, VEXOUARTCommandSend(0x5500, -1, "q"));
    EXPECT_EQ(-1, VEXOUARTCommandSend(0x5500, 5, nullptr));
    EXPECT_EQ(-1, VEXOUARTCommandSend(0x5500, -1, nullptr));
    EXPECT_TRUE(TakeBiosLog().empty());
}

// A pty stands in for the second serial port: its slave at /dev/ttyS1.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        slaveName_ = ptsname(master_);
        slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    const std::string &slaveName() const { return slaveName_; }
    // Everything the port was sent so far.
    std::string Drain() {
        std::string got;
        struct pollfd p = {master_, POLLIN, 0};
        while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, n);
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

TEST(HwUart, FrontPanelCommandOverTheSerialPort) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportuart2=\"yes\"\n");
    VEXO_SANDBOX_BODY(sb);

    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(0, symlink(pty.slaveName().c_str(), VEXO_UART2_DEVICE));
    // A cooked port with settings the command must change, and input and output flags it must keep.
    struct termios before;
    ASSERT_EQ(0, tcgetattr(pty.slave(), &before));
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | CSTOPB | PARENB | CRTSCTS;
    before.c_cflag &= ~(CREAD | CLOCAL);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= IXON | ICRNL;
    cfsetispeed(&before, B38400);
    cfsetospeed(&before, B38400);
    ASSERT_EQ(0, tcsetattr(pty.slave(), TCSANOW, &before));
    ASSERT_EQ(0, tcgetattr(pty.slave(), &before));

    struct Case {
        int code;
        std::string bytes;
    } cases[] = {
        {0x4002, "4"},   {0x4003, "5"},   {0x5100, "B"},   {0x5101, "@"},   {0x5102, "A"},
        {0x5200, "8"},   {0x5201, ":"},   {0x5202, ";"},   {0x5203, "7"},   {0x5204, "9"},
        {0x5205, "LA1"}, {0x5206, "LA2"}, {0x5207, "LA3"}, {0x5400, "1"},   {0x5500, "q"},
        {0x5600, "p"},   {0x5700, "s"},   {0x5701, "r"},   {0x5800, "u"},   {0x5801, "t"},
        {0x0812, "8"},   {0x1000, "8"},   {0x0901, ";"},   {0x11FF, ";"},   {0x1234, std::string(1, '\0')},
        {0x0000, std::string(1, '\0')},   {0x12812, std::string(1, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(0, VEXOUARTCommandSend(c.code, 0, nullptr));
        EXPECT_EQ(c.bytes, pty.Drain());
    }
    // Data and length do not matter here; a negative length sends nothing.
    EXPECT_EQ(0, VEXOUARTCommandSend(0x5500, 3, "xyz"));
    EXPECT_EQ("q", pty.Drain());
    EXPECT_EQ(0, VEXOUARTCommandSend(0x5500, -1, "q"));
    EXPECT_EQ(-1, VEXOUARTCommandSend(0x5500, 5, nullptr));
    EXPECT_EQ("", pty.Drain());

    // Two commands wait before they are sent.
    for (auto [code, bytes, wait] : {std::tuple{0x5301, "3", 1200}, std::tuple{0x5302, "2", 600}}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, VEXOUARTCommandSend(code, 0, nullptr));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(ms.count(), wait);
        EXPECT_EQ(bytes, pty.Drain());
    }

    struct termios after;
    ASSERT_EQ(0, tcgetattr(pty.slave(), &after));
    EXPECT_EQ(B9600, cfgetispeed(&after));
    EXPECT_EQ(B9600, cfgetospeed(&after));
    EXPECT_EQ(tcflag_t(CS8), after.c_cflag & CSIZE);
    EXPECT_EQ(0u, after.c_cflag & (CSTOPB | PARENB | CRTSCTS));
    EXPECT_EQ(tcflag_t(CREAD | CLOCAL), after.c_cflag & (CREAD | CLOCAL));
    EXPECT_EQ(0u, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);

    // A port that cannot be opened.
    ASSERT_EQ(0, unlink(VEXO_UART2_DEVICE));
    EXPECT_EQ(-1, VEXOUARTCommandSend(0x5500, 0, nullptr));
    EXPECT_TRUE(sb.SyslogHas("open uart2 error, error=(2)No such file or directory"));
}

TEST(HwUart, PortInit) {
    EXPECT_EQ(-1, UARTPortInit(-1));
    // Not a terminal: set-up starts from zeroed attributes and the failed write is ignored.
    int fd = open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, UARTPortInit(fd));
    close(fd);
}

}  // namespace
