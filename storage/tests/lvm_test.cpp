// LVM: the readers of the vgs and pvs output, the tool actions' argument vectors and the
// removals, with the LVM tools' stand-in answering by script (this kernel has no
// device-mapper) and the sleep shim for the pause after an unmount.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/lvm_standin.h"
#include "vexo/lvm.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// Checks how the LVM wrapper builds its command lines, reads the tools' output and orders its
// removals. Apart from the pure path parser, the tests place a fixture and a script, enter the
// sandbox body, call the library and compare its results with the commands logged meanwhile. A
// script line holds a command pattern, an exit status and an optional shell command, parted by
// tabs. A command that matches no line succeeds and prints nothing, and several tests rely on
// that. The log is shared by all steps of a test, so it has to be taken after a step before the
// next one is judged.
constexpr char kSleepLog[] = "/tmp/sleep.log";

// Brackets keep the argument boundaries visible: one argument "/mnt/snap shot" gives "[/mnt/snap
// shot]", while two arguments would give "[/mnt/snap][shot]". The expected strings must have the
// form in which the tools' log is written.
std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}

// Taking the log also empties it, so a call returns the commands run since the previous call. An
// empty result therefore proves that nothing ran in between.
std::vector<std::string> TakeArgs() { return vexotest::TakeShimLog(vexotest::kLvmArgsLog); }

// A unit with RAID support and the test port maps (sda-sdf internal), the stand-ins placed.
void Fixture(vexotest::Sandbox &sb, const std::string &script, const char *raid = "yes") {
    // The RAID switch is appended to the port maps as a settings line. With "no" the library
    // reports LVM as unsupported, which one test below uses.
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"" + raid + "\"\n");
    sb.UseFixtureSys();
    vexotest::PlaceLvmStandins(sb, script);
}

// The items of a string list.
std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    // A null list gives an empty vector, because l is tested before nItem is read.
    for (int i = 0; l && i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

// The doubled backslashes leave \n for the shell's printf to expand. The data holds edge cases on
// purpose: "short|x" lacks three of the five fields, and the last volume line of vg1, /dev/md3,
// has no newline at its end. The logical volume query for vg2 has no rule, so it succeeds with no
// output.
constexpr char kVgsScript[] =
    "vgs --noheading -o vg_name,*\t0\tprintf '  vg1|UUID-1|1000B|400B|4194304B\\n  short|x\\n"
    "  vg2|UUID-2|2000B|0B|4194304B\\n'\n"
    "vgs --noheading -o pv_name vg1\t0\tprintf '  /dev/md2\\n  /dev/md3'\n"
    "vgs --noheading -o pv_name vg2\t0\tprintf '  /dev/md4\\n'\n"
    "vgs --noheading vg1 -o *\t0\tprintf '  lv|LV-UUID|5000\\n  iscsi_0|LUN-UUID|600\\n'\n";

TEST(LvmVgSbEnum, GroupsWithTheirVolumesNewestFirst) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, kVgsScript);
    VEXO_SANDBOX_BODY(sb);

    LVM_VG_SB_LIST *list = nullptr;
    // The result is the number of groups read. Three lines come in, the malformed one is logged
    // and skipped, and 2 remain.
    ASSERT_EQ(2, VEXOLvmVgSbEnum(&list));
    // The group list is read first, then each group gets its physical volume query and its logical
    // volume query before the next group's turn. The group query asks for bytes without
    // --nosuffix, so its sizes arrive as "1000B" and must be read as 1000; the volume query passes
    // --nosuffix and gets a plain 5000.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"vgs", "--noheading", "-o", "vg_name,vg_uuid,vg_size,vg_free,vg_extent_size", "--separator",
                       "|", "--unit", "b"}),
                  Rec({"vgs", "--noheading", "-o", "pv_name", "vg1"}),
                  Rec({"vgs", "--noheading", "vg1", "-o", "lv_name,lv_uuid,lv_size", "--units", "b", "--nosuffix",
                       "--separator", "|"}),
                  Rec({"vgs", "--noheading", "-o", "pv_name", "vg2"}),
                  Rec({"vgs", "--noheading", "vg2", "-o", "lv_name,lv_uuid,lv_size", "--units", "b", "--nosuffix",
                       "--separator", "|"}),
              }),
              TakeArgs());
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list->pNext);
    EXPECT_EQ(nullptr, list->pNext->pNext);
    // Groups are pushed at the head of the list, so vg2, printed last, is the first node.
    const LVM_VG_SB *vg2 = list->pVgSb;
    const LVM_VG_SB *vg1 = list->pNext->pVgSb;
    EXPECT_STREQ("vg2", vg2->szName);
    EXPECT_STREQ("vg1", vg1->szName);
    EXPECT_STREQ("/dev/vg1", vg1->szPath);
    EXPECT_STREQ("UUID-1", vg1->szUuid);
    EXPECT_EQ(1000u, vg1->ullSize);
    EXPECT_EQ(400u, vg1->ullFree);
    EXPECT_EQ(4194304u, vg1->ullExtentSize);
    EXPECT_EQ((std::vector<std::string>{"/dev/md2", "/dev/md3"}), Items(vg1->pPvList));
    EXPECT_EQ((std::vector<std::string>{"/dev/md4"}), Items(vg2->pPvList));
    // Logical volumes keep the order of the tool's lines, unlike the groups: lv stays ahead of
    // iscsi_0.
    ASSERT_NE(nullptr, vg1->pLvList);
    EXPECT_STREQ("lv", vg1->pLvList->szName);
    EXPECT_STREQ("/dev/vg1/lv", vg1->pLvList->szDevPath);
    EXPECT_STREQ("LV-UUID", vg1->pLvList->szUuid);
    EXPECT_EQ(5000u, vg1->pLvList->ullSize);
    ASSERT_NE(nullptr, vg1->pLvList->pNext);
    EXPECT_STREQ("/dev/vg1/iscsi_0", vg1->pLvList->pNext->szDevPath);
    // A group without logical volumes is valid and has a null list. A group without physical
    // volumes makes the enumeration fail, as the next test shows.
    EXPECT_EQ(nullptr, vg2->pLvList);
    EXPECT_TRUE(sb.SyslogHas("Failed to get lv_name lv_uuid from '  short|x'"));

    // Searches: the UUID first, then a physical volume.
    LVM_VG_SB *found = nullptr;
    LVM_VG_SB_QUERY byUuid{"UUID-1", nullptr};
    EXPECT_EQ(1, VEXOLvmVgSbListSearch(list, &byUuid, &found));
    // The search hands out a pointer to the record inside the list and not a copy, so found must
    // not be used once the list is freed.
    EXPECT_EQ(vg1, found);
    LVM_VG_SB_QUERY byPv{nullptr, "/dev/md4"};
    EXPECT_EQ(1, VEXOLvmVgSbListSearch(list, &byPv, &found));
    EXPECT_EQ(vg2, found);
    LVM_VG_SB_QUERY none{"UUID-9", "/dev/md9"};
    EXPECT_EQ(0, VEXOLvmVgSbListSearch(list, &none, &found));
    // found still pointed to vg2 from the search before, so null here proves that a miss clears
    // the result.
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(-1, VEXOLvmVgSbListSearch(list, nullptr, &found));
    EXPECT_EQ(-1, VEXOLvmVgSbListSearch(list, &none, nullptr));
    VEXOLvmVgSbListFree(list);

    // LV records copied in order.
    LVM_LV_INFO *a = VEXOLvmLvInfoAlloc();
    LVM_LV_INFO *b = VEXOLvmLvInfoAlloc();
    snprintf(a->szName, sizeof a->szName, "a");
    snprintf(b->szName, sizeof b->szName, "b");
    LVM_LV_INFO *lvs = nullptr;
    ASSERT_EQ(0, VEXOLvmLvInfoListPush(&lvs, a));
    ASSERT_EQ(0, VEXOLvmLvInfoListPush(&lvs, b));
    EXPECT_EQ(-1, VEXOLvmLvInfoListPush(&lvs, nullptr));
    LVM_LV_INFO *dup = VEXOLvmLvInfoListDup(lvs);
    ASSERT_NE(nullptr, dup);
    // The copy needs nodes of its own, since both lists are freed below and a shared node would be
    // freed twice.
    EXPECT_NE(a, dup);
    EXPECT_STREQ("a", dup->szName);
    ASSERT_NE(nullptr, dup->pNext);
    EXPECT_STREQ("b", dup->pNext->szName);
    EXPECT_EQ(nullptr, dup->pNext->pNext);
    VEXOLvmLvInfoListFree(dup);
    VEXOLvmLvInfoListFree(lvs);
}

TEST(LvmVgSbEnum, GroupWithoutPhysicalVolumesFails) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // vg1 has a rule for its physical volumes and vg3 has none, so the failure comes at the second
    // group, after the first was read in full.
    Fixture(sb, "vgs --noheading -o vg_name,*\t0\tprintf '  vg1|U|1B|1B|1B\\n  vg3|U3|1B|1B|1B\\n'\n"
                "vgs --noheading -o pv_name vg1\t0\techo '  /dev/md2'\n");
    VEXO_SANDBOX_BODY(sb);

    // Nothing is handed out.
    LVM_VG_SB_LIST keep{};
    // The pointer starts at a dummy record instead of null. That way the test can tell an
    // untouched result from one that was set to null.
    LVM_VG_SB_LIST *list = &keep;
    EXPECT_EQ(-1, VEXOLvmVgSbEnum(&list));
    EXPECT_EQ(&keep, list);
    EXPECT_TRUE(sb.SyslogHas("Failed to get pv by doing '/sbin/vgs --noheading -o pv_name vg3 2>/dev/null'"));
    EXPECT_EQ(-1, VEXOLvmVgSbEnum(nullptr));
}

TEST(LvmVgSbEnum, NothingRunsWithoutRaidSupport) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "", "no");
    VEXO_SANDBOX_BODY(sb);

    LVM_VG_SB_LIST keep{};
    LVM_VG_SB_LIST *list = &keep;
    EXPECT_EQ(0, VEXOLvmIsSupported());
    // Missing support counts as zero groups and not as an error. The caller's pointer is left as
    // it was, so a caller must set it before the call if it wants to read it afterwards.
    EXPECT_EQ(0, VEXOLvmVgSbEnum(&list));
    EXPECT_EQ(&keep, list);
    EXPECT_TRUE(TakeArgs().empty());
}

TEST(LvmPvSbEnum, LinesParsedAndPushedAtTheHead) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "pvs *\t0\tprintf '  /dev/md2|vg1|UUID-1|2\\n  /dev/sdb5|data|F-UUID|1\\n  /dev/sdc5\\n'\n");
    VEXO_SANDBOX_BODY(sb);

    LVM_PV_SB_LIST *list = nullptr;
    // A line with nothing but a device path still makes a record, with empty strings and a count
    // of 0. The group reader drops its short lines, so the two readers differ here: three lines,
    // three records.
    ASSERT_EQ(3, VEXOLvmPvSbEnum(&list));
    EXPECT_EQ(std::vector<std::string>{Rec({"pvs", "--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count",
                                            "--separator", "|"})},
              TakeArgs());
    struct Want {
        const char *pv, *vg, *uuid;
        int count;
    } want[] = {
        {"/dev/sdc5", "", "", 0},             // no group
        {"/dev/sdb5", "", "F-UUID", 1},       // a foreign group has no VG path
        {"/dev/md2", "/dev/vg1", "UUID-1", 2},
    };
    // The expected rows stand in reverse of the printed lines because records are pushed at the
    // head. The null check after the loop makes sure that no fourth record follows.
    const LVM_PV_SB_LIST *n = list;
    for (const Want &w : want) {
        ASSERT_NE(nullptr, n);
        EXPECT_STREQ(w.pv, n->pvSb.szPvPath);
        EXPECT_STREQ(w.vg, n->pvSb.szVgPath);
        EXPECT_STREQ(w.uuid, n->pvSb.szVgUuid);
        EXPECT_EQ(w.count, n->pvSb.pvCount);
        n = n->pNext;
    }
    EXPECT_EQ(nullptr, n);
    VEXOLvmPvSbListFree(list);
    const LVM_PV_SB pv{};
    EXPECT_EQ(-1, VEXOLvmPvSbListPush(nullptr, &pv));
}

TEST(LvmPathParse, GroupAndVolumePaths) {
    struct {
        const char *path;
        int rc, num;
        const char *name, *vgPath, *lv;
    } cases[] = {
        {"/dev/vg3", 0, 3, "vg3", "/dev/vg3", ""},
        {"/dev/vg3/lv", 0, 3, "vg3", "/dev/vg3", "lv"},
        {"/dev/vg12/volume_2", 0, 12, "vg12", "/dev/vg12", "volume_2"},
        {"/dev/md2", -1, 0, "", "", ""},
        {"/dev/vgx", -1, 0, "", "", ""},
    };
    for (const auto &c : cases) {
        LVM_PATH p{};
        EXPECT_EQ(c.rc, VEXOLvmPathParse(c.path, &p)) << c.path;
        // The parsed fields are compared after a success alone; what a failed parse leaves in the
        // record is not fixed by this test. For "/dev/vg12/volume_2" the number is 12, the group
        // path "/dev/vg12" and the volume "volume_2"; a bare group path gives an empty volume
        // name.
        if (c.rc == 0) {
            EXPECT_EQ(c.num, p.vgNum) << c.path;
            EXPECT_STREQ(c.name, p.szVgName) << c.path;
            EXPECT_STREQ(c.vgPath, p.szVgPath) << c.path;
            EXPECT_STREQ(c.lv, p.szLvName) << c.path;
        }
    }
}

TEST(LvmActions, CommandVectors) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The shell command sees the tool's arguments from $1 on. For "--alloc inherit /dev/vg1/lv
    // --size 1024M", $4 and $5 are "--size" and "1024M", which is the text looked for in the log
    // file later.
    Fixture(sb, "lvextend *\t0\techo \"extended $4 $5\"\n"
                "lvs * /dev/vg1/lv\t0\tprintf '  \"LV-UUID-1\"  \\n  other\\n'\n"
                "lvs * /dev/vg1/none\t0\n"
                "vgextend /dev/vg9 *\t5\n"
                "lvm *\t1\n");
    // The output of lvextend is written to a file in this directory, so it has to exist before the
    // cases run.
    sb.MakeDir("/var/log");
    VEXO_SANDBOX_BODY(sb);

    // The order of the cases matters for lvextend: the 1024 case must follow the "all" case so
    // that the log file shows the later output alone. A size of 0 asks for the whole group
    // ("-l100%VG"), another size is passed on in megabytes ("1024M").
    struct {
        const char *what;
        int rc;
        std::function<int()> call;
        std::string want;
    } cases[] = {
        {"activate one", 0, [] { return VEXOLvmVgActivate("/dev/vg1"); }, Rec({"vgchange", "-ay", "/dev/vg1"})},
        {"activate all", 0, [] { return VEXOLvmVgActivate(nullptr); }, Rec({"vgchange", "-ay"})},
        {"deactivate", 0, [] { return VEXOLvmVgDeactivate("/dev/vg1"); }, Rec({"vgchange", "-an", "/dev/vg1"})},
        {"pvcreate", 0, [] { return VEXOLvmPvCreate("/dev/md2"); },
         Rec({"pvcreate", "-ff", "-y", "--metadatasize", "512K", "/dev/md2"})},
        {"vgextend", 0, [] { return VEXOLvmVgExpand("/dev/vg1", "/dev/md3"); },
         Rec({"vgextend", "/dev/vg1", "/dev/md3"})},
        {"vgextend failing", -1, [] { return VEXOLvmVgExpand("/dev/vg9", "/dev/md3"); },
         Rec({"vgextend", "/dev/vg9", "/dev/md3"})},
        {"lvextend all", 0, [] { return VEXOLvmLvExpand("/dev/vg1", "lv", 0); },
         Rec({"lvextend", "--alloc", "inherit", "/dev/vg1/lv", "-l100%VG"})},
        {"lvextend 1024", 0, [] { return VEXOLvmLvExpand("/dev/vg1", "lv", 1024); },
         Rec({"lvextend", "--alloc", "inherit", "/dev/vg1/lv", "--size", "1024M"})},
        {"lvremove", 0, [] { return VEXOLvmLvRemove("/dev/vg1", "volume_2"); },
         Rec({"lvremove", "-f", "/dev/vg1/volume_2"})},
        {"pvremove", 0, [] { return VEXOLvmPvRemove("/dev/md2"); }, Rec({"pvremove", "-ff", "-y", "/dev/md2"})},
        {"vgremove", 0, [] { return VEXOLvmVgRemove("/dev/vg1"); }, Rec({"vgremove", "-f", "/dev/vg1"})},
        {"pvscan failing", -1, [] { return VEXOLvmPvscan(); }, Rec({"lvm", "pvscan"})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.rc, c.call()) << c.what;
        // Comparing with a list of one entry proves that the call ran its command once and ran no
        // other.
        EXPECT_EQ(std::vector<std::string>{c.want}, TakeArgs()) << c.what;
    }
    // lvextend's output replaces its log.
    EXPECT_EQ("extended --size 1024M\n", coretest::ReadText("/var/log/lv_log_expand"));
    EXPECT_TRUE(sb.SyslogHas("Failed to do '/sbin/vgextend /dev/vg9 /dev/md3 > /dev/null 2>&1'"));
    // The number in the message is the raw wait status and not the exit code: exit status 1 sits
    // in the high byte, and 1 * 256 = 256.
    EXPECT_TRUE(sb.SyslogHas("Failed to '/sbin/lvm pvscan > /dev/null 2>&1', errno=[256]"));

    // Bad arguments, a group path of another form and a line too long for its buffer run nothing.
    EXPECT_EQ(-1, VEXOLvmLvExpand(nullptr, "lv", 0));
    EXPECT_EQ(-1, VEXOLvmPvCreate(nullptr));
    // The script has no failing rule for vgremove, so the tool itself would have succeeded. The -1
    // comes from the library's own check of the path before anything is started.
    EXPECT_EQ(-1, VEXOLvmVgRemove("/dev/md2"));
    EXPECT_EQ(-1, VEXOLvmRemove(nullptr, nullptr));
    EXPECT_EQ(-1, VEXOLvmVgExpand("/dev/vg1", ("/dev/" + std::string(600, 'x')).c_str()));
    EXPECT_TRUE(TakeArgs().empty());

    // The UUID: lvs found through PATH; the first line, trimmed of blanks and quotes.
    char uuid[64] = "before";
    EXPECT_EQ(0, VEXOLvmLvUuidGet("/dev/vg1/lv", uuid, sizeof uuid));
    EXPECT_STREQ("LV-UUID-1", uuid);
    EXPECT_EQ(std::vector<std::string>{Rec({"lvs", "--noheading", "-o", "lv_uuid", "/dev/vg1/lv"})}, TakeArgs());
    snprintf(uuid, sizeof uuid, "before");
    // Success does not mean that a UUID was found: when lvs succeeds but prints nothing, the
    // result is 0 and the buffer keeps its old content. A caller has to clear the buffer first to
    // notice this.
    EXPECT_EQ(0, VEXOLvmLvUuidGet("/dev/vg1/none", uuid, sizeof uuid));
    EXPECT_STREQ("before", uuid);
    // Clearing the error code first makes sure that the value checked below was set by the call
    // with the zero-sized buffer.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOLvmLvUuidGet("/dev/vg1/lv", uuid, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(LvmRemove, GroupPhysicalVolumesAndDeviceNodes) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "");
    VEXO_SANDBOX_BODY(sb);

    // Plain files serve as device nodes. vg10-lv is there because its name also begins with "vg1":
    // a match on the bare group name without the dash would remove another group's node.
    auto makeNodes = [] {
        ASSERT_EQ(0, system("mkdir -p /dev/mapper /dev/vg1 && touch /dev/mapper/vg1-lv /dev/mapper/vg1-volume_2 "
                            "/dev/mapper/vg10-lv /dev/vg1/lv"));
    };
    makeNodes();
    VEXOLvmRemoveDev("/dev/vg1");
    std::vector<std::string> args = TakeArgs();
    // The nodes may be found in whatever order the directory yields them, so the commands are
    // sorted before they are compared.
    std::sort(args.begin(), args.end());
    EXPECT_EQ((std::vector<std::string>{Rec({"dmsetup", "remove", "vg1-lv"}),
                                        Rec({"dmsetup", "remove", "vg1-volume_2"})}),
              args);
    struct stat st;
    // The scripted dmsetup deletes nothing, so the nodes can only be gone because the library
    // unlinks them itself.
    EXPECT_NE(0, stat("/dev/mapper/vg1-lv", &st));
    EXPECT_NE(0, stat("/dev/mapper/vg1-volume_2", &st));
    EXPECT_EQ(0, stat("/dev/mapper/vg10-lv", &st));
    EXPECT_NE(0, stat("/dev/vg1", &st));

    // Another kind of path is left alone.
    VEXOLvmRemoveDev("/dev/md2");
    EXPECT_TRUE(TakeArgs().empty());

    // The whole removal: group, the listed physical volumes, the nodes.
    makeNodes();
    VLIBC_SZLIST *pvs = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&pvs, "/dev/md2");
    VLIBCSzListPush(&pvs, "/dev/md3");
    EXPECT_EQ(0, VEXOLvmRemove("/dev/vg1", pvs));
    args = TakeArgs();
    // Five commands: one vgremove, two pvremove and two dmsetup. The size is asserted first
    // because the entries are then indexed. The last two are not compared, as their order may
    // vary.
    ASSERT_EQ(5u, args.size());
    EXPECT_EQ(Rec({"vgremove", "-f", "/dev/vg1"}), args[0]);
    EXPECT_EQ(Rec({"pvremove", "-ff", "-y", "/dev/md2"}), args[1]);
    EXPECT_EQ(Rec({"pvremove", "-ff", "-y", "/dev/md3"}), args[2]);
    EXPECT_EQ(0, stat("/dev/mapper/vg10-lv", &st));
    EXPECT_NE(0, stat("/dev/mapper/vg1-lv", &st));
    VLIBCSzListFree(pvs);
}

TEST(LvmRmLvPath, SnapshotMountsAndTheVolumeOfExactlyThatDevice) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The pvs answer comes from a file, so each step can change it without a new script. The
    // umount rule passes its third argument, the path after "-f -k", to the real program, so that
    // the mount really disappears from the kernel's table.
    Fixture(sb, "pvs *\t0\tcat /tmp/pvs.out\n"
                "umount *\t0\t/tmp/umount.real \"$3\"\n");
    // The real umount, reached beside the appliance's stand-in.
    std::ifstream real("/usr/bin/umount", std::ios::binary);
    std::stringstream bytes;
    bytes << real.rdbuf();
    sb.WriteFile("/tmp/umount.real", bytes.str(), 0755);
    vexotest::PreloadShim(sb, VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_LOG", kSleepLog);
    VEXO_SANDBOX_BODY(sb);

    // /dev/md2 is named inside /dev/md20's path: that group is not touched.
    coretest::WriteText("/tmp/pvs.out", "  /dev/md20:vg20:lv:\n");
    char path[128];
    // For a device without a volume the lookup fails, yet the removal after it returns 0, since
    // there is nothing to remove. Each of the two calls runs pvs once, hence the two equal entries
    // expected.
    EXPECT_EQ(-1, VEXOLvmGetLvPath("/dev/md2", path, sizeof path));
    EXPECT_EQ(0, VEXOLvmRmLvPath("/dev/md2"));
    EXPECT_EQ((std::vector<std::string>(
                  2, Rec({"pvs", "-o", "pv_name,vg_name,lv_name,origin", "--noheading", "--separator", ":"}))),
              TakeArgs());

    coretest::WriteText("/tmp/pvs.out", "  /dev/md2:vg1\n");
    EXPECT_EQ(-1, VEXOLvmGetLvPath("/dev/md2", path, sizeof path));
    EXPECT_TRUE(sb.SyslogHas("pvg=vg1"));

    // The fourth field is the origin: it is empty for lv and names lv for lvsnap, which marks the
    // latter as a snapshot. The lookup must pass over the md20 line and return lv, not the
    // snapshot.
    coretest::WriteText("/tmp/pvs.out", "  /dev/md20:vg20:lv:\n  /dev/md2:vg1:lv:\n  /dev/md2:vg1:lvsnap:lv\n");
    EXPECT_EQ(0, VEXOLvmGetLvPath("/dev/md2", path, sizeof path));
    EXPECT_STREQ("/dev/vg1/lv", path);
    // "/dev/vg1/lv" takes 11 characters and a terminating zero, 12 bytes in all, so a buffer of 8
    // makes the call fail.
    EXPECT_EQ(-1, VEXOLvmGetLvPath("/dev/md2", path, 8));

    // A snapshot mounted at a path with a blank (escaped in the mount table), and the volume
    // itself, which is not a snapshot's mount.
    ASSERT_EQ(0, system("mkdir -p '/mnt/snap shot' /mnt/lv"));
    // The mount table shows the blank as \040. The library has to decode it before it can hand the
    // path to umount or remove the directory.
    ASSERT_EQ(0, mount("/dev/vg1/lvsnap", "/mnt/snap shot", "tmpfs", 0, nullptr)) << strerror(errno);
    ASSERT_EQ(0, mount("/dev/vg1/lv", "/mnt/lv", "tmpfs", 0, nullptr)) << strerror(errno);
    // Both logs are emptied here, as the lookups above have left pvs entries that would spoil the
    // comparison below.
    TakeArgs();
    vexotest::TakeShimLog(kSleepLog);
    EXPECT_EQ(0, VEXOLvmRmLvPath("/dev/md2"));
    // The order is what LVM needs: a mounted snapshot cannot be removed, the snapshot goes before
    // its origin, the volumes before the group, and the group before its physical volume. This
    // path uses a single -f for pvremove, where the other removals use -ff.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"pvs", "-o", "pv_name,vg_name,lv_name,origin", "--noheading", "--separator", ":"}),
                  Rec({"umount", "-f", "-k", "/mnt/snap shot"}),
                  Rec({"lvremove", "-f", "/dev/vg1/lvsnap"}),
                  Rec({"lvremove", "-f", "/dev/vg1/lv"}),
                  Rec({"vgremove", "-f", "/dev/vg1"}),
                  Rec({"pvremove", "-f", "/dev/md2"}),
              }),
              TakeArgs());
    const std::vector<std::string> sleeps = vexotest::TakeShimLog(kSleepLog);
    // There is one pause of one second for the one unmount; the volume's own mount causes none.
    ASSERT_EQ(1u, sleeps.size());
    EXPECT_NE(std::string::npos, sleeps[0].find(" sleep 1"));
    struct stat st;
    // The library also deletes the snapshot's mount directory once it is unmounted.
    EXPECT_NE(0, stat("/mnt/snap shot", &st));
    const std::string mounts = coretest::ReadText("/proc/mounts");
    EXPECT_EQ(std::string::npos, mounts.find("/dev/vg1/lvsnap"));
    EXPECT_NE(std::string::npos, mounts.find("/dev/vg1/lv /mnt/lv"));
    // The removal left this mount in place, as checked just above, so the test takes it down
    // itself.
    umount("/mnt/lv");
}

TEST(LvmPvRemoveAll, StrayVolumesOnDisksRemovedUntilNoneIsLeft) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The first pvremove empties the pvs answer, which lets the second pass find nothing. The
    // first pass still goes on to /dev/sdb5, because it works through the list it has already
    // read.
    Fixture(sb, "pvs *\t0\tcat /tmp/pvs.out\n"
                "pvremove *\t0\t: > /tmp/pvs.out\n");
    sb.WriteFile("/tmp/pvs.out", "  /dev/sdb5|vg1|U1|1\n  /dev/md2|vg2|U2|1\n  /dev/sdc5|data|U3|1\n");
    VEXO_SANDBOX_BODY(sb);

    const std::string pvscan = Rec({"lvm", "pvscan"});
    const std::string pvs = Rec({"pvs", "--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count", "--separator", "|"});
    EXPECT_EQ(0, VEXOLvmPvRemoveAll());
    std::vector<std::string> args = TakeArgs();
    // Pass one (the list runs opposite to the tool's lines): the foreign group's disk loses only
    // its physical volume, the vg1 disk its group too; the md array is left alone.  Pass two
    // finds nothing.
    std::vector<std::string> want{pvscan,
                                  pvs,
                                  Rec({"pvremove", "-ff", "-y", "/dev/sdc5"}),
                                  Rec({"vgremove", "-f", "/dev/vg1"}),
                                  Rec({"pvremove", "-ff", "-y", "/dev/sdb5"}),
                                  pvscan,
                                  pvs};
    EXPECT_EQ(want, args);

    // A removal that keeps failing ends after one pass.
    coretest::WriteText(vexotest::kLvmScript, "pvs *\t0\tcat /tmp/pvs.out\npvremove *\t5\n");
    // The empty group field means that no vgremove is expected. As pvremove now fails, the file
    // keeps its line and every further scan would find the same disk again, so the loop must stop
    // by itself. The result is still 0.
    coretest::WriteText("/tmp/pvs.out", "  /dev/sdb5||\n");
    EXPECT_EQ(0, VEXOLvmPvRemoveAll());
    EXPECT_EQ((std::vector<std::string>{pvscan, pvs, Rec({"pvremove", "-ff", "-y", "/dev/sdb5"})}), TakeArgs());

    // A failing scan fails.
    coretest::WriteText(vexotest::kLvmScript, "lvm *\t3\n");
    // The new script makes pvscan exit with 3. Unlike a failed removal, a failed scan is reported
    // to the caller.
    EXPECT_EQ(-1, VEXOLvmPvRemoveAll());
}

}  // namespace
