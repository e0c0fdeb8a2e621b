// The settings file and the factory settings, in the sandbox (their paths are
// /etc/vexoinfo.conf, /etc.defaults/vexoinfo.conf and /tmp).
#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "tools/hash_pairs.h"
#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/szhash.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using coretest::Child;

// fn's result as seen from a fresh fork (the caches of this process as they are now).
int InChild(std::function<int()> fn) {
    Child c([&fn](Child &) { return fn(); });
    return c.Join();
}

bool SettingsLocked() {
    int fd = open("/tmp/lock/lock_vexoinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return busy;
}

std::vector<std::string> Entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// No temporary file of a rewrite is left beside the settings file.
bool NoTemporaryFiles() {
    for (const std::string &name : Entries("/etc")) {
        if (name.rfind("vexoinfo.conf.", 0) == 0) {
            return false;
        }
    }
    return true;
}

// The pairs of a settings file as the library reads them; -1 when it does not parse.
int ReadPairs(const char *path, std::map<std::string, std::string> &pairs) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
    int n = h ? VLIBCFileGetPair(path, &h) : -1;
    pairs = n >= 0 ? vexotest::PairsOf(h) : std::map<std::string, std::string>();
    VLIBCSzHashFree(h);
    return n;
}

TEST(ConfTest, SetterQuotesTheValueUnderTheSettingsLock) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "# settings\nhostname=\"old\"\nother=1\n");
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, VLIBCINFOSetKeyValue("hostname", "my box"));
    ASSERT_EQ(0, VLIBCINFOSetKeyValue("tz", ""));
    EXPECT_EQ("# settings\nhostname=\"my box\"\nother=1\ntz=\"\"\n", coretest::ReadText("/etc/vexoinfo.conf"));
    EXPECT_FALSE(SettingsLocked());
    EXPECT_TRUE(NoTemporaryFiles());

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCINFOSetKeyValue(nullptr, "x"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCINFOSetKeyValue("x", nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    // A write that fails still gives the lock back.
    EXPECT_EQ(-1, VLIBCINFOSetKeyValue("two\nlines", "x"));
    EXPECT_FALSE(SettingsLocked());

    // Another process holds the settings lock past the setter's 5 seconds.
    const std::string before = coretest::ReadText("/etc/vexoinfo.conf");
    Child reader([](Child &self) {
        if (VLIBCFileLock(0x805, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return VLIBCFileUnlock(0x800) == 0 ? 0 : 2;
    });
    ASSERT_EQ('h', reader.Hear());
    VLIBCErrCodeSet(0);
    auto start = Clock::now();
    EXPECT_EQ(-1, VLIBCINFOSetKeyValue("hostname", "late"));
    auto took = Clock::now() - start;
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 8s);
    EXPECT_EQ(before, coretest::ReadText("/etc/vexoinfo.conf"));
    reader.Tell('q');
    EXPECT_EQ(0, reader.Join());
    EXPECT_EQ(0, VLIBCINFOSetKeyValue("hostname", "late"));
    EXPECT_NE(std::string::npos, coretest::ReadText("/etc/vexoinfo.conf").find("\nhostname=\"late\"\n"));
}

TEST(ConfTest, ReadersSeeWholeFilesWhileTheSetterRewrites) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    std::string conf = "# settings\n";
    for (int i = 0; i < 200; ++i) {
        conf += "key_" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
    }
    sb.WriteFile("/etc/vexoinfo.conf", conf + "counter=\"0\"\n");
    VEXO_SANDBOX_BODY(sb);

    constexpr int kRounds = 500;
    Child writer([](Child &self) {
        for (int i = 1; i <= kRounds; ++i) {
            if (VLIBCINFOSetKeyValue("counter", std::to_string(i).c_str()) != 0) {
                return 1;
            }
            if (i == kRounds / 2) {  // half-way: one read surely falls in the middle
                self.Tell('h');
                self.Hear();
            }
        }
        return 0;
    });
    int last = 0, reads = 0, lockedReads = 0;
    bool between = false;  // a read fell in the middle of the rewrites
    std::map<std::string, std::string> pairs;
    ASSERT_EQ('h', writer.Hear());
    ASSERT_EQ(201, ReadPairs("/etc/vexoinfo.conf", pairs));
    last = std::stoi(pairs["counter"]);
    between = last > 0 && last < kRounds;
    writer.Tell('g');
    while (!writer.Done()) {
        // Without the lock: always the whole file, old or new.
        ASSERT_EQ(201, ReadPairs("/etc/vexoinfo.conf", pairs));
        ASSERT_EQ("value 199", pairs["key_199"]);
        int now = std::stoi(pairs["counter"]);
        ASSERT_GE(now, last);
        last = now;
        between = between || (now > 0 && now < kRounds);
        ++reads;
        // Under the shared lock: no rewrite in between.
        if (reads % 20 == 0 && VLIBCFileLock(0x805, 5) == 0) {
            char a[16] = {}, b[16] = {};
            VLIBCFileGetKeyValue("/etc/vexoinfo.conf", "counter", a, sizeof a, 0);
            usleep(20000);
            VLIBCFileGetKeyValue("/etc/vexoinfo.conf", "counter", b, sizeof b, 0);
            EXPECT_STREQ(a, b);
            EXPECT_EQ(0, VLIBCFileUnlock(0x800));
            ++lockedReads;
            usleep(60000);  // longer than the writer's retry step: let it in
        }
    }
    EXPECT_EQ(0, writer.status());
    EXPECT_TRUE(between) << reads << " reads";
    EXPECT_GT(lockedReads, 0);
    ASSERT_EQ(201, ReadPairs("/etc/vexoinfo.conf", pairs));
    EXPECT_EQ(std::to_string(kRounds), pairs["counter"]);
    EXPECT_TRUE(NoTemporaryFiles());
}

// Eight processes set 500 keys each (and 50 of them again) at the same time:
// every key ends with its last value, in a file that parses.
TEST(ConfTest, ConcurrentSettersLoseNothing) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "# stress\n");
    VEXO_SANDBOX_BODY(sb);

    constexpr int kProcs = 8, kKeys = 500, kAgain = 50;
    auto key = [](int p, int k) { return "p" + std::to_string(p) + "_k" + std::to_string(k); };
    auto first = [](int k) { return "first " + std::to_string(k); };
    auto last = [](int p, int k) { return "last " + std::to_string(p) + "/" + std::to_string(k); };
    std::vector<std::unique_ptr<Child>> setters;
    for (int p = 0; p < kProcs; ++p) {
        setters.push_back(std::make_unique<Child>([&, p](Child &self) {
            self.Hear();  // all start together
            // A setter waits 5 s at most; one that did not get the lock tries again.
            auto set = [](const std::string &k, const std::string &v) {
                for (int tries = 0; tries < 20; ++tries) {
                    VLIBCErrCodeSet(0);
                    if (VLIBCINFOSetKeyValue(k.c_str(), v.c_str()) == 0) {
                        return true;
                    }
                    if (VLIBCErrGet() != VLIBC_E_LOCK) {
                        fprintf(stderr, "%s: error 0x%04X\n", k.c_str(), static_cast<unsigned>(VLIBCErrGet()));
                        return false;
                    }
                }
                fprintf(stderr, "%s: the lock was not had in 20 tries\n", k.c_str());
                return false;
            };
            for (int k = 0; k < kKeys; ++k) {
                if (!set(key(p, k), k < kAgain ? first(k) : last(p, k))) {
                    return 1;
                }
            }
            for (int k = 0; k < kAgain; ++k) {
                if (!set(key(p, k), last(p, k))) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    for (auto &c : setters) {
        c->Tell('g');
    }
    for (int p = 0; p < kProcs; ++p) {
        EXPECT_EQ(0, setters[p]->Join()) << "setter " << p;
    }

    std::map<std::string, std::string> pairs;
    ASSERT_EQ(kProcs * kKeys, ReadPairs("/etc/vexoinfo.conf", pairs));
    for (int p = 0; p < kProcs; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            ASSERT_EQ(last(p, k), pairs[key(p, k)]) << key(p, k);
        }
    }
    // One line per key, each as the setter writes it, after the comment.
    std::istringstream lines(coretest::ReadText("/etc/vexoinfo.conf"));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ("# stress", line);
    int n = 0;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        ASSERT_NE(std::string::npos, eq) << line;
        const std::string k = line.substr(0, eq);
        ASSERT_EQ(k + "=\"" + pairs[k] + "\"", line);
        ++n;
    }
    EXPECT_EQ(kProcs * kKeys, n);
    EXPECT_TRUE(NoTemporaryFiles());
    EXPECT_FALSE(SettingsLocked());
}

TEST(ConfTest, CopyOfOneSettingUnderTmp) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf",
                 "model=\"X\"\nspaced=\"a b\"\nmodel2=Y\nlong=" + std::string(64, 'v') +
                     "\n../etc/x=evil\nlongkey" + std::string(60, 'k') + "=1\n");
    sb.WriteFile("/etc/victim", "keep\n");
    sb.Symlink("/etc/victim", "/tmp/spaced.tmp");
    sb.WriteFile("/tmp/model2/inside", "");
    VEXO_SANDBOX_BODY(sb);

    const auto tmpBefore = Entries("/tmp");
    // The value without a newline, through the temporary name.
    ASSERT_EQ(0, VLIBCINFOCopyKeyValToTmp("model"));
    EXPECT_EQ("X", coretest::ReadText("/tmp/model"));
    EXPECT_FALSE(fs::exists("/tmp/model.tmp"));
    char buf[64];
    ASSERT_EQ(0, VLIBCINFOGetKeyValFromTmp("model", buf, sizeof buf));
    EXPECT_STREQ("X", buf);
    fs::remove("/tmp/model");

    // A missing key or a value of 64 bytes: -1, /tmp untouched.
    EXPECT_EQ(-1, VLIBCINFOCopyKeyValToTmp("absent"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCINFOCopyKeyValToTmp("long"));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
    // A key is a file name in /tmp, never a path.
    // (and one whose path would not fit in 64 bytes).
    for (const std::string &bad : {std::string("../etc/x"), std::string("a/b"), std::string("."), std::string(".."),
                                   std::string(), "longkey" + std::string(60, 'k')}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VLIBCINFOCopyKeyValToTmp(bad.c_str())) << bad;
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet()) << bad;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VLIBCINFOGetKeyValFromTmp(bad.c_str(), buf, sizeof buf)) << bad;
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet()) << bad;
    }
    EXPECT_FALSE(fs::exists("/etc/x"));
    EXPECT_FALSE(fs::exists("/etc/x.tmp"));
    EXPECT_EQ(tmpBefore, Entries("/tmp"));

    // The copy goes through a name of its own: a symbolic or a hard link
    // planted at a fixed temporary name is neither followed nor truncated.
    ASSERT_EQ(0, VLIBCINFOCopyKeyValToTmp("spaced"));
    EXPECT_EQ("a b", coretest::ReadText("/tmp/spaced"));
    EXPECT_EQ("keep\n", coretest::ReadText("/etc/victim"));
    EXPECT_TRUE(fs::is_symlink("/tmp/spaced.tmp"));
    fs::remove("/tmp/spaced.tmp");
    fs::remove("/tmp/spaced");
    if (link("/etc/victim", "/tmp/spaced.tmp") == 0) {
        ASSERT_EQ(0, VLIBCINFOCopyKeyValToTmp("spaced"));
        EXPECT_EQ("keep\n", coretest::ReadText("/etc/victim"));
        fs::remove("/tmp/spaced.tmp");
        fs::remove("/tmp/spaced");
    }
    fs::create_symlink("/etc/victim", "/tmp/spaced.tmp");
    // A copy that exists is replaced whole.
    coretest::WriteText("/tmp/model", "older and longer");
    ASSERT_EQ(0, VLIBCINFOCopyKeyValToTmp("model"));
    EXPECT_EQ("X", coretest::ReadText("/tmp/model"));
    fs::remove("/tmp/model");

    // A directory in the way of the rename stays, and so does nothing else.
    auto logged = [&](const std::string &prefix, const std::string &suffix) {
        for (const std::string &t : sb.SyslogTexts()) {
            if (t.rfind(prefix, 0) == 0 && t.size() >= prefix.size() + suffix.size() &&
                t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(-1, VLIBCINFOCopyKeyValToTmp("model2"));
    EXPECT_TRUE(logged("failed to rename /tmp/model2.", " to /tmp/model2"));
    EXPECT_TRUE(fs::exists("/tmp/model2/inside"));
    EXPECT_EQ(tmpBefore, Entries("/tmp"));
    // No temporary file can be made in a read-only /tmp.
    ASSERT_EQ(0, mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr)) << strerror(errno);
    ASSERT_EQ(0, mount(nullptr, "/tmp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr)) << strerror(errno);
    EXPECT_EQ(-1, VLIBCINFOCopyKeyValToTmp("model"));
    EXPECT_TRUE(sb.SyslogHas("failed to create/truncate file /tmp/model.XXXXXX"));
    umount("/tmp");

    // The reader: the first line, cut to the buffer.
    coretest::WriteText("/tmp/multi", "first line\nsecond\n");
    struct {
        int cb;
        const char *want;
    } reads[] = {{64, "first line\n"}, {11, "first line"}, {6, "first"}, {1, ""}};
    for (const auto &r : reads) {
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(0, VLIBCINFOGetKeyValFromTmp("multi", buf, r.cb)) << r.cb;
        EXPECT_STREQ(r.want, buf) << r.cb;
    }
    coretest::WriteText("/tmp/empty", "");
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(0, VLIBCINFOGetKeyValFromTmp("empty", buf, sizeof buf));
    EXPECT_STREQ("", buf);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCINFOGetKeyValFromTmp("absent", buf, sizeof buf));
    EXPECT_EQ(0, VLIBCErrGet());  // no code of its own
    for (auto call : std::vector<std::function<int()>>{
             [&] { return VLIBCINFOGetKeyValFromTmp(nullptr, buf, sizeof buf); },
             [&] { return VLIBCINFOGetKeyValFromTmp("multi", nullptr, 8); },
             [&] { return VLIBCINFOGetKeyValFromTmp("multi", buf, 0); },
             [&] { return VLIBCINFOCopyKeyValToTmp(nullptr); }}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, call());
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
}

TEST(ConfTest, FactoryKeysAndDiskCount) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf",
                 "supportplain=yes\nsupportupper=YES\nsupportquoted=\"yes\"\nsupportbang=yes!\n"
                 "supportlong=yesyes\nsupportno=no\nmaxdisks=\"12\"\n");
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *key;
        int want;
    } checks[] = {{"supportplain", 1}, {"supportupper", 1}, {"supportquoted", 1}, {"supportbang", 0},
                  {"supportlong", 0},  {"supportno", 0},    {"supportabsent", 0}};
    for (const auto &c : checks) {
        EXPECT_EQ(c.want, VLIBCConfSupportCheck(c.key)) << c.key;
    }
    EXPECT_EQ(0, VLIBCConfSupportCheck(nullptr));
    EXPECT_EQ(12, VLIBCConfMaxdisksGet());

    // Neither is cached: each call reads the file.
    coretest::WriteText("/etc.defaults/vexoinfo.conf", "maxdisks=4\nsupportno=Yes\n");
    EXPECT_EQ(4, VLIBCConfMaxdisksGet());
    EXPECT_EQ(1, VLIBCConfSupportCheck("supportno"));
    coretest::WriteText("/etc.defaults/vexoinfo.conf", "supportno=yes\n");
    EXPECT_EQ(0, VLIBCConfMaxdisksGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to VLIBCFileGetKeyValue(/etc.defaults/vexoinfo.conf,maxdisks)"));
}

TEST(ConfTest, CachedCapabilityTests) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The appliance's reader of one key; each run leaves its arguments in a log.
    sb.PlaceProgram("/usr/bin/get_key_value",
                    "#!/bin/sh\n"
                    "echo \"$*\" >> /tmp/get_key_value.log\n"
                    "sed -n \"s/^$2=//p\" \"$1\" | tr -d '\"'\n");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportraid=yes\nsupportraidgroup=no\nsupportuart2=Yes\n");
    VEXO_SANDBOX_BODY(sb);

    auto factory = [](const std::string &text) { coretest::WriteText("/etc.defaults/vexoinfo.conf", text); };
    // The command's output begins with "yes" in any case; fresh processes, fresh caches.
    struct {
        const char *value;
        int want;
    } outputs[] = {{"yes", 1}, {"Yes, indeed", 1}, {"YESNO", 1}, {"ye", 0}, {"no", 0}, {"", 0}};
    for (const auto &o : outputs) {
        factory(std::string("supportraid=") + o.value + "\nsupportraidgroup=" + o.value + "\n");
        EXPECT_EQ(o.want, InChild([] { return VLIBCConfSupportRaid(); })) << o.value;
        EXPECT_EQ(o.want, InChild([] { return VLIBCConfSupportRaidGroup(); })) << o.value;
    }
    // supportuart2 counts only when exactly "yes".
    struct {
        const char *line;
        int want;
    } uarts[] = {{"supportuart2=yes\n", 1}, {"supportuart2=\"yes\"\n", 1}, {"supportuart2=Yes\n", 0},
                 {"supportuart2=yes!\n", 0}, {"other=yes\n", 0}};
    for (const auto &u : uarts) {
        factory(u.line);
        EXPECT_EQ(u.want, InChild([] { return VLIBCConfSupportUart2(); })) << u.line;
    }

    // In one process the first answers hold; each command runs once.
    factory("supportraid=yes\nsupportraidgroup=no\nsupportuart2=Yes\n");
    fs::remove("/tmp/get_key_value.log");
    EXPECT_EQ(1, VLIBCConfSupportRaid());
    EXPECT_EQ(0, VLIBCConfSupportRaidGroup());
    EXPECT_EQ(0, VLIBCConfSupportUart2());
    factory("supportraid=no\nsupportraidgroup=yes\nsupportuart2=yes\n");
    EXPECT_EQ(1, VLIBCConfSupportRaid());
    EXPECT_EQ(0, VLIBCConfSupportRaidGroup());
    EXPECT_EQ(0, VLIBCConfSupportUart2());
    EXPECT_EQ("/etc.defaults/vexoinfo.conf supportraid\n/etc.defaults/vexoinfo.conf supportraidgroup\n",
              coretest::ReadText("/tmp/get_key_value.log"));
}

}  // namespace
