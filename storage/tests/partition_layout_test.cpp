// The partition layout table, the kind of partition table on real images that
// util-linux sfdisk wrote, and the matching of disks, the unit and disk lists
// against the table.  Partitions 1 and 2 come from the sfdisk listing stand-in;
// RAID membership from the mdadm stand-in; the capabilities from the fixture's
// factory settings (the RAID answer is kept for the life of a process, so
// questions that need another one run in a fresh child).
#include <dirent.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/mdadm_standin.h"
#include "tools/sfdisk_standin.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

using raidtest::LayoutParts;
using vexotest::SfdiskPartition;

constexpr char kPlain[] = "maxdisks=4\n";
constexpr char kRaidUnit[] = "maxdisks=4\nsupportraid=\"yes\"\n";
constexpr char kBuildin[] = "maxdisks=1\nsupport_buildin_storage=\"yes\"\n";

// Partitions 1 and 2 of row i on disk.
std::vector<SfdiskPartition> RowParts(const std::string &disk, int i, unsigned type1 = 0, unsigned type2 = 0) {
    const PARTITION_LAYOUT &r = gPartitionLayoutTable[i];
    return LayoutParts(disk, r.part[0].ullStart, int64_t(r.part[0].ullSize), type1 ? type1 : r.part[0].type,
                       int64_t(r.part[1].ullSize), type2 ? type2 : r.part[1].type);
}

// The 1.2 superblock text of a member of the array named name.
std::string Examine12(const std::string &dev, const std::string &name) {
    vexotest::MdadmMember m;
    m.device = dev;
    m.name = name;
    return vexotest::MdadmExamine12(m);
}

std::vector<SfdiskPartition> Join(std::vector<std::vector<SfdiskPartition>> parts) {
    std::vector<SfdiskPartition> all;
    for (auto &p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(PartitionLayoutTable, RowsAsDocumented) {
    // version, RAID, built-in, data start: the place where the data partition begins.
    struct {
        uint32_t version, raid, buildin;
        uint64_t dataStart;
    } want[PARTITION_LAYOUT_COUNT] = {
        {1, 0, 0, 1333332}, {2, 0, 0, 6281415}, {3, 0, 0, 1333332}, {5, 0, 0, 1333332},
        {6, 0, 0, 9430155}, {7, 0, 0, 9437184}, {1, 1, 0, 2634660}, {2, 1, 0, 6281415},
        {6, 1, 0, 9430155}, {7, 1, 0, 9437184}, {7, 0, 1, 5505280},
    };
    static_assert(offsetof(PARTITION_LAYOUT, raid) == 4 && offsetof(PARTITION_LAYOUT, ullSysSize) == 8);
    for (int i = 0; i < PARTITION_LAYOUT_COUNT; ++i) {
        SCOPED_TRACE(i);
        const PARTITION_LAYOUT &r = gPartitionLayoutTable[i];
        EXPECT_EQ(want[i].version, r.version);
        EXPECT_EQ(want[i].raid, r.raid);
        EXPECT_EQ(want[i].buildin, r.buildin);
        EXPECT_EQ(r.ullSysSize, r.part[0].ullSize);
        EXPECT_EQ(r.ullSwapSize, r.part[1].ullSize);
        EXPECT_EQ(r.part[1].ullStart, r.part[0].ullStart + r.part[0].ullSize);
        EXPECT_EQ(want[i].dataStart, r.part[1].ullStart + r.part[1].ullSize + r.ullDataGap);
        EXPECT_EQ(PARTITION_LAYOUT_ANY, r.part[2].ullStart);
        EXPECT_EQ(PARTITION_LAYOUT_ANY, r.part[2].ullSize);
        const uint32_t type = r.raid ? 0xfd : 0x83;
        EXPECT_EQ(type, r.part[0].type);
        EXPECT_EQ(r.raid ? 0xfdu : 0x82u, r.part[1].type);
        EXPECT_EQ(type, r.part[2].type);
    }
    EXPECT_EQ(4980087u, gPartitionLayoutTable[1].ullSysSize);
    EXPECT_EQ(273105u, gPartitionLayoutTable[6].ullDataGap);
    EXPECT_EQ(3145728u, gPartitionLayoutTable[10].ullSwapSize);
}

TEST(PartitionCheckLayout, TypesAndBuiltinFlag) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kPlain);
    sb.PlaceProgram(raidtest::kSfdisk,
                    vexotest::SfdiskStandin(Join({RowParts("sda", 5), RowParts("sdb", 5, 0xfd, 0xfd),
                                                  RowParts("sdc", 0), RowParts("sde", 10), RowParts("sdf", 4),
                                                  {{"sdd", 1, 256, 4980480, 0x83}},
                                                  // row 5 with partition 2 one sector short
                                                  LayoutParts("sdg", 256, 4980480, 0x83, 4194303, 0x82)})));
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *disk;
        int raid;
        int result, version;
    } plain[] = {
        {"sda", 0, 1, 7},        {"/dev/sda", 0, 1, 7}, {"sda", 1, 0, 0},
        {"sdb", 0, 0, 0},  // the types count: fd is no Linux partition
        {"sdb", 1, 1, 7},        {"sdc", 0, 1, 1},      {"sdf", 0, 1, 6},
        {"sde", 0, 0, 0},  // the built-in row needs a unit with built-in storage
        {"sdg", 0, 0, 0},        {"sdd", 0, 0, 0},      {"sdz", 0, 0, 0},
    };
    for (const auto &c : plain) {
        int version = -5;
        EXPECT_EQ(c.result, VEXOPartitionCheckLayout(c.disk, c.raid, &version)) << c.disk << " " << c.raid;
        EXPECT_EQ(c.result ? c.version : -5, version) << c.disk << " " << c.raid;
    }
    EXPECT_EQ(1, VEXOPartitionCheckLayout("sda", 0, nullptr));
    EXPECT_EQ(0, VEXOPartitionCheckLayout(nullptr, 0, nullptr));
    EXPECT_EQ(7, disktest::SeverityOf(sb, "sdd: dont contain partition [2]"));
    EXPECT_EQ(7, disktest::SeverityOf(sb, "sdz: dont contain partition [1]"));

    // With built-in storage only row 10 can match, and only without RAID.
    sb.WriteFile(disktest::kFactory, kBuildin);
    int version = -5;
    EXPECT_EQ(0, VEXOPartitionCheckLayout("sda", 0, &version));
    EXPECT_EQ(1, VEXOPartitionCheckLayout("sde", 0, &version));
    EXPECT_EQ(7, version);
    EXPECT_EQ(0, VEXOPartitionCheckLayout("sde", 1, nullptr));
    EXPECT_EQ(0, VEXOPartitionCheckLayout("sdb", 1, nullptr));
}

TEST(PartitionLayoutIndex, ByVersionRaidAndBuiltin) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kPlain);
    VEXO_SANDBOX_BODY(sb);

    struct {
        int version, raid, index;
    } plain[] = {{0, 1, 9}, {0, 0, 5}, {7, 0, 5}, {7, 1, 9}, {1, 0, 0}, {1, 1, 6}, {2, 1, 7},
                 {3, 0, 2}, {3, 1, -1}, {4, 0, -1}, {5, 0, 3}, {6, 1, 8}, {8, 0, -1}, {7, 2, -1}},
      buildin[] = {{7, 1, -1}, {7, 0, 10}, {0, 0, 10}, {1, 0, -1}, {6, 0, -1}};
    for (const auto &c : plain) {
        EXPECT_EQ(c.index, VEXOPartitionLayoutIndexGet(c.version, c.raid)) << c.version << " " << c.raid;
    }
    sb.WriteFile(disktest::kFactory, kBuildin);
    for (const auto &c : buildin) {
        EXPECT_EQ(c.index, VEXOPartitionLayoutIndexGet(c.version, c.raid)) << c.version << " " << c.raid;
    }
}

// The first entry of md0's member folder in directory order, which an unsorted listing follows.
std::string FirstListedMember() {
    DIR *d = opendir("/sys/block/md0/md");
    std::string first;
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (strncmp(e->d_name, "dev-", 4) == 0) {
            first = e->d_name;
            break;
        }
    }
    if (d) {
        closedir(d);
    }
    return first;
}

TEST(PartitionVersion, FromSystemArrayMembers) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    sb.UseFixtureSys();
    for (const char *m : {"dev-sda1", "dev-sdb1", "dev-sdc1"}) {
        sb.MakeDir(std::string("/sys/block/md0/md/") + m);
    }
    // sda carries version 2, sdb version 6, sdc no known layout; sdd's md0 has no other member.
    sb.PlaceProgram(raidtest::kSfdisk,
                    vexotest::SfdiskStandin(Join({RowParts("sda", 7), RowParts("sdb", 8), RowParts("sdc", 5)})));
    VEXO_SANDBOX_BODY(sb);

    const std::string first = FirstListedMember();
    ASSERT_FALSE(first.empty());
    int version = -1;
    ASSERT_EQ(0, VEXOPartitionVersionGet(&version));
    // The first listed member that matches a RAID row gives the unit's version.
    const int want = first == "dev-sda1" ? 2 : first == "dev-sdb1" ? 6 : -1;
    if (want > 0) {
        EXPECT_EQ(want, version) << first;
    } else {
        EXPECT_TRUE(version == 2 || version == 6) << version;
    }
    EXPECT_EQ(-1, VEXOPartitionVersionGet(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

TEST(PartitionVersion, SystemArrayMemberWithoutKnownLayoutGivesSeven) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    sb.UseFixtureSys();
    sb.MakeDir("/sys/block/md0/md/dev-sdc1");
    sb.WriteFile(disktest::kFactory, std::string(kRaidUnit) + disktest::kPortMaps);
    sb.MakeDir("/sys/block/sda");  // an internal disk of a known layout is not asked: md0 has members
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin(Join({RowParts("sdc", 5), RowParts("sda", 8)})));
    VEXO_SANDBOX_BODY(sb);
    int version = -1;
    ASSERT_EQ(0, VEXOPartitionVersionGet(&version));
    EXPECT_EQ(7, version);
}

// Internal disks sda-sdd and the eSATA disk sdm, md0 without members.
void InternalDisks(vexotest::Sandbox &sb, const char *factory) {
    sb.UseFixtureSys();
    for (const char *disk : {"sda", "sdb", "sdc", "sdd", "sdm"}) {
        sb.MakeDir(std::string("/sys/block/") + disk);
    }
    sb.MakeDir("/sys/block/md0/md");
    disktest::FactorySettings(sb, std::string(factory) + disktest::kPortMaps);
}

TEST(PartitionVersion, FromInternalDisksOnRaidUnit) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    InternalDisks(sb, kRaidUnit);
    // sda: version 7, but no array uses it; sdb: version 1 in md100; sdc: version 6 in md2;
    // sdd: version 2 in md3.
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin(Join({RowParts("sda", 9), RowParts("sdb", 6),
                                                                      RowParts("sdc", 8), RowParts("sdd", 7)})));
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdb3"), Examine12("/dev/sdb3", "kxm:100"));
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdc5"), Examine12("/dev/sdc5", "kxm:2"));
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdd3"), Examine12("/dev/sdd3", "kxm:3"));
    VEXO_SANDBOX_BODY(sb);

    // The disk must also hold a member of an array up to md99.
    int version = -1;
    ASSERT_EQ(0, VEXOPartitionVersionGet(&version));
    EXPECT_EQ(6, version);
}

TEST(PartitionVersion, FromInternalDisksWithoutRaid) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    InternalDisks(sb, kPlain);
    // sda carries a RAID row, sdb version 2, sdc version 6: no membership is asked.
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin(Join({RowParts("sda", 9), RowParts("sdb", 1),
                                                                      RowParts("sdc", 4), RowParts("sdm", 0)})));
    VEXO_SANDBOX_BODY(sb);

    int version = -1;
    ASSERT_EQ(0, VEXOPartitionVersionGet(&version));
    EXPECT_EQ(2, version);
}

TEST(PartitionVersion, NoInternalDiskOfKnownLayoutGivesSeven) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    InternalDisks(sb, kPlain);
    // The eSATA disk does not count.
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin(Join({RowParts("sda", 9), RowParts("sdm", 0)})));
    VEXO_SANDBOX_BODY(sb);

    int version = -1;
    ASSERT_EQ(0, VEXOPartitionVersionGet(&version));
    EXPECT_EQ(7, version);
}

TEST(PartitionLayoutByDisk, OneVersionForAllDisks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    sb.PlaceProgram(raidtest::kSfdisk,
                    vexotest::SfdiskStandin(Join({RowParts("sda", 8), RowParts("sdb", 9), RowParts("sdc", 8),
                                                  RowParts("sdd", 4)})));
    VEXO_SANDBOX_BODY(sb);

    struct {
        std::vector<const char *> disks;
        int result, version;
        const char *log;
    } cases[] = {
        {{"/dev/sda", "/dev/sdc"}, 0, 6, nullptr},
        {{"/dev/sdb"}, 0, 7, nullptr},
        {{"/dev/sda", "/dev/sdb"}, -1, 0,
         "Partition layout is not the same of disk '/dev/sdb' (layout version: 7), last version layout is '6'"},
        {{"/dev/sda", "/dev/sdd"}, -1, 0, "Partition layout is not recognized on disk '/dev/sdd'"},
        {{"/dev/sdz", "/dev/sda"}, -1, 0, "Partition layout is not recognized on disk '/dev/sdz'"},
    };
    for (const auto &c : cases) {
        VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
        for (const char *d : c.disks) {
            VLIBCSzListPush(&l, d);
        }
        int version = -5;
        EXPECT_EQ(c.result, VEXOPartitionLayoutGetByDisk(l, &version)) << c.disks.back();
        EXPECT_EQ(c.result == 0 ? c.version : -5, version) << c.disks.back();
        if (c.log) {
            EXPECT_EQ(3, disktest::SeverityOf(sb, c.log));
        }
        VLIBCSzListFree(l);
    }
    VLIBC_SZLIST *empty = VLIBCSzListAlloc(512);
    int version = 0;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOPartitionLayoutGetByDisk(empty, &version));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOPartitionLayoutGetByDisk(nullptr, &version));
    VLIBCSzListPush(&empty, "/dev/sda");
    EXPECT_EQ(-1, VEXOPartitionLayoutGetByDisk(empty, nullptr));
    EXPECT_TRUE(sb.SyslogHas("BAD PARAMETERS"));
    VLIBCSzListFree(empty);
}

// An image of 16 MiB with the table that util-linux sfdisk writes from script (none: blank).
void TableImage(vexotest::Sandbox &sb, const std::string &dev, const char *script) {
    sb.AddBlockDevice(dev, vexotest::BootFs::kNone, 16);
    if (script && !sb.inside()) {
        vexotest::RunResult r =
            vexotest::RunTool({"/usr/sbin/sfdisk", "--no-reread", "--no-tell-kernel", sb.DeviceImage(dev)}, script);
        if (!r.ok()) {
            throw std::runtime_error("sfdisk failed on " + dev + ": " + r.out + r.err);
        }
    }
}

TEST(PartitionTableType, BlankMsdosAndGptImages) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    TableImage(sb, "/dev/sda", nullptr);
    TableImage(sb, "/dev/sdb", "label: dos\nstart=2048, size=8192, type=83\nsize=4096, type=82\n");
    TableImage(sb, "/dev/sdc", "label: gpt\nstart=2048, size=8192\n");
    // An MS-DOS table whose protective entry stands in the fourth slot.
    TableImage(sb, "/dev/sdd", "label: dos\n2048,2048,83\n4096,2048,83\n6144,2048,83\n8192,2048,ee\n");
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *disk;
        int kind;
    } cases[] = {{"/dev/sda", PARTITION_TABLE_NONE},
                 {"/dev/sdb", PARTITION_TABLE_MSDOS},
                 {"sdb", PARTITION_TABLE_MSDOS},
                 {"/dev/sdc", PARTITION_TABLE_GPT},
                 {"/dev/sdd", PARTITION_TABLE_GPT}};
    for (const auto &c : cases) {
        int kind = -1;
        EXPECT_EQ(0, VEXOPartitionTableTypeGet(c.disk, &kind)) << c.disk;
        EXPECT_EQ(c.kind, kind) << c.disk;
    }
    for (const char *log : {"pTable 1", "pTable 2", "pTable 3"}) {
        EXPECT_EQ(3, disktest::SeverityOf(sb, log)) << log;
    }
    int kind = -1;
    EXPECT_EQ(-1, VEXOPartitionTableTypeGet("/dev/sdx", &kind));
    EXPECT_TRUE(sb.SyslogHas("VEXOReadOneSectorFromDev failed. szDevPath=[/dev/sdx], errno=[0x0900]"));
    EXPECT_EQ(-1, VEXOPartitionTableTypeGet(nullptr, &kind));
    EXPECT_EQ(-1, VEXOPartitionTableTypeGet("/dev/sda", nullptr));
    EXPECT_TRUE(sb.SyslogHas("VEXOReadOneSectorF"));
    EXPECT_EQ(-1, kind);
}

}  // namespace
