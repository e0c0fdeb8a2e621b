// Shared by the tests of the partition layouts and of md arrays: md arrays as
// the md device stand-in (tests/mdshim) and a fixture /sys of the kernel's
// shape present them, and the partitions the sfdisk stand-in lists.
#ifndef STORAGE_TESTS_RAID_TEST_UTIL_H
#define STORAGE_TESTS_RAID_TEST_UTIL_H

#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/sfdisk_standin.h"

namespace raidtest {

constexpr char kShimLog[] = "/tmp/md.log";
constexpr char kShimAnswers[] = "/tmp/md.answers";
constexpr char kSfdisk[] = "/usr/sbin/sfdisk";  // the same file as /sbin/sfdisk

// One member folder dev-<name> with its state and slot texts ("" leaves the file out).
struct Member {
    std::string name;
    std::string state = "in_sync\n";
    std::string slot = "0\n";
};

// One md array.  The request answers come from the stand-in, the rest from sysfs.
struct Array {
    int md = 2;
    int level = 5;  // the kernel's level number
    int raidDisks = 4;
    int activeDisks = 4;
    int spareDisks = 0;
    int majorVersion = 1;
    int minorVersion = 2;
    int32_t infoSize = 0;  // the information's member size in KiB
    uint64_t bytes = 3ULL << 30;
    int infoErrno = 0;  // GET_ARRAY_INFO fails with it (19: not running)
    long rdev = -1;     // the device number fstat gives, major * 256 + minor (-1: 9:md)
    std::vector<Member> members;
    // md attributes; "" leaves the file out.
    std::string arrayState = "clean\n";
    std::string componentSize = "1000\n";
    std::string syncAction = "idle\n";
    std::string syncCompleted = "none\n";
    std::string degraded = "0\n";
};

inline void WriteIf(vexotest::Sandbox &sb, const std::string &path, const std::string &text) {
    if (!text.empty()) {
        sb.WriteFile(path, text);
    }
}

// The members of an array with the standard member names: <disk><part>.
inline std::vector<Member> Members(const std::vector<std::string> &names) {
    std::vector<Member> m;
    for (size_t i = 0; i < names.size(); ++i) {
        m.push_back({names[i], "in_sync\n", std::to_string(i) + "\n"});
    }
    return m;
}

// Places the arrays: sysfs folders (/sys/block/md<N>/md and the /sys/dev/block
// link of its device number), the stand-in's answers, and its preload.
inline void PlaceArrays(vexotest::Sandbox &sb, const std::vector<Array> &arrays) {
    sb.UseFixtureSys();
    std::string answers;
    for (const Array &a : arrays) {
        const std::string n = std::to_string(a.md);
        const std::string dir = "/sys/block/md" + n + "/md";
        sb.MakeDir(dir);
        for (const Member &m : a.members) {
            sb.MakeDir(dir + "/dev-" + m.name);
            WriteIf(sb, dir + "/dev-" + m.name + "/state", m.state);
            WriteIf(sb, dir + "/dev-" + m.name + "/slot", m.slot);
        }
        WriteIf(sb, dir + "/array_state", a.arrayState);
        WriteIf(sb, dir + "/component_size", a.componentSize);
        WriteIf(sb, dir + "/sync_action", a.syncAction);
        WriteIf(sb, dir + "/sync_completed", a.syncCompleted);
        WriteIf(sb, dir + "/degraded", a.degraded);
        sb.WriteFile(dir + "/raid_disks", std::to_string(a.raidDisks) + "\n");
        const long rdev = a.rdev >= 0 ? a.rdev : (MD_MAJOR << 8) | a.md;
        sb.MakeDir("/sys/dev/block");
        sb.Symlink("../../block/md" + n, "/sys/dev/block/" + std::to_string(rdev >> 8) + ":" +
                                             std::to_string(rdev & 0xFF));
        if (a.infoErrno) {
            answers += "md" + n + ".info -1 " + std::to_string(a.infoErrno) + "\n";
            continue;
        }
        mdu_array_info_t info;
        memset(&info, 0, sizeof info);
        info.major_version = a.majorVersion;
        info.minor_version = a.minorVersion;
        info.level = a.level;
        info.size = a.infoSize;
        info.raid_disks = a.raidDisks;
        info.active_disks = a.activeDisks;
        info.spare_disks = a.spareDisks;
        info.md_minor = a.md;
        const std::string file = "/tmp/md" + n + ".info";
        sb.WriteFile(file, std::string(reinterpret_cast<const char *>(&info), sizeof info));
        answers += "md" + n + ".info 0 - " + file + "\n";
        answers += "md" + n + ".size 0 " + std::to_string(a.bytes) + "\n";
        if (a.rdev >= 0) {
            answers += "md" + n + ".rdev 0 " + std::to_string(a.rdev) + "\n";
        }
    }
    sb.WriteFile(kShimAnswers, answers);
    vexotest::PreloadShim(sb, VEXO_MDSHIM);
    sb.SetEnv("VEXO_MDSHIM_LOG", kShimLog);
    sb.SetEnv("VEXO_MDSHIM_ANSWERS", kShimAnswers);
}

// Partitions 1 and 2 of a disk as a row of the layout table lays them out.
inline std::vector<vexotest::SfdiskPartition> LayoutParts(const std::string &disk, uint64_t start1, int64_t size1,
                                                          unsigned type1, int64_t size2, unsigned type2) {
    return {{disk, 1, start1, size1, type1}, {disk, 2, start1 + uint64_t(size1), size2, type2}};
}

}  // namespace raidtest

#endif
