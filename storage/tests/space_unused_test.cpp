// Free names for new spaces, in the sandbox: md arrays through the md stand-in and a fixture
// /sys, volume groups as device entries, spaces from a space map, building files of this
// and of another process, reuse ids from the space meta file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../vspace/vspace_internal.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "vexo/space_unused.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// A pool on md2 with the group /dev/vg3 carrying /volume1, and a volume /volume2 on md4.
const std::string kMap =
    maptest::Map(maptest::Space("/dev/vg3", "@storage_pool",
                                maptest::Lvm("/dev/vg3", "vg3-uuid", 1, "1073741824", "0",
                                             maptest::Raid("/dev/md2", "md2-uuid", "raid5", 5)),
                                maptest::Volumes({{"/volume1", "/dev/vg3/volume_1"}})) +
                 maptest::VolumeSpace("/dev/md4", "md4-uuid", "raid1", "/volume2"));

class List {
public:
    List() : p_(VLIBCSzListAlloc(128)) {}
    ~List() { VLIBCSzListFree(p_); }
    VLIBC_SZLIST **addr() { return &p_; }
    std::vector<std::string> Take() {
        std::vector<std::string> v(p_->ppszItem, p_->ppszItem + p_->nItem);
        VLIBCSzListRemoveAll(p_);
        return v;
    }

private:
    VLIBC_SZLIST *p_;
};

using Names = std::vector<std::string>;

void Fixture(vexotest::Sandbox &sb) {
    raidtest::Array md2;
    md2.md = 2;
    md2.members = raidtest::Members({"sda3", "sdb3", "sdc3", "sdd3"});
    raidtest::Array md4 = md2;
    md4.md = 4;
    md4.level = 1;
    md4.raidDisks = md4.activeDisks = 2;
    md4.members = raidtest::Members({"sde3", "sdf3"});
    raidtest::PlaceArrays(sb, {md2, md4});
    sb.WriteFile("/tmp/space/space_mapping.xml", kMap);
}

TEST(SpacePathUnused, Arguments) {
    List list;
    for (int kind : {0, 7}) {
        EXPECT_EQ(-1, VEXOSpacePathUnusedGet(kind, 1, list.addr())) << kind;
    }
    EXPECT_EQ(-1, VEXOSpacePathUnusedGet(2, 1, nullptr));
    VLIBC_SZLIST *none = nullptr;
    EXPECT_EQ(-1, VEXOSpacePathUnusedGet(2, 1, &none));
    EXPECT_EQ(-1, SpaceVgPathUnusedGet(1, 1, &none));
    char buf[16];
    EXPECT_EQ(-1, VEXOSpaceReuseIdGet(nullptr, 16));
    EXPECT_EQ(-1, VEXOSpaceReuseIdGet(buf, 0));

    struct Case {
        int type, differs, want;
    } cases[] = {{1, 0, 1}, {1, 1, 0}, {2, 0, 1}, {2, 1, 0}, {4, 0, 1}, {4, 1, 1},
                 {16, 1, 1}, {8, 0, 0}, {3, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, SpaceReuseIdNeeded(c.type, c.differs)) << c.type << " " << c.differs;
    }
}

TEST(SpacePathUnused, MdPathsSkipArraysAndOtherBuilders) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);

    List list;
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 2, list.addr()));
    EXPECT_EQ((Names{"/dev/md3", "/dev/md5"}), list.Take());

    // A building file of this process does not take its path; one of another does.
    int hold[2];
    ASSERT_EQ(0, pipe(hold));
    fflush(nullptr);
    const pid_t other = fork();
    if (other == 0) {
        char c;
        close(hold[1]);
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    close(hold[0]);
    const std::string me = std::to_string(getpid());
    const std::string him = std::to_string(other);
    coretest::WriteText("/tmp/space/space_building_" + me + "_1", "pid=" + me + "\npath=/dev/md3\n");
    coretest::WriteText("/tmp/space/space_building_" + him + "_1", "pid=" + him + "\npath=/dev/md5\n");
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 2, list.addr()));
    EXPECT_EQ((Names{"/dev/md3", "/dev/md6"}), list.Take());
    // Appended to what the list holds already.
    ASSERT_EQ(0, VLIBCSzListPush(list.addr(), "first"));
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 1, list.addr()));
    EXPECT_EQ((Names{"first", "/dev/md3"}), list.Take());

    // A building file that cannot be read adds nothing.
    coretest::WriteText("/tmp/space/space_building_" + me + "_2", "");
    EXPECT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 2, list.addr()));
    EXPECT_EQ(Names{}, list.Take());
    EXPECT_TRUE(sb.SyslogHas("failed to parse building space file"));
    close(hold[1]);
    waitpid(other, nullptr, 0);
}

TEST(SpacePathUnused, VolumeGroupsVolumesIdsAndCacheNames) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    sb.WriteFile("/tmp/space/space_meta.status",
                 "[/dev/md4]\ndesc=\"\"\nreuse_space_id=\"reuse_1\"\n"
                 "[/dev/vg3]\ndesc=\"pool\"\nreuse_space_id=\"reuse_3\"\n");
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, mkdir("/dev/vg1", 0755));
    ASSERT_EQ(0, mkdir("/dev/mapper", 0755));
    coretest::WriteText("/dev/mapper/vg2-lv", "");
    coretest::WriteText("/dev/mapper/vg10-lv", "");  // vg10 is not vg1 nor vg1-*

    List list;
    // vg1 and vg2 by their devices, vg3 by the pool.
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VG, 2, list.addr()));
    EXPECT_EQ((Names{"/dev/vg4", "/dev/vg5"}), list.Take());
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VG_HIGH, 1, list.addr()));
    EXPECT_EQ(Names{"/dev/vg1000"}, list.Take());
    ASSERT_EQ(0, SpaceVgPathUnusedGet(9, 2, list.addr()));
    EXPECT_EQ((Names{"/dev/vg9", "/dev/vg11"}), list.Take());
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VG, 0, list.addr()));
    EXPECT_EQ(Names{}, list.Take());

    // /volume1 in the pool, /volume2 on md4.
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VOLUME, 2, list.addr()));
    EXPECT_EQ((Names{"/volume3", "/volume4"}), list.Take());
    EXPECT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VOLUME, 0, list.addr()));
    EXPECT_EQ(Names{}, list.Take());
    EXPECT_TRUE(sb.SyslogHas("Bad parameters, pathCount: 0"));

    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_REUSE_ID, 2, list.addr()));
    EXPECT_EQ((Names{"reuse_2", "reuse_4"}), list.Take());
    char id[16] = "";
    ASSERT_EQ(0, VEXOSpaceReuseIdGet(id, sizeof id));
    EXPECT_STREQ("reuse_2", id);
    char small[7] = "";  // "reuse_2" cut would be another id
    EXPECT_EQ(-1, VEXOSpaceReuseIdGet(small, sizeof small));

    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_SSD, 2, list.addr()));
    EXPECT_EQ((Names{"ssd_1", "ssd_2"}), list.Take());

    // Spaces that cannot be read: the groups count as free as far as their devices go; the
    // volumes cannot be told and nothing is offered.
    coretest::WriteText("/tmp/space/space_mapping.xml", "<spaces>\n");
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VG, 2, list.addr()));
    EXPECT_EQ((Names{"/dev/vg3", "/dev/vg4"}), list.Take());
    EXPECT_TRUE(sb.SyslogHas("Failed to enum pool info"));
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VOLUME, 2, list.addr()));
    EXPECT_EQ(Names{}, list.Take());
    EXPECT_TRUE(sb.SyslogHas("Failed to enum volume info"));
}

// On a unit without RAID that drives expansion units, volume numbers start at 2.
TEST(SpacePathUnused, VolumesFromTwoWithoutRaid) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/tmp/bios.answers", "open 0\n0x80044b29 0 2\n");
    vexotest::PreloadShim(sb, VEXO_BIOSSHIM);
    sb.SetEnv("VEXOBIOS_SHIM_ANSWERS", "/tmp/bios.answers");
    sb.SetEnv("VEXOBIOS_SHIM_LOG", "/tmp/bios.log");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportraid=\"no\"\n");
    VEXO_SANDBOX_BODY(sb);

    List list;
    ASSERT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_VOLUME, 2, list.addr()));
    EXPECT_EQ((Names{"/volume2", "/volume3"}), list.Take());
}

// The SSD-cache row as the cache library answers it: ssd_1 and ssd_3 are configured.
int g_ssdList;
int g_ssdFreed;
int SsdSearch(const VSPACE_LAYER_SEARCH_INPUT *in, void **ppConf) {
    const std::string name = in->pSpaceInfo->szReferencePath;
    if (in->pConfList != &g_ssdList || (name != "ssd_1" && name != "ssd_3")) {
        return 0;
    }
    *ppConf = &g_ssdList;
    return 1;
}
void *SsdConfGet() { return &g_ssdList; }
void SsdConfFree(void *list) { g_ssdFreed += list == &g_ssdList; }

TEST(SpacePathUnused, SsdNamesTakenByCacheConfigurations) {
    VSPACE_LAYER_OPS rows[2] = {};
    rows[0].type = VSPACE_LAYER_FCACHE;
    rows[0].name = "FCACHE";
    rows[0].pfnConfSearch = SsdSearch;
    rows[0].pfnConfGet = SsdConfGet;
    rows[0].pfnConfFree = SsdConfFree;
    vexovspace::LayerTableSet(rows);
    List list;
    EXPECT_EQ(0, VEXOSpacePathUnusedGet(SPACE_UNUSED_SSD, 2, list.addr()));
    EXPECT_EQ((Names{"ssd_2", "ssd_4"}), list.Take());
    EXPECT_EQ(1, g_ssdFreed);
    vexovspace::LayerTableSet(nullptr);
}

}  // namespace
