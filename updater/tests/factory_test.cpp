// The factory partition step, its verification and the BIOS staging, inside the
// test sandbox: loop-backed ext2 images as the factory partition (/dev/vexoboot1)
// and the boot partition (/dev/vexoboot2), a fixture /proc/sys for the model,
// revision and install count, the BIOS device stand-in (tests/biosshim) and the
// "cksum -o 3" stand-in.  The update directory, the current directory of the
// code, is /upd.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/cksum_list.h"
#include "vexo/boot.h"
#include "vexo/updater.h"

namespace {

using vexotest::BootFs;
using vexotest::Sandbox;
namespace fs = std::filesystem;

constexpr char kUpd[] = "/upd";
constexpr char kMnt[] = "/tmp/bootmnt";
constexpr char kBiosLog[] = "/tmp/bios.log";
constexpr char kBiosAnswers[] = "/tmp/bios.answers";
constexpr char kLoader[] = "VexoBootLoader.efi";
constexpr char kStartup[] = "startup.nsh";
constexpr char kFlash[] = "FvUpdateSpi.efi";

std::optional<std::string> Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Spit(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Distinct contents of some size for the patch's files.
std::string Payload(const std::string &tag, size_t size) {
    std::string s;
    for (size_t i = 0; s.size() < size; ++i) {
        s += tag + ":" + std::to_string(i * 7919 % 1000) + "\n";
    }
    s.resize(size);
    return s;
}

std::string PatchFile(const std::string &name) { return *Slurp(std::string(kUpd) + "/" + name); }

// The patch's list line for a file of the update directory.
std::string Line(const std::string &name) { return vexotest::ChecksumLine(kUpd, name); }

// The patch's list over the files named (with its closing line).
void WritePatchList(const std::vector<std::string> &names) { vexotest::WriteChecksumList(kUpd, names); }

void SetBuild(const char *build) {
    Spit("/etc.defaults/VERSION", build ? std::string("majorversion=\"4\"\nbuildnumber=\"") + build + "\"\n"
                                        : std::string("majorversion=\"4\"\n"));
}

void SetModel(const std::string &model) { Spit("/proc/sys/kernel/vexo_hw_version", model); }

int BootMounts() {
    std::ifstream in("/proc/self/mountinfo");
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find(" /tmp/bootmnt ") != std::string::npos;
    }
    return n;
}

int SemValue() {
    int id = semget(VEXO_BOOT_SEM_KEY, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

// Neither partition is left open: nothing mounted, the boot semaphore given back.
void ExpectClosed() {
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 1);
}

// Runs fn with the factory (1) or boot (2) partition mounted at /tmp/bootmnt.
template <class F>
void WithPartition(int n, F fn) {
    ASSERT_EQ(0, n == 1 ? VEXOFactoryPartUnlock() : VEXOBootPartUnlock());
    fn();
    EXPECT_EQ(0, n == 1 ? VEXOFactoryPartLock() : VEXOBootPartLock());
}

std::optional<std::string> OnPartition(int n, const std::string &rel) {
    std::optional<std::string> got;
    WithPartition(n, [&] { got = Slurp(std::string(kMnt) + "/" + rel); });
    return got;
}

// Empties a partition but for lost+found.
void Empty() {
    for (const auto &e : fs::directory_iterator(kMnt)) {
        if (e.path().filename() != "lost+found") {
            fs::remove_all(e.path());
        }
    }
}

// Fills the mounted partition until not even a byte more can be written.
void Fill() {
    int fd = open((std::string(kMnt) + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 * 1024, 'f');
    for (size_t size : {chunk.size(), size_t(4096), size_t(1024), size_t(1)}) {
        while (write(fd, chunk.data(), size) > 0) {
        }
        fsync(fd);
    }
    close(fd);
}

// The factory partition as an older unit has it: its own startup script and root list.
constexpr char kOldRootList[] = "123 4 startup.nsh 6 7\n";
void ResetFactory() {
    WithPartition(1, [] {
        Empty();
        Spit(std::string(kMnt) + "/startup.nsh", "old\n");
        Spit(std::string(kMnt) + "/checksum.vexo", kOldRootList);
    });
}

// A syslog text "<who>(<line>): <rest>".
bool LoggedWithLine(const Sandbox &sb, const std::string &who, const std::string &rest) {
    std::regex re(who + R"(\(\d+\): )" + std::regex_replace(rest, std::regex(R"([.()\[\]])"), R"(\$&)"));
    for (const std::string &t : sb.SyslogTexts()) {
        if (std::regex_match(t, re)) {
            return true;
        }
    }
    return false;
}

// A text logged after the first `since` lines.
bool LoggedSince(const Sandbox &sb, size_t since, const std::string &text) {
    std::vector<std::string> texts = sb.SyslogTexts();
    return std::find(texts.begin() + std::min(since, texts.size()), texts.end(), text) != texts.end();
}

size_t CountLogged(const Sandbox &sb, const std::string &text) {
    size_t n = 0;
    for (const std::string &t : sb.SyslogTexts()) {
        n += t == text;
    }
    return n;
}

// The unit, the patch files and the cksum stand-in.  Partitions are added by the caller.
void UnitFixture(Sandbox &sb) {
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var");
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.WriteFile("/proc/sys/kernel/vexo_install_flag", "0\n");
    sb.WriteFile("/proc/sys/kernel/vexo_hw_version", "KM412+-j\n");
    sb.WriteFile("/proc/sys/kernel/vexo_hw_revision", "\n");
    sb.WriteFile("/etc.defaults/VERSION", "buildnumber=\"2215\"\n");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "maxdisks=\"4\"\n");  // no second serial port
    sb.WriteFile("/etc/vexoinfo.conf", "enableRCPower=\"no\"\n");
    sb.WriteFile("/upd/VexoBootLoader.efi", Payload("loader", 3000));
    sb.WriteFile("/upd/startup.nsh", Payload("startup", 200));
    sb.WriteFile("/upd/FvUpdateSpi.efi", Payload("flash", 5000));
    sb.WriteFile("/upd/bios.ROM", Payload("bios", 256 * 1024));
    sb.WriteFile("/upd/bios_r2.ROM", Payload("bios r2", 128 * 1024));
    sb.WriteFile("/usr/bin/cksum", *Slurp(VEXO_CKSUM_STANDIN), 0755);
}

// Preloads the BIOS device stand-in; answers are written with Answers().
void UseBiosShim(Sandbox &sb) {
    sb.WriteFile(kBiosAnswers, "");
    sb.SetEnv("LD_PRELOAD", VEXO_BIOSSHIM);
    sb.SetEnv("VEXOBIOS_SHIM_LOG", kBiosLog);
    sb.SetEnv("VEXOBIOS_SHIM_ANSWERS", kBiosAnswers);
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
}

// One answer per kind: the device opens or not, the platform question, the front-panel command.
void Answers(bool open, int platformAnswer, int uartRc = 0) {
    Spit(kBiosAnswers, std::string(open ? "open 0\n" : "open -1 2\n") + "0xc0044bda " + std::to_string(platformAnswer) +
                           "\n0xc0884b01 " + std::to_string(uartRc) + (uartRc < 0 ? " 5\n" : "\n"));
}

std::vector<std::string> TakeBiosLog() {
    std::vector<std::string> lines;
    std::istringstream in(Slurp(kBiosLog).value_or(""));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    unlink(kBiosLog);
    return lines;
}

bool Has(const std::vector<std::string> &lines, const std::string &prefix) {
    for (const std::string &l : lines) {
        if (l.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The record of front-panel command 0x5500 without data, as the device gets it.
const std::string kRcPowerOn = "ioctl 0xc0884b01 in=00550000" + std::string(8, '0') + std::string(256, '0') + " ";

// ---------------------------------------------------------------------------
// FactoryPartUpdate

TEST(FactoryPart, WritesByBuildAndModel) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UnitFixture(sb);
    sb.AddBootPartition(1, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    WritePatchList({kLoader, kStartup, kFlash, "bios.ROM"});

    struct Case {
        const char *build;  // nullptr: no key
        const char *model;
        int bits;
    } cases[] = {
        {"2215", "KM412+-j\n", 7},
        {"2216", "KM412+-j\n", 4},  // the EFI files stay, the flash-image updater alone replaces the root list
        {"3760", "KM412+-j\n", 4},
        {"3761", "KM412+-j\n", 0},
        {"3760", "KM412-j\n", 0},  // no plus: not a listed model
        {"2215", "KM412-j\n", 3},
        {"3000", "KM832xp+\n", 4},
        {"2215", "KM412xp+\n", 7},
        {nullptr, "VX1512+\n", 3},  // no build number: build 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.build ? c.build : "(none)") + " " + c.model);
        SetBuild(c.build);
        SetModel(c.model);
        ResetFactory();
        EXPECT_EQ(c.bits, FactoryPartUpdate());
        ExpectClosed();

        WithPartition(1, [&] {
            const std::string m = kMnt;
            if (c.bits & 1) {
                EXPECT_EQ(Slurp(m + "/EFI/boot/VexoBootLoader.efi"), PatchFile(kLoader));
                EXPECT_EQ(Slurp(m + "/EFI/boot/checksum.vexo"), Line(kLoader));
            } else {
                EXPECT_FALSE(fs::exists(m + "/EFI"));
            }
            EXPECT_EQ(Slurp(m + "/startup.nsh"), (c.bits & 2) ? PatchFile(kStartup) : "old\n");
            EXPECT_EQ(Slurp(m + "/FvUpdateSpi.efi"),
                      (c.bits & 4) ? std::optional<std::string>(PatchFile(kFlash)) : std::nullopt);
            std::string root = (c.bits & 2) ? Line(kStartup) : "";
            root += (c.bits & 4) ? Line(kFlash) : "";
            EXPECT_EQ(Slurp(m + "/checksum.vexo"), (c.bits & 6) ? root : kOldRootList);
            if (c.bits) {
                EXPECT_EQ(0, VEXOFactoryVerifyPatch(c.bits));
            }
        });
    }
}

// Ways out before anything is written give 0: no factory partition here at all.
TEST(FactoryPart, NothingWrittenGivesZero) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    UnitFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    WritePatchList({kLoader, kStartup, kFlash});

    unlink("/proc/sys/kernel/vexo_hw_version");
    EXPECT_EQ(0, FactoryPartUpdate());
    EXPECT_TRUE(sb.SyslogHas("Failed to get HW version"));

    SetModel("KM412+\n");
    unlink("/etc.defaults/VERSION");
    EXPECT_EQ(0, FactoryPartUpdate());
    EXPECT_TRUE(sb.SyslogHas("Failed to get build number"));

    SetBuild("2215");
    EXPECT_EQ(0, FactoryPartUpdate());
    EXPECT_TRUE(sb.SyslogHas("Failed to mount factory partition"));
    ExpectClosed();

    // Without its files nothing is even asked: the model may be unreadable.
    for (const char *f : {kLoader, kStartup, kFlash}) {
        unlink(f);
    }
    unlink("/proc/sys/kernel/vexo_hw_version");
    EXPECT_EQ(0, FactoryPartUpdate());
    EXPECT_EQ(1u, CountLogged(sb, "GRUB upgrade needed file does not exist"));
    EXPECT_EQ(1u, CountLogged(sb, "Efi startup script upgrade needed file does not exist"));
    EXPECT_EQ(1u, CountLogged(sb, "Flash-image-updater upgrade needed file does not exist"));
    EXPECT_EQ(1u, CountLogged(sb, "Failed to get HW version"));
    EXPECT_EQ(2u, CountLogged(sb, "Failed to mount factory partition"));
}

// Whatever was not copied onto the factory partition makes the step fail (-1),
// so the run tries again; the partition is closed every time.
TEST(FactoryPart, FailedCopyIsAFailure) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UnitFixture(sb);
    sb.AddBootPartition(1, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    const std::string m = kMnt;

    struct Case {
        const char *what;
        void (*obstacle)();
        const char *message;
    } cases[] = {
        {"a file named EFI", [] { Spit(std::string(kMnt) + "/EFI", "x"); }, "Failed to update GRUB, Error[1]"},
        {"a folder named startup.nsh",
         [] { fs::create_directories(std::string(kMnt) + "/startup.nsh/keep"); },
         "Failed to update EFI startup script, Error[1]"},
        {"a folder named FvUpdateSpi.efi",
         [] { fs::create_directories(std::string(kMnt) + "/FvUpdateSpi.efi/keep"); },
         "Failed to update flash image updater, Error[1]"},
        {"a dangling link in place of the loader's list",
         [] {
             fs::create_directories(std::string(kMnt) + "/EFI/boot");
             fs::create_symlink("/nonexistent/list", std::string(kMnt) + "/EFI/boot/checksum.vexo");
         },
         "Failed to update checksum, Error[1]"},
        {"a full partition", [] { Fill(); }, "Failed to update GRUB, Error[1]"},
    };
    WritePatchList({kLoader, kStartup, kFlash});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WithPartition(1, [&] {
            Empty();
            c.obstacle();
        });
        size_t since = sb.SyslogTexts().size();
        EXPECT_EQ(-1, FactoryPartUpdate());
        EXPECT_TRUE(LoggedSince(sb, since, c.message)) << testing::PrintToString(sb.SyslogTexts());
        ExpectClosed();
    }

    // The other steps still ran: a failed boot loader leaves the startup script
    // and the flash-image updater written, with both lines in the root list.
    WithPartition(1, [&] {
        Empty();
        Spit(m + "/EFI", "x");
    });
    EXPECT_EQ(-1, FactoryPartUpdate());
    WithPartition(1, [&] {
        EXPECT_EQ(Slurp(m + "/startup.nsh"), PatchFile(kStartup));
        EXPECT_EQ(Slurp(m + "/FvUpdateSpi.efi"), PatchFile(kFlash));
        EXPECT_EQ(Slurp(m + "/checksum.vexo"), Line(kStartup) + Line(kFlash));
    });

    // A folder where the root list goes takes the list inside it: cp ends well,
    // and it is the verification that finds no root list.
    WithPartition(1, [&] {
        Empty();
        fs::create_directories(m + "/checksum.vexo");
    });
    EXPECT_EQ(7, FactoryPartUpdate());
    WithPartition(1, [&] {
        EXPECT_EQ(0, VEXOFactoryVerifyPatch(1));
        EXPECT_EQ(-1, VEXOFactoryVerifyPatch(7));
    });

    // The patch list lacks a file's line: nothing to stage for it.
    WithPartition(1, [] { Empty(); });
    WritePatchList({kLoader, kFlash});
    EXPECT_EQ(-1, FactoryPartUpdate());
    EXPECT_TRUE(sb.SyslogHas("Failed to get checksum, Error[1]"));
    ExpectClosed();

    // Once the way is clear the next attempt succeeds.
    WritePatchList({kLoader, kStartup, kFlash});
    EXPECT_EQ(7, FactoryPartUpdate());
    ExpectClosed();
}

// ---------------------------------------------------------------------------
// VEXOFactoryVerifyPatch

TEST(FactoryVerify, ChecksWhatWasWritten) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UnitFixture(sb);
    sb.AddBootPartition(1, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    WritePatchList({kLoader, kStartup, kFlash});
    ASSERT_EQ(7, FactoryPartUpdate());

    auto corrupt = [](const std::string &path) {  // one byte changed, the size kept
        std::string s = *Slurp(path);
        s[s.size() / 3] ^= 0x20;
        Spit(path, s);
    };
    WithPartition(1, [&] {
        const std::string m = kMnt;
        EXPECT_EQ(-1, VEXOFactoryVerifyPatch(0));
        EXPECT_TRUE(LoggedWithLine(sb, "VEXOFactoryVerifyPatch", "invalid parameters."));
        for (int bits : {1, 2, 4, 6, 7}) {
            EXPECT_EQ(0, VEXOFactoryVerifyPatch(bits)) << bits;
        }
        EXPECT_FALSE(LoggedWithLine(sb, "VEXOFactoryVerifyPatch", "fail to verify checksum."));

        corrupt(m + "/EFI/boot/VexoBootLoader.efi");
        EXPECT_EQ(-1, VEXOFactoryVerifyPatch(1));
        EXPECT_TRUE(LoggedWithLine(sb, "VEXOFactoryVerifyPatch", "fail to verify checksum."));
        EXPECT_EQ(-1, VEXOFactoryVerifyPatch(7));
        EXPECT_EQ(0, VEXOFactoryVerifyPatch(6));  // the root list alone

        corrupt(m + "/FvUpdateSpi.efi");
        EXPECT_EQ(-1, VEXOFactoryVerifyPatch(4));
        EXPECT_EQ(-1, VEXOFactoryVerifyPatch(2));  // any of bits 2 and 4 checks the whole root list
    });
}

// ---------------------------------------------------------------------------
// BiosUpgrade and BiosStage

TEST(BiosUpgrade, StagesByAnswerBuildAndModel) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UnitFixture(sb);
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    UseBiosShim(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));

    struct Case {
        const char *what;
        int answer;
        const char *build;
        const char *model;
        const char *revision;
        const char *rcPower;  // the line of /etc/vexoinfo.conf, nullptr: no file
        int uartRc;
        int result;
        const char *staged;  // the image found as bios.ROM, nullptr: none
        bool rcOn;           // command 0x5500 sent and the marker made
        const char *message;
    } cases[] = {
        {"answer 2, below 2656", 2, "2655", "KM412+\n", "\n", "enableRCPower=\"no\"\n", 0, 1, "bios.ROM", false,
         "Current HW Revision="},
        {"answer 2 at 2656", 2, "2656", "KM412+\n", "\n", "enableRCPower=\"no\"\n", 0, 1, nullptr, false,
         "BIOS is up to date"},
        {"other answer, below 3761", 0, "3760", "KM412+\n", "\n", "enableRCPower=\"no\"\n", 0, 1, "bios.ROM", true,
         "Set RCpower on"},
        {"other answer at 3761", 1, "3761", "KM412+\n", "\n", "enableRCPower=\"no\"\n", 0, 1, nullptr, false,
         "BIOS is up to date"},
        {"KT612+ ignores answer 2", 2, "3000", "KT612+\n", "\n", "enableRCPower=\"no\"\n", 0, 1, "bios.ROM", false,
         "Current HW Revision="},
        {"RC power already on", 0, "2000", "KM412+\n", "\n", "enableRCPower=\"yes\"\n", 0, 1, "bios.ROM", false,
         "Enable RC Power"},
        {"RC power setting unreadable", 0, "2000", "KM412+\n", "\n", nullptr, 0, 1, "bios.ROM", false,
         "Failed to get RCPower status..."},
        {"front panel refuses", 0, "2000", "KM412+\n", "\n", "enableRCPower=\"no\"\n", -1, 1, "bios.ROM", false,
         "Failed to set RCPower to on"},
        {"second revision", 0, "2000", "KM412+\n", "r2\n", "enableRCPower=\"no\"\n", 0, 1, "bios_r2.ROM", true,
         "Current HW Revision=r2"},
        {"other revision", 0, "2000", "KM412+\n", "r3\n", "enableRCPower=\"no\"\n", 0, 1, "bios.ROM", true,
         "Current HW Revision=r3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetBuild(c.build);
        SetModel(c.model);
        Spit("/proc/sys/kernel/vexo_hw_revision", c.revision);
        if (c.rcPower) {
            Spit("/etc/vexoinfo.conf", c.rcPower);
        } else {
            unlink("/etc/vexoinfo.conf");
        }
        Answers(true, c.answer, c.uartRc);
        unlink(UPDT_RCPOWER_MARKER);
        WithPartition(2, [] { Empty(); });
        TakeBiosLog();

        size_t since = sb.SyslogTexts().size();
        EXPECT_EQ(c.result, BiosUpgrade());
        ExpectClosed();
        EXPECT_TRUE(LoggedSince(sb, since, c.message)) << testing::PrintToString(sb.SyslogTexts());
        EXPECT_TRUE(LoggedSince(sb, since, "BIOS upgrade finished!"));
        EXPECT_EQ(OnPartition(2, "bios.ROM"),
                  c.staged ? std::optional<std::string>(PatchFile(c.staged)) : std::nullopt);
        std::vector<std::string> log = TakeBiosLog();
        EXPECT_TRUE(Has(log, "ioctl 0xc0044bda in= rc=" + std::to_string(c.answer)))
            << testing::PrintToString(log);
        EXPECT_EQ(c.rcOn || c.uartRc < 0, Has(log, kRcPowerOn)) << testing::PrintToString(log);
        EXPECT_EQ(c.rcOn, access(UPDT_RCPOWER_MARKER, F_OK) == 0);
        EXPECT_TRUE(Has(log, "close fd="));  // the device was closed
    }
}

TEST(BiosUpgrade, NothingToStage) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UnitFixture(sb);
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    UseBiosShim(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    Answers(true, 0);

    // The second revision without its image stops the run.
    Spit("/proc/sys/kernel/vexo_hw_revision", "r2\n");
    unlink("bios_r2.ROM");
    EXPECT_EQ(-1, BiosUpgrade());
    EXPECT_TRUE(sb.SyslogHas("BIOS upgrade needed file is not exist"));

    // Without a revision entry the first revision's image is used.
    unlink("/proc/sys/kernel/vexo_hw_revision");
    EXPECT_EQ(1, BiosUpgrade());
    EXPECT_TRUE(sb.SyslogHas("find no hw revision file, assuming the first revision."));
    EXPECT_EQ(OnPartition(2, "bios.ROM"), PatchFile("bios.ROM"));
    WithPartition(2, [] { Empty(); });

    EXPECT_TRUE(Has(TakeBiosLog(), "ioctl 0xc0044bda"));
    Answers(false, 0);
    EXPECT_EQ(0, BiosUpgrade());
    EXPECT_TRUE(sb.SyslogHas("Read vexobios fail!"));

    Answers(true, 0);
    unlink("/proc/sys/kernel/vexo_hw_version");
    EXPECT_EQ(0, BiosUpgrade());
    EXPECT_TRUE(sb.SyslogHas("Failed to get HW version"));

    unlink("/etc.defaults/VERSION");
    EXPECT_EQ(0, BiosUpgrade());
    EXPECT_TRUE(sb.SyslogHas("Failed to get build number"));

    unlink("bios.ROM");
    EXPECT_EQ(0, BiosUpgrade());
    EXPECT_TRUE(sb.SyslogHas("Bios upgrade needed file does not existed"));

    EXPECT_EQ(OnPartition(2, "bios.ROM"), std::nullopt);
    EXPECT_FALSE(Has(TakeBiosLog(), "ioctl 0xc0044bda"));
    EXPECT_EQ(access(UPDT_RCPOWER_MARKER, F_OK), 0);  // from the one staging above
    ExpectClosed();
}

// A copy that fails leaves no image behind, not even a part of one or an older one.
TEST(BiosStage, FailedCopyLeavesNoImage) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UnitFixture(sb);
    sb.WriteFile("/tmp/bootsrc/bios.ROM", "older image\n");
    sb.AddBootPartition(2, BootFs::kExt2, 8, sb.HostPath("/tmp/bootsrc"));
    UseBiosShim(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    Answers(true, 0);

    WithPartition(2, [] { Fill(); });
    int status = BiosStage("bios.ROM", "r1", 1);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));  // the wait status of cp's exit 1
    EXPECT_TRUE(sb.SyslogHas("Failed to move bios rom, Err[1]"));
    EXPECT_TRUE(sb.SyslogHas("Current HW Revision=r1"));
    EXPECT_EQ(OnPartition(2, "bios.ROM"), std::nullopt);
    // RC power is still switched on.
    EXPECT_TRUE(Has(TakeBiosLog(), kRcPowerOn));
    EXPECT_EQ(access(UPDT_RCPOWER_MARKER, F_OK), 0);
    ExpectClosed();

    // Through BiosUpgrade the wait status is its result; the run goes on.
    Spit("/etc.defaults/VERSION", "buildnumber=\"3000\"\n");
    EXPECT_EQ(status, BiosUpgrade());
    EXPECT_EQ(OnPartition(2, "bios.ROM"), std::nullopt);

    // An image that is not there fails the same way.
    WithPartition(2, [] { Empty(); });
    EXPECT_EQ(status, BiosStage("missing.ROM", "", 0));
    EXPECT_EQ(OnPartition(2, "bios.ROM"), std::nullopt);
    ExpectClosed();
}

TEST(BiosStage, NoBootPartition) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    UnitFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chdir(kUpd));
    EXPECT_EQ(0, BiosStage("bios.ROM", "", 1));
    EXPECT_TRUE(sb.SyslogHas("Failed to mount boot partition"));
    EXPECT_FALSE(sb.SyslogHas("Enable RC Power"));
    ExpectClosed();
}

}  // namespace
