// Version records of a system and of a patch, and the test of one against the other.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "vexo/updater.h"

namespace {

using vexotest::Sandbox;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The mode is set after the temporary stream has written and closed the file, so neither the umask
// nor a mode without owner write permission (0044 below) gets in the way of the text.
void Write(const std::string &path, const std::string &text, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

// A missing file reads as an empty string, just like an empty one; where the difference matters,
// the tests ask access() as well.
std::string Read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// key="value" lines of kv, without the keys in drop and with the values of set.
std::string KeyFile(const KeyValues &kv, const std::set<std::string> &drop = {},
                    const std::map<std::string, std::string> &set = {}) {
    // Lines keep the order of kv. A key in both drop and set is left out, and a key of set that kv
    // lacks adds nothing.
    std::string s;
    for (const auto &[k, v] : kv) {
        if (drop.count(k)) {
            continue;
        }
        auto it = set.find(k);
        s += k + "=\"" + (it == set.end() ? v : it->second) + "\"\n";
    }
    return s;
}

// Puts dir in place of each "@". The search restarts at the front after every replacement, so dir
// itself must hold no "@". With /tmp/sys3, "@//etc.defaults/VERSION" becomes
// "/tmp/sys3//etc.defaults/VERSION"; the double slash belongs to the expected message.
std::string Replace(std::string s, const std::string &dir) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) {
        s.replace(at, 1, dir);
    }
    return s;
}

// text with a comment line that makes it total bytes long.
std::string Padded(const std::string &text, size_t total) {
    // The 2 stands for the "#" and the line break: 80 bytes of text padded to 65536 get 65454
    // times "p". total must be at least text.size() + 2, or the unsigned subtraction wraps.
    return text + "#" + std::string(total - text.size() - 2, 'p') + "\n";
}

// A version file is a few short lines: anything larger than 64 KiB is none.
constexpr size_t kVersionMax = 64 * 1024;

// The base record that the system cases alter through drop and set. Its combined version is
// expected to be 405, that is 4 * 100 + 105 % 100, while minorversion stays 105.
const KeyValues kSysVersion = {
    {"majorversion", "4"}, {"minorversion", "105"}, {"buildphase", "2"}, {"buildnumber", "3000"}};

// Each case gets a root of its own, /tmp/sysN, so no file of an earlier case is seen. The syslog
// is shared by all cases, but every expected message holds the root, so an older line cannot
// satisfy a later case. Code 8 goes with the identifier, 6 with VERSION.
TEST(VersionInfo, SystemRecordFromItsTwoFiles) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);  // the refusals go to syslog
    struct Case {
        const char *name;
        const char *unique;  // nullptr: no vexoinfo.conf
        std::set<std::string> drop;
        std::map<std::string, std::string> set;
        int err;              // 0: accepted
        const char *message;  // "@" is the root
        size_t total = 0;     // VERSION padded to this size
    };
    // Case keeps only the pointer from c_str(), so these strings must live as long as the cases
    // do. 32 characters is the longest identifier accepted.
    const std::string id32(32, 'u');
    const std::string id33(33, 'u');
    // Cases that drop several keys pin the order of reading: without minorversion and buildnumber,
    // the minor is the one reported. "3001rc" counts as 3001, while "b12" has no leading digits
    // and is refused with its text quoted in the message. A major of 0 and a minor of 99 make
    // version 99, which is refused.
    const std::vector<Case> cases = {
        {"a minor of 105 counts as 5", "VX-a1", {}, {}, 0, nullptr},
        {"32-character identifier, build with a tail", id32.c_str(), {}, {{"buildnumber", "3001rc"}}, 0, nullptr},
        {"33-character identifier", id33.c_str(), {}, {}, 8, "fail to read company in @//etc.defaults/vexoinfo.conf"},
        {"no vexoinfo.conf", nullptr, {}, {}, 8, "fail to read company in @//etc.defaults/vexoinfo.conf"},
        {"VERSION without keys", "VX", {"majorversion", "minorversion", "buildphase", "buildnumber"}, {}, 6,
         "fail to read major version in @//etc.defaults/VERSION"},
        {"major of five digits", "VX", {}, {{"majorversion", "10000"}}, 6,
         "fail to read major version in @//etc.defaults/VERSION"},
        {"minor before build number", "VX", {"minorversion", "buildnumber"}, {}, 6,
         "fail to read minor version in @//etc.defaults/VERSION"},
        {"build phase", "VX", {"buildphase"}, {}, 6, "fail to read buildphase in @//etc.defaults/VERSION"},
        {"build number", "VX", {"buildnumber"}, {}, 6, "fail to read buildnumber in @//etc.defaults/VERSION"},
        {"build 0", "VX", {}, {{"buildnumber", "0"}}, 6,
         "bad buildnumber or version of system in [@]: 0, 4, 105"},
        {"build without digits", "VX", {}, {{"buildnumber", "b12"}}, 6,
         "bad buildnumber or version of system in [@]: b12, 4, 105"},
        {"version 99", "VX", {}, {{"majorversion", "0"}, {"minorversion", "99"}}, 6,
         "bad buildnumber or version of system in [@]: 3000, 0, 99"},
        {"VERSION of 64 KiB", "VX-a1", {}, {}, 0, nullptr, kVersionMax},
        {"VERSION larger than 64 KiB", "VX", {}, {}, 6, "fail to read major version in @//etc.defaults/VERSION",
         kVersionMax + 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = "/tmp/sys" + std::to_string(n++);
        if (c.unique) {
            Write(root + "/etc.defaults/vexoinfo.conf", std::string("unique=\"") + c.unique + "\"\n");
        }
        const std::string version = KeyFile(kSysVersion, c.drop, c.set);
        Write(root + "/etc.defaults/VERSION", c.total ? Padded(version, c.total) : version);
        UPDT_VERSION_INFO info = {};
        // -7 is none of the error codes expected here, so finding it afterwards proves that err
        // was not written.
        int err = -7;
        if (c.err == 0) {
            ASSERT_EQ(SysInfoGet(root.c_str(), &info, &err), 0);
            EXPECT_EQ(err, -7);
            EXPECT_STREQ(info.unique, c.unique);
            EXPECT_EQ(info.majorversion, 4);
            EXPECT_EQ(info.minorversion, 105);
            EXPECT_EQ(info.version, 405);
            EXPECT_EQ(info.buildphase, 2);
            // The one accepted case that sets buildnumber is "3001rc", hence 3001.
            EXPECT_EQ(info.buildnumber, c.set.count("buildnumber") ? 3001 : 3000);
        } else {
            EXPECT_EQ(SysInfoGet(root.c_str(), &info, &err), -1);
            EXPECT_EQ(err, c.err);
            EXPECT_TRUE(sb.SyslogHas(Replace(c.message, root))) << Replace(c.message, root);
        }
    }
    int err = -7;
    UPDT_VERSION_INFO info = {};
    EXPECT_EQ(SysInfoGet(nullptr, &info, &err), -1);
    // /tmp/sys0 is the root of the first case, which was accepted, so the null err pointer is the
    // only reason left to fail.
    EXPECT_EQ(SysInfoGet("/tmp/sys0", &info, nullptr), -1);
    EXPECT_EQ(err, -7);
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
}

// 5000000000 does not fit in 32 bits, and "12x" is expected to read as 12, its leading digits.
const KeyValues kPatchVersion = {
    {"unique", "VX-a1"},          {"majorversion", "4"},        {"minorversion", "105"},
    {"buildphase", "3"},          {"buildnumber", "3100"},      {"extractsize", "5000000000"},
    {"packageextractsize", "400"}, {"indexdbextractsize", "12x"},
};

// A refused identifier gives 9 and logs nothing; the other refusals give 7 and a message.
TEST(VersionInfo, PatchRecordFromItsVersionFile) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    // What stands at the path VERSION. drop and set take effect for kFile alone; the other shapes
    // that write keys use the base record unchanged.
    enum Shape { kFile, kEmpty, kDirectory, kUnreadable, kMissing, kAtLimit, kOverLimit };
    struct Case {
        const char *name;
        Shape shape;
        std::set<std::string> drop;
        std::map<std::string, std::string> set;
        int err;
        const char *message;  // "@" is the directory; nullptr: nothing logged
    };
    // Cases that drop two keys pin the order of reading, since the earlier key decides the result:
    // without unique and majorversion the result is 9, not 7, and without extractsize and
    // packageextractsize the patch size is reported.
    const std::vector<Case> cases = {
        {"sizes are 64-bit", kFile, {}, {}, 0, nullptr},
        {"VERSION of 64 KiB", kAtLimit, {}, {}, 0, nullptr},
        {"VERSION larger than 64 KiB", kOverLimit, {}, {}, 7, "the file [@/VERSION]"},
        {"empty VERSION", kEmpty, {}, {}, 7, "the file [@/VERSION]"},
        {"a directory named VERSION", kDirectory, {}, {}, 7, "the file [@/VERSION]"},
        {"no owner read permission", kUnreadable, {}, {}, 7, "the file [@/VERSION]"},
        {"no VERSION", kMissing, {}, {}, 7, "the file [@/VERSION]"},
        {"no identifier", kFile, {"unique", "majorversion"}, {}, 9, nullptr},
        {"33-character identifier", kFile, {}, {{"unique", std::string(33, 'u')}}, 9, nullptr},
        {"major first", kFile, {"majorversion", "buildnumber"}, {}, 7, "Fail to read new major version"},
        {"minor", kFile, {"minorversion", "extractsize"}, {}, 7, "Fail to read new minor version"},
        {"build phase", kFile, {"buildphase", "indexdbextractsize"}, {}, 7, "Fail to read new build phase"},
        {"build number", kFile, {"buildnumber"}, {}, 7, "Fail to read new build number"},
        {"patch size", kFile, {"extractsize", "packageextractsize"}, {}, 7, "Fail to get patch size"},
        {"patch size too long", kFile, {}, {{"extractsize", std::string(128, '9')}}, 7, "Fail to get patch size"},
        {"package size", kFile, {"packageextractsize"}, {}, 7, "Fail to get package size"},
        {"index database size", kFile, {"indexdbextractsize"}, {}, 7, "Fail to get indexdb size"},
        {"build 0", kFile, {}, {{"buildnumber", "0"}}, 7,
         "bad buildnumber or version of patch in [@/VERSION]: 0, 4, 105"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = "/tmp/patch" + std::to_string(n++);
        // Made for every shape, so that kMissing fails for want of the file and not of its
        // directory.
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/VERSION";
        switch (c.shape) {
        case kFile: Write(file, KeyFile(kPatchVersion, c.drop, c.set)); break;
        case kEmpty: Write(file, ""); break;
        case kDirectory: std::filesystem::create_directories(file); break;
        // Group and others may read, the owner may not. Root can normally open such a file all the
        // same, so under root the refusal has to come from the mode bits.
        case kUnreadable: Write(file, KeyFile(kPatchVersion), 0044); break;
        case kMissing: break;
        case kAtLimit: Write(file, Padded(KeyFile(kPatchVersion), kVersionMax)); break;
        case kOverLimit: Write(file, Padded(KeyFile(kPatchVersion), kVersionMax + 1)); break;
        }
        // Counted just before the call, so that a case without a message can show that this call
        // added no line.
        const size_t logged = sb.SyslogTexts().size();
        UPDT_PATCH_INFO info = {};
        int err = -7;
        if (c.err == 0) {
            ASSERT_EQ(PatchInfoGet(dir.c_str(), &info, &err), 0);
            EXPECT_STREQ(info.unique, "VX-a1");
            EXPECT_EQ(info.majorversion, 4);
            EXPECT_EQ(info.minorversion, 105);
            EXPECT_EQ(info.version, 405);
            EXPECT_EQ(info.buildphase, 3);
            EXPECT_EQ(info.buildnumber, 3100);
            EXPECT_EQ(info.extractsize, 5000000000LL);
            EXPECT_EQ(info.packageextractsize, 400);
            EXPECT_EQ(info.indexdbextractsize, 12);
            continue;
        }
        EXPECT_EQ(PatchInfoGet(dir.c_str(), &info, &err), -1);
        EXPECT_EQ(err, c.err);
        if (c.message) {
            EXPECT_TRUE(sb.SyslogHas(Replace(c.message, dir))) << Replace(c.message, dir);
        } else {
            EXPECT_EQ(sb.SyslogTexts().size(), logged);
        }
    }
}

// sysVersion is the combined number, from which the loop takes the minor: 309 % 100 is 9. The
// patch needs no such field, since its minor is fixed at 5.
struct CheckCase {
    const char *name;
    int sysMajor, sysVersion, sysBuild;
    int patchMajor, patchBuild;
    int skipMinimum, onDisk;
    int err;                 // 0: accepted
    const char *extramsg;    // nullptr: the message file is not written
    const char *logged;
};

// The rows pin the order of the rules. The major comes first: system 1.0 gets 13, not 20. The
// minimum comes before the build: system 3.9 with an equal build gets 20, not 10. skipMinimum lets
// system 2.0 through. An equal build is refused with both flags 0 and accepted with both 1, while
// an older one is refused even then.
TEST(VersionCheck, MajorMinimumAndBuild) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var/log");
    VEXO_SANDBOX_BODY(sb);
    const std::vector<CheckCase> cases = {
        {"system 2.0", 2, 200, 3000, 4, 3001, 0, 0, 20, "Please upgrade to KXM 2.2 first.", "orgKXMVersion=200"},
        {"system 2.1", 2, 201, 3000, 4, 3001, 0, 0, 20, "Please upgrade to KXM 4.0 first.", "orgKXMVersion=201"},
        {"system 3.9, equal build", 3, 309, 3000, 4, 3000, 0, 0, 20, "Please upgrade to KXM 4.0 first.",
         "orgKXMVersion=309"},
        {"system 3.99", 3, 399, 3000, 4, 3001, 0, 0, 20, "Please upgrade to KXM 4.0 first.", "orgKXMVersion=399"},
        {"system 4.0", 4, 400, 3000, 4, 3001, 0, 0, 0, nullptr, "orgBuildNumber = 3000, newBuildNumber=3001"},
        {"system 2.0, installer", 2, 200, 3000, 4, 3002, 1, 0, 0, nullptr,
         "orgBuildNumber = 3000, newBuildNumber=3002"},
        {"system major 1", 1, 100, 3000, 4, 3001, 0, 0, 13, nullptr, "orgMajorVersion=1, patch version: 4"},
        {"patch major 1", 4, 400, 3000, 1, 3001, 1, 1, 13, nullptr, "orgMajorVersion=4, patch version: 1"},
        {"equal build", 4, 405, 3000, 4, 3000, 0, 0, 10, nullptr, "orgBuildNumber = 3000, newBuildNumber=3000"},
        {"equal build on disk", 4, 405, 3003, 4, 3003, 1, 1, 0, nullptr,
         "orgBuildNumber = 3003, newBuildNumber=3003"},
        {"older build on disk", 4, 405, 3003, 4, 2999, 1, 1, 10, nullptr,
         "orgBuildNumber = 3003, newBuildNumber=2999"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A message file left by the case before would spoil the test for its presence below. A
        // failure because there is none is of no matter.
        unlink(UPDT_MESSAGE_FILE);
        const std::string logBefore = Read(UPDT_LOG_FILE);
        // The two structures order their fields differently. After the minor, this one has
        // version, build number and build phase (1); the patch has build phase (2), build number
        // and version.
        UPDT_VERSION_INFO sys = {"VX", c.sysMajor, c.sysVersion % 100, c.sysVersion, c.sysBuild, 1};
        UPDT_PATCH_INFO patch = {"VX", c.patchMajor, 5, 2, c.patchBuild, c.patchMajor * 100 + 5, 1, 1, 1};
        int err = -7;
        const size_t logged = sb.SyslogTexts().size();
        EXPECT_EQ(VersionCheck(&sys, &patch, c.skipMinimum, c.onDisk, &err), c.err ? -1 : 0);
        // err is written on a refusal only; an accepted patch leaves the -7.
        EXPECT_EQ(err, c.err ? c.err : -7);
        std::vector<std::string> texts = sb.SyslogTexts();
        // One syslog line per call, accepted or refused. The assertion also keeps back() from
        // being used on an empty list.
        ASSERT_EQ(texts.size(), logged + 1);
        EXPECT_EQ(texts.back(), c.logged);
        // The message file appears for the refusals with code 20 alone; codes 13 and 10 leave
        // none.
        EXPECT_EQ(access(UPDT_MESSAGE_FILE, F_OK) == 0, c.extramsg != nullptr);
        if (c.extramsg) {
            EXPECT_EQ(Read(UPDT_MESSAGE_FILE), std::string("extramsg=\"") + c.extramsg + "\"\n");
        }
        const std::string log = Read(UPDT_LOG_FILE);
        if (c.err) {
            // A refused patch leaves the upgrade log as it was.
            EXPECT_EQ(log, logBefore);
            continue;
        }
        // For the row "system 4.0" this is "Upgrade from version 4.0.1.3000 to version 4.5.2.3001"
        // after a tab.
        const std::string line = "\tUpgrade from version " + std::to_string(c.sysMajor) + "." +
                                 std::to_string(c.sysVersion % 100) + ".1." + std::to_string(c.sysBuild) +
                                 " to version " + std::to_string(c.patchMajor) + ".5.2." +
                                 std::to_string(c.patchBuild) + "\n";
        // The log must grow by more than this line, so the call writes something before it, whose
        // text is not checked. The assertion also keeps the subtraction in substr from wrapping on
        // a short log.
        ASSERT_GT(log.size(), logBefore.size() + line.size());
        EXPECT_EQ(log.substr(log.size() - line.size()), line);
    }
    // The message file keeps its other lines: the key's line is replaced.
    Write(UPDT_MESSAGE_FILE, "other=\"1\"\nextramsg=\"old\"\n");
    // System 2.0 with both flags 0 is refused for the minimum, the refusal that writes extramsg.
    UPDT_VERSION_INFO sys = {"VX", 2, 0, 200, 3000, 1};
    UPDT_PATCH_INFO patch = {"VX", 4, 5, 2, 3001, 405, 1, 1, 1};
    int err = 0;
    EXPECT_EQ(VersionCheck(&sys, &patch, 0, 0, &err), -1);
    EXPECT_EQ(Read(UPDT_MESSAGE_FILE), "other=\"1\"\nextramsg=\"Please upgrade to KXM 2.2 first.\"\n");
    // Both calls lack one pointer and must fail with a syslog line instead of reading through it.
    EXPECT_EQ(VersionCheck(nullptr, &patch, 0, 0, &err), -1);
    EXPECT_EQ(VersionCheck(&sys, &patch, 0, 0, nullptr), -1);
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
}

}  // namespace
