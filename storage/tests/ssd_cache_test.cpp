// SSD-cache spaces: the run-time library loader, the sizing of a new cache, the operations of
// the FCACHE layer and the preparation of SSD disks.
//
// The SSD-cache library is the stand-in of tests/flashcachestandin placed at its path in the
// sandbox: it records every call with its arguments, hands out the configurations and
// statistics of its fixture files and answers from a script.  Device sizes come from sparse
// loop-backed images or from the md device stand-in, the spaces from a space map file over md
// arrays (the md stand-in and a fixture /sys), memory from the real /proc/meminfo.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "tools/device_shim.h"
#include "tools/flashcache_standin.h"
#include "tools/lvm_standin.h"
#include "tools/mdadm_standin.h"
#include "tools/sfdisk_standin.h"
#include "platform/flashcache.h"
#include "vexo/partition.h"
#include "vexo/space_map.h"
#include "vexo/space_block.h"
#include "vexo/space_ssd_cache.h"
#include "vexo/space_task.h"
#include "vlibc/err.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vexo/vspace.h"

namespace {

using vexotest::FlashCacheConf;
using vexotest::FlashCacheStat;
using vexotest::Sandbox;
using vexotest::TakeFlashCacheCalls;
using Lines = std::vector<std::string>;

constexpr uint64_t kGiB = 1ULL << 30;
constexpr char kSettings[] = "/etc/vexoinfo.conf";


// The kernel's MemTotal in bytes, as the sizing reads it.
uint64_t MemTotalBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    in >> key >> kib;
    return kib * 1024;
}

std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}

VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}

// --- the loader

TEST(SpaceLib, OpensOnceResolvesByNameAndKeepsNoHandleForAMissingSymbol) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    vexotest::PlaceFlashCacheStandin(sb);
    VEXO_SANDBOX_BODY(sb);

    void *handle = nullptr;
    void *get = VEXOSpaceLibSymbolGet(&handle, VEXO_FLASHCACHE_LIB, "VEXOFlashCacheConfigGet");
    ASSERT_NE(nullptr, get);
    ASSERT_NE(nullptr, handle);
    void *const opened = handle;
    // The second symbol comes from the open handle: the library path is not needed again.
    void *set = VEXOSpaceLibSymbolGet(&handle, nullptr, "VEXOFlashCacheConfigSet");
    EXPECT_EQ(opened, handle);
    EXPECT_EQ(dlsym(handle, "VEXOFlashCacheConfigSet"), set);
    EXPECT_NE(get, set);
    // A missing symbol on the open handle leaves the caller's handle as it was.
    VLIBCErrSet(0, "t", 0);
    EXPECT_EQ(nullptr, VEXOSpaceLibSymbolGet(&handle, nullptr, "VEXOFlashCacheNoSuchCall"));
    EXPECT_EQ(0x8000, VLIBCErrGet());
    EXPECT_EQ(opened, handle);
    EXPECT_TRUE(sb.SyslogStarts("Failed to dlsym, errno="));
    VEXOSpaceLibClose(handle);
    // Closed, it stays loaded: it is never unloaded.
    void *again = dlopen(VEXO_FLASHCACHE_LIB, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(nullptr, again);
    dlclose(again);

    // A missing symbol on a fresh handle keeps none.
    handle = nullptr;
    EXPECT_EQ(nullptr, VEXOSpaceLibSymbolGet(&handle, VEXO_FLASHCACHE_LIB, "VEXOFlashCacheNoSuchCall"));
    EXPECT_EQ(0x8000, VLIBCErrGet());
    EXPECT_EQ(nullptr, handle);
    // No library: 0x0900.
    EXPECT_EQ(nullptr, VEXOSpaceLibSymbolGet(&handle, "/lib/libvexonothing.so", "VEXOFlashCacheConfigGet"));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(nullptr, handle);
    EXPECT_TRUE(sb.SyslogStarts("Failed to dlopen [/lib/libvexonothing.so], errno="));
    // Bad arguments: no handle address, no symbol, no path for a handle not open yet.
    for (auto call : {+[](void **) { return VEXOSpaceLibSymbolGet(nullptr, VEXO_FLASHCACHE_LIB, "x"); },
                      +[](void **h) { return VEXOSpaceLibSymbolGet(h, VEXO_FLASHCACHE_LIB, nullptr); },
                      +[](void **h) { return VEXOSpaceLibSymbolGet(h, nullptr, "VEXOFlashCacheConfigGet"); }}) {
        VLIBCErrSet(0, "t", 0);
        EXPECT_EQ(nullptr, call(&handle));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    VEXOSpaceLibClose(nullptr);
}

// --- sizing

// A 200 GiB SSD at /dev/md4 and a 1 TiB volume, as sparse images; the stand-in library.
void SizingFixture(Sandbox &sb) {
    sb.AddDiskDevice("/dev/md4", 200 * kGiB / 512);
    sb.AddDiskDevice("/dev/mapper/vg1-volume_1", 1024 * kGiB / 512);
    vexotest::PlaceFlashCacheStandin(sb);
    sb.MakeDir("/etc.defaults");
    // What this machine has free is no part of a case: the free-memory test passes whatever
    // the host's memory holds, but where a test sets the factor itself.
    sb.WriteFile(kSettings, "free_mem_threshold_factor=1048576\n");
}

TEST(FlashCacheMaxSize, DeviceSizesFactoryLimitAndMemoryAllowance) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    SizingFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    const uint64_t total = MemTotalBytes();
    ASSERT_GT(total, 0u);
    const std::string g500 = std::to_string(500 * kGiB);
    struct Case {
        const char *what;
        std::string factory;   // /etc.defaults/vexoinfo.conf
        std::string settings;  // /etc/vexoinfo.conf
        std::string script;
        uint64_t kib;
        uint64_t budget;  // what the library is asked to size, 0: not asked
    } cases[] = {
        {"the SSD is the smallest", "", "", "CountByMemSize.bytes=" + g500 + "\n", 200 * kGiB / 1024, total / 4},
        {"the factory limit", "max_cache_gb=150\n", "", "CountByMemSize.bytes=" + g500 + "\n",
         150ULL * 1048576, total / 4},
        {"a limit of 0 is none", "max_cache_gb=0\n", "", "CountByMemSize.bytes=" + g500 + "\n", 200 * kGiB / 1024,
         total / 4},
        {"memory allows less than both", "", "mem_for_cache_factor=\"2\"\n",
         "CountByMemSize.bytes=" + g500 + "\nCacheSizeGet.bytes=" + std::to_string(450 * kGiB) + "\n",
         50 * kGiB / 1024, total / 2},
        {"an allowance below the 10 GiB minimum", "", "", "CountByMemSize.bytes=" + std::to_string(8 * kGiB) + "\n",
         0, total / 4},
        // The minimum is compared in bytes as written: 100 lets 50 GiB through, 300 GiB in bytes not 250 GiB.
        {"a minimum of 100", "", "min_cache_size_gb=100\n", "CountByMemSize.bytes=" + std::to_string(50 * kGiB) + "\n",
         50 * kGiB / 1024, total / 4},
        {"a minimum of 300 GiB", "", "min_cache_size_gb=" + std::to_string(300 * kGiB) + "\n",
         "CountByMemSize.bytes=" + std::to_string(250 * kGiB) + "\n", 0, total / 4},
        // All of the memory would have to be free.
        {"the free-memory test fails", "", "free_mem_threshold_factor=1\n", "CountByMemSize.bytes=" + g500 + "\n", 0,
         total / 4},
        // Caches that take more than the budget leave nothing, not a wrapped-around size.
        {"caches beyond the budget", "", "",
         "CountByMemSize.bytes=" + std::to_string(10 * kGiB) + "\nCacheSizeGet.bytes=" + std::to_string(20 * kGiB) +
             "\n",
         0, total / 4},
        // When the memory cannot be asked, the device limit stands.
        {"the library fails", "", "", "CountByMemSize=-1\n", 200 * kGiB / 1024, total / 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        coretest::WriteText(disktest::kFactory, c.factory);
        const bool freeTested = c.settings.find("free_mem_threshold_factor") != std::string::npos;
        coretest::WriteText(kSettings, c.settings + (freeTested ? "" : "free_mem_threshold_factor=1048576\n"));
        coretest::WriteText(vexotest::kFlashCacheScript, c.script);
        EXPECT_EQ(c.kib, FlashCache_MaxSizeGet("/dev/md4", "/dev/mapper/vg1-volume_1"));
        Lines calls = TakeFlashCacheCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ("CountByMemSize " + std::to_string(c.budget) + " 4096 0 0", calls[0]);
    }
    EXPECT_TRUE(sb.SyslogHas("Fail to evaluate cache size"));

    // A device without a size.
    EXPECT_EQ(0u, FlashCache_MaxSizeGet("/dev/md9", "/dev/mapper/vg1-volume_1"));
    EXPECT_TRUE(sb.SyslogStarts("Failed to get size of [/dev/md9] [0x0900 "));

    uint64_t size = 0;
    int ok = 0;
    EXPECT_EQ(-1, VEXOSSDCacheSizeEvaluate(nullptr, &ok));
    EXPECT_EQ(-1, VEXOSSDCacheSizeEvaluate(&size, nullptr));
}

// A configuration record of the test's own, as the library would hand it over.
struct OwnConf {
    std::string ssdUuid = "SSD-R4", ssdPath = "/dev/md4", raidUuid = "R2", devPath = "/dev/mapper/vg1-volume_1",
                ref = "/volume1";
    FLASHCACHE_CONF conf{};
    OwnConf() {
        conf.szSsdUuid = ssdUuid.data();
        conf.szSsdPath = ssdPath.data();
        conf.szRaidUuid = raidUuid.data();
        conf.szDevPath = devPath.data();
        conf.szReferencePath = ref.data();
        for (int i = 0; i < 4; ++i) {
            conf.params[i] = 10 + i;
        }
    }
};

TEST(FlashCacheCreate, WithAndWithoutConfiguration) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    SizingFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    SPACE_INFO space{};
    snprintf(space.szSpacePath, sizeof space.szSpacePath, "/dev/vg1/volume_1");
    char out[128] = "untouched";
    // Without a configuration: done, nothing made, nothing written.
    VSPACE_LAYER_INPUT none{"/dev/mapper/vg1-volume_1", &space, nullptr};
    EXPECT_EQ(0, FlashCache_Create(&none, out));
    EXPECT_STREQ("untouched", out);
    EXPECT_TRUE(TakeFlashCacheCalls().empty());
    EXPECT_EQ(7, disktest::SeverityOf(sb, "No configuration specified [FlashCache_Create]"));

    OwnConf own;
    VSPACE_LAYER_INPUT in{"/dev/mapper/vg1-volume_1", &space, &own.conf};
    coretest::WriteText(vexotest::kFlashCacheScript,
                        "CountByMemSize.bytes=" + std::to_string(500 * kGiB) + "\nCreate.text=/dev/mapper/cachedev_0\n");
    ASSERT_EQ(0, FlashCache_Create(&in, out));
    EXPECT_STREQ("/dev/mapper/cachedev_0", out);
    Lines calls = TakeFlashCacheCalls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("Create [/dev/md4] [/dev/mapper/vg1-volume_1] 0 209715200 10,11,12,13 128", calls[2]);
    EXPECT_EQ("ConfigSet [SSD-R4] [/dev/md4] [R2] [/dev/mapper/vg1-volume_1] [/volume1] 10,11,12,13 [(null)] 0",
              calls[3]);

    // The library's failures.
    for (const char *script : {"Create=-1\n", "ConfigSet=-1\n"}) {
        SCOPED_TRACE(script);
        coretest::WriteText(vexotest::kFlashCacheScript,
                            "CountByMemSize.bytes=" + std::to_string(500 * kGiB) + "\n" + script);
        strcpy(out, "untouched");
        EXPECT_EQ(-1, FlashCache_Create(&in, out));
        EXPECT_STREQ("untouched", out);
    }
    EXPECT_TRUE(sb.SyslogHas("failed to remove cache config /dev/mapper/vg1-volume_1"));

    // The memory allows no cache: nothing is created.
    TakeFlashCacheCalls();
    coretest::WriteText(kSettings, "free_mem_threshold_factor=1\n");
    coretest::WriteText(vexotest::kFlashCacheScript, "CountByMemSize.bytes=" + std::to_string(500 * kGiB) + "\n");
    EXPECT_EQ(-1, FlashCache_Create(&in, out));
    EXPECT_TRUE(sb.SyslogHas("Failed to get max cache size"));
    EXPECT_EQ((Lines{"CountByMemSize " + std::to_string(MemTotalBytes() / 4) + " 4096 0 0", "CacheSizeGet 0"}),
              TakeFlashCacheCalls());

    // Missing arguments: 0x0D00, not logged.
    VSPACE_LAYER_INPUT noUnder{nullptr, &space, &own.conf};
    VSPACE_LAYER_INPUT noSpace{"/dev/md2", nullptr, &own.conf};
    for (const VSPACE_LAYER_INPUT *bad : {&noUnder, &noSpace}) {
        VLIBCErrSet(0, "t", 0);
        EXPECT_EQ(-1, FlashCache_Create(bad, out));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(-1, FlashCache_Create(&in, nullptr));
    EXPECT_EQ(-1, FlashCache_Create(nullptr, out));
}

// --- the FCACHE layer over spaces of a map

// volume1 on md2 cached by the SSD space md4 (sdc1, sdd1); volume2 on md3 cached by the crashed
// SSD space md5 (sde1, sdf1).
const std::string kMap =
    maptest::Map(maptest::VolumeSpace("/dev/md2", "R2", "raid1", "/volume1") +
                 maptest::VolumeSpace("/dev/md3", "R3", "raid1", "/volume2") +
                 maptest::ArraySpace("/dev/md4", "@ssd_cache:/volume1", "SSD-R4", "raid1") +
                 maptest::ArraySpace("/dev/md5", "@ssd_cache:/volume2", "SSD-R5", "raid1"));

// The configurations the library keeps: volume2's first, then volume1's.
const std::vector<FlashCacheConf> kConfs = {
    {"SSD-R5", "/dev/md5", "R3", "/dev/md3", "/volume2", {1, 0, 0, 0}},
    {"SSD-R4", "/dev/md4", "R2", "/dev/md2", "/volume1", {1, 7, 8, 9}},
};

void LayerFixture(Sandbox &sb, const std::string &script = "") {
    sb.MakeDir("/etc/space");
    // What this machine has free is no part of a case: the free-memory test passes whatever
    // the host's memory holds, but where a test sets the factor itself.
    sb.WriteFile(kSettings, "free_mem_threshold_factor=1048576\n");
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\nsupport_ssd_cache=\"yes\"\n");
    std::vector<raidtest::Array> arrays;
    const std::vector<std::vector<std::string>> members = {{"sda3", "sdb3"}, {"sda4", "sdb4"}, {"sdc1", "sdd1"},
                                                           {"sde1", "sdf1"}};
    for (int i = 0; i < 4; ++i) {
        raidtest::Array a;
        a.md = 2 + i;
        a.level = 1;
        a.raidDisks = a.activeDisks = 2;
        a.bytes = i < 2 ? 1024 * kGiB : 200 * kGiB;
        a.members = raidtest::Members(members[i]);
        arrays.push_back(a);
    }
    for (raidtest::Member &m : arrays[3].members) {
        m.state = "faulty\n";
    }
    arrays[3].activeDisks = 0;
    raidtest::PlaceArrays(sb, arrays);
    sb.WriteFile(SPACE_MAP_FILE, kMap);
    vexotest::PlaceFlashCacheStandin(sb, script, kConfs,
                                     {{"/dev/mapper/cachedev_2", "/dev/md4", 0}, {"/dev/mapper/cachedev_3", "/dev/md5", 1}});
}

// The space records of a map space, freed when the test ends.
struct Space {
    SPACE_INFO *p = nullptr;
    explicit Space(const char *spacePath) { EXPECT_EQ(1, VEXOSpaceInfoGet(spacePath, &p)) << spacePath; }
    ~Space() { VEXOSpaceInfoFree(p); }
};

// The library's configuration list and the member of it that belongs to the space.
struct Conf {
    void *list = FlashCache_ConfGet();
    FLASHCACHE_CONF *conf = nullptr;
    explicit Conf(SPACE_INFO *space) {
        VSPACE_LAYER_SEARCH_INPUT in{space, list};
        void *found = nullptr;
        if (FlashCache_ConfSearch(&in, &found)) {
            conf = static_cast<FLASHCACHE_CONF *>(found);
        }
    }
    ~Conf() { FlashCache_ConfFree(list); }
};

TEST(FlashCacheLayer, ConfigurationsChecksAndSupport) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LayerFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    Space vol2("/dev/md3");
    ASSERT_NE(nullptr, vol2.p);
    {
        Conf c(vol2.p);
        ASSERT_NE(nullptr, c.conf);
        EXPECT_STREQ("SSD-R5", c.conf->szSsdUuid);
    }
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume2] [/volume2]", "ConfigFree 2"}), TakeFlashCacheCalls());
    SPACE_INFO other{};
    snprintf(other.szReferencePath, sizeof other.szReferencePath, "/volume9");
    EXPECT_EQ(nullptr, Conf(&other).conf);
    // No list or no space: nothing found, the library not asked.
    TakeFlashCacheCalls();
    void *found = nullptr;
    VSPACE_LAYER_SEARCH_INPUT noList{vol2.p, nullptr};
    VSPACE_LAYER_SEARCH_INPUT noSpace{nullptr, &found};
    EXPECT_EQ(0, FlashCache_ConfSearch(&noList, &found));
    EXPECT_EQ(0, FlashCache_ConfSearch(&noSpace, &found));
    EXPECT_EQ(0, FlashCache_ConfSearch(nullptr, &found));
    EXPECT_TRUE(TakeFlashCacheCalls().empty());
    FlashCache_ConfFree(nullptr);
    coretest::WriteText(vexotest::kFlashCacheScript, "ConfigGet=-1\n");
    EXPECT_EQ(nullptr, FlashCache_ConfGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to get cache config"));

    // Volumes and iSCSI target spaces only; create (0), load (2) and reference change (4) want a
    // configuration unless flags bit 0 says to check without.
    int conf = 0;
    struct {
        int spaceType, action, flags;
        void *conf;
        int allowed;
    } checks[] = {
        {SPACE_TYPE_VOLUME, 0, 0, &conf, 1}, {SPACE_TYPE_ISCSI, 2, 0, &conf, 1}, {SPACE_TYPE_POOL, 0, 1, &conf, 0},
        {SPACE_TYPE_SSD_CACHE, 3, 0, &conf, 0}, {SPACE_TYPE_VOLUME, 0, 0, nullptr, 0},
        {SPACE_TYPE_VOLUME, 2, 0, nullptr, 0}, {SPACE_TYPE_VOLUME, 4, 0, nullptr, 0},
        {SPACE_TYPE_VOLUME, 4, 1, nullptr, 1}, {SPACE_TYPE_VOLUME, 1, 0, nullptr, 1},
        {SPACE_TYPE_ISCSI, 3, 0, nullptr, 1},
    };
    for (const auto &c : checks) {
        VSPACE_LAYER_CHECK_INPUT in{c.spaceType, c.conf, c.action, c.flags};
        EXPECT_EQ(c.allowed, FlashCache_ParamCheck(&in) ? 1 : 0)
            << "type " << c.spaceType << " action " << c.action << " flags " << c.flags;
    }
    EXPECT_EQ(0, FlashCache_ParamCheck(nullptr));

    EXPECT_EQ(1, FlashCache_IsSupport());
    coretest::WriteText(disktest::kFactory, "support_ssd_cache=\"no\"\n");
    EXPECT_EQ(0, FlashCache_IsSupport());
}

TEST(FlashCacheLayer, LoadRefreshesTheConfigurationAndSkipsACrashedSsd) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LayerFixture(sb, "Load.text=/dev/mapper/cachedev_2\nCreate.text=/dev/mapper/cachedev_new\nCountByMemSize.bytes=" +
                         std::to_string(500 * kGiB) + "\n");
    VEXO_SANDBOX_BODY(sb);

    char out[128] = "untouched";
    // volume2's SSD space is crashed: its configuration is refreshed (its disks, not healthy),
    // the cache is not loaded.
    Space vol2("/dev/md3");
    {
        Conf c(vol2.p);
        TakeFlashCacheCalls();
        VSPACE_LAYER_INPUT in{"/dev/md3", vol2.p, c.conf};
        EXPECT_EQ(-1, FlashCache_Load(&in, out));
        EXPECT_STREQ("untouched", out);
        EXPECT_EQ((Lines{"ConfigSet [SSD-R5] [/dev/md5] [R3] [/dev/md3] [/volume2] 1,0,0,0 [0-6,0-5] 0"}),
                  TakeFlashCacheCalls());
        EXPECT_TRUE(sb.SyslogHas("SSD cache crashed, skip loading"));
    }

    // volume1's cache exists on the SSD: loaded on the device below.
    Space vol1("/dev/md2");
    Conf c(vol1.p);
    TakeFlashCacheCalls();
    VSPACE_LAYER_INPUT in{"/dev/md2", vol1.p, c.conf};
    ASSERT_EQ(0, FlashCache_Load(&in, out));
    EXPECT_STREQ("/dev/mapper/cachedev_2", out);
    EXPECT_EQ((Lines{"ConfigSet [SSD-R4] [/dev/md4] [R2] [/dev/md2] [/volume1] 1,7,8,9 [0-4,0-3] 1",
                     "Load [/dev/md4] [/dev/md2] 128"}),
              TakeFlashCacheCalls());

    // A new cache: created on the SSD space's path, as large as the SSD.
    c.conf->params[0] = 0;
    ASSERT_EQ(0, FlashCache_Load(&in, out));
    EXPECT_STREQ("/dev/mapper/cachedev_new", out);
    Lines calls = TakeFlashCacheCalls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("Create [/dev/md4] [/dev/md2] 0 209715200 0,7,8,9 128", calls[3]);

    // The library's failures; a configuration of an SSD space that is not there.
    c.conf->params[0] = 1;
    for (const char *script : {"ConfigSet=-1\n", "Load=-1\n"}) {
        coretest::WriteText(vexotest::kFlashCacheScript, script);
        EXPECT_EQ(-1, FlashCache_Load(&in, out));
    }
    EXPECT_TRUE(sb.SyslogHas("Fail to set cache config of [/dev/md2]"));
    EXPECT_TRUE(sb.SyslogHas("Fail to load SSD cache"));
    std::string gone = "SSD-GONE";
    char *const own = c.conf->szSsdUuid;
    c.conf->szSsdUuid = gone.data();
    VLIBCErrSet(0, "t", 0);
    EXPECT_EQ(-1, FlashCache_Load(&in, out));
    c.conf->szSsdUuid = own;
    EXPECT_EQ(0x8100, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogStarts("No SSD Cache space found, UUID: SSD-GONE[0x"));

    VSPACE_LAYER_INPUT noConf{"/dev/md2", vol1.p, nullptr};
    VLIBCErrSet(0, "t", 0);
    EXPECT_EQ(-1, FlashCache_Load(&noConf, out));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(FlashCacheLayer, StatUnloadAndDeleteInBothModes) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LayerFixture(sb);
    // The tools that take an SSD-cache space down.
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, "*\t0\n");
    vexotest::PlaceLvmStandins(sb, "");
    sb.WriteProcFile("/proc/partitions", "major minor  #blocks  name\n\n");
    VEXO_SANDBOX_BODY(sb);
    const auto stops = [](const std::string &md) {
        const Lines runs = vexotest::TakeShimLog(vexotest::kMdadmArgsLog);
        return std::count(runs.begin(), runs.end(), "[-S][" + md + "]");
    };

    Space vol1("/dev/md2");
    int live = 0;
    VSPACE_LAYER_STAT_INPUT stat{vol1.p, "/dev/mapper/cachedev_2"};
    ASSERT_EQ(0, FlashCache_Stat(&stat, &live));
    EXPECT_EQ(1, live);
    EXPECT_EQ((Lines{"StatGet 6 [/dev/mapper/cachedev_2]", "StatFree"}), TakeFlashCacheCalls());
    VSPACE_LAYER_STAT_INPUT none{vol1.p, "/dev/mapper/cachedev_9"};
    EXPECT_EQ(-1, FlashCache_Stat(&none, &live));
    EXPECT_TRUE(sb.SyslogHas("no flashcache found for space [/dev/mapper/cachedev_9]"));
    coretest::WriteText(vexotest::kFlashCacheScript, "StatGet=-2\n");
    EXPECT_EQ(-1, FlashCache_Stat(&stat, &live));
    EXPECT_TRUE(sb.SyslogHas("failed to get statistic of flashcache /dev/mapper/cachedev_2"));
    EXPECT_EQ((Lines{"StatGet 6 [/dev/mapper/cachedev_9]", "StatGet 6 [/dev/mapper/cachedev_2]", "StatFree"}),
              TakeFlashCacheCalls());
    coretest::WriteText(vexotest::kFlashCacheScript, "");

    VSPACE_LAYER_UNLOAD_INPUT unload{"/dev/mapper/cachedev_2", vol1.p};
    EXPECT_EQ(0, FlashCache_UnLoad(&unload));
    EXPECT_EQ((Lines{"Unload [/dev/mapper/cachedev_2]"}), TakeFlashCacheCalls());
    coretest::WriteText(vexotest::kFlashCacheScript, "Unload=-1\n");
    EXPECT_EQ(-1, FlashCache_UnLoad(&unload));
    EXPECT_TRUE(sb.SyslogStarts("failed to unload flashcache /dev/mapper/cachedev_2 [0x"));
    coretest::WriteText(vexotest::kFlashCacheScript, "");
    TakeFlashCacheCalls();

    // Mode 0: unloaded only, then the SSD-cache space (its array stopped) and the configuration go.
    vexotest::TakeShimLog(vexotest::kMdadmArgsLog);
    VSPACE_LAYER_DEL_INPUT del0{"/dev/mapper/cachedev_2", vol1.p, "/dev/md2"};
    EXPECT_EQ(0, FlashCache_Delete(&del0));
    EXPECT_EQ((Lines{"StatGet 6 [/dev/mapper/cachedev_2]", "Unload [/dev/mapper/cachedev_2]",
                     "ConfigDelete 5 [(null)] [/volume1]", "StatFree"}),
              TakeFlashCacheCalls());
    EXPECT_EQ(1, stops("/dev/md4"));
    // Mode 1: fast_remove off before the unload, the cache destroyed after it.
    coretest::WriteText(SPACE_MAP_FILE, kMap);
    Space vol2("/dev/md3");
    VSPACE_LAYER_DEL_INPUT del1{"/dev/mapper/cachedev_3", vol2.p, "/dev/md3"};
    EXPECT_EQ(0, FlashCache_Delete(&del1));
    EXPECT_EQ((Lines{"StatGet 6 [/dev/mapper/cachedev_3]", "DoSysctls 4 0 [/dev/md5] [/dev/md3]",
                     "Unload [/dev/mapper/cachedev_3]", "Destroy [/dev/md5]", "ConfigDelete 5 [(null)] [/volume2]",
                     "StatFree"}),
              TakeFlashCacheCalls());
    EXPECT_EQ(1, stops("/dev/md5"));
    // A failed step ends the deletion there; the statistics go back in every case.
    struct {
        const char *script;
        Lines calls;
        const char *log;
    } failures[] = {
        {"DoSysctls=-1\n",
         {"StatGet 6 [/dev/mapper/cachedev_3]", "DoSysctls 4 0 [/dev/md5] [/dev/md3]", "StatFree"},
         "failed to set fast_remove to 0 of cache [/dev/mapper/cachedev_3]. [0x"},
        {"Unload=-1\n",
         {"StatGet 6 [/dev/mapper/cachedev_3]", "DoSysctls 4 0 [/dev/md5] [/dev/md3]",
          "Unload [/dev/mapper/cachedev_3]", "StatFree"},
         "failed to unload cache [/dev/mapper/cachedev_3]. [0x"},
        {"Destroy=-1\n",
         {"StatGet 6 [/dev/mapper/cachedev_3]", "DoSysctls 4 0 [/dev/md5] [/dev/md3]",
          "Unload [/dev/mapper/cachedev_3]", "Destroy [/dev/md5]", "StatFree"},
         "failed to destory cache [/dev/mapper/cachedev_3]. [0x"},
        {"StatGet=0\n", {"StatGet 6 [/dev/mapper/cachedev_3]", "StatFree"},
         "failed to get statistic of flashcache [/dev/mapper/cachedev_3], ret=0 [0x"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.script);
        coretest::WriteText(vexotest::kFlashCacheScript, f.script);
        EXPECT_EQ(-1, FlashCache_Delete(&del1));
        EXPECT_EQ(f.calls, TakeFlashCacheCalls());
        EXPECT_TRUE(sb.SyslogStarts(f.log));
    }
    VSPACE_LAYER_DEL_INPUT noUnder{"/dev/mapper/cachedev_3", vol2.p, nullptr};
    EXPECT_EQ(-1, FlashCache_Delete(&noUnder));
    EXPECT_TRUE(TakeFlashCacheCalls().empty());
    // An SSD-cache space that cannot be deleted keeps the configuration.
    coretest::WriteText(vexotest::kFlashCacheScript, "");
    coretest::WriteText(vexotest::kMdadmScript, "-S /dev/md5\t1\n*\t0\n");
    coretest::WriteText(SPACE_MAP_FILE, kMap);
    EXPECT_EQ(-1, FlashCache_Delete(&del1));
    EXPECT_EQ((Lines{"StatGet 6 [/dev/mapper/cachedev_3]", "DoSysctls 4 0 [/dev/md5] [/dev/md3]",
                     "Unload [/dev/mapper/cachedev_3]", "Destroy [/dev/md5]", "StatFree"}),
              TakeFlashCacheCalls());
    EXPECT_TRUE(sb.SyslogStarts("Fail to delete SSD cache space. [0x"));
    EXPECT_EQ(1, stops("/dev/md5"));
}

TEST(FlashCacheLayer, ReferenceChangeEditsOnlyThisSpacesConfiguration) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LayerFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // volume1's record is the library's second: the first is volume2's.
    Space vol1("/dev/md2");
    VSPACE_LAYER_CHANGE_INPUT ref{1, vol1.p, nullptr, nullptr, "/volume7"};
    ASSERT_EQ(0, FlashCache_ReferenceChange(&ref));
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume1] [/volume1]",
                     "ConfigSet [SSD-R4] [/dev/md4] [R2] [/dev/md2] [/volume7] 1,7,8,9 [(null)] 0", "ConfigFree 2"}),
              TakeFlashCacheCalls());

    // A new RAID UUID: the record takes it and the records of the old one go.  The SSD space's
    // block is not reached here (the space has no FCACHE layer recorded): that is only logged.
    VSPACE_LAYER_CHANGE_INPUT uuid{2, vol1.p, "R2", "R2-NEW", nullptr};
    ASSERT_EQ(0, FlashCache_ReferenceChange(&uuid));
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume1] [/volume1]",
                     "ConfigSet [SSD-R4] [/dev/md4] [R2-NEW] [/dev/md2] [/volume1] 1,7,8,9 [(null)] 0",
                     "ConfigDelete 2 [R2] [(null)]", "ConfigFree 2"}),
              TakeFlashCacheCalls());
    EXPECT_TRUE(sb.SyslogHas("failed to get SSD Space by space path [/dev/md2]"));
    // The same UUID: stored again, nothing deleted; an empty old UUID is only logged.
    VSPACE_LAYER_CHANGE_INPUT same{2, vol1.p, "R2", "R2", nullptr};
    ASSERT_EQ(0, FlashCache_ReferenceChange(&same));
    Lines calls = TakeFlashCacheCalls();
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume1] [/volume1]",
                     "ConfigSet [SSD-R4] [/dev/md4] [R2] [/dev/md2] [/volume1] 1,7,8,9 [(null)] 0", "ConfigFree 2"}),
              calls);
    VSPACE_LAYER_CHANGE_INPUT emptyOld{2, vol1.p, "", "R2-NEW", nullptr};
    ASSERT_EQ(0, FlashCache_ReferenceChange(&emptyOld));
    EXPECT_TRUE(sb.SyslogHas("No RAID Info found"));
    TakeFlashCacheCalls();

    // A space without a record: nothing set.
    SPACE_INFO other{};
    snprintf(other.szReferencePath, sizeof other.szReferencePath, "/volume9");
    VSPACE_LAYER_CHANGE_INPUT stranger{1, &other, nullptr, nullptr, "/volume8"};
    EXPECT_EQ(0, FlashCache_ReferenceChange(&stranger));
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume9] [/volume9]", "ConfigFree 2"}), TakeFlashCacheCalls());

    // Refusals; the configurations go back to the library once they were had.
    VSPACE_LAYER_CHANGE_INPUT noRef{1, vol1.p, nullptr, nullptr, nullptr};
    EXPECT_EQ(-1, FlashCache_ReferenceChange(&noRef));
    EXPECT_TRUE(sb.SyslogHas("bad parameters, please provide szNewReferencePath"));
    VSPACE_LAYER_CHANGE_INPUT noNew{2, vol1.p, "R2", nullptr, nullptr};
    EXPECT_EQ(-1, FlashCache_ReferenceChange(&noNew));
    EXPECT_TRUE(sb.SyslogHas("bad parameters, please provide RAID UUID (old: R2, new: )"));
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume1] [/volume1]", "ConfigFree 2", "ConfigGet 0",
                     "ConfSearch 5 [/volume1] [/volume1]", "ConfigFree 2"}),
              TakeFlashCacheCalls());
    coretest::WriteText(vexotest::kFlashCacheScript, "ConfigSet=-1\n");
    EXPECT_EQ(-1, FlashCache_ReferenceChange(&ref));
    EXPECT_TRUE(sb.SyslogHas("failed to remove cache config /dev/md2"));
    EXPECT_EQ("ConfigFree 2", TakeFlashCacheCalls().back());
    VSPACE_LAYER_CHANGE_INPUT other4{4, vol1.p, nullptr, nullptr, nullptr};
    EXPECT_EQ(0, FlashCache_ReferenceChange(&other4));
    VSPACE_LAYER_CHANGE_INPUT noFlags{0, vol1.p, nullptr, nullptr, "/volume7"};
    EXPECT_EQ(-1, FlashCache_ReferenceChange(&noFlags));
    EXPECT_EQ(-1, FlashCache_ReferenceChange(nullptr));
    EXPECT_TRUE(TakeFlashCacheCalls().empty());
}

TEST(FlashCacheLayer, TheRowOfTheLayerTable) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LayerFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(VSPACE_LAYER_FCACHE);
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("FCACHE", row->name);
    EXPECT_EQ(nullptr, row->pfnSizeUpdate);
    EXPECT_EQ(0, VEXOVSpaceImplCanResizeOnline(VSPACE_LAYER_FCACHE));
    EXPECT_EQ(0, row->pfnInit(SPACE_TYPE_VOLUME));
    EXPECT_EQ(1, row->pfnExtra());
    EXPECT_EQ(FlashCache_Load, row->pfnLoad);
    EXPECT_EQ(FlashCache_ReferenceChange, row->pfnReferenceChange);

    // Created without a configuration: recorded with an empty device path.
    Space vol1("/dev/md2");
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    char out[128] = "untouched";
    ASSERT_EQ(0, VEXOVSpaceImplCreate(VSPACE_LAYER_FCACHE, "/dev/md2", vol1.p, nullptr, &hash, out, sizeof out));
    EXPECT_STREQ("", out);
    ASSERT_NE(nullptr, VLIBCSzHashGetValue(hash, "FCACHE"));
    EXPECT_STREQ("", VLIBCSzHashGetValue(hash, "FCACHE"));
    EXPECT_STREQ("/dev/md2", VLIBCSzHashGetValue(hash, "SPACE"));
    EXPECT_TRUE(TakeFlashCacheCalls().empty());

    // Loaded through the table with the configuration it searches for the space.
    coretest::WriteText(vexotest::kFlashCacheScript, "Load.text=/dev/mapper/cachedev_2\n");
    void *confs = VEXOVSpaceImplConfGet(VSPACE_LAYER_FCACHE);
    EXPECT_EQ(0, VEXOVSpaceImplLoadOrCreate(row, "/dev/md2", vol1.p, confs, &hash, out, sizeof out));
    VEXOVSpaceImplConfFree(VSPACE_LAYER_FCACHE, confs);
    EXPECT_STREQ("/dev/mapper/cachedev_2", VLIBCSzHashGetValue(hash, "FCACHE"));
    VLIBCSzHashFree(hash);
}

TEST(SsdCacheSpaceGet, ThroughTheCachedSpacesLayerAndItsSuperBlock) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    LayerFixture(sb);
    // The disks of the SSD space md4, for its super blocks.
    sb.AddDiskDevice("/dev/sdc", 4096);
    sb.AddDiskDevice("/dev/sdd", 4096);
    sb.WriteFile(VSPACE_LAYER_STATUS_FILE, "R2=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_2,REFERENCE:/volume1\"\n");
    VEXO_SANDBOX_BODY(sb);

    // By the cached space's reference or space path: its FCACHE layer names the SSD space.
    for (SSD_CACHE_QUERY q : {SSD_CACHE_QUERY{"/volume1", nullptr, nullptr}, SSD_CACHE_QUERY{nullptr, "/dev/md2", nullptr}}) {
        SPACE_INFO *list = nullptr;
        ASSERT_EQ(0, VEXOSSDCacheSpaceGet(&q, &list));
        ASSERT_NE(nullptr, list);
        EXPECT_STREQ("/dev/md4", list->szSpacePath);
        VEXOSpaceInfoFree(list);
        EXPECT_EQ((Lines{"StatGet 6 [/dev/mapper/cachedev_2]", "StatFree"}), TakeFlashCacheCalls());
    }
    SPACE_INFO *list = nullptr;
    coretest::WriteText(vexotest::kFlashCacheScript, "StatGet=0\n");
    SSD_CACHE_QUERY byRef{"/volume1", nullptr, nullptr};
    EXPECT_EQ(-1, VEXOSSDCacheSpaceGet(&byRef, &list));
    EXPECT_TRUE(sb.SyslogStarts("failed to get status of flashcache [/dev/mapper/cachedev_2][0x"));
    coretest::WriteText(vexotest::kFlashCacheScript, "");
    TakeFlashCacheCalls();

    // A new RAID UUID of volume1 reaches the super block of its SSD space's disks.
    std::unique_ptr<VEXO_BLOCK, decltype(&VEXOSpaceBlockFree)> block(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree);
    snprintf(block->szMagic, sizeof block->szMagic, "%s", VEXO_BLOCK_MAGIC);
    block->version = VEXO_BLOCK_VERSION;
    block->spaceType = SPACE_TYPE_SSD_CACHE;
    snprintf(block->szSpacePath, sizeof block->szSpacePath, "R2");
    VLIBC_SZLIST *disks = List({"/dev/sdc", "/dev/sdd"});
    ASSERT_EQ(0, VEXOSpaceDiskBlockSet(disks, block.get()));
    VLIBCSzListFree(disks);
    Space vol1("/dev/md2");
    VSPACE_LAYER_CHANGE_INPUT uuid{2, vol1.p, "R2", "R2-NEW", nullptr};
    ASSERT_EQ(0, FlashCache_ReferenceChange(&uuid));
    for (const char *disk : {"/dev/sdc", "/dev/sdd"}) {
        VEXOSpaceBlockReset(block.get());
        ASSERT_EQ(1, VEXOSpaceDiskBlockGet(disk, block.get())) << disk;
        EXPECT_STREQ("R2-NEW", block->szSpacePath) << disk;
    }
    EXPECT_EQ((Lines{"ConfigGet 0", "ConfSearch 5 [/volume1] [/volume1]", "StatGet 6 [/dev/mapper/cachedev_2]",
                     "StatFree", "ConfigSet [SSD-R4] [/dev/md4] [R2-NEW] [/dev/md2] [/volume1] 1,7,8,9 [(null)] 0",
                     "ConfigDelete 2 [R2] [(null)]", "ConfigFree 2"}),
              TakeFlashCacheCalls());
}

TEST(SsdCacheSpaceGet, BySsdPathAndRefusals) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LayerFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    SSD_CACHE_QUERY bySsd{nullptr, nullptr, "/dev/md4"};
    SPACE_INFO *list = nullptr;
    ASSERT_EQ(0, VEXOSSDCacheSpaceGet(&bySsd, &list));
    ASSERT_NE(nullptr, list);
    EXPECT_STREQ("/dev/md4", list->szSpacePath);
    EXPECT_EQ(SPACE_TYPE_SSD_CACHE, list->spaceType);
    EXPECT_EQ(nullptr, list->pNext);
    VEXOSpaceInfoFree(list);
    list = nullptr;
    SSD_CACHE_QUERY gone{nullptr, nullptr, "/dev/md9"};
    EXPECT_EQ(-1, VEXOSSDCacheSpaceGet(&gone, &list));
    EXPECT_TRUE(sb.SyslogHas("failed to get SSD space [/dev/md9] of flashcache, ret=0"));
    EXPECT_EQ(nullptr, list);
    // A space without an FCACHE layer recorded has no SSD space.
    SSD_CACHE_QUERY bySpace{nullptr, "/dev/md2", nullptr};
    EXPECT_EQ(-1, VEXOSSDCacheSpaceGet(&bySpace, &list));
    EXPECT_TRUE(sb.SyslogStarts("failed to get layer path of [/dev/md2] or [][0x"));
    SSD_CACHE_QUERY empty{nullptr, nullptr, nullptr};
    const SSD_CACHE_QUERY *const refused[] = {&empty, nullptr};
    for (const SSD_CACHE_QUERY *q : refused) {
        VLIBCErrSet(0, "t", 0);
        EXPECT_EQ(-1, VEXOSSDCacheSpaceGet(q, &list));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VEXOSSDCacheSpaceGet(&bySsd, nullptr));
    EXPECT_EQ(nullptr, list);
}

// --- preparing SSD disks

std::vector<std::string> TakeMdadm() { return vexotest::TakeShimLog(vexotest::kMdadmArgsLog); }
std::vector<std::string> TakeSfdisk() { return vexotest::TakeShimLog(vexotest::kSfdiskArgsLog); }

// One run of the sfdisk stand-in as TakeSfdisk gives it.
std::string SfdiskRun(const std::vector<std::string> &args) {
    std::string r = vexotest::SfdiskArgsRecord(args);
    r.pop_back();
    return r;
}

// md0 and md1 with these members, all active; mdadm fails a member by marking it faulty; the
// disks sda to sdd as loop devices under the sfdisk stand-in that writes real tables.
void DiskFixture(Sandbox &sb, const std::vector<std::string> &root, const std::vector<std::string> &swap) {
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\nsupport_config_swap=\"yes\"\n");
    raidtest::Array md0;
    md0.md = 0;
    md0.level = 1;
    md0.raidDisks = md0.activeDisks = int(root.size());
    md0.members = raidtest::Members(root);
    raidtest::Array md1 = md0;
    md1.md = 1;
    md1.raidDisks = md1.activeDisks = int(swap.size());
    md1.members = raidtest::Members(swap);
    raidtest::PlaceArrays(sb, {md0, md1});
    std::string script;
    for (const auto &[md, members] : {std::pair{0, root}, std::pair{1, swap}}) {
        for (const std::string &m : members) {
            script += "/dev/md" + std::to_string(md) + " -f /dev/" + m + "\t0\techo faulty > /sys/block/md" +
                      std::to_string(md) + "/md/dev-" + m + "/state\n";
        }
    }
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, script + "*\t0\n");
    vexotest::PlaceSfdiskDiskStandin(sb);
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
        sb.AddDiskDevice(disk, 131072);
    }
    sb.WriteFile(kSettings, "swap_disks=\"1 2 3\"\n");
}

// The runs that prepare one disk: the partitions deleted (and the signature written), then
// partition 1 after the signature.
Lines PartitionRuns(const std::string &disk) {
    return {SfdiskRun({"--fast-delete", "-1", disk}), SfdiskRun({"-M1", disk}), SfdiskRun({"-M1", disk}),
            SfdiskRun({"-N1", "-uS", "-q", "-f", "-j256", "-z-1", "-tfd", "-F", disk})};
}

TEST(SsdCacheDiskInit, PreparesEachDiskAfterTakingItOutOfTheSystemArrays) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    DiskFixture(sb, {"sda1", "sdb1", "sdc1"}, {"sda2", "sdb2", "sdc2"});
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = List({"/dev/sdc", "/dev/sdd"});
    VLIBC_SZLIST *parts = nullptr;
    ASSERT_EQ(0, VEXOSSDCacheDiskInit(disks, &parts));
    VLIBCSzListFree(disks);
    ASSERT_NE(nullptr, parts);
    ASSERT_EQ(2, parts->nItem);
    EXPECT_STREQ("/dev/sdc1", VLIBCSzListGet(parts, 0));
    EXPECT_STREQ("/dev/sdd1", VLIBCSzListGet(parts, 1));
    VLIBCSzListFree(parts);
    EXPECT_EQ((Lines{Rec({"/dev/md0", "-f", "/dev/sdc1"}), Rec({"/dev/md0", "-r", "/dev/sdc1"}),
                     Rec({"/dev/md1", "-f", "/dev/sdc2"}), Rec({"/dev/md1", "-r", "/dev/sdc2"})}),
              TakeMdadm());
    Lines expected = PartitionRuns("/dev/sdc");
    for (const std::string &r : PartitionRuns("/dev/sdd")) {
        expected.push_back(r);
    }
    EXPECT_EQ(expected, TakeSfdisk());
    for (const char *disk : {"/dev/sdc", "/dev/sdd"}) {
        uint64_t start = 0;
        int type = 0;
        EXPECT_EQ(131072 - 256, RCPartitionConfigs(1, disk, &start, &type)) << disk;
        EXPECT_EQ(256u, start);
        EXPECT_EQ(0xfd, type);
    }
    // sdc left the swap list.
    EXPECT_EQ("swap_disks=\"1 2\"\n", coretest::ReadText(kSettings));
    EXPECT_EQ(3, disktest::SeverityOf(sb, "[INFO] Clean all partitions of [/dev/sdc]"));
    EXPECT_TRUE(sb.SyslogHas("[INFO] Create [/dev/sdd1]"));

    parts = nullptr;
    EXPECT_EQ(-1, VEXOSSDCacheDiskInit(nullptr, &parts));
    EXPECT_EQ(-1, VEXOSSDCacheDiskInit(disks = List({}), nullptr));
    VLIBCSzListFree(disks);
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));

    // A disk name that sfdisk would read as an option ("--fast-delete -1 --delete") is
    // refused before any disk leaves an array: nothing runs.
    TakeMdadm();
    TakeSfdisk();
    disks = List({"/dev/sdd", "--delete"});
    EXPECT_EQ(-1, VEXOSSDCacheDiskInit(disks, &parts));
    VLIBCSzListFree(disks);
    EXPECT_EQ(nullptr, parts);
    EXPECT_EQ(Lines{}, TakeMdadm());
    EXPECT_EQ(Lines{}, TakeSfdisk());
}

TEST(SsdCacheDiskInit, NeverTakesTheLastActiveMemberOfASystemArray) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    // md0 runs on sda alone, md1 on sdb alone.
    DiskFixture(sb, {"sda1"}, {"sdb2"});
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *disk, *log;
    } cases[] = {
        {"/dev/sda", "Not enough root device. Can't remove [/dev/sda] from md0"},
        {"/dev/sdb", "Not enough swap device. Can't remove [/dev/sdb] from md1"},
    };
    for (const auto &c : cases) {
        VLIBC_SZLIST *disks = List({c.disk});
        VLIBC_SZLIST *parts = nullptr;
        EXPECT_EQ(-1, VEXOSSDCacheDiskInit(disks, &parts));
        VLIBCSzListFree(disks);
        EXPECT_EQ(nullptr, parts);
        EXPECT_TRUE(sb.SyslogHas(c.log)) << c.log;
        // Refused before anything was touched.
        EXPECT_TRUE(TakeMdadm().empty());
        EXPECT_TRUE(TakeSfdisk().empty());
    }
    EXPECT_EQ("swap_disks=\"1 2 3\"\n", coretest::ReadText(kSettings));
}

TEST(SsdCacheDiskInit, CountsTheMembersItHasTakenOut) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    DiskFixture(sb, {"sda1", "sdb1"}, {"sda2", "sdb2", "sdc2"});
    VEXO_SANDBOX_BODY(sb);

    // Both members of md0 are listed: the first goes, the second is the last one left.
    VLIBC_SZLIST *disks = List({"/dev/sda", "/dev/sdb"});
    VLIBC_SZLIST *parts = nullptr;
    EXPECT_EQ(-1, VEXOSSDCacheDiskInit(disks, &parts));
    VLIBCSzListFree(disks);
    EXPECT_EQ(nullptr, parts);
    EXPECT_TRUE(sb.SyslogHas("Not enough root device. Can't remove [/dev/sdb] from md0"));
    EXPECT_EQ((Lines{Rec({"/dev/md0", "-f", "/dev/sda1"}), Rec({"/dev/md0", "-r", "/dev/sda1"}),
                     Rec({"/dev/md1", "-f", "/dev/sda2"}), Rec({"/dev/md1", "-r", "/dev/sda2"})}),
              TakeMdadm());
    EXPECT_EQ(PartitionRuns("/dev/sda"), TakeSfdisk());

    // A removal the tool refuses ends the preparation before the disk's partitions.
    coretest::WriteText(vexotest::kMdadmScript, "*\t1\n");
    disks = List({"/dev/sdc"});
    EXPECT_EQ(-1, VEXOSSDCacheDiskInit(disks, &parts));
    VLIBCSzListFree(disks);
    EXPECT_TRUE(sb.SyslogStarts("Fail to remove [/dev/sdc] from swap device. [0x"));
    EXPECT_TRUE(TakeSfdisk().empty());
}

}  // namespace
