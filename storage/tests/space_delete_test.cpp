// Taking spaces down in the sandbox: the records read from a hand-written map joined with md
// arrays (the md stand-in and a fixture /sys), the LVM tools, dmsetup and mdadm stand-ins
// recording their argument vectors in one log, the pool metadata area as a file at its device
// path, super blocks on loop disks and the HA library stand-in.
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "tools/device_shim.h"
#include "tools/ha_standin.h"
#include "tools/lvm_standin.h"
#include "tools/mdadm_standin.h"
#include "vexo/ha.h"
#include "vexo/space.h"
#include "vexo/space_block.h"
#include "vexo/space_delete.h"
#include "vexo/space_lock.h"
#include "vexo/space_map.h"
#include "vexo/vspace.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// A pool vg1 on md3 with a volume and a LUN; a volume owning its group vg2 over md4 and md5;
// a volume on md2 without a group.  The comment tells a map written here from a rewritten one.
const std::string kMap =
    maptest::Map(
        "\t<!-- by hand -->\n" +
        maptest::Space("/dev/vg1", "@storage_pool",
                       maptest::Lvm("/dev/vg1", "VG-1", 1, "4000", "1000", maptest::Raid("/dev/md3", "R3", "raid5", 5)),
                       maptest::Volumes({{"/volume2", "/dev/vg1/volume_2"}}) +
                           maptest::Luns({{"LUN-1", "/dev/vg1/iscsi_0"}})) +
        maptest::Space("/dev/vg2/lv", "/volume1",
                       maptest::Lvm("/dev/vg2", "VG-2", 2, "4000", "0",
                                    maptest::Raid("/dev/md4", "R4", "raid1", 5) +
                                        maptest::Raid("/dev/md5", "R5", "raid1", 5)),
                       maptest::Volume("/volume1", "/dev/vg2/lv")) +
        maptest::VolumeSpace("/dev/md2", "R2", "raid1", "/volume3"));

// The pool metadata area of vg1: the LUN's space path and its SSD-cache binding.
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Field(const std::string &text, size_t width) { return text + std::string(width - text.size(), '\0'); }
std::string Rec(const std::string &key, const std::string &value) { return Field(key, 1024) + Field(value, 1024); }
const std::string kArea = "/dev/vg1/vexo_vg_reserved_area";
const std::string kAreaImage = Field("VEXOTRON_POOL_META_SUPER_BLOCK", 64) + Be32(1) + Be32(3) +
                               Rec("iscsi_0", "LUN-1") + Rec("iscsi_0_cache_mode", "2") +
                               Rec("iscsi_0_cache_uuid", "C-1");

raidtest::Array Raid(int md, int level, const std::vector<std::string> &members) {
    raidtest::Array a;
    a.md = md;
    a.level = level;
    a.raidDisks = a.activeDisks = int(members.size());
    a.members = raidtest::Members(members);
    return a;
}

void Fixture(vexotest::Sandbox &sb, const std::string &lvmScript, const std::string &mdadmScript) {
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    raidtest::PlaceArrays(sb, {Raid(3, 5, {"sda5", "sdb5", "sdc5"}), Raid(4, 1, {"sdd5", "sde5"}),
                               Raid(5, 1, {"sdd6", "sde6"}), Raid(2, 1, {"sdf3"})});
    vexotest::PlaceLvmStandins(sb, lvmScript);
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, mdadmScript);
    sb.WriteProcFile("/proc/partitions", "major minor  #blocks  name\n\n");
    sb.WriteFile(SPACE_MAP_FILE, kMap);
}

// In the body (the sandbox's /dev is its own): vg1's metadata area and the nodes of its volumes.
void PoolNodes() {
    std::filesystem::create_directories("/dev/vg1");
    coretest::WriteText(kArea, kAreaImage);
    coretest::WriteText("/dev/vg1/iscsi_0", "");
    coretest::WriteText("/dev/vg1/volume_2", "");
}

// An mdadm script line that notes a stop in the LVM tools' log, so the log shows one order.
std::string NoteStop(const std::string &md, int status = 0) {
    return "-S " + md + "\t" + std::to_string(status) + "\techo '[mdadm][-S][" + md + "]' >> " +
           vexotest::kLvmArgsLog + "\n";
}

// The runs since the last call that change something (the queries left out).
std::vector<std::string> TakeChanges() {
    std::vector<std::string> changes;
    for (const std::string &l : vexotest::TakeShimLog(vexotest::kLvmArgsLog)) {
        for (const char *tool : {"[lvremove]", "[vgremove]", "[pvremove]", "[dmsetup]", "[umount]", "[mdadm]"}) {
            if (l.rfind(tool, 0) == 0) {
                changes.push_back(l);
            }
        }
    }
    return changes;
}

// A bare HA layer line of a space in the layer status file.
std::string HaLine(const std::string &uuid, const std::string &space, const std::string &ref) {
    return uuid + "=\"SPACE:" + space + ",HA:/dev/drbd3,REFERENCE:" + ref + "\"\n";
}


bool MapRewritten() { return coretest::ReadText(SPACE_MAP_FILE).find("<!-- by hand -->") == std::string::npos; }

using Lines = std::vector<std::string>;

TEST(SpaceDelete, VolumeInsideAPool) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "", NoteStop("/dev/md3") + "*\t0\n");
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "VEXOHASpaceDelete=-1\n");
    sb.WriteFile(VSPACE_LAYER_STATUS_FILE, HaLine("LUN-UUID", "/dev/vg1/iscsi_0", "LUN-1"));
    VEXO_SANDBOX_BODY(sb);
    PoolNodes();

    // A layer that cannot be deleted stops the deletion before anything else.
    EXPECT_EQ(-1, VEXOSpaceDeleteByPath("/dev/vg1/iscsi_0"));
    EXPECT_TRUE(sb.SyslogStarts("failed to delete virtual space on /dev/vg1/iscsi_0. [0x"));
    EXPECT_EQ(Lines{}, TakeChanges());
    EXPECT_FALSE(MapRewritten());

    // The LUN: its layers, its logical volume and its metadata entries; the pool's array is
    // left alone.
    coretest::WriteText(vexotest::kHaScript, "VEXOHASpaceDelete=0\n");
    ASSERT_EQ(0, VEXOSpaceDeleteByPath("/dev/vg1/iscsi_0"));
    EXPECT_EQ(std::string::npos, coretest::ReadText(VSPACE_LAYER_STATUS_FILE).find("iscsi_0"));
    EXPECT_EQ(Lines{"[lvremove][-f][/dev/vg1/iscsi_0]"}, TakeChanges());
    EXPECT_EQ(Field("VEXOTRON_POOL_META_SUPER_BLOCK", 64) + Be32(1) + Be32(0) + Rec("@deleted", "LUN-1") +
                  Rec("@deleted", "2") + Rec("@deleted", "C-1"),
              coretest::ReadText(kArea));
    EXPECT_TRUE(MapRewritten());

    // A path that names no space is success, with nothing done.
    EXPECT_EQ(0, VEXOSpaceDeleteByPath("/dev/vg7/lv"));
    EXPECT_EQ(Lines{}, TakeChanges());
    EXPECT_EQ(-1, VEXOSpaceDeleteByPath(nullptr));
    EXPECT_EQ(-1, VEXOSpaceDelete(nullptr));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));

    // Records the deletion cannot take down.
    coretest::WriteText(SPACE_MAP_FILE, kMap);
    SPACE_INFO *s = VEXOSpaceInfoAlloc();
    snprintf(s->szSpacePath, sizeof s->szSpacePath, "%s", "/dev/md9");
    s->spaceType = 32;
    EXPECT_EQ(-1, VEXOSpaceDelete(s));
    EXPECT_TRUE(sb.SyslogHas("unknown space type : 32 of space /dev/md9"));
    s->spaceType = SPACE_TYPE_POOL;
    EXPECT_EQ(-1, VEXOSpaceDelete(s));
    EXPECT_TRUE(sb.SyslogHas("space /dev/md9 has no VG"));
    VEXOSpaceInfoFree(s);
    EXPECT_EQ(Lines{}, TakeChanges());
    EXPECT_FALSE(MapRewritten());
}

TEST(SpacePoolLvDelete, AFailedLvremoveIsCleanedUpByHand) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "lvremove *\t5\n", "*\t0\n");
    VEXO_SANDBOX_BODY(sb);
    PoolNodes();

    // The node under the group's folder and the device-mapper node go, through argument vectors;
    // the metadata entry goes all the same and the answer is 0.
    SPACE_INFO *lun = nullptr;
    ASSERT_EQ(1, VEXOSpaceInfoGet("/dev/vg1/iscsi_0", &lun));
    EXPECT_EQ(0, VEXOSpacePoolLvDelete("/dev/vg1", lun));
    VEXOSpaceInfoFree(lun);
    EXPECT_EQ((Lines{"[lvremove][-f][/dev/vg1/iscsi_0]", "[dmsetup][remove][/dev/mapper/vg1-iscsi_0]"}),
              TakeChanges());
    EXPECT_TRUE(sb.SyslogHas("failed to remove lv 'iscsi_0' of space: /dev/vg1/iscsi_0"));
    EXPECT_NE(0, access("/dev/vg1/iscsi_0", F_OK));
    EXPECT_EQ(0, access("/dev/vg1/volume_2", F_OK));
    EXPECT_EQ(0, access("/var/log/dmsetup_remove_log", F_OK));
    EXPECT_EQ(Be32(2), coretest::ReadText(kArea).substr(68, 4));

    // A name that is empty, "." or ".." is never removed by hand: the group's folder stays.
    const struct {
        const char *spacePath;
        const char *log;
    } names[] = {
        {"/dev/vg1/", "Bad lv name '' of space: /dev/vg1/, not removed by hand"},
        {"/dev/vg1/.", "Bad lv name '.' of space: /dev/vg1/., not removed by hand"},
        {"/dev/vg1/..", "Bad lv name '..' of space: /dev/vg1/.., not removed by hand"},
    };
    SPACE_INFO *bad = VEXOSpaceInfoAlloc();
    for (const auto &n : names) {
        snprintf(bad->szSpacePath, sizeof bad->szSpacePath, "%s", n.spacePath);
        EXPECT_EQ(0, VEXOSpacePoolLvDelete("/dev/vg1", bad)) << n.spacePath;
        EXPECT_EQ(1u, TakeChanges().size()) << n.spacePath;  // the lvremove only
        EXPECT_TRUE(sb.SyslogHas(n.log)) << n.log;
    }
    EXPECT_EQ(0, access("/dev/vg1/volume_2", F_OK));
    EXPECT_EQ(0, access(kArea.c_str(), F_OK));

    // A group path outside /dev is not cleaned up by hand either.
    snprintf(bad->szSpacePath, sizeof bad->szSpacePath, "%s", "/dev/vg1/volume_2");
    EXPECT_EQ(0, VEXOSpacePoolLvDelete("/tmp/vg1", bad));
    EXPECT_EQ(Lines{"[lvremove][-f][/tmp/vg1/volume_2]"}, TakeChanges());
    EXPECT_EQ(0, access("/dev/vg1/volume_2", F_OK));
    EXPECT_TRUE(sb.SyslogHas("failed to delete meta of lv 'volume_2' of space: /dev/vg1/volume_2"));

    // No lock, nothing removed; the release after it leaves 0x0D00.
    std::filesystem::remove_all("/tmp/space/lock");
    coretest::WriteText("/tmp/space/lock", "not a folder");
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpacePoolLvDelete("/dev/vg1", bad));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(Lines{}, TakeChanges());
    EXPECT_TRUE(sb.SyslogStarts("lock 'storage manager failed, vexoerr=[0x"));

    EXPECT_EQ(-1, VEXOSpacePoolLvDelete(nullptr, bad));
    EXPECT_EQ(-1, VEXOSpacePoolLvDelete("/dev/vg1", nullptr));
    VEXOSpaceInfoFree(bad);
}

// The super block of the FXR volume on its two disks.
void PutBlocks() {
    VEXO_BLOCK *b = VEXOSpaceBlockAlloc();
    ASSERT_NE(nullptr, b);
    snprintf(b->szMagic, sizeof b->szMagic, "%s", VEXO_BLOCK_MAGIC);
    b->version = 5;
    b->spaceType = SPACE_TYPE_VOLUME;
    snprintf(b->szSpacePath, sizeof b->szSpacePath, "%s", "/volume1");
    VLIBC_SZLIST *disks = VLIBCSzListAlloc(128);
    VLIBCSzListPush(&disks, "/dev/sdd");
    VLIBCSzListPush(&disks, "/dev/sde");
    EXPECT_EQ(0, VEXOSpaceDiskBlockSet(disks, b));
    VLIBCSzListFree(disks);
    VEXOSpaceBlockFree(b);
}

int BlockOn(const char *disk) {
    VEXO_BLOCK *b = VEXOSpaceBlockAlloc();
    const int rc = VEXOSpaceDiskBlockGet(disk, b);
    VEXOSpaceBlockFree(b);
    return rc;
}

TEST(SpaceDelete, VolumeOwningItsGroupGoesInOrder) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Fixture(sb, "", NoteStop("/dev/md4") + NoteStop("/dev/md5") + "*\t0\n");
    sb.AddDiskDevice("/dev/sdd", 2048);
    sb.AddDiskDevice("/dev/sde", 2048);
    sb.WriteFile("/.scrubbing.md4", "");
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN);
    VEXO_SANDBOX_BODY(sb);
    PoolNodes();
    PutBlocks();
    ASSERT_EQ(1, BlockOn("/dev/sdd"));

    // The group with its physical volumes, then each array, then the super blocks and the
    // map; HA is asked nothing for a volume.
    ASSERT_EQ(0, VEXOSpaceDeleteByPath("/dev/vg2/lv"));
    EXPECT_EQ((Lines{"[vgremove][-f][/dev/vg2]", "[pvremove][-ff][-y][/dev/md4]", "[pvremove][-ff][-y][/dev/md5]",
                     "[mdadm][-S][/dev/md4]", "[mdadm][-S][/dev/md5]"}),
              TakeChanges());
    EXPECT_NE(0, access("/.scrubbing.md4", F_OK));
    EXPECT_EQ(0, BlockOn("/dev/sdd"));
    EXPECT_EQ(0, BlockOn("/dev/sde"));
    EXPECT_TRUE(MapRewritten());
    for (const std::string &call : vexotest::TakeHaCalls()) {
        EXPECT_EQ(std::string::npos, call.find("VEXOHASpaceDelete")) << call;
    }
}

TEST(SpaceDelete, AFailedArrayRemovalStopsTheDeletion) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Fixture(sb, "", NoteStop("/dev/md4", 1) + "*\t0\n");
    sb.AddDiskDevice("/dev/sdd", 2048);
    sb.AddDiskDevice("/dev/sde", 2048);
    VEXO_SANDBOX_BODY(sb);
    PoolNodes();
    PutBlocks();

    // md5, the super blocks and the map stay as they are.
    EXPECT_EQ(-1, VEXOSpaceDeleteByPath("/dev/vg2/lv"));
    EXPECT_EQ((Lines{"[vgremove][-f][/dev/vg2]", "[pvremove][-ff][-y][/dev/md4]", "[pvremove][-ff][-y][/dev/md5]",
                     "[mdadm][-S][/dev/md4]"}),
              TakeChanges());
    EXPECT_TRUE(sb.SyslogStarts("failed to remove /dev/md4 (0x"));
    EXPECT_EQ(1, BlockOn("/dev/sdd"));
    EXPECT_FALSE(MapRewritten());
}

TEST(SpaceDelete, PoolWithHaAndAnArrayBesideAnotherGroup) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // pvs lists md20 in another group.
    Fixture(sb,
            "pvs -o *\t0\tprintf '  /dev/md20:vg3:lv:\\n'\n"
            "pvs --noheading *\t0\tprintf '  /dev/md20|vg3|VG-3|1\\n'\n",
            NoteStop("/dev/md2") + NoteStop("/dev/md3") + "*\t0\n");
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "VEXOHASpaceDelete=-1\n");
    sb.WriteFile(VSPACE_LAYER_STATUS_FILE, HaLine("VOL-UUID", "/dev/vg1/volume_2", "/volume2"));
    VEXO_SANDBOX_BODY(sb);
    PoolNodes();

    // A pool's volumes lose their layers first: one that cannot stops the deletion.
    EXPECT_EQ(-1, VEXOSpaceDeleteByPath("/dev/vg1"));
    EXPECT_TRUE(sb.SyslogStarts("failed to delete virtual space on /dev/vg1/volume_2. [0x"));
    EXPECT_EQ(Lines{}, TakeChanges());
    coretest::WriteText(VSPACE_LAYER_STATUS_FILE, "");

    // The volume on md2 without a group: its array only; md20 and vg3 stay untouched.
    ASSERT_EQ(0, VEXOSpaceDeleteByPath("/dev/md2"));
    EXPECT_EQ(Lines{"[mdadm][-S][/dev/md2]"}, TakeChanges());

    // The pool: HA's failure is only logged; then its group and its array.
    coretest::WriteText(SPACE_MAP_FILE, kMap);
    vexotest::TakeHaCalls();
    ASSERT_EQ(0, VEXOSpaceDeleteByPath("/dev/vg1"));
    EXPECT_EQ((Lines{"[vgremove][-f][/dev/vg1]", "[pvremove][-ff][-y][/dev/md3]", "[mdadm][-S][/dev/md3]"}),
              TakeChanges());
    EXPECT_TRUE(sb.SyslogHas("failed to delete drbd /dev/vg1"));
    bool asked = false;
    for (const std::string &call : vexotest::TakeHaCalls()) {
        asked = asked || call.rfind("VEXOHASpaceDelete ", 0) == 0;
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(MapRewritten());
}

}  // namespace
