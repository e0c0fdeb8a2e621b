// SMART: the sector layouts and raw values as pure functions; the four command
// interfaces on the real ioctl path of a loop device bound at /dev/sdb (which
// refuses every ATA-family request with EINVAL) and on the preloaded disk
// stand-in (tests/smartshim), which logs each request and answers scripted
// sectors built here; the disk temperature and the Marvell driver test on a
// fixture /sys of the kernel's shape.
#include <ctype.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "vexo/disk.h"
#include "vexo/smart.h"
#include "vlibc/err.h"

namespace {

// The request numbers the drivers take, the same on every platform.
static_assert(HDIO_DRIVE_CMD == 0x031F && HDIO_GET_IDENTITY == 0x030D);
static_assert(SG_IO == 0x2285 && SCSI_IOCTL_SEND_COMMAND == 1);

constexpr char kShimLog[] = "/tmp/smart.log";
constexpr char kShimAnswers[] = "/tmp/smart.answers";
constexpr char kDisk[] = "/dev/sdb";

struct Attr {
    uint8_t id;
    std::vector<uint8_t> raw;  // raw byte 0 first
    uint8_t current = 100;
    uint8_t worst = 100;
    uint8_t reserved = 0;
};

SMART_ATTRIBUTE Entry(const Attr &a) {
    SMART_ATTRIBUTE e = {};
    e.id = a.id;
    e.flags[0] = 0x33;
    e.current = a.current;
    e.worst = a.worst;
    e.reserved = a.reserved;
    std::copy_n(a.raw.begin(), std::min<size_t>(a.raw.size(), 6), e.raw);
    return e;
}

// Byte 511 makes the 8-bit sum of the sector 0.
void SealChecksum(std::string &sector) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 511; ++i) {
        sum = uint8_t(sum + uint8_t(sector[i]));
    }
    sector[511] = char(uint8_t(-sum));
}

// A SMART READ DATA sector: revision 16, the entries from byte 2, 12 bytes each.
std::string ValuesSector(const std::vector<Attr> &attrs) {
    std::string s(512, '\0');
    s[0] = 16;
    for (size_t i = 0; i < attrs.size(); ++i) {
        SMART_ATTRIBUTE e = Entry(attrs[i]);
        memcpy(&s[2 + 12 * i], &e, sizeof e);
    }
    SealChecksum(s);
    return s;
}

// Text as IDENTIFY data holds it: the first character of each word in its high byte.
void PutIdentifyText(std::string &s, size_t at, size_t len, const std::string &text) {
    std::string padded = text + std::string(len - text.size(), ' ');
    for (size_t i = 0; i < len; i += 2) {
        s[at + i] = padded[i + 1];
        s[at + i + 1] = padded[i];
    }
}

struct Identify {
    std::string serial = "  WD-WCC4E0123456   ";  // 20 bytes, blanks around
    std::string firm = "82.00A82";
    bool packet = false;
    bool mark = true;      // byte 510 = 0xA5
    bool goodSum = true;
};

std::string IdentifySector(const Identify &id) {
    std::string s(512, '\0');
    s[0] = 0x40;
    s[1] = id.packet ? char(0x85) : 0x0C;  // word 0, bit 15: packet device
    PutIdentifyText(s, 20, 20, id.serial.substr(0, 20));
    PutIdentifyText(s, 46, 8, id.firm);
    PutIdentifyText(s, 54, 40, "WDC WD40EFRX-68N32N0");
    if (id.mark) {
        s[510] = char(0xA5);
        SealChecksum(s);
        if (!id.goodSum) {
            s[511] = char(s[511] + 1);
        }
    } else {
        s[511] = 0x77;  // without the mark byte 511 means nothing
    }
    return s;
}

using vexotest::Hex;
using vexotest::Le32;

// The Marvell driver's request for ATA registers command, sector, feature, count.
std::string MvRequest(uint8_t cmd, uint8_t sector, uint8_t feature, uint8_t count) {
    std::string data(540, '\0');
    data[0] = 0x0C;
    data[4] = 6;
    data[6] = char(cmd);
    data[7] = char(sector);
    data[8] = char(feature);
    data[9] = char(count);
    return Le32(540) + Le32(540) + data;
}

// The stand-in's log lines since the last call, opens and closes left out; the log starts afresh.
std::vector<std::string> TakeShimLog() {
    std::vector<std::string> lines = vexotest::TakeShimLog(kShimLog);
    std::erase_if(lines, [](const std::string &l) { return l.rfind("open ", 0) == 0 || l.rfind("close ", 0) == 0; });
    return lines;
}

// A disk "name" on a SCSI host whose driver is proc_name (nullptr: no scsi_host entry), as the
// kernel lays it out: /sys/block/<name> a link into /sys/devices, device a link to the SCSI
// device, the host two levels above it.
void FixtureDisk(vexotest::Sandbox &sb, const std::string &name, int host, const char *procName,
                 const char *state = "running\n") {
    std::string hostDir = "/sys/devices/pci0000:00/0000:00:1f.2/ata" + std::to_string(host + 1) + "/host" +
                          std::to_string(host);
    std::string scsiDev = std::to_string(host) + ":0:0:0";
    std::string devDir = hostDir + "/target" + std::to_string(host) + ":0:0/" + scsiDev;
    sb.MakeDir(devDir + "/block/" + name);
    sb.Symlink("../../../" + scsiDev, devDir + "/block/" + name + "/device");
    sb.MakeDir("/sys/block");
    sb.Symlink("../devices/pci0000:00/0000:00:1f.2/ata" + std::to_string(host + 1) + "/host" + std::to_string(host) +
                   "/target" + std::to_string(host) + ":0:0/" + scsiDev + "/block/" + name,
               "/sys/block/" + name);
    if (state) {
        sb.WriteFile(devDir + "/state", state);
    }
    if (procName) {
        sb.MakeDir(hostDir + "/scsi_host/host" + std::to_string(host));
        sb.WriteFile(hostDir + "/scsi_host/host" + std::to_string(host) + "/proc_name", procName);
    }
}

// Preloads the disk stand-in over kDisk with the given answer script; the disk hangs on a
// host whose driver is procName.
void UseSmartShim(vexotest::Sandbox &sb, const std::string &answers, const char *procName = "ahci\n") {
    sb.UseFixtureSys();
    FixtureDisk(sb, "sdb", 0, procName);
    sb.WriteFile(kShimAnswers, answers);
    vexotest::PreloadShim(sb, VEXO_SMARTSHIM);
    sb.SetEnv("VEXO_SMARTSHIM_DEVICE", kDisk);
    sb.SetEnv("VEXO_SMARTSHIM_LOG", kShimLog);
    sb.SetEnv("VEXO_SMARTSHIM_ANSWERS", kShimAnswers);
}

// "<fn>(<line>) <text>" is the text of a message of a function that names itself.
bool IsFnMessage(std::string_view line, const std::string &fn, std::string_view text) {
    if (line.substr(0, fn.size() + 1) != fn + "(") {
        return false;
    }
    size_t i = fn.size() + 1, digits = i;
    while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) {
        ++i;
    }
    return i > digits && line.substr(i, 2) == ") " && line.substr(i + 2) == text;
}

bool HasFnMessage(const vexotest::Sandbox &sb, const std::string &fn, std::string_view text) {
    std::vector<std::string> texts = sb.SyslogTexts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return IsFnMessage(t, fn, text); });
}

// A failed request answered with EIO.
constexpr char kFail[] = "-1 5";

// --- sectors and raw values ---

TEST(SmartLayout, ValuesSectorFields) {
    static_assert(offsetof(SMART_VALUES, attributes) == 2);
    static_assert(offsetof(SMART_ATTRIBUTE, flags) == 1 && offsetof(SMART_ATTRIBUTE, raw) == 5);
    std::string s = ValuesSector({{1, {1}}, {9, {2}}, {194, {0x2D}}});
    SMART_VALUES v;
    memcpy(&v, s.data(), sizeof v);
    EXPECT_EQ(v.attributes[0].id, 1);
    EXPECT_EQ(v.attributes[1].id, 9);
    EXPECT_EQ(v.attributes[2].id, 194);
    EXPECT_EQ(v.attributes[2].raw[0], 0x2D);
    EXPECT_EQ(v.attributes[3].id, 0);
    EXPECT_EQ(SmartChecksum(reinterpret_cast<const unsigned char *>(s.data())), 0);
    s[100] = char(s[100] + 3);
    EXPECT_EQ(SmartChecksum(reinterpret_cast<const unsigned char *>(s.data())), 3);
}

TEST(SmartRawValue, ShortForm) {
    struct Case {
        Attr attr;
        int64_t value;
        const char *text;
    } cases[] = {
        {{194, {0x2D, 0x00, 0x10, 0x00, 0x37, 0x00}}, 45, "45"},  // limits in the higher bytes
        {{190, {0x28, 0x01}}, 40, "40"},
        {{9, {0x10, 0x27}}, 10000, "10000"},
        {{241, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, 0xFFFFFFFFFFFFLL, "281474976710655"},
        {{5, {}}, 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.attr.id));
        SMART_ATTRIBUTE e = Entry(c.attr);
        char text[16];
        memset(text, 'Z', sizeof text);
        EXPECT_EQ(SmartAttribRawValueParse(text, &e), c.value);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(SmartRawValue, ByFormat) {
    std::vector<uint8_t> raw = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    struct Case {
        uint8_t id;
        const char *format;
        int64_t value;
    } cases[] = {
        {1, "raw64", 0x0605040302016364LL},  // raw bytes 5..0, then worst and current
        {1, "hex64", 0x0605040302016364LL},
        {1, "raw48", 0x060504030201LL},
        {1, "", 0x060504030201LL},
        {1, "msec24hour32", 0x07060504030201LL},  // the reserved byte (7) on top
        {9, "raw64", 0x02016364LL},             // power-on hours: 32 bits
        {9, "raw48", 0x04030201LL},
        {3, "raw48", 0x0201},  // 16 bits
        {5, "raw64", 0x6364},
        {196, "msec24hour32", 0x0201},
        {194, "raw64", 0x01},  // temperatures: raw byte 0
        {190, "msec24hour32", 0x01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.format);
        SMART_ATTRIBUTE e = Entry({c.id, raw, 0x64, 0x63, 0x07});
        char text[SMART_RAW_TEXT_SIZE];
        EXPECT_EQ(SmartAttribRawValueFormat(text, &e, c.format), c.value);
        EXPECT_EQ(text, std::to_string(c.value));
    }
    // The whole 64 bits, written signed.
    SMART_ATTRIBUTE e = Entry({1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 0xFF});
    char text[SMART_RAW_TEXT_SIZE];
    EXPECT_EQ(SmartAttribRawValueFormat(text, &e, "raw64"), -1);
    EXPECT_STREQ(text, "-1");
    e = Entry({1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0, 0});
    EXPECT_EQ(SmartAttribRawValueFormat(text, &e, "hex64"), INT64_MIN);
    EXPECT_STREQ(text, "-9223372036854775808");
}

TEST(SmartTemperatureAttr, FirstEntryOf194Else190) {
    struct Case {
        std::vector<Attr> attrs;
        int temp;
        int airflow;
    } cases[] = {
        {{{1, {1}}, {194, {0x2D, 0, 0x12}}, {190, {0x28}}}, 45, 40},
        {{{194, {0x2D}}, {194, {0x30}}}, 45, -1},  // the first one counts
        {{{190, {0x28}}}, -1, 40},
        {{{1, {0xC2}}, {9, {0xBE}}}, -1, -1},
        {{}, -1, -1},
    };
    for (const Case &c : cases) {
        std::string s = ValuesSector(c.attrs);
        SMART_VALUES v;
        memcpy(&v, s.data(), sizeof v);
        EXPECT_EQ(SmartTemperatureGet(&v), c.temp);
        EXPECT_EQ(SmartAirflowTemperatureGet(&v), c.airflow);
    }
    EXPECT_EQ(SmartTemperatureGet(nullptr), -1);
}

TEST(SmartIdentifyString, SwappedAndTrimmed) {
    struct Case {
        std::string field;  // as text, before the swap of each word
        int len;
        const char *text;
    } cases[] = {
        {"  WD-WCC4E0123456   ", 20, "WD-WCC4E0123456"},
        {"S3Z9NB0K123456AB1234", 20, "S3Z9NB0K123456AB1234"},
        {"82.00A82", 8, "82.00A82"},
        {"        ", 8, ""},
        {"\t 1.0 \n ", 8, "1.0"},
        {"ABCDEFGH", 4, "ABCD"},
        {"ABC", 3, "ABC"},  // an odd length keeps its last byte
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        std::string raw(80, ' ');
        PutIdentifyText(raw, 0, (c.field.size() + 1) & ~size_t(1), c.field);
        if (c.len % 2) {  // an odd field: its last byte stands where it is
            raw[size_t(c.len) - 1] = c.field[size_t(c.len) - 1];
        }
        char out[70];
        memset(out, 'Z', sizeof out);
        SmartIdentifyStringCopy(out, reinterpret_cast<const unsigned char *>(raw.data()), c.len);
        EXPECT_STREQ(out, c.text);
    }
    // At most 64 bytes.
    std::string raw(80, 'A');
    char out[81];
    memset(out, 'Z', sizeof out);
    SmartIdentifyStringCopy(out, reinterpret_cast<const unsigned char *>(raw.data()), 80);
    EXPECT_EQ(std::string(out), std::string(64, 'A'));
}

// --- the real ioctl path: a loop device answers no ATA-family request ---

TEST(SmartLoopDevice, ProbePassesAndEveryReadFails) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    FixtureDisk(sb, "sdb", 0, "ahci\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(DiskDeviceTypeGet(kDisk), DISK_DEVICE_TYPE_ATA);
    EXPECT_EQ(SmartCommandInterfaceGet(kDisk), &ata_command_interface);
    int fd = open(kDisk, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    unsigned char buf[512];
    // The probe's EINVAL means the request got through; every command then fails for real.
    EXPECT_EQ(ata_command_interface(fd, SMART_CMD_PROBE, nullptr), 0);
    EXPECT_EQ(marvell_command_interface(fd, SMART_CMD_PROBE, nullptr), 0);
    EXPECT_EQ(sat_command_interface(fd, SMART_CMD_PROBE, nullptr), 0);
    for (unsigned cmd : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u}) {
        SCOPED_TRACE(cmd);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(ata_command_interface(fd, cmd, buf), -1);
        EXPECT_EQ(VLIBCErrGet(), VEXO_DISK_E_IO);
        EXPECT_EQ(marvell_command_interface(fd, cmd, buf), -1);
        EXPECT_EQ(sat_command_interface(fd, cmd, buf), -1);
    }
    EXPECT_TRUE(sb.SyslogHas("marvell ioctl SCSI_IOCTL_SEND_COMMAND error "));
    EXPECT_TRUE(sb.SyslogHas("SG_IO ioctl failed, command:1 errno=Invalid argument"));
    // Command 5 only goes through the Marvell driver; numbers above 9 nowhere.
    EXPECT_EQ(ata_command_interface(fd, SMART_CMD_IDLE, buf), -1);
    EXPECT_EQ(sat_command_interface(fd, SMART_CMD_IDLE, buf), -1);
    EXPECT_TRUE(sb.SyslogHas("unknown command:5 "));
    for (unsigned cmd : {10u, 15u, 20u}) {
        EXPECT_EQ(ata_command_interface(fd, cmd, buf), -1);
        EXPECT_EQ(sat_command_interface(fd, cmd, buf), -1);
        EXPECT_EQ(marvell_command_interface(fd, cmd, buf), -1);
        EXPECT_EQ(sas_command_interface(fd, cmd, buf), -1);
    }
    EXPECT_EQ(sas_command_interface(fd, SMART_CMD_PROBE, nullptr), -1);
    close(fd);

    // Reading the values: the read fails, enabling fails.
    SMART_VALUES v;
    unsigned char thresholds[512];
    EXPECT_EQ(SmartDataRead(kDisk, &v, thresholds), -1);
    EXPECT_TRUE(sb.SyslogHas("AtaSmartEnable failed."));
    EXPECT_TRUE(HasFnMessage(sb, "SmartDataRead", "enable smart /dev/sdb fail"));
    EXPECT_EQ(VEXODiskTemperatureGet(kDisk), -1);
    EXPECT_TRUE(sb.SyslogHas("read value /dev/sdb fail"));
    char firm[8], serial[20];
    EXPECT_EQ(SmartFirmAndSerialRead(kDisk, firm, sizeof firm, serial, sizeof serial), -1);
    EXPECT_TRUE(HasFnMessage(sb, "SmartFirmAndSerialRead", "enable smart /dev/sdb fail"));

    // Arguments and missing devices.
    EXPECT_EQ(SmartDataRead(nullptr, &v, nullptr), -1);
    EXPECT_EQ(SmartDataRead(kDisk, nullptr, nullptr), -1);
    EXPECT_TRUE(HasFnMessage(sb, "SmartDataRead", "Bad parameter"));
    EXPECT_EQ(SmartDataRead("/dev/sdz", &v, nullptr), -1);
    EXPECT_TRUE(HasFnMessage(sb, "SmartDataRead", "open device /dev/sdz fail"));
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN);
    for (auto [cbFirm, cbSerial] : {std::pair{7, 20}, std::pair{8, 19}}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(SmartFirmAndSerialRead(kDisk, firm, cbFirm, serial, cbSerial), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    }
    EXPECT_EQ(SmartFirmAndSerialRead(kDisk, nullptr, 8, serial, 20), -1);
    EXPECT_TRUE(HasFnMessage(sb, "SmartFirmAndSerialRead", "bad parameter"));
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sdz", firm, 8, serial, 20), -1);
    EXPECT_TRUE(HasFnMessage(sb, "SmartFirmAndSerialRead", "open device /dev/sdz fail"));
    SMART_ATTRIBUTE e = {};
    char text[SMART_RAW_TEXT_SIZE];
    EXPECT_EQ(SmartAttribRawValueParse(nullptr, &e), -1);
    EXPECT_EQ(SmartAttribRawValueFormat(text, nullptr, "raw64"), -1);
    EXPECT_EQ(SmartAttribRawValueFormat(text, &e, nullptr), -1);
    EXPECT_TRUE(sb.SyslogHas("Invalid input !"));
}

// --- the disk stand-in: scripted answers ---

// The registers each command puts in the drive-command block, through the stand-in; the data
// the disk sends come back in the caller's buffer; other requests reach the loop device.
TEST(SmartAtaInterface, RegistersAndAnswers) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    std::string sector = ValuesSector({{194, {0x2D}}});
    sb.WriteFile("/tmp/sector", sector);
    sb.WriteFile("/tmp/identity", IdentifySector({}));
    UseSmartShim(sb,
                 "identity 0 - /tmp/identity\n"
                 "drive_cmd 0 - /tmp/sector\n"
                 "drive_cmd 0 - /tmp/sector\n"
                 "drive_cmd 0 - /tmp/sector\n"
                 "drive_cmd 0 - /tmp/sector\n"
                 "drive_cmd 0 0xff\n"  // CHECK POWER MODE: active or idle
                 "drive_cmd 0\n"
                 "drive_cmd 0 - /tmp/sector\n"
                 "drive_cmd 0 - /tmp/sector\n"
                 "drive_cmd -1 22\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);

    int fd = open(kDisk, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    uint64_t bytes = 0;
    EXPECT_EQ(ioctl(fd, BLKGETSIZE64, &bytes), 0);
    EXPECT_EQ(bytes, 8u << 20);
    struct Case {
        unsigned cmd;
        const char *regs;
        bool data;
    } cases[] = {
        {0, "b001d800", false}, {1, "b000d001", true}, {2, "b001d101", true}, {3, "b006d501", true},
        {4, "e5000000", false}, {6, "e0000000", false}, {7, "ec000001", true}, {8, "a1000001", true},
    };
    TakeShimLog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        unsigned char buf[512];
        memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(ata_command_interface(fd, c.cmd, buf), 0);
        std::vector<std::string> want;
        if (c.cmd == 7 || c.cmd == 8) {
            want.push_back("identity rc=0");
        }
        want.push_back(std::string("drive_cmd in=") + c.regs + " rc=0");
        EXPECT_EQ(TakeShimLog(), want);
        if (c.data) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 512), sector);
        } else if (c.cmd == 4) {
            EXPECT_EQ(buf[0], 0xFF);
            EXPECT_EQ(buf[1], 0xEE);
        } else {
            EXPECT_EQ(buf[0], 0xEE);  // nothing handed back
        }
    }
    // The probe sends no block; EINVAL from a driver that does not know the request is success.
    EXPECT_EQ(ata_command_interface(fd, SMART_CMD_PROBE, nullptr), 0);
    EXPECT_EQ(TakeShimLog(), std::vector<std::string>{"drive_cmd in=null rc=-1 errno=22"});
    close(fd);
}

// A packet device answers IDENTIFY PACKET DEVICE for command 7, and the other way round.
TEST(SmartAtaInterface, PacketDeviceSwapsTheIdentifyCommands) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Identify packet;
    packet.packet = true;
    sb.WriteFile("/tmp/identity", IdentifySector(packet));
    sb.WriteFile("/tmp/pidentify", IdentifySector(packet));
    UseSmartShim(sb,
                 "identity 0 - /tmp/identity\n"
                 "drive_cmd 0 - /tmp/pidentify\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    int fd = open(kDisk, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    unsigned char buf[512];
    EXPECT_EQ(ata_command_interface(fd, SMART_CMD_IDENTIFY, buf), 0);
    EXPECT_EQ(buf[1], 0x85);
    EXPECT_EQ(ata_command_interface(fd, SMART_CMD_PIDENTIFY, buf), 0);
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{"identity rc=0", "drive_cmd in=a1000001 rc=0",
                                                       "identity rc=0", "drive_cmd in=ec000001 rc=0"}));
    close(fd);
}

TEST(SmartDiskTemperature, FromTheValuesWithOneRetry) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    FixtureDisk(sb, "sdc", 1, "ahci\n", "offline\n");
    struct Case {
        std::vector<Attr> attrs;
        int temp;
    } cases[] = {
        {{{1, {0}}, {194, {0x2D, 0x00, 0x14, 0x00, 0x3C, 0x00}}, {190, {0x20}}}, 45},
        {{{194, {250}}}, 0},  // not a temperature
        {{{194, {200}}}, 200},
        {{{9, {0x10}}, {190, {0x28, 0x00, 0x55}}}, 40},  // airflow temperature as the fallback
        {{{9, {0x10}}}, -1},
    };
    std::string script;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string file = "/tmp/values" + std::to_string(i);
        sb.WriteFile(file, ValuesSector(cases[i].attrs));
        script += "drive_cmd 0 - " + file + "\n";
    }
    // A disk with SMART off: the read fails, SMART is enabled, the second read answers.
    script += std::string("drive_cmd ") + kFail + "\ndrive_cmd 0\ndrive_cmd 0 - /tmp/values0\n";
    // The read fails twice.
    script += std::string("drive_cmd ") + kFail + "\ndrive_cmd 0\ndrive_cmd " + kFail + "\n";
    UseSmartShim(sb, script);
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    TakeShimLog();
    for (const Case &c : cases) {
        EXPECT_EQ(VEXODiskTemperatureGet(kDisk), c.temp);
        EXPECT_EQ(TakeShimLog(), std::vector<std::string>{"drive_cmd in=b000d001 rc=0"});
    }
    EXPECT_EQ(VEXODiskTemperatureGet(kDisk), 45);
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{"drive_cmd in=b000d001 rc=-1 errno=5",
                                                       "drive_cmd in=b001d800 rc=0", "drive_cmd in=b000d001 rc=0"}));
    EXPECT_EQ(VEXODiskTemperatureGet(kDisk), -1);
    EXPECT_EQ(TakeShimLog().size(), 3u);  // exactly one retry
    EXPECT_TRUE(HasFnMessage(sb, "SmartDataRead", "read value /dev/sdb fail"));
    EXPECT_TRUE(sb.SyslogHas("read value /dev/sdb fail"));

    // Not running, or not there: no command is sent.
    EXPECT_EQ(VEXODiskTemperatureGet("/dev/sdc"), -1);
    EXPECT_EQ(VEXODiskTemperatureGet("/dev/sdd"), -1);
    EXPECT_EQ(VEXODiskTemperatureGet(nullptr), -1);
    EXPECT_EQ(TakeShimLog(), std::vector<std::string>{});
}

TEST(SmartDataRead, ThresholdsNeedTheirChecksum) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    std::string values = ValuesSector({{194, {0x2D}}});
    std::string thresholds = ValuesSector({{194, {0}}});
    std::string damaged = thresholds;
    damaged[7] = char(damaged[7] ^ 0x10);
    sb.WriteFile("/tmp/values", values);
    sb.WriteFile("/tmp/thresholds", thresholds);
    sb.WriteFile("/tmp/damaged", damaged);
    UseSmartShim(sb,
                 "drive_cmd 0 - /tmp/values\n"
                 "drive_cmd 0 - /tmp/thresholds\n"
                 "drive_cmd 0 - /tmp/values\n"
                 "drive_cmd 0 - /tmp/damaged\n"
                 "drive_cmd 0 - /tmp/values\n"
                 "drive_cmd -1 5\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    SMART_VALUES v;
    unsigned char t[512];
    TakeShimLog();
    EXPECT_EQ(SmartDataRead(kDisk, &v, t), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&v), 512), values);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t), 512), thresholds);
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{"drive_cmd in=b000d001 rc=0", "drive_cmd in=b001d101 rc=0"}));
    for (int i = 0; i < 2; ++i) {  // a bad checksum, then a failed read
        EXPECT_EQ(SmartDataRead(kDisk, &v, t), -1);
        EXPECT_EQ(VLIBCErrGet(), VEXO_DISK_E_IO);
    }
    EXPECT_TRUE(HasFnMessage(sb, "SmartDataRead", "read threshhold /dev/sdb fail"));
    EXPECT_EQ(TakeShimLog().size(), 4u);
}

TEST(SmartFirmAndSerial, FromIdentifyData) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Identify plain;
    Identify full;
    full.serial = "ABCDEFGHIJKLMNOPQRST";
    Identify badSum;
    badSum.goodSum = false;
    Identify unmarked;
    unmarked.mark = false;
    sb.WriteFile("/tmp/plain", IdentifySector(plain));
    sb.WriteFile("/tmp/full", IdentifySector(full));
    sb.WriteFile("/tmp/badsum", IdentifySector(badSum));
    sb.WriteFile("/tmp/unmarked", IdentifySector(unmarked));
    // Each read: enable, then IDENTIFY DEVICE (after the packet-device question), and when that
    // fails IDENTIFY PACKET DEVICE.
    UseSmartShim(sb,
                 "drive_cmd 0\ndrive_cmd 0 - /tmp/plain\n"
                 "drive_cmd 0\ndrive_cmd 0 - /tmp/full\n"
                 "drive_cmd 0\ndrive_cmd 0 - /tmp/full\n"
                 "drive_cmd 0\ndrive_cmd -1 5\ndrive_cmd 0 - /tmp/unmarked\n"
                 "drive_cmd 0\ndrive_cmd 0 - /tmp/badsum\n"
                 "drive_cmd 0\ndrive_cmd -1 5\ndrive_cmd -1 5\n"
                 "identity -1 22\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    char firm[16], serial[32];
    auto read = [&](int cbFirm, int cbSerial) {
        memset(firm, 'Z', sizeof firm);
        memset(serial, 'Z', sizeof serial);
        return SmartFirmAndSerialRead(kDisk, firm, cbFirm, serial, cbSerial);
    };
    TakeShimLog();
    ASSERT_EQ(read(16, 32), 0);
    EXPECT_STREQ(serial, "WD-WCC4E0123456");  // the blanks around it go
    EXPECT_STREQ(firm, "82.00A82");
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{"drive_cmd in=b001d800 rc=0", "identity rc=-1 errno=22",
                                                       "drive_cmd in=ec000001 rc=0"}));
    // Never past the caller's sizes: size - 1 characters and a NUL.
    ASSERT_EQ(read(8, 20), 0);
    EXPECT_EQ(std::string(serial, 21), std::string("ABCDEFGHIJKLMNOPQRS") + '\0' + 'Z');
    EXPECT_EQ(std::string(firm, 9), std::string("82.00A8") + '\0' + 'Z');
    ASSERT_EQ(read(9, 21), 0);
    EXPECT_STREQ(serial, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(firm, "82.00A82");
    TakeShimLog();
    // IDENTIFY DEVICE fails: IDENTIFY PACKET DEVICE; without the 0xA5 mark byte 511 is not checked.
    ASSERT_EQ(read(16, 32), 0);
    EXPECT_STREQ(serial, "WD-WCC4E0123456");
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{"drive_cmd in=b001d800 rc=0", "identity rc=-1 errno=22",
                                                       "drive_cmd in=ec000001 rc=-1 errno=5", "identity rc=-1 errno=22",
                                                       "drive_cmd in=a1000001 rc=0"}));
    // The mark with a bad checksum, then both commands failing.
    EXPECT_EQ(read(16, 32), -1);
    EXPECT_TRUE(sb.SyslogHas("Read identify failed"));
    EXPECT_TRUE(HasFnMessage(sb, "SmartFirmAndSerialRead", "AtaSmartFirmAndSerialRead fail"));
    size_t logged = sb.SyslogTexts().size();
    EXPECT_EQ(read(16, 32), -1);
    std::vector<std::string> texts = sb.SyslogTexts();
    ASSERT_EQ(texts.size(), logged + 1);
    EXPECT_TRUE(IsFnMessage(texts.back(), "SmartFirmAndSerialRead", "AtaSmartFirmAndSerialRead fail"));
}

TEST(SmartMarvellInterface, RequestBlockAndAnswers) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    std::string values = ValuesSector({{194, {0x2D}}});
    sb.WriteFile("/tmp/values", values);
    UseSmartShim(sb,
                 "mv_cmd 0 - /tmp/values\n"
                 "mv_cmd 0 0x80\n"  // CHECK POWER MODE: idle
                 "mv_cmd 0\n"
                 "mv_cmd -1 22\n"
                 "mv_cmd -1 5\n"  // the temperature: a failed read, enabling, the read again
                 "mv_cmd 0\n"
                 "mv_cmd 0 - /tmp/values\n",
                 "mvSata\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(SmartCommandInterfaceGet(kDisk), &marvell_command_interface);
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sdc"), &ata_command_interface);  // no such disk
    EXPECT_TRUE(sb.SyslogHas("Can't get sata chip name from pattern "
                             "/sys/block/sdc/device/../../scsi_host/host*/proc_name"));
    int fd = open(kDisk, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    unsigned char buf[512];
    TakeShimLog();
    EXPECT_EQ(marvell_command_interface(fd, SMART_CMD_READ_VALUES, buf), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 512), values);
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(marvell_command_interface(fd, SMART_CMD_CHECK_POWER_MODE, buf), 0);
    EXPECT_EQ(buf[0], 0x80);
    buf[0] = 0x7F;  // the standby timer
    EXPECT_EQ(marvell_command_interface(fd, SMART_CMD_IDLE, buf), 0);
    EXPECT_EQ(marvell_command_interface(fd, SMART_CMD_PROBE, nullptr), 0);  // EINVAL
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{
                                 "mv_cmd in=" + Hex(MvRequest(0xB0, 0, 0xD0, 1)) + " rc=0",
                                 "mv_cmd in=" + Hex(MvRequest(0xE5, 0, 0, 0)) + " rc=0",
                                 "mv_cmd in=" + Hex(MvRequest(0xE3, 0, 0, 0x7F)) + " rc=0",
                                 "mv_cmd in=null rc=-1 errno=22",
                             }));
    close(fd);
    EXPECT_EQ(VEXODiskTemperatureGet(kDisk), 45);
    EXPECT_EQ(TakeShimLog(), (std::vector<std::string>{
                                 "mv_cmd in=" + Hex(MvRequest(0xB0, 0, 0xD0, 1)) + " rc=-1 errno=5",
                                 "mv_cmd in=" + Hex(MvRequest(0xB0, 1, 0xD8, 0)) + " rc=0",
                                 "mv_cmd in=" + Hex(MvRequest(0xB0, 0, 0xD0, 1)) + " rc=0",
                             }));
    EXPECT_TRUE(sb.SyslogHas("marvell ioctl SCSI_IOCTL_SEND_COMMAND error "));
}

TEST(SmartSatInterface, PassThroughCommands) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    std::string values = ValuesSector({{194, {0x2D}}});
    sb.WriteFile("/tmp/values", values);
    UseSmartShim(sb, "sg_io 0 0x40 /tmp/values\n");
    sb.AddBlockDevice(kDisk, vexotest::BootFs::kExt2, 2);
    VEXO_SANDBOX_BODY(sb);

    int fd = open(kDisk, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string data = " dir=-3 cmd_len=16 mx_sb_len=32 dxfer_len=512 timeout=20000 cdb=";
    const std::string none = " dir=-1 cmd_len=16 mx_sb_len=32 dxfer_len=0 timeout=20000 cdb=";
    struct Case {
        unsigned cmd;
        std::string line;
    } cases[] = {
        {0, none + "85060c00d80000000100" "4f00c200b000 data=null"},
        {1, data + "85080e00d00001000000" "4f00c200b000 data=zero"},
        {2, data + "85080e00d10001000100" "4f00c200b000 data=zero"},
        {3, data + "85080e00d50001000600" "4f00c200b000 data=zero"},
        {4, none + "85062c00000000000000" "00000000e500 data=null"},
        {6, none + "85060c00000000000000" "00000000e000 data=null"},
        {7, data + "85080e00000001000000" "00000000ec00 data=zero"},
        {8, data + "85080e00000001000000" "00000000a100 data=zero"},
    };
    TakeShimLog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        unsigned char buf[512];
        memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(sat_command_interface(fd, c.cmd, buf), 0);
        EXPECT_EQ(TakeShimLog(), std::vector<std::string>{"sg_io id=S" + c.line + " rc=0"});
        if (c.line.find("data=zero") != std::string::npos) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 512), values);
        } else {
            // CHECK POWER MODE: the count of the returned registers; the others hand nothing back.
            EXPECT_EQ(buf[0], c.cmd == 4 ? 0x40 : 0xEE);
        }
    }
    close(fd);
}

TEST(SmartMvSocDriver, ProcNameOfTheDisksHost) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    FixtureDisk(sb, "sda", 0, "mvSata\n");
    FixtureDisk(sb, "sdb", 1, "ahci\n");
    FixtureDisk(sb, "sdc", 2, "mvSata");     // compared over its own length
    FixtureDisk(sb, "sdd", 3, nullptr);      // no SCSI host entry
    FixtureDisk(sb, "sde", 4, "mvSataExtraLongName\n");
    FixtureDisk(sb, "sdf", 5, "");
    FixtureDisk(sb, "sdg", 6, nullptr);
    // A proc_name that cannot be opened (a link to nothing) is skipped.
    std::string gHost = "/sys/devices/pci0000:00/0000:00:1f.2/ata7/host6/scsi_host/host6";
    sb.MakeDir(gHost);
    sb.Symlink("gone", gHost + "/proc_name");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *path;
        int rc;
    } cases[] = {
        {"/dev/sda", 1}, {"sda", 1}, {"/dev/sdb", 0}, {"/dev/sdc", 1}, {"/dev/sde", 0}, {"/dev/sdf", 0},
        {"/dev/sdg", 0}, {"/dev/sdd", -1}, {"/dev/sdx", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VEXODiskIsMvSocDriver(c.path), c.rc);
    }
    EXPECT_TRUE(sb.SyslogHas("Can't get sata chip name from pattern "
                             "/sys/block/sdd/device/../../scsi_host/host*/proc_name"));
    EXPECT_TRUE(sb.SyslogHas("can't open /sys/block/sdg/device/../../scsi_host/host6/proc_name"));
    EXPECT_EQ(VEXODiskIsMvSocDriver(nullptr), -1);
    EXPECT_TRUE(sb.SyslogHas("Bad parameter"));
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sda"), &marvell_command_interface);
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sdb"), &ata_command_interface);
}

}  // namespace
