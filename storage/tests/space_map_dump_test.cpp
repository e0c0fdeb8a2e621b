// Rebuilding the space map from the live system in the sandbox: md arrays from the md stand-in,
// super blocks on loop-backed disks, volume groups from the vgs stand-in; the written map and
// space meta file compared with expected texts.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "tools/lvm_standin.h"
#include "tools/mdadm_standin.h"
#include "vexo/space_block.h"
#include "vexo/space.h"
#include "vexo/space_map.h"
#include "vexo/space_meta.h"
#include "vlibc/szlist.h"

namespace {

constexpr char kXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// With supportraid="no" there is no array to go by, so the mounted partition itself has to become
// the space: path /dev/sda3, an empty device element and /volume1 as its reference. The dump
// returns the number of spaces written, here 1.
TEST(SpaceMapRebuild, UnitWithoutRaidDescribesItsExt4DataPartition) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"no\"\n");
    vexotest::PlaceLvmStandins(sb, "");
    sb.AddBlockDevice("/dev/sda", vexotest::BootFs::kNone, 16);
    sb.AddBlockDevice("/dev/sda3", vexotest::BootFs::kExt4, 8);
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(VEXOSpaceMapFileDump(), 1);
    EXPECT_EQ(coretest::ReadText(SPACE_MAP_FILE),
              std::string(kXml) +
                  "<spaces>\n"
                  "\t<space path=\"/dev/sda3\" reference=\"/volume1\" >\n\t\t<device>\n\t\t</device>\n"
                  "\t\t<reference>\n\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/sda3\">\n\t\t\t</volume>\n"
                  "\t\t</reference>\n\t</space>\n</spaces>\n");
    EXPECT_EQ(coretest::ReadText(SPACE_META_FILE), "");
}

// Puts the most significant byte first: Be32(2) gives the bytes 0, 0, 0, 2. The result is built
// from a list of four chars, so zero bytes are kept instead of ending the string.
std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Pads text with NUL bytes to exactly width bytes, so "volume_2" at 1024 gets 1016 of them. The
// text must not be longer than width: the subtraction is unsigned and would wrap round to a huge
// count.
std::string Field(const std::string &text, size_t width) { return text + std::string(width - text.size(), '\0'); }

// The super block of a space, written to the disks with the block writer.
void PutBlock(const std::vector<std::string> &disks, int type, const char *ref, const char *desc, const char *reuse,
              const char *vg, const char *vgUuid, const std::string &raidUuid) {
    VEXO_BLOCK *b = VEXOSpaceBlockAlloc();
    // A failed ASSERT returns from this helper only, so the test that called it would run on
    // without the block.
    ASSERT_NE(b, nullptr);
    snprintf(b->szMagic, sizeof b->szMagic, "%s", VEXO_BLOCK_MAGIC);
    b->version = 5;
    b->spaceType = type;
    // This field takes the reference, such as "/volume1", not a device path. The device of the
    // rebuilt space has to come from the arrays and groups found on the system.
    snprintf(b->szSpacePath, sizeof b->szSpacePath, "%s", ref);
    snprintf(b->szExtra, sizeof b->szExtra, "%s", desc);
    snprintf(b->szReuseSpaceId, sizeof b->szReuseSpaceId, "%s", reuse);
    // Without a group the LVM fields stay as the allocator left them, and vgUuid is not read, so a
    // caller may pass null for both.
    if (vg) {
        b->isLvm = 1;
        snprintf(b->szVgPath, sizeof b->szVgPath, "%s", vg);
        snprintf(b->szVgUuid, sizeof b->szVgUuid, "%s", vgUuid);
        b->pvCount = 1;
    }
    VLIBCSzListPush(&b->pRaidUuidList, raidUuid.c_str());
    VLIBC_SZLIST *list = VLIBCSzListAlloc(256);
    for (const std::string &d : disks) {
        VLIBCSzListPush(&list, d.c_str());
    }
    // The same block goes to all disks in the list, so spaces on different disks need a call each.
    // The list and the block are both freed here.
    EXPECT_EQ(VEXOSpaceDiskBlockSet(list, b), 0);
    VLIBCSzListFree(list);
    VEXOSpaceBlockFree(b);
}

// The current map: unused disks on md4, whose array has lost its members.
const std::string kCurrentMap =
    maptest::Map(maptest::ArraySpace("/dev/md4", "@unused", "R4", "raid1"));

// The id of md2. It stands in the examine texts of its partitions and in the super block on sda
// and sdb, and is spelled out once more in kRebuiltMap, so these have to be changed together.
constexpr char kU2[] = "11111111:22222222:33333333:44444444";
constexpr char kU3[] = "55555555:66666666:77777777:88888888";

// The spaces come out in the reverse of the order in which the arrays are placed: md4, the pool on
// md3, then md2. md4 has no member to read an id from and keeps "R4" from the current map, while
// md2 and md3 carry the ids of their partitions.
constexpr char kRebuiltMap[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
	<space path="/dev/md4" reference="@unused" >
		<device>
			<raid path="/dev/md4" uuid="R4" level="raid1" version="1.2">
			</raid>
		</device>
		<reference>
		</reference>
	</space>
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="VG1-UUID" designed_pv_counts="1" status="normal" total_size="4000" free_size="1000" pe_size="4194304">
				<raids>
					<raid path="/dev/md3" uuid="55555555:66666666:77777777:88888888" level="raid5" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
				<volume path="/volume2" dev_path="/dev/vg1/volume_2">
				</volume>
			</volumes>
			<iscsitrgs>
			</iscsitrgs>
		</reference>
	</space>
	<space path="/dev/md2" reference="/volume1" >
		<device>
			<raid path="/dev/md2" uuid="11111111:22222222:33333333:44444444" level="raid1" version="1.2">
			</raid>
		</device>
		<reference>
			<volume path="/volume1" dev_path="/dev/md2">
			</volume>
		</reference>
	</space>
</spaces>
)";

// The member-less array's record from the current file, the pool's "volume_" keys before its own.
constexpr char kRebuiltMeta[] =
    "[/dev/md4]\n\t desc=\"spare disks\"\n\t reuse_space_id=\"\"\n"
    "[/dev/vg1/volume_2]\n\t desc=\"pool volume\"\n\t reuse_space_id=\"\"\n"
    "[/dev/vg1]\n\t desc=\"the pool\"\n\t reuse_space_id=\"reuse_1\"\n"
    "[/dev/md2]\n\t desc=\"first volume\"\n\t reuse_space_id=\"\"\n";

// A volume on md2 without a group, a pool on md3 in /dev/vg1 with one volume, a member-less md4;
// md0 and md1 (the system arrays) are passed by.
TEST(SpaceMapRebuild, VolumePoolAndAMemberlessArray) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    std::vector<raidtest::Array> arrays;
    for (int md : {0, 2, 3, 4}) {
        raidtest::Array a;
        a.md = md;
        a.level = md == 3 ? 5 : 1;
        a.raidDisks = a.activeDisks = md == 3 ? 3 : 2;
        // md4 falls through to the last branch. Its empty list is spelled with its full type
        // because a bare {} cannot be an operand of the conditional operator.
        a.members = md == 3   ? raidtest::Members({"sda5", "sdb5", "sdc5"})
                    : md == 2 ? raidtest::Members({"sda3", "sdb3"})
                    : md == 0 ? raidtest::Members({"sda1", "sdb1"})
                              : std::vector<raidtest::Member>{};
        arrays.push_back(a);
    }
    raidtest::PlaceArrays(sb, arrays);
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    for (const char *d : {"sda", "sdb", "sdc"}) {
        sb.AddDiskDevice(std::string("/dev/") + d, 2048);
        vexotest::MdadmMember m;
        m.device = std::string("/dev/") + d + "3";
        m.name = "kxm:2";
        m.level = "raid1";
        m.uuid = kU2;
        sb.WriteFile(vexotest::MdadmExaminePath(m.device), vexotest::MdadmExamine12(m));
        m.device = std::string("/dev/") + d + "5";
        m.name = "kxm:3";
        m.level = "raid5";
        m.uuid = kU3;
        sb.WriteFile(vexotest::MdadmExaminePath(m.device), vexotest::MdadmExamine12(m));
    }
    // The answers fit together: the first names vg1 and its sizes, the second puts it on /dev/md3,
    // which makes that array a pool, and the third lists its one volume. "4000B" becomes
    // total_size="4000" in the map.
    vexotest::PlaceLvmStandins(sb,
                               "vgs --noheading -o vg_name,*\t0\tprintf '  vg1|VG1-UUID|4000B|1000B|4194304B\\n'\n"
                               "vgs --noheading -o pv_name vg1\t0\tprintf '  /dev/md3\\n'\n"
                               "vgs --noheading vg1 -o *\t0\tprintf '  volume_2|LV-UUID|3000\\n'\n");
    sb.WriteFile(SPACE_MAP_FILE, kCurrentMap);
    VEXO_SANDBOX_BODY(sb);

    // The pool's metadata area, in the sandbox's own /dev.
    ASSERT_EQ(mkdir("/dev/vg1", 0755), 0);
    // A 64-byte mark, two big-endian numbers, then two records of a 1024-byte name and a 1024-byte
    // description. The text of volume_2 must reach the meta file; that of iscsi_0 must not, as
    // kRebuiltMeta has no entry for it.
    coretest::WriteText("/dev/vg1/vexo_vg_reserved_area",
                        Field("VEXOTRON_POOL_META_SUPER_BLOCK", 64) + Be32(1) + Be32(2) + Field("volume_2", 1024) +
                            Field("pool volume", 1024) + Field("iscsi_0", 1024) + Field("not a volume", 1024));
    PutBlock({"/dev/sda", "/dev/sdb"}, SPACE_TYPE_VOLUME, "/volume1", "first volume", "", nullptr, nullptr, kU2);
    // The pool's block names "/volume2", yet the map must show "@storage_pool" as the reference.
    // The description and "reuse_1" end up in the [/dev/vg1] record of the meta file.
    PutBlock({"/dev/sdc"}, SPACE_TYPE_POOL, "/volume2", "the pool", "reuse_1", "/dev/vg1", "VG1-UUID", kU3);
    // This record has to be in the meta file before the dump: with no members there is no super
    // block to read for md4, so "spare disks" can come from here alone.
    SPACE_META *old = VEXOSpaceMetaAlloc();
    snprintf(old->szName, sizeof old->szName, "/dev/md4");
    snprintf(old->szDesc, sizeof old->szDesc, "spare disks");
    ASSERT_EQ(VEXOSpaceMetaDump2File(old), 0);
    VEXOSpaceMetaFree(old);

    EXPECT_EQ(VEXOSpaceMapFileDump(), 3);
    EXPECT_EQ(coretest::ReadText(SPACE_MAP_FILE), kRebuiltMap);
    EXPECT_EQ(coretest::ReadText(SPACE_META_FILE), kRebuiltMeta);
}

// Volume groups that cannot be listed: nothing is written, the current map stays.
TEST(SpaceMapRebuild, UnlistedGroupsWriteNothing) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    sb.UseFixtureSys();
    // The table lists a group vg3 but holds no answer for the queries about its devices and
    // volumes, so the listing fails after a good start.
    vexotest::PlaceLvmStandins(sb, "vgs --noheading -o vg_name,*\t0\tprintf '  vg3|U3|1B|1B|1B\\n'\n");
    sb.WriteFile(SPACE_MAP_FILE, kCurrentMap);
    VEXO_SANDBOX_BODY(sb);

    // The failure has to be found before either file is touched: the old map must still be there
    // to the byte, and no meta file may appear.
    EXPECT_EQ(VEXOSpaceMapFileDump(), -1);
    EXPECT_TRUE(sb.SyslogHas("Failed to enum LVM VG list"));
    EXPECT_EQ(coretest::ReadText(SPACE_MAP_FILE), kCurrentMap);
    EXPECT_FALSE(sb.Exists(SPACE_META_FILE));
}

}  // namespace
