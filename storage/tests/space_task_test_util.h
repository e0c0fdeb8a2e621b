// Shared by the tests of space expansion and the space task runner: a unit with loop-backed
// disks, md arrays from the md device stand-in and a fixture /sys, mdadm and the LVM tools as
// recording stand-ins, the sleep shim; hand-built space records; the progress callback's record.
#ifndef STORAGE_TESTS_SPACE_TASK_TEST_UTIL_H
#define STORAGE_TESTS_SPACE_TASK_TEST_UTIL_H

#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/lvm_standin.h"
#include "tools/mdadm_standin.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_block.h"
#include "vexo/space_task.h"
#include "vlibc/szlist.h"

namespace spacetask {

inline constexpr char kSleepLog[] = "/tmp/sleep.log";
inline constexpr char kOldUuid[] = "8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d";  // the stand-in's default
inline constexpr char kNewUuid[] = "99999999:aaaaaaaa:bbbbbbbb:cccccccc";
inline constexpr char kOtherUuid[] = "11111111:22222222:33333333:44444444";

inline std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}
inline std::vector<std::string> TakeMdadm() { return vexotest::TakeShimLog(vexotest::kMdadmArgsLog); }
inline std::vector<std::string> TakeLvm() { return vexotest::TakeShimLog(vexotest::kLvmArgsLog); }
// The waits asked for since the last call, without the pid: "sleep 30", "semtimedop 10".
inline std::vector<std::string> Waits() {
    std::vector<std::string> w = vexotest::TakeShimLog(kSleepLog);
    for (std::string &l : w) {
        l.erase(0, l.find(' ') + 1);
    }
    return w;
}

inline VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}
inline std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; l && i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

// What the progress callback was sent, in order.
struct Sent {
    int stage;
    std::vector<std::string> paths;
    bool space;
    bool operator==(const Sent &o) const { return stage == o.stage && paths == o.paths && space == o.space; }
};
inline std::ostream &operator<<(std::ostream &os, const Sent &s) {
    os << "{" << s.stage << ",";
    for (const std::string &p : s.paths) {
        os << p << " ";
    }
    return os << (s.space ? "space}" : "null}");
}
inline std::vector<Sent> g_sent;
inline void Record(SPACE_PROGRESS *p) { g_sent.push_back({p->stage, Items(p->pPaths), p->pSpace != nullptr}); }

// The array facts the md stand-in hands back, written where an array's answer line points.
inline void WriteInfo(vexotest::Sandbox &sb, const std::string &file, int md, int level, int raidDisks) {
    mdu_array_info_t info;
    memset(&info, 0, sizeof info);
    info.major_version = 1;
    info.minor_version = 2;
    info.level = level;
    info.raid_disks = info.active_disks = raidDisks;
    info.md_minor = md;
    sb.WriteFile(file, std::string(reinterpret_cast<const char *>(&info), sizeof info));
}

// A super block of /volume1 naming the arrays by their UUIDs, on the disks.
inline void PutBlock(const std::vector<std::string> &disks, const std::vector<std::string> &uuids) {
    VEXO_BLOCK *b = VEXOSpaceBlockAlloc();
    ASSERT_NE(nullptr, b);
    snprintf(b->szMagic, sizeof b->szMagic, "%s", VEXO_BLOCK_MAGIC);
    b->version = 5;
    b->spaceType = SPACE_TYPE_VOLUME;
    snprintf(b->szSpacePath, sizeof b->szSpacePath, "/volume1");
    b->isLvm = 1;
    snprintf(b->szVgPath, sizeof b->szVgPath, "/dev/vg1");
    for (const std::string &u : uuids) {
        VLIBCSzListPush(&b->pRaidUuidList, u.c_str());
    }
    VLIBC_SZLIST *l = List(disks);
    EXPECT_EQ(0, VEXOSpaceDiskBlockSet(l, b));
    VLIBCSzListFree(l);
    VEXOSpaceBlockFree(b);
}
// The UUIDs of the block on a disk; {"none"} without one.
inline std::vector<std::string> BlockUuids(const char *disk) {
    VEXO_BLOCK *b = VEXOSpaceBlockAlloc();
    std::vector<std::string> v = {"none"};
    if (VEXOSpaceDiskBlockGet(disk, b) == 1) {
        v = Items(b->pRaidUuidList);
    }
    VEXOSpaceBlockFree(b);
    return v;
}

using SpacePtr = std::unique_ptr<SPACE_INFO, decltype(&VEXOSpaceInfoFree)>;
struct ArraySpec {
    const char *md;
    std::vector<std::string> members;
    uint64_t componentSize = 0;
    int status = RAID_STATUS_NORMAL;
    std::vector<int> states = {};  // per member; in sync when not given
};
// A space record of the arrays (members in the order given) and, when vg is given, a volume
// group with logical volumes of the kinds given.
inline SpacePtr Space(int deviceType, int spaceType, const std::vector<ArraySpec> &arrays, const char *vg = nullptr,
               const std::vector<int> &lvKinds = {}) {
    SPACE_INFO *s = VEXOSpaceInfoAlloc();
    s->deviceType = deviceType;
    s->spaceType = spaceType;
    s->fxrRedundancy = deviceType == SPACE_DEVICE_FXR ? 1 : 0;
    snprintf(s->szSpacePath, sizeof s->szSpacePath, "%s", vg ? (std::string(vg) + "/lv").c_str() : arrays[0].md);
    snprintf(s->szDevicePath, sizeof s->szDevicePath, "%s", s->szSpacePath);
    snprintf(s->szReferencePath, sizeof s->szReferencePath, "/volume1");
    for (const ArraySpec &a : arrays) {
        RAID_INFO *r = VEXORaidInfoAlloc();
        snprintf(r->szDevPath, sizeof r->szDevPath, "%s", a.md);
        sscanf(a.md, "/dev/md%d", &r->mdNum);
        r->level = RAID_LEVEL_1;
        r->majorVersion = 1;
        r->minorVersion = 2;
        r->status = a.status;
        r->ullComponentSize = a.componentSize;
        r->raidDisks = int(a.members.size());
        for (size_t i = a.members.size(); i-- > 0;) {
            RAID_DISK_LIST *n = VEXORaidDiskListAlloc();
            snprintf(n->szDevPath, sizeof n->szDevPath, "%s", a.members[i].c_str());
            n->status = i < a.states.size() ? a.states[i] : RAID_DISK_IN_SYNC;
            VEXORaidDiskListPush(&r->pDisks, n);
        }
        VEXORaidListPush(&s->pRaidList, r);
    }
    if (vg) {
        s->pVg = VEXOLvmVgInfoAlloc();
        snprintf(s->pVg->szPath, sizeof s->pVg->szPath, "%s", vg);
        for (int kind : lvKinds) {
            LVM_LV_INFO *lv = VEXOLvmLvInfoAlloc();
            lv->type = kind;
            VEXOLvmLvInfoListPush(&s->pVg->pLvList, lv);
        }
    }
    return SpacePtr(s, VEXOSpaceInfoFree);
}

// The unit, the internal loop disks sdb, sdc and sdd, the stand-ins and the preloads.
inline void Unit(vexotest::Sandbox &sb, const std::vector<raidtest::Array> &arrays, const std::string &mdadmScript,
          const std::string &lvmScript = "") {
    disktest::PortFixture(sb);
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    for (const char *d : {"/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
        sb.AddDiskDevice(d, 2048);
    }
    raidtest::PlaceArrays(sb, arrays);
    sb.SetEnv("LD_PRELOAD", std::string(VEXO_MDSHIM) + " " + VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_LOG", kSleepLog);
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "0");
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, mdadmScript);
    vexotest::PlaceLvmStandins(sb, lvmScript);
    sb.WriteProcFile("/proc/partitions", "major minor  #blocks  name\n\n");
}

// The -E texts of members of an array: in the examine folder now, and under /tmp/after for
// the re-created array, which the mdadm script copies in.
inline void Examine(vexotest::Sandbox &sb, const std::vector<std::string> &devs, const std::string &uuid,
             const std::string &dir = "/tmp/mdadm.examine/") {
    for (const std::string &d : devs) {
        vexotest::MdadmMember m;
        m.device = d;
        m.uuid = uuid;
        m.level = "raid1";
        sb.WriteFile(dir + d.substr(d.rfind('/') + 1), vexotest::MdadmExamine12(m));
    }
}

// A RAID 5 of the members (all in sync), degraded when they are fewer than designed.
inline raidtest::Array Raid5(int md, const std::vector<std::string> &members, int designed) {
    raidtest::Array a;
    a.md = md;
    a.raidDisks = designed;
    a.activeDisks = int(members.size());
    a.members = raidtest::Members(members);
    if (int(members.size()) < designed) {
        a.degraded = "1\n";
    }
    return a;
}

// md2, a RAID 1 of the members (all in sync).
inline raidtest::Array Raid1(const std::vector<std::string> &members) {
    raidtest::Array a;
    a.level = 1;
    a.raidDisks = a.activeDisks = int(members.size());
    a.members = raidtest::Members(members);
    return a;
}
// The shell line of a re-creation of md2: it becomes a RAID 1 of two with the new UUID, the
// added partition (when given) as its second member, resynchronising when sync is set.
inline std::string Recreation(bool sync, const std::string &added = "sdd5") {
    std::string line = "cp /tmp/md2.after /tmp/md2.info; cp /tmp/after/* /tmp/mdadm.examine/";
    if (!added.empty()) {
        const std::string dir = "/sys/block/md2/md/dev-" + added;
        line += "; mkdir -p " + dir + "; echo in_sync > " + dir + "/state; echo 1 > " + dir + "/slot";
    }
    if (sync) {
        line += "; echo resync > /sys/block/md2/md/sync_action; echo '10 / 100' > /sys/block/md2/md/sync_completed";
    }
    return line;
}

// Places what a migration of md2 needs beyond the unit: its level file (raid1), its facts
// after the re-creation, the -E texts of its members now and after.
inline void MigrationArrays(vexotest::Sandbox &sb, const std::vector<std::string> &members,
                            const std::vector<std::string> &after) {
    sb.WriteFile("/sys/block/md2/md/level", "raid1\n");
    WriteInfo(sb, "/tmp/md2.after", 2, 1, 2);
    std::vector<std::string> devs;
    for (const std::string &m : members) {
        devs.push_back("/dev/" + m);
    }
    Examine(sb, devs, kOldUuid);
    Examine(sb, after, kNewUuid, "/tmp/after/");
}


}  // namespace spacetask

#endif
