// Space records: the map file reader on hand-written maps, and the enumeration in the
// sandbox, which joins the map with md arrays (the md stand-in and a fixture /sys), a
// logical volume's loop device at its device-mapper path, the lvs stand-in and the
// building-space files; the filter words, UUIDs, container types and the small queries.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "tools/lvm_standin.h"
#include "vexo/space.h"
#include "vexo/space_map.h"
#include "vexo/vspace.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

using raidtest::Array;

// Frees a list when the test ends.
struct Spaces {
    SPACE_INFO *p = nullptr;
    ~Spaces() { VEXOSpaceInfoFree(p); }
};

std::vector<std::string> SpacePaths(const SPACE_INFO *l) {
    std::vector<std::string> v;
    for (; l; l = l->pNext) {
        v.emplace_back(l->szSpacePath);
    }
    return v;
}

std::vector<std::string> RaidPaths(const RAID_LIST *l) {
    std::vector<std::string> v;
    for (; l; l = l->pNext) {
        v.emplace_back(l->pInfo ? l->pInfo->szDevPath : "(none)");
    }
    return v;
}

const SPACE_INFO *Find(const SPACE_INFO *l, const std::string &spacePath) {
    for (; l; l = l->pNext) {
        if (spacePath == l->szSpacePath) {
            return l;
        }
    }
    return nullptr;
}

std::string Uuid(const SPACE_INFO *s) {
    char *uuid = VEXOSpaceUuidGet(s);
    std::string text = uuid ? uuid : "(null)";
    free(uuid);
    return text;
}

// --- the map file reader

// A pool with a volume and a LUN on md3 (a level with "+spare", the disks of a dated copy)
// and md9, and a volume on md2 without a group: both maps begin with them.
constexpr char kMapHead[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
	<!-- written by hand -->
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="VG-UUID-1" designed_pv_counts="2" status="normal" total_size="4000" free_size="1000" pe_size="4194304">
				<raids>
					<raid path="/dev/md3" uuid="R3" level="raid5+spare" version="1.2">
						<disks>
							<disk status="normal" dev_path="/dev/sda5" model="m" serial="s" partition_version="8" slot="0">
							</disk>
						</disks>
					</raid>
					<raid path="/dev/md9" uuid="R9" level="raid5" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
				<volume path="/volume3" dev_path="/dev/vg1/volume_1">
				</volume>
			</volumes>
			<iscsitrgs>
				<iscsitrg path="LUN-1" dev_path="/dev/vg1/iscsi_0">
				</iscsitrg>
			</iscsitrgs>
		</reference>
	</space>
	<space path="/dev/md2" reference="/volume1" >
		<device>
			<raid path="/dev/md2" uuid="R2" level="raid1" version="1.2">
			</raid>
		</device>
		<reference>
			<volume path="/volume1" dev_path="/dev/md2">
			</volume>
		</reference>
	</space>
)";

// The shapes the reader must take beside them: SSD caches, a group element with an attribute
// the reader does not know, volumes before the device, bad arrays and targets, and noise.
constexpr char kShapesRest[] = R"(	<space path="/dev/md4" reference="@ssd_cache:/volume1" >
		<device>
		</device>
	</space>
	<space path="/dev/md5" reference="@ssd_cache" >
	</space>
)";

// A volume whose group element has an attribute the reader does not know, and a pool whose
// volumes come before its device: both maps hold them.
constexpr char kOddSpaces[] = R"(	<space path="/dev/vg9/lv" reference="/volume9" >
		<device>
			<lvm path="/dev/vg9" uuid="VG-9" color="blue" status="normal">
				<raids>
					<raid path="/dev/md9" uuid="R9" level="raid1" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
	</space>
	<space path="/dev/vg8" reference="@storage_pool" >
		<reference>
			<volumes>
				<volume path="/volume8" dev_path="/dev/vg8/volume_8">
				</volume>
			</volumes>
		</reference>
		<device>
			<lvm path="/dev/vg8" uuid="VG-8" status="crashed">
			</lvm>
		</device>
	</space>
)";

constexpr char kShapesTail[] = R"(	<space path="/dev/md7" reference="LUN-7" >
		<device>
			<raid path="/dev/md7" level="" bogus="1">
			</raid>
			<raid path="/dev/md17" level="raid4">
			</raid>
		</device>
		<reference>
			<iscsitrg path="LUN-7" dev_path="/dev/md7" extra="x">
			</iscsitrg>
			<volume path="/volume7" dev_path="/dev/md7">
			</volume>
		</reference>
	</space>
	<other path="/dev/md99"/>
</spaces>
)";

TEST(SpaceMapFileParse, ReadsEveryShape) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/tmp/space/space_mapping.xml", std::string(kMapHead) + kShapesRest + kOddSpaces + kShapesTail);
    VEXO_SANDBOX_BODY(sb);

    Spaces list;
    ASSERT_EQ(7, SpaceMapFileParse(SPACE_MAP_FILE, &list.p));
    EXPECT_EQ((std::vector<std::string>{"/dev/vg1", "/dev/md2", "/dev/md4", "/dev/md5", "/dev/vg9/lv", "/dev/vg8",
                                        "/dev/md7"}),
              SpacePaths(list.p));

    // The pool: one space whose group holds the volume and the LUN.
    const SPACE_INFO *pool = list.p;
    EXPECT_EQ(SPACE_TYPE_POOL, pool->spaceType);
    EXPECT_STREQ("@storage_pool", pool->szReferencePath);
    EXPECT_STREQ("/dev/vg1", pool->szDevicePath);
    ASSERT_NE(nullptr, pool->pVg);
    const LVM_VG_INFO &vg = *pool->pVg;
    EXPECT_STREQ("vg1", vg.szName);
    EXPECT_STREQ("/dev/vg1", vg.szPath);
    EXPECT_STREQ("VG-UUID-1", vg.szUuid);
    EXPECT_EQ(2, vg.designedPvCount);
    EXPECT_EQ(1, vg.normal);
    EXPECT_EQ(4000u, vg.ullTotalSize);
    EXPECT_EQ(1000u, vg.ullFreeSize);
    EXPECT_EQ(4194304u, vg.ullPeSize);
    EXPECT_EQ(2, vg.pPvList->nItem);
    EXPECT_GE(VLIBCSzListFind(vg.pPvList, "/dev/md3"), 0);
    EXPECT_GE(VLIBCSzListFind(vg.pPvList, "/dev/md9"), 0);
    ASSERT_NE(nullptr, vg.pLvList);
    ASSERT_NE(nullptr, vg.pLvList->pNext);
    const LVM_LV_INFO &vol = *vg.pLvList;
    const LVM_LV_INFO &lun = *vg.pLvList->pNext;
    EXPECT_EQ(nullptr, lun.pNext);
    EXPECT_EQ(SPACE_TYPE_VOLUME, vol.type);
    EXPECT_STREQ("/volume3", vol.szRefPath);
    EXPECT_STREQ("volume_1", vol.szName);
    EXPECT_STREQ("/dev/vg1/volume_1", vol.szDevPath);
    EXPECT_STREQ("/dev/mapper/vg1-volume_1", vol.szMapperPath);
    EXPECT_EQ(SPACE_TYPE_ISCSI, lun.type);
    EXPECT_STREQ("LUN-1", lun.szRefPath);
    EXPECT_STREQ("/dev/mapper/vg1-iscsi_0", lun.szMapperPath);
    ASSERT_EQ(2, VEXORaidListCount(pool->pRaidList));
    EXPECT_EQ(uint32_t(RAID_LEVEL_5), pool->pRaidList->pInfo->level);  // raid5+spare
    EXPECT_STREQ("R3", pool->pRaidList->pInfo->szUuid);
    EXPECT_EQ(3, pool->pRaidList->pInfo->mdNum);
    EXPECT_EQ(nullptr, pool->pRaidList->pInfo->pDisks);  // the disks of a dated copy are not read

    // A volume without a group: the array right under the device, one volume element.
    const SPACE_INFO *vol1 = pool->pNext;
    EXPECT_EQ(SPACE_TYPE_VOLUME, vol1->spaceType);
    EXPECT_STREQ("/volume1", vol1->szReferencePath);
    EXPECT_EQ(nullptr, vol1->pVg);
    EXPECT_EQ((std::vector<std::string>{"/dev/md2"}), RaidPaths(vol1->pRaidList));

    // SSD caches refer to the text after the mark and its separator.
    const SPACE_INFO *cache = vol1->pNext;
    EXPECT_EQ(SPACE_TYPE_SSD_CACHE, cache->spaceType);
    EXPECT_STREQ("/volume1", cache->szReferencePath);
    EXPECT_EQ(SPACE_TYPE_SSD_CACHE, cache->pNext->spaceType);
    EXPECT_STREQ("", cache->pNext->szReferencePath);

    // An unknown group attribute drops the group record (with its arrays), not the space.
    const SPACE_INFO *vol9 = cache->pNext->pNext;
    EXPECT_EQ(SPACE_TYPE_VOLUME, vol9->spaceType);
    EXPECT_EQ(nullptr, vol9->pVg);
    EXPECT_EQ(nullptr, vol9->pRaidList);
    EXPECT_TRUE(sb.SyslogHas("Unknown attr: 'color'"));

    // Volumes before the device add no logical volume.
    const SPACE_INFO *vg8 = vol9->pNext;
    ASSERT_NE(nullptr, vg8->pVg);
    EXPECT_EQ(nullptr, vg8->pVg->pLvList);
    EXPECT_EQ(0, vg8->pVg->normal);
    EXPECT_TRUE(sb.SyslogHas("<reference> SHOULD not be in front of <devices>"));

    // Bad arrays and targets: an unknown attribute drops the array or the element; an
    // unknown level reads as 0; a bare volume under the reference makes the space a volume.
    const SPACE_INFO *lun7 = vg8->pNext;
    EXPECT_EQ((std::vector<std::string>{"/dev/md17"}), RaidPaths(lun7->pRaidList));
    EXPECT_EQ(0u, lun7->pRaidList->pInfo->level);
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
    EXPECT_TRUE(sb.SyslogHas("Unknown attr: 'bogus'"));
    EXPECT_TRUE(sb.SyslogHas("bad parameters: raid_level='raid4'"));
    EXPECT_TRUE(sb.SyslogHas("Unknown attr: 'extra'"));
    EXPECT_EQ(SPACE_TYPE_VOLUME, lun7->spaceType);
    EXPECT_STREQ("/volume7", lun7->szReferencePath);
}

TEST(SpaceMapFileParse, FilesItRefusesAndFieldsItCuts) {
    coretest::TempDir tmp;
    const std::string dir = tmp.path();
    SPACE_INFO *list = nullptr;
    EXPECT_EQ(0, SpaceMapFileParse((dir + "/missing.xml").c_str(), &list));
    EXPECT_EQ(nullptr, list);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, SpaceMapFileParse((dir + "/map.txt").c_str(), &list));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, SpaceMapFileParse(nullptr, &list));

    const struct {
        const char *text;
        int result;
    } files[] = {
        {"<spaces><space path='/dev/md2' reference='/volume1'>", -1},  // not well formed
        {"", -1},
        {"<?xml version=\"1.0\"?><space path='/dev/md2' reference='/volume1'/>", -1},  // bad root
        {"<?xml version=\"1.0\"?><spaces>text<space/></spaces>", 1},
    };
    for (const auto &f : files) {
        coretest::WriteText(dir + "/map.xml", f.text);
        SPACE_INFO *got = nullptr;
        EXPECT_EQ(f.result, SpaceMapFileParse((dir + "/map.xml").c_str(), &got)) << f.text;
        VEXOSpaceInfoFree(got);
    }

    // A target device path without "/" names the logical volume by the whole value.
    coretest::WriteText(dir + "/map.xml", "<spaces><space path='/dev/vg2' reference='@storage_pool'><device>"
                                          "<lvm path='/dev/vg2'/></device><reference><iscsitrgs><iscsitrg "
                                          "path='L' dev_path='iscsi_2'/></iscsitrgs></reference></space></spaces>");
    {
        Spaces pool;
        ASSERT_EQ(1, SpaceMapFileParse((dir + "/map.xml").c_str(), &pool.p));
        ASSERT_TRUE(pool.p->pVg && pool.p->pVg->pLvList);
        EXPECT_STREQ("iscsi_2", pool.p->pVg->pLvList->szName);
        EXPECT_STREQ("/dev/vg2/iscsi_2", pool.p->pVg->pLvList->szDevPath);
        EXPECT_STREQ("/dev/mapper/vg2-iscsi_2", pool.p->pVg->pLvList->szMapperPath);
    }

    // Values longer than their fields are cut, never copied past them.
    const std::string longPath = "/dev/" + std::string(300, 'p');
    const std::string longRef = "/volume" + std::string(400, 'r');
    coretest::WriteText(dir + "/map.xml", "<spaces><space path='" + longPath + "' reference='" + longRef +
                                              "'><reference><volume path='" + longRef + "' dev_path='" +
                                              longPath + "'/></reference></space></spaces>");
    // Records are appended behind what the list holds.
    SPACE_INFO *first = VEXOSpaceInfoAlloc();
    Spaces held{first};
    ASSERT_EQ(1, SpaceMapFileParse((dir + "/map.xml").c_str(), &held.p));
    ASSERT_EQ(first, held.p);
    const SPACE_INFO *s = held.p->pNext;
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(longPath.substr(0, 127), s->szSpacePath);
    EXPECT_EQ(longPath.substr(0, 127), s->szDevicePath);
    EXPECT_EQ(longRef.substr(0, 256), s->szReferencePath);
}

// --- the enumeration

// Map spaces: the head's FXR pool on md3 (degraded, rebuilding) and md9 (gone) with a volume
// and a LUN, and its volume on md2 without a group; an SSD cache on md4 that refers to md2's UUID; a
// volume on a one-disk RAID 0 (md5) being copied; a volume on a USB disk partition; then the
// odd spaces.
const std::string kMapRest =
    maptest::ArraySpace("/dev/md4", "@ssd_cache:R2", "R4", "raid1") +
    maptest::VolumeSpace("/dev/md5", "R5", "raid0", "/volume4") +
    "\t<space path=\"/dev/sdq1\" reference=\"/volumeUSB1\" >\n\t</space>\n";

constexpr uint64_t kVolumeSectors = 16384;  // 8 MiB at /dev/mapper/vg1-volume_1

void EnumFixture(vexotest::Sandbox &sb) {
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) +
                                      "supportraid=\"yes\"\nsupportraidgroup=\"yes\"\n");
    Array md3;
    md3.md = 3;
    md3.level = 5;
    md3.raidDisks = 3;
    md3.activeDisks = 2;
    md3.members = {{"sda5", "in_sync\n", "0\n"},
                   {"sdb5", "in_sync\n", "1\n"},
                   {"sdc5", "spare\n", "2\n"},      // being rebuilt into slot 2
                   {"sdd5", "spare\n", "none\n"}};  // the hot spare
    md3.degraded = "1\n";
    md3.syncAction = "recover\n";
    md3.syncCompleted = "250 / 1000\n";
    Array md2;
    md2.md = 2;
    md2.level = 1;
    md2.raidDisks = md2.activeDisks = 2;
    md2.bytes = 3ULL << 30;
    md2.members = raidtest::Members({"sda3", "sdb3"});
    Array md4 = md2;
    md4.md = 4;
    md4.members = raidtest::Members({"sdd3", "sdf3"});
    Array md5;
    md5.md = 5;
    md5.level = 0;
    md5.raidDisks = md5.activeDisks = 1;
    md5.bytes = 1ULL << 30;
    md5.members = raidtest::Members({"sdc3"});
    raidtest::PlaceArrays(sb, {md3, md2, md4, md5});
    sb.AddDiskDevice("/dev/mapper/vg1-volume_1", kVolumeSectors);
    vexotest::PlaceLvmStandins(sb, "lvs --noheading -o lv_uuid /dev/vg1/volume_1\t0\tprintf '  LV-UUID-1\\n'\n");
    sb.WriteFile(SPACE_MAP_FILE, std::string(kMapHead) + kMapRest + kOddSpaces + "</spaces>\n");
}

// Building files of this process: a new volume on a new RAID 1 with a spare (not in the map),
// and a volume on md2 whose build task 3 runs at step 6 (mkfs), which md2 takes over.
void WriteBuildingFiles() {
    const std::string pid = std::to_string(getpid());
    coretest::WriteText("/tmp/space/space_building_" + pid + "_1",
                        "pid=" + pid + "\nspace_type=1\ndevice_type=2\nbuild_task=1\nstep=8\npath=/volume5\n"
                        "pool_path=/dev/md7\nraid_level=2\nis_add_spare=1\n"
                        "building_devices=/dev/md7\ndisks=/dev/sdc3,/dev/sdd3,/dev/sde3\n");
    coretest::WriteText("/tmp/space/space_building_" + pid + "_2",
                        "pid=" + pid + "\nspace_type=1\ndevice_type=2\nbuild_task=3\nstep=6\npath=/volumeX\n"
                        "pool_path=/dev/md2\nbuilding_devices=/dev/md2\n");
    coretest::WriteText("/tmp/mkfs.progress.md2", "5/50\n");
    coretest::WriteText("/tmp/vexodd.md5." + pid, "2097152/4194304\n");  // 2 of 4 MiB copied
}

TEST(SpaceInfoEnum, JoinsMapArraysGroupsAndBuildingSpaces) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    EnumFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    WriteBuildingFiles();

    Spaces all;
    ASSERT_EQ(9, VEXOSpaceInfoEnum(nullptr, &all.p));
    // Map order, a pool's logical volumes before it, the new building space last; the pool
    // whose volumes came before its device has no arrays and gives nothing.
    EXPECT_EQ((std::vector<std::string>{"/dev/vg1/volume_1", "/dev/vg1/iscsi_0", "/dev/vg1", "/dev/md2", "/dev/md4",
                                        "/dev/md5", "/dev/sdq1", "/dev/vg9/lv", "/dev/md7"}),
              SpacePaths(all.p));

    // The pool: md9 no longer runs and is left out; FXR (members on partition 5) of a
    // degraded RAID 5 being rebuilt.
    const SPACE_INFO *pool = Find(all.p, "/dev/vg1");
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(SPACE_TYPE_POOL, pool->spaceType);
    EXPECT_STREQ("/dev/vg1", pool->szReferencePath);  // @storage_pool gives the device path
    EXPECT_EQ((std::vector<std::string>{"/dev/md3"}), RaidPaths(pool->pRaidList));
    EXPECT_STREQ("R3", pool->pRaidList->pInfo->szUuid);  // the map's UUID on the fresh record
    EXPECT_EQ(SPACE_DEVICE_FXR, pool->deviceType);
    EXPECT_EQ(1, pool->fxrRedundancy);
    EXPECT_EQ(SPACE_FLAG_DEGRADED, pool->status.flags);
    EXPECT_EQ(SPACE_STATE_RESYNC, pool->status.state);
    EXPECT_EQ(SPACE_TASK_RAID_RESYNC, pool->status.task);
    EXPECT_EQ(250u, pool->status.ullDone);
    EXPECT_EQ(1000u, pool->status.ullTotal);
    EXPECT_EQ(SPACE_CONTAINER_INTERNAL, pool->containerType);
    EXPECT_EQ(4000u, pool->ullSize);

    // Its volume and LUN: the pool's status and types, the logical volume's size, one
    // shared copy of the pool's group and RAID list.
    const SPACE_INFO *vol = all.p;
    const SPACE_INFO *lun = vol->pNext;
    EXPECT_EQ(SPACE_TYPE_VOLUME, vol->spaceType);
    EXPECT_STREQ("/volume3", vol->szReferencePath);
    EXPECT_STREQ("/dev/vg1", vol->szDevicePath);
    EXPECT_EQ(kVolumeSectors * 512, vol->ullSize);
    EXPECT_EQ(SPACE_TYPE_ISCSI, lun->spaceType);
    EXPECT_STREQ("LUN-1", lun->szReferencePath);
    EXPECT_EQ(0u, lun->ullSize);  // no device for it
    for (const SPACE_INFO *lv : {vol, lun}) {
        EXPECT_EQ(SPACE_DEVICE_FXR, lv->deviceType);
        EXPECT_EQ(1, lv->fxrRedundancy);
        EXPECT_EQ(SPACE_CONTAINER_INTERNAL, lv->containerType);
        EXPECT_EQ(0, memcmp(&pool->status, &lv->status, sizeof lv->status));
    }
    ASSERT_NE(nullptr, vol->pVg);
    EXPECT_EQ(vol->pVg, lun->pVg);
    EXPECT_NE(pool->pVg, vol->pVg);
    EXPECT_EQ(1u, vol->pVg->shareCount);  // two records
    EXPECT_EQ(vol->pRaidList, lun->pRaidList);
    EXPECT_NE(pool->pRaidList, vol->pRaidList);
    EXPECT_EQ(2, vol->pRaidList->refCount);
    // The pool's copies of its logical volumes carry their device sizes.
    EXPECT_EQ(kVolumeSectors * 512, pool->pVg->pLvList->ullSize);

    // md2 takes the building state of the file whose space path is its device path.
    const SPACE_INFO *md2 = Find(all.p, "/dev/md2");
    EXPECT_EQ(SPACE_DEVICE_CUSTOM_RAID, md2->deviceType);
    EXPECT_EQ(3ULL << 30, md2->ullSize);
    EXPECT_EQ(SPACE_FLAG_BUILDING, md2->status.flags);
    EXPECT_EQ(SPACE_STATE_BUILDING, md2->status.state);
    EXPECT_EQ(3, md2->status.task);
    EXPECT_EQ(6, md2->status.step);
    EXPECT_EQ(5u, md2->status.ullDone);
    EXPECT_EQ(50u, md2->status.ullTotal);
    EXPECT_EQ(getpid(), md2->status.builderPid);
    EXPECT_EQ(1, VEXOSpaceIsFailed(md2));
    // The SSD cache whose reference is md2's UUID takes md2's status.
    const SPACE_INFO *cache = Find(all.p, "/dev/md4");
    EXPECT_EQ(SPACE_TYPE_SSD_CACHE, cache->spaceType);
    EXPECT_EQ(0, memcmp(&md2->status, &cache->status, sizeof cache->status));

    // A one-disk RAID 0 with a dd copy running: the copy's progress in MiB.
    const SPACE_INFO *md5 = Find(all.p, "/dev/md5");
    EXPECT_EQ(SPACE_STATE_RESYNC, md5->status.state);
    EXPECT_EQ(SPACE_TASK_COPY, md5->status.task);
    EXPECT_EQ(2u, md5->status.ullDone);
    EXPECT_EQ(4u, md5->status.ullTotal);
    EXPECT_EQ(1ULL << 30, md5->ullSize);

    // The volume whose group record was dropped: no group, no arrays, no size.
    const SPACE_INFO *vol9 = Find(all.p, "/dev/vg9/lv");
    EXPECT_EQ(nullptr, vol9->pVg);
    EXPECT_EQ(nullptr, vol9->pRaidList);
    EXPECT_EQ(SPACE_DEVICE_CUSTOM_RAID, vol9->deviceType);
    EXPECT_EQ(SPACE_STATE_NORMAL, vol9->status.state);
    EXPECT_EQ(SPACE_TASK_NONE, vol9->status.task);
    EXPECT_EQ(0u, vol9->ullSize);
    // A space on a disk of a known port: a single disk, internal container.
    const SPACE_INFO *usb = Find(all.p, "/dev/sdq1");
    EXPECT_EQ(SPACE_DEVICE_SINGLE, usb->deviceType);
    EXPECT_EQ(SPACE_CONTAINER_INTERNAL, usb->containerType);

    // The new volume being built: state 3 with its own RAID, the last disk the spare.
    const SPACE_INFO *added = Find(all.p, "/dev/md7");
    EXPECT_EQ(nullptr, added->pNext);
    EXPECT_EQ(SPACE_TYPE_VOLUME, added->spaceType);
    EXPECT_STREQ("/volume5", added->szReferencePath);
    EXPECT_STREQ("/dev/md7", added->szDevicePath);
    EXPECT_EQ(SPACE_STATE_BUILDING, added->status.state);
    EXPECT_EQ(0, added->status.flags);
    EXPECT_EQ(1, added->status.task);
    EXPECT_EQ(8, added->status.step);
    EXPECT_EQ(1u, added->status.ullDone);
    ASSERT_EQ(1, VEXORaidListCount(added->pRaidList));
    const RAID_INFO &newRaid = *added->pRaidList->pInfo;
    EXPECT_EQ(uint32_t(RAID_LEVEL_1), newRaid.level);
    EXPECT_EQ(2, newRaid.raidDisks);
    std::vector<std::pair<std::string, int>> members;
    for (const RAID_DISK_LIST *d = newRaid.pDisks; d; d = d->pNext) {
        members.emplace_back(d->szDevPath, d->status);
    }
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"/dev/sdc3", RAID_DISK_IN_SYNC}, {"/dev/sdd3", RAID_DISK_IN_SYNC}, {"/dev/sde3", RAID_DISK_SPARE}}),
              members);

    // UUIDs: an FXR volume's from lvs, a LUN for which lvs prints nothing is empty (the
    // buffer starts cleared), a pool's group's, an md space's first array's, none for an md
    // space without arrays, a single disk's space path.
    EXPECT_EQ("LV-UUID-1", Uuid(vol));
    EXPECT_EQ("", Uuid(lun));
    EXPECT_EQ("VG-UUID-1", Uuid(pool));
    EXPECT_EQ("R2", Uuid(md2));
    EXPECT_EQ("(null)", Uuid(vol9));
    EXPECT_EQ("/dev/sdq1", Uuid(usb));
    SPACE_INFO odd{};
    odd.spaceType = 64;
    EXPECT_EQ("(null)", Uuid(&odd));
    EXPECT_TRUE(sb.SyslogHas("Unknown space type: []/[64]"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ("(null)", Uuid(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // The lookup by space path; a list that is already set is refused.
    Spaces one;
    EXPECT_EQ(1, VEXOSpaceInfoGet("/dev/md4", &one.p));
    EXPECT_EQ((std::vector<std::string>{"/dev/md4"}), SpacePaths(one.p));
    EXPECT_EQ(-1, VEXOSpaceInfoGet("/dev/md4", &one.p));
    Spaces none;
    EXPECT_EQ(0, VEXOSpaceInfoGet("/dev/md44", &none.p));
    EXPECT_EQ(nullptr, none.p);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpaceInfoEnum(nullptr, &one.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
}

TEST(SpaceInfoEnum, FilterWords) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    EnumFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    WriteBuildingFiles();

    const int32_t state2 = SPACE_STATE_RESYNC;
    const int32_t state3 = SPACE_STATE_BUILDING;
    const int32_t volumes = SPACE_TYPE_VOLUME;
    const int32_t notLvs = SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE | SPACE_TYPE_UNUSED;
    using V = std::vector<std::string>;
    const V poolAndLvs = {"/dev/vg1/volume_1", "/dev/vg1/iscsi_0", "/dev/vg1"};
    // One word of the filter set: 1 reference, 2 space path, 3 member, 4 group path, 5 group
    // UUID, 6 RAID path, 7 device path (texts), 8 state, 9 type mask (numbers).
    const auto one = [](int word, const char *text, const int32_t *num) {
        SPACE_FILTER f{};
        const char **texts[] = {&f.szReferencePath, &f.szSpacePath, &f.szMemberPath, &f.szVgPath,
                                &f.szVgUuid,        &f.szRaidPath,  &f.szDevicePath};
        if (word <= 7) {
            *texts[word - 1] = text;
        } else {
            (word == 8 ? f.pState : f.pSpaceType) = num;
        }
        return f;
    };
    SPACE_FILTER two = one(4, "/dev/vg1", nullptr);
    two.pSpaceType = &volumes;
    const struct {
        const char *what;
        SPACE_FILTER filter;
        V want;
    } rows[] = {
        {"reference", one(1, "/volume1", nullptr), {"/dev/md2"}},
        {"reference of a pool", one(1, "/dev/vg1", nullptr), {}},
        {"reference of a cache", one(1, "R2", nullptr), {"/dev/md4"}},
        {"space path", one(2, "/dev/vg1/iscsi_0", nullptr), {"/dev/vg1/iscsi_0"}},
        // The same disk as a member: sdc5 of md3, sdc3 of md5 and of the new RAID.
        {"member", one(3, "/dev/sdc3", nullptr),
         {"/dev/vg1/volume_1", "/dev/vg1/iscsi_0", "/dev/vg1", "/dev/md5", "/dev/md7"}},
        {"member of a single disk", one(3, "/dev/sdq", nullptr), {"/dev/sdq1"}},
        {"group path", one(4, "/dev/vg1", nullptr), poolAndLvs},
        {"group UUID", one(5, "VG-UUID-1", nullptr), poolAndLvs},
        {"RAID path", one(6, "/dev/md3", nullptr), poolAndLvs},
        {"gone RAID", one(6, "/dev/md9", nullptr), {}},
        {"device path", one(7, "/dev/vg1", nullptr), {"/dev/vg1/volume_1", "/dev/vg1/iscsi_0"}},
        {"state 2", one(8, nullptr, &state2), {"/dev/vg1/volume_1", "/dev/vg1/iscsi_0", "/dev/vg1", "/dev/md5"}},
        // Map spaces are filtered before the merge gives them a building state.
        {"state 3", one(8, nullptr, &state3), {"/dev/md7"}},
        {"type 1", one(9, nullptr, &volumes),
         {"/dev/vg1/volume_1", "/dev/md2", "/dev/md5", "/dev/sdq1", "/dev/vg9/lv", "/dev/md7"}},
        {"types 4, 8, 16", one(9, nullptr, &notLvs), {"/dev/vg1", "/dev/md4"}},
        {"two words", two, {"/dev/vg1/volume_1"}},
    };
    for (const auto &row : rows) {
        Spaces got;
        EXPECT_EQ(int(row.want.size()), VEXOSpaceInfoEnum(&row.filter, &got.p)) << row.what;
        EXPECT_EQ(row.want, SpacePaths(got.p)) << row.what;
        // Every record matches the filter it was selected by.
        SPACE_INFO *found = nullptr;
        EXPECT_EQ(row.want.empty() ? 0 : 1, VEXOSpaceInfoSearch(got.p, &row.filter, &found)) << row.what;
        EXPECT_EQ(got.p, found) << row.what;
    }

    // A volume of the pool alone holds the copy of the pool's group and RAID list: freeing
    // it frees them once (the sanitizer build sees double frees and leaks).
    Spaces vol;
    ASSERT_EQ(6, VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &vol.p));
    ASSERT_NE(nullptr, vol.p->pVg);
    EXPECT_EQ(0u, vol.p->pVg->shareCount);
    int lvs = 0;
    for (const LVM_LV_INFO *lv = vol.p->pVg->pLvList; lv; lv = lv->pNext) {
        ++lvs;
    }
    EXPECT_EQ(2, lvs);
    EXPECT_EQ((std::vector<std::string>{"/dev/md3"}), RaidPaths(vol.p->pRaidList));
    EXPECT_EQ(1, vol.p->pRaidList->refCount);
}

const SPACE_INFO *FindRef(const SPACE_INFO *l, const std::string &ref) {
    for (; l; l = l->pNext) {
        if (ref == l->szReferencePath) {
            return l;
        }
    }
    return nullptr;
}

// Without a map file, the spaces of build tasks that make a new space are the list: their
// paths by space type, their progress by step; other building files add nothing.
// The layers of the status file: a layer device selects the space it is stacked on, and every
// record carries its top layer and snapshot origin.
TEST(SpaceInfoEnum, LayerPathsFromTheStatusFile) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    EnumFixture(sb);
    sb.WriteFile(VSPACE_LAYER_STATUS_FILE,
                 "R2=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/mapper/md2-origin,REFERENCE:/volume1\"\n"
                 "R5=\"SPACE:/dev/md5,FCACHE:/dev/mapper/cachedev5,REFERENCE:/volume5\"\n");
    VEXO_SANDBOX_BODY(sb);

    SPACE_FILTER f{};
    f.szSpacePath = "/dev/mapper/md2-origin";
    Spaces one;
    ASSERT_EQ(1, VEXOSpaceInfoEnum(&f, &one.p));
    EXPECT_STREQ("/dev/md2", one.p->szSpacePath);
    EXPECT_STREQ("/dev/mapper/md2-origin", one.p->szTopLayerPath);
    EXPECT_STREQ("/dev/mapper/md2-origin", one.p->szSnapOriginPath);

    Spaces all;
    ASSERT_LT(0, VEXOSpaceInfoEnum(nullptr, &all.p));
    for (const SPACE_INFO *s = all.p; s; s = s->pNext) {
        SCOPED_TRACE(s->szSpacePath);
        const std::string path = s->szSpacePath;
        EXPECT_STREQ(path == "/dev/md2" ? "/dev/mapper/md2-origin" : path == "/dev/md5" ? "/dev/mapper/cachedev5" : "",
                     s->szTopLayerPath);
        EXPECT_STREQ(path == "/dev/md2" ? "/dev/mapper/md2-origin" : "", s->szSnapOriginPath);
    }
}

TEST(SpaceInfoEnum, BuildingSpacesWithoutAMap) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    Array md3;
    md3.md = 3;
    md3.members = raidtest::Members({"sda3", "sdb3", "sdc3"});
    md3.syncAction = "resync\n";
    md3.syncCompleted = "300 / 900\n";
    raidtest::PlaceArrays(sb, {md3});
    VEXO_SANDBOX_BODY(sb);

    const std::string pid = std::to_string(getpid());
    ASSERT_EQ(0, mkdir("/tmp/space", 0755));
    const auto building = [&](int n, const std::string &pairs) {
        coretest::WriteText("/tmp/space/space_building_" + pid + "_" + std::to_string(n), "pid=" + pid + "\n" + pairs);
    };
    // A pool being created, its disks copied: the first device value split at blanks.
    building(1, "space_type=4\nbuild_task=2\nstep=2\npath=/dev/vg2\nbuilding_devices=/dev/sdc3 /dev/sdd3\n");
    coretest::WriteText("/tmp/vexodd.sdc3." + pid, "1048576/2097152\n");
    coretest::WriteText("/tmp/vexodd.sdd3." + pid, "3145728/4194304\n");
    // Unused disks whose array resynchronises (task 15 also flags building).
    building(2, "space_type=16\nbuild_task=15\nstep=3\npath=/dev/vg3\nbuilding_devices=/dev/md3\n");
    // An SSD cache, step 14: nothing done.
    building(3, "space_type=8\nbuild_task=17\nstep=14\npath=/dev/md9\nbuilding_devices=/dev/md9\n");
    // A LUN on a single disk without RAID groups: no space path, no array.
    building(4, "space_type=2\ndevice_type=3\nbuild_task=1\nstep=12\npath=LUN-2\npool_path=/dev/vg4\n"
                "building_devices=/dev/sdf3\ndisks=/dev/sdf3\n");
    // A repair of a space the map does not know: not added.
    building(5, "space_type=1\nbuild_task=4\nstep=3\npath=/volume9\n");
    // A new FXR volume without a spare: every listed disk in sync; no building devices, no progress.
    building(6, "space_type=1\ndevice_type=1\nbuild_task=1\nstep=9\npath=/volume6\npool_path=/dev/vg6\n"
                "raid_level=8\ndisks=/dev/sda5,/dev/sdb5\n");

    Spaces list;
    ASSERT_EQ(5, VEXOSpaceInfoEnum(nullptr, &list.p));
    for (const SPACE_INFO *s = list.p; s; s = s->pNext) {
        EXPECT_EQ(SPACE_STATE_BUILDING, s->status.state) << s->szReferencePath;
        EXPECT_EQ(getpid(), s->status.builderPid) << s->szReferencePath;
    }
    const SPACE_INFO *pool = Find(list.p, "/dev/vg2");
    ASSERT_NE(nullptr, pool);
    EXPECT_STREQ("/dev/vg2", pool->szDevicePath);
    EXPECT_EQ(4u, pool->status.ullDone);  // MiB of both copies
    EXPECT_EQ(6u, pool->status.ullTotal);
    EXPECT_EQ(0, pool->status.flags);
    const SPACE_INFO *unused = Find(list.p, "/dev/vg3");
    ASSERT_NE(nullptr, unused);
    EXPECT_EQ(SPACE_FLAG_BUILDING, unused->status.flags);
    EXPECT_EQ(300u, unused->status.ullDone);
    EXPECT_EQ(900u, unused->status.ullTotal);
    const SPACE_INFO *cache = Find(list.p, "/dev/md9");
    ASSERT_NE(nullptr, cache);
    EXPECT_STREQ("", cache->szDevicePath);
    EXPECT_EQ(0u, cache->status.ullDone);
    const SPACE_INFO *lun = FindRef(list.p, "LUN-2");
    ASSERT_NE(nullptr, lun);
    EXPECT_STREQ("", lun->szSpacePath);
    EXPECT_STREQ("/dev/vg4", lun->szDevicePath);
    EXPECT_EQ(1u, lun->status.ullDone);
    EXPECT_EQ(nullptr, lun->pRaidList);
    const SPACE_INFO *fxr = FindRef(list.p, "/volume6");
    ASSERT_NE(nullptr, fxr);
    EXPECT_EQ(0u, fxr->status.ullDone);  // step 9, but no building devices listed
    ASSERT_EQ(1, VEXORaidListCount(fxr->pRaidList));
    const RAID_INFO &raid = *fxr->pRaidList->pInfo;
    EXPECT_EQ(uint32_t(RAID_LEVEL_6), raid.level);
    EXPECT_EQ(2, raid.raidDisks);
    ASSERT_NE(nullptr, raid.pDisks);
    EXPECT_STREQ("/dev/sda5", raid.pDisks->szDevPath);
    EXPECT_EQ(RAID_DISK_IN_SYNC, raid.pDisks->status);
    ASSERT_NE(nullptr, raid.pDisks->pNext);
    EXPECT_STREQ("/dev/sdb5", raid.pDisks->pNext->szDevPath);
    EXPECT_EQ(RAID_DISK_IN_SYNC, raid.pDisks->pNext->status);
    EXPECT_EQ(nullptr, FindRef(list.p, "/volume9"));
}

// --- the small queries

TEST(SpaceRecords, PushSearchFailedAndFree) {
    SPACE_INFO *list = nullptr;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpaceInfoPush(&list, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    SPACE_INFO *a = VEXOSpaceInfoAlloc();
    SPACE_INFO *b = VEXOSpaceInfoAlloc();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(-1, VEXOSpaceInfoPush(nullptr, a));
    b->pNext = a;  // cleared by the push
    snprintf(a->szSpacePath, sizeof a->szSpacePath, "/dev/md2");
    snprintf(b->szSpacePath, sizeof b->szSpacePath, "/dev/md3");
    ASSERT_EQ(0, VEXOSpaceInfoPush(&list, a));
    ASSERT_EQ(0, VEXOSpaceInfoPush(&list, b));
    EXPECT_EQ((std::vector<std::string>{"/dev/md2", "/dev/md3"}), SpacePaths(list));

    SPACE_FILTER byPath{};
    byPath.szSpacePath = "/dev/md3";
    SPACE_INFO *found = a;
    EXPECT_EQ(1, VEXOSpaceInfoSearch(list, &byPath, &found));
    EXPECT_EQ(b, found);
    byPath.szSpacePath = "/dev/md4";
    EXPECT_EQ(0, VEXOSpaceInfoSearch(list, &byPath, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(0, VEXOSpaceInfoSearch(list, &byPath, nullptr));
    EXPECT_EQ(-1, VEXOSpaceInfoSearch(list, nullptr, &found));
    EXPECT_EQ(0, VEXOSpaceFilterMatch(nullptr, a));
    EXPECT_EQ(0, VEXOSpaceFilterMatch(&byPath, nullptr));

    // Failed: crashed, abnormal group or building; not degraded, not nothing.
    const struct {
        int32_t flags;
        int failed;
    } flags[] = {{0, 0}, {SPACE_FLAG_DEGRADED, 0}, {SPACE_FLAG_CRASHED, 1}, {SPACE_FLAG_VG_ABNORMAL, 1},
                 {SPACE_FLAG_BUILDING, 1}, {SPACE_FLAG_DEGRADED | SPACE_FLAG_BUILDING, 1}, {-8, 0}};
    for (const auto &f : flags) {
        a->status.flags = f.flags;
        EXPECT_EQ(f.failed, VEXOSpaceIsFailed(a)) << f.flags;
    }
    EXPECT_EQ(1, VEXOSpaceIsFailed(nullptr));
    VEXOSpaceInfoFree(list);
    VEXOSpaceInfoFree(nullptr);
}

TEST(SpaceRecords, ContainerTypesAndDeviceSizes) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    disktest::FactorySettings(sb, disktest::kPortMaps);
    // One expansion unit (m) with two disks, another (n) with one.
    disktest::EunitHost(sb, "host1", "/dev/sdma,/dev/sdmb,/dev/sdna");
    sb.AddDiskDevice("/dev/sdb", 2048);
    VEXO_SANDBOX_BODY(sb);

    const struct {
        std::vector<const char *> disks;
        int result;
        SPACE_CONTAINER_INFO want;
    } rows[] = {
        {{"/dev/sda3", "/dev/sdb3"}, 0, {SPACE_CONTAINER_INTERNAL, 2, 0}},
        {{"/dev/sdma3", "/dev/sdmb3"}, 0, {SPACE_CONTAINER_EUNIT, 0, 2}},
        {{"/dev/sda3", "/dev/sdma3"}, 0, {SPACE_CONTAINER_MIXED, 1, 1}},
        {{"/dev/sdma3", "/dev/sdna3"}, 0, {SPACE_CONTAINER_MIXED, 0, 2}},
        {{"/dev/sdq1", "", "/dev/sda3"}, 0, {SPACE_CONTAINER_INTERNAL, 1, 0}},  // USB and bad paths do not count
        {{"/dev/sdq1"}, -1, {}},
        {{}, -1, {}},
    };
    for (const auto &row : rows) {
        VLIBC_SZLIST *disks = VLIBCSzListAlloc(64);
        for (const char *d : row.disks) {
            VLIBCSzListPush(&disks, d);
        }
        SPACE_CONTAINER_INFO got{};
        EXPECT_EQ(row.result, VEXOSpaceDiskListContainerType(disks, &got)) << row.disks.size();
        if (row.result == 0) {
            EXPECT_EQ(row.want.containerType, got.containerType) << row.disks[0];
            EXPECT_EQ(row.want.internalCount, got.internalCount) << row.disks[0];
            EXPECT_EQ(row.want.eunitCount, got.eunitCount) << row.disks[0];
        }
        VLIBCSzListFree(disks);
    }
    EXPECT_TRUE(sb.SyslogHas("Impossible!! internal/ebox disk Count are both 0"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpaceDiskListContainerType(nullptr, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    uint64_t bytes = 0;
    EXPECT_EQ(0, VEXOSpaceDeviceSizeGet("/dev/sdb", &bytes));
    EXPECT_EQ(2048u * 512, bytes);
    EXPECT_EQ(-1, VEXOSpaceDeviceSizeGet("/dev/sdx9", &bytes));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOSpaceDeviceSizeGet("/etc.defaults/vexoinfo.conf", &bytes));  // not a block device
    EXPECT_TRUE(sb.SyslogHas("Failed to get size of device : /etc.defaults/vexoinfo.conf , errno = "
                             "Inappropriate ioctl for device"));
    EXPECT_EQ(-1, VEXOSpaceDeviceSizeGet(nullptr, &bytes));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

}  // namespace
