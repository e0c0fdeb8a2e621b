// Expansion-unit hosts, chip and unit handles, the merge into units, disk
// names, and the disk paths and container slots of expansion-unit disks.
#include <stddef.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "ebox_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/disk.h"
#include "vexo/ebox.h"
#include "vlibc/err.h"

namespace {

using disktest::SeverityOf;
using eboxtest::AddChip;
using eboxtest::Chip;
using eboxtest::EboxFixture;
using eboxtest::HostDir;

// The records keep their field order.
static_assert(offsetof(EBOX_HANDLE, szGpioPath) == 0);
// Two path buffers of 4096 bytes come first, so hostNo sits at 8192 and Semid one 4-byte int
// later. A field added or resized before them fails here at compile time.
static_assert(offsetof(EBOX_HANDLE, szInfoPath) == 4096);
static_assert(offsetof(EBOX_HANDLE, hostNo) == 8192);
static_assert(offsetof(EBOX_HANDLE, Semid) == 8196);
static_assert(offsetof(EBOX_HANDLE, pNext) < offsetof(EBOX_HANDLE, ops));
static_assert(offsetof(EBOX_OPS, GpioCmdGet) == 0);
// Slot 29 is the last, which gives the 30 pointers that SlotsSet() copies. With a new slot this
// size, the slots array and the table of rows have to grow together.
static_assert(offsetof(EBOX_OPS, LedDiskLight) == 29 * sizeof(void *));
static_assert(sizeof(EBOX_OPS) == 30 * sizeof(void *));
static_assert(offsetof(EBOX_HOST_INFO, szVendorId) == 0);
static_assert(offsetof(EBOX_HOST_INFO, szDeviceId) == 32);
static_assert(offsetof(EBOX_HOST_INFO, szHostPath) == 64);
static_assert(offsetof(EBOX_HOST_INFO, hostNo) == 64 + 4096);
static_assert(offsetof(EBOX_HOST_INFO, unitSeq) < offsetof(EBOX_HOST_INFO, deepSleep));
static_assert(offsetof(EBOX_HOST_INFO, deepSleep) < offsetof(EBOX_HOST_INFO, pDiskList));
static_assert(offsetof(EBOX_HOST_INFO, pDiskList) < offsetof(EBOX_HOST_INFO, handle));
static_assert(offsetof(EBOX_HOST_INFO, handle) < offsetof(EBOX_HOST_INFO, pNext));

// Which of the 30 slots are set, one character per slot.
std::string SlotsSet(const EBOX_OPS &ops) {
    // The record is copied as 30 raw pointers; the size assertion above keeps memcpy from reading
    // past it or missing a slot. Character n of the result matches row n of the slot table.
    void *slots[30];
    memcpy(slots, &ops, sizeof slots);
    std::string set;
    for (void *slot : slots) {
        set += slot ? '1' : '0';
    }
    return set;
}

// Removes every host of the fixture.
void ClearHosts() {
    std::filesystem::remove_all("/sys/class/scsi_host");
    // The directory is made again because its absence is an error of its own: without it the
    // enumeration returns -1 instead of a count.
    std::filesystem::create_directories("/sys/class/scsi_host");
    // Unit numbers come from this file, so one left by the previous case would renumber the units
    // of the next.
    unlink("/tmp/eunitseq");
}

TEST(EboxHandle, SlotsByFamilyPositionAndModel) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    // One chip per column of the slot table, then further chips of models
    // that are not multi-chip ones.
    const Chip chips[] = {
        {"host0", "3726", "0", "KR312"},      {"host1", "3826", "0", "KE206"},
        {"host2", "SiI3726", "0", "KE102"},   {"host3", "3726", "0", "KE205"},
        {"host4", "3726", "1", "KR312"},      {"host5", "88SM9705", "0", "KR314"},
        {"host6", "9705", "0", "KR205"},      {"host7", "9705", "2", "KR314xp"},
        {"host8", "3726", "1", "KE206"},      {"host9", "9705", "1", "KR205"},
    };
    for (Chip c : chips) {
        // The chips above name no disks, and a chip without disks is refused a handle, so the loop
        // gives each one a list.
        c.list = "/dev/sdm";
        AddChip(sb, c);
    }
    VEXO_SANDBOX_BODY(sb);

    // Rows of the slot table: columns SiI head of KR312, of KE206, of KE102,
    // of another model, further SiI chip of KR312; Marvell head of KR314, of
    // another model, further chip of KR314xp; further chips of KE206 and KR205.
    const char *const rows[30] = {
        "1111111100",  // 0 GpioCmdGet
        "0000000000",  // 1 GpioCmdGet2
        "1111111100",  // 2 GpioRead
        "1111111100",  // 3 GpioWrite
        "1111111100",  // 4 IsPowerOn
        "1111011000",  // 5 WhichFanErr
        "1111011000",  // 6 FanSpeedGet
        "1111111100",  // 7 UniqueGet
        "1111011000",  // 8 PowerControl
        "1111011000",  // 9 LedRaidReadyControl
        "1111111100",  // 10 LedDiskStatusControl
        "1111111100",  // 11 LedDiskStatusAllControl
        "1111011000",  // 12 FanControl
        "1111111100",  // 13 VendorIdGet
        "1111111100",  // 14 DeviceIdGet
        "1000010000",  // 15 RedundantPowerStatGet
        "1111111100",  // 16 DiskPathGet
        "1111111100",  // 17 ErrorProcessGet
        "1111111100",  // 18 DeviceListExist
        "1111111100",  // 19 MaxDiskGet
        "1111011000",  // 20 MaxFanGet
        "1111111100",  // 21 Wait
        "1111111100",  // 22 Signal
        "1000010000",  // 23 PsuBuzzerMute
        "0110011000",  // 24 PowerBtnDisableSet
        "0110011000",  // 25 IsPowerBtnDisabled
        "0000000000",  // 26 IsSupportPowerBtnDisable
        "0110011000",  // 27 SwitchModeGet
        "0000011000",  // 28 DeepSleepLedCtl
        "0000011100",  // 29 LedDiskLight
    };
    // Column n belongs to host n and is read downwards. Column 4, the further KR312 chip, has '0'
    // for PowerControl and FanControl but '1' for the disk LEDs. Columns 8 and 9 are '0'
    // throughout: such a chip still gets a handle, with no operation in it.
    for (int column = 0; column < 10; ++column) {
        std::string want;
        for (const char *row : rows) {
            want += row[column];
        }
        const std::string host = "host" + std::to_string(column);
        // Not initialized, so the checks below also need the call to have set the fields they look
        // at, pNext included.
        EBOX_HANDLE h;
        ASSERT_EQ(1, VEXOEboxHandleGet(HostDir(host).c_str(), &h, column)) << host;
        EXPECT_EQ(want, SlotsSet(h.ops)) << host;
        EXPECT_EQ(HostDir(host) + "vexo_pm_gpio", h.szGpioPath);
        EXPECT_EQ(HostDir(host) + "vexo_pm_info", h.szInfoPath);
        EXPECT_EQ(column, h.hostNo);
        EXPECT_GE(h.Semid, 0);
        EXPECT_EQ(nullptr, h.pNext);
    }

    EXPECT_EQ(1, EboxHostIsEunit("/sys/class/scsi_host/host1/"));
    EXPECT_EQ(1, EboxHostNoIsEunit(5));
    EXPECT_EQ(0, EboxHostNoIsEunit(42));

    // Not an expansion-unit chip: another family, no disks, a missing key.
    struct Refused {
        // Each row spoils one thing in an info that is otherwise accepted, so the refusal can be
        // put down to it. The 32-character Unique fails by its length: the reader works with 32
        // bytes, which hold 31 characters and the terminator.
        const char *why;
        const char *info;
    } refused[] = {
        {"unknown family", "deviceid=1234\nEMID=0\nUnique=KE206\nvexo_device_list=/dev/sdm\n"},
        {"no disks", "deviceid=3726\nEMID=0\nUnique=KE206\nvexo_device_list=\n"},
        {"no deviceid", "EMID=0\nUnique=KE206\nvexo_device_list=/dev/sdm\n"},
        {"no EMID", "deviceid=3726\nUnique=KE206\nvexo_device_list=/dev/sdm\n"},
        {"no Unique", "deviceid=3726\nEMID=0\nvexo_device_list=/dev/sdm\n"},
        {"a Unique of 32 characters",
         "deviceid=3726\nEMID=0\nUnique=KE206xxxxxxxxxxxxxxxxxxxxxxxxxxx\nvexo_device_list=/dev/sdm\n"},
    };
    for (const Refused &r : refused) {
        sb.WriteFile(HostDir("host0") + "vexo_pm_info", r.info);
        EBOX_HANDLE h;
        EXPECT_EQ(0, VEXOEboxHandleGet(HostDir("host0").c_str(), &h, 0)) << r.why;
    }
    sb.WriteFile(HostDir("host0") + "vexo_pm_info", "deviceid=3726\nEMID=0\nUnique=KE206\nvexo_device_list=\n");
    EXPECT_EQ(0, EboxHostIsEunit("/sys/class/scsi_host/host0/"));  // no disks
    EXPECT_EQ(0, VEXOEboxHandleGet(nullptr, nullptr, 0));
    // A null handle is refused even for host1, whose info is complete.
    EXPECT_EQ(0, VEXOEboxHandleGet("/sys/class/scsi_host/host1/", nullptr, 1));
    EXPECT_EQ(0, EboxHostIsEunit(nullptr));
}

TEST(EboxHandle, InfoReaders) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, {"host3", "3726", "0", "KE206", "/dev/sdm,/dev/sdn"});
    VEXO_SANDBOX_BODY(sb);

    EBOX_HANDLE h;
    ASSERT_EQ(1, VEXOEboxHandleGet(HostDir("host3").c_str(), &h, 3));
    char buf[128];
    // "1095" and its terminator fill these 5 bytes exactly.
    EXPECT_EQ(1, h.ops.VendorIdGet(&h, buf, 5));
    EXPECT_STREQ("1095", buf);
    EXPECT_EQ(0, h.ops.VendorIdGet(&h, buf, 0));
    EXPECT_EQ(1, h.ops.DeviceIdGet(&h, buf, 32));
    EXPECT_STREQ("3726", buf);
    // The size of the buffer is checked, not whether the text fits: "3726" would fit in 31 bytes,
    // but 32 are required. In the same way DiskPathGet wants 128 bytes for a list of 17
    // characters.
    EXPECT_EQ(0, h.ops.DeviceIdGet(&h, buf, 31));
    EXPECT_EQ(1, h.ops.DiskPathGet(&h, buf, 128));
    EXPECT_STREQ("/dev/sdm,/dev/sdn", buf);
    EXPECT_EQ(0, h.ops.DiskPathGet(&h, buf, 127));
    EXPECT_EQ(1, h.ops.DeviceListExist(&h));
    EXPECT_EQ(1, VEXOEboxHostInfoDeviceEmidGet(&h, buf, 32));
    EXPECT_STREQ("0", buf);
    EXPECT_EQ(1, VEXOEboxHostInfoDeviceUniqueGet(&h, buf, 32));
    EXPECT_STREQ("KE206", buf);
    EXPECT_EQ(0, VEXOEboxHostInfoDeviceUniqueGet(&h, buf, 31));

    struct Case {
        // The value is judged by its beginning: "yes, since boot" counts as yes and "not now" as
        // no. "maybe", an empty value and a missing key fail the call.
        const char *value;  // nullptr: no error_handle key
        int rc;
        int flag;
    } cases[] = {{"no", 1, 0}, {"not now", 1, 0}, {"yes", 1, 1}, {"yes, since boot", 1, 1}, {"maybe", 0, 0},
                 {"", 0, 0},   {nullptr, 0, 0}};
    for (const Case &c : cases) {
        // The handle stays in use while the file changes, so the readers have to look at the file
        // on each call. This info also lacks EMID and Unique and lists no disks, which the checks
        // after the loop rely on.
        sb.WriteFile(HostDir("host3") + "vexo_pm_info",
                     std::string("deviceid=3726\nvexo_device_list=\n") +
                         (c.value ? std::string("error_handle=\"") + c.value + "\"\n" : ""));
        // The -1 shows whether flag was written: a failed call has to set it to 0 as well.
        int flag = -1;
        EXPECT_EQ(c.rc, h.ops.ErrorProcessGet(&h, &flag)) << (c.value ? c.value : "(none)");
        EXPECT_EQ(c.flag, flag) << (c.value ? c.value : "(none)");
    }
    EXPECT_TRUE(sb.SyslogHas("value of [error_handle] is [maybe]. Not right"));
    EXPECT_EQ(0, h.ops.DeviceListExist(&h));
    EXPECT_EQ(0, VEXOEboxHostInfoDeviceEmidGet(&h, buf, 32));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to get EMID of host 3"));
    EXPECT_EQ(0, VEXOEboxHostInfoDeviceUniqueGet(&h, buf, 32));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to get Unique of host 3"));
}

// A unit as the tests see it: head host, number, chips in chain order, disks.
struct UnitSeen {
    int hostNo;
    int unitSeq;
    std::vector<int> chain;
    std::string disks;  // the disk list joined by " "
    bool operator==(const UnitSeen &) const = default;
};

// gtest finds this function by argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of UnitSeen.
void PrintTo(const UnitSeen &u, std::ostream *os) {
    *os << "{host" << u.hostNo << " seq " << u.unitSeq << " chain";
    for (int c : u.chain) {
        *os << " " << c;
    }
    *os << " disks \"" << u.disks << "\"}";
}

std::vector<UnitSeen> Seen(const EBOX_HOST_INFO *list) {
    std::vector<UnitSeen> seen;
    for (const EBOX_HOST_INFO *u = list; u; u = u->pNext) {
        UnitSeen s{u->hostNo, u->unitSeq, {}, ""};
        // The unit's own handle is no chip: the chips hang from its pNext and begin with the head
        // chip, which is why the expected chains start with the head's host number.
        for (const EBOX_HANDLE *chip = u->handle.pNext; chip; chip = chip->pNext) {
            s.chain.push_back(chip->hostNo);
        }
        // Items are joined by one space and empty ones are kept, so "/dev/sdn,," has three items
        // and reads "/dev/sdn" followed by two spaces. A unit without a list reads as empty text.
        for (int i = 0; u->pDiskList && i < u->pDiskList->nItem; ++i) {
            s.disks += (i ? " " : "") + std::string(VLIBCSzListGet(u->pDiskList, i));
        }
        seen.push_back(s);
    }
    return seen;
}

TEST(EboxHostInfoEnum, MergeIntoUnits) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *name;
        // The chip with EMID 0 is the head, and further chips follow by EMID as a number, not as
        // text: EMIDs 0, 1, 2 and 10 sit on hosts 0, 2, 1 and 3, so the chain is {0, 2, 1, 3}. As
        // text, 10 would come before 2.
        std::vector<Chip> chips;
        // A unit's number is the place, counted from 1, of the entry that one of its disks
        // matches. With "sdq,sdm", sdm gives 2, sdqa matches sdq and gives 1, and sdz matches
        // nothing and gives 0. Without the file the units here get 1.
        const char *seq;  // /tmp/eunitseq, nullptr for none
        // Units are expected in the text order of their host names, so host10 stands before host2.
        // A chip that joins no unit does not appear.
        std::vector<UnitSeen> units;
    } cases[] = {
        {"a further chip joins by sata_host",
         {{"host0", "3726", "0", "KE312", "/dev/sdm,/dev/sdn,/dev/sdo", "ata5"},
          {"host1", "3726", "1", "KE312", "/dev/sdp,/dev/sdq,/dev/sdr", "ata5", "9"}},
         nullptr,
         {{0, 1, {0, 1}, "/dev/sdm /dev/sdn /dev/sdo /dev/sdp /dev/sdq /dev/sdr"}}},
        {"else by port_no; a chip matching neither is dropped",
         {{"host0", "3726", "0", "KR312", "/dev/sdm", "ata5", "1"},
          {"host1", "3726", "1", "KR312", "/dev/sdn", "ata9", "1"},
          {"host2", "3726", "1", "KR312", "/dev/sdo", "ata7", "7"}},
         nullptr,
         {{0, 1, {0, 1}, "/dev/sdm /dev/sdn"}}},
        {"further chips in EMID order",
         {{"host0", "9705", "0", "KR314", "/dev/sdm", "ata5"},
          {"host1", "9705", "2", "KR314", "/dev/sdt", "ata5"},
          {"host2", "9705", "1", "KR314", "/dev/sds", "ata5"},
          {"host3", "9705", "10", "KR314", "/dev/sdu", "ata5"}},
         nullptr,
         {{0, 1, {0, 2, 1, 3}, "/dev/sdm /dev/sds /dev/sdt /dev/sdu"}}},
        {"unit numbers from eunitseq",
         {{"host0", "3726", "0", "KE206", "/dev/sdm,/dev/sdn", "ata1"},
          {"host3", "3726", "0", "KE206", "/dev/sdz", "ata2"},
          {"host4", "3726", "0", "KE206", "/dev/sdqa", "ata3"}},
         "sdq,sdm",
         {{0, 2, {0}, "/dev/sdm /dev/sdn"}, {3, 0, {3}, "/dev/sdz"}, {4, 1, {4}, "/dev/sdqa"}}},
        {"hosts in alphabetical order, empty list fields kept",
         {{"host2", "3726", "0", "KE206", "/dev/sdm", "ata1"}, {"host10", "3726", "0", "KE206", "/dev/sdn,,", "ata2"}},
         nullptr,
         {{10, 1, {10}, "/dev/sdn  "}, {2, 1, {2}, "/dev/sdm"}}},
        {"further chips of a model that is not multi-chip join nothing",
         {{"host0", "3726", "0", "KE206", "/dev/sdm", "ata1"}, {"host1", "3726", "1", "KE206", "/dev/sdn", "ata1"}},
         nullptr,
         {{0, 1, {0}, "/dev/sdm"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearHosts();
        for (const Chip &chip : c.chips) {
            AddChip(sb, chip);
        }
        // Neither this host, the directory below nor other9 may add a unit: host7 has no info
        // file, nothost has no number, and other9 has complete info under a name that is not a
        // host's.
        sb.MakeDir("/sys/class/scsi_host/host7");  // a plain SCSI host
        sb.MakeDir("/sys/class/scsi_host/nothost");
        AddChip(sb, {"other9", "3726", "0", "KE206", "/dev/sdy"});
        if (c.seq) {
            sb.WriteFile("/tmp/eunitseq", std::string("eunitseq=") + c.seq + "\n");
        }
        EBOX_HOST_INFO *list = nullptr;
        // The return value counts units, not hosts: two chips merged into one unit give 1.
        EXPECT_EQ(static_cast<int>(c.units.size()), VEXOEboxHostInfoEnum(&list));
        EXPECT_EQ(c.units, Seen(list));
        VEXOEboxHostInfoFree(list);
    }
}

TEST(EboxHostInfoEnum, HostsWithoutUnits) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    // EMID 1 without a chip of EMID 0 leaves this unit without a head. The empty field between the
    // two disks and the deepsleep_support line are there for the field checks below.
    AddChip(sb, {"host4", "3726", "1", "KR312", "/dev/sdm,,/dev/sdn", "ata1", "1", "no", "deepsleep_support=yes\n"});
    VEXO_SANDBOX_BODY(sb);

    // No head: no unit forms, and the pointer holds the hosts.
    EBOX_HOST_INFO *list = nullptr;
    // No unit is not an error, yet list is not null afterwards: it holds the unmerged hosts, and
    // the caller still has to free them.
    EXPECT_EQ(0, VEXOEboxHostInfoEnum(&list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, list->pNext);
    EXPECT_STREQ("1095", list->szVendorId);
    EXPECT_STREQ("3726", list->szDeviceId);
    EXPECT_STREQ("/sys/class/scsi_host/host4/", list->szHostPath);
    EXPECT_EQ(4, list->hostNo);
    EXPECT_EQ(1, list->unitSeq);
    EXPECT_EQ(1, list->deepSleep);
    ASSERT_NE(nullptr, list->pDiskList);
    // The empty field keeps its place, so /dev/sdn stays the third item.
    EXPECT_EQ(3, list->pDiskList->nItem);
    EXPECT_STREQ("", VLIBCSzListGet(list->pDiskList, 1));
    EXPECT_EQ(4, list->handle.hostNo);
    // The merge returns null when no unit forms and leaves the hosts with the caller: the same
    // list is merged again and freed below.
    EXPECT_EQ(nullptr, VEXOEboxHostInfoMerge(list));
    // A host whose EMID can no longer be read is not merged.
    sb.WriteFile(HostDir("host4") + "vexo_pm_info", "deviceid=3726\nvexo_device_list=/dev/sdm\n");
    EXPECT_EQ(nullptr, VEXOEboxHostInfoMerge(list));
    // The EMID is read from the file again at merge time, so a host that was enumerated can still
    // drop out. The reader's line and the merge's own line are both expected.
    EXPECT_EQ(3, SeverityOf(sb, "Failed to get EMID of host 4"));
    EXPECT_EQ(3, SeverityOf(sb, "failed to merge host 4"));
    VEXOEboxHostInfoFree(list);
    VEXOEboxHostInfoFree(nullptr);

    EXPECT_EQ(-1, VEXOEboxHostInfoEnum(nullptr));
    // A missing directory gives -1, as distinct from the 0 for hosts that form no unit, and list
    // stays null.
    std::filesystem::remove_all("/sys/class/scsi_host");
    list = nullptr;
    EXPECT_EQ(-1, VEXOEboxHostInfoEnum(&list));
    EXPECT_EQ(nullptr, list);
}

TEST(EboxHostInfoEnum, ModelsThatDenyExpansionUnits) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The false sets up a model without expansion units. host0 itself is complete, so the refusals
    // below come from the model and not from the chip.
    EboxFixture(sb, false);
    AddChip(sb, {"host0", "3726", "0", "KE206", "/dev/sdm"});
    VEXO_SANDBOX_BODY(sb);

    EBOX_HOST_INFO *list = nullptr;
    EXPECT_EQ(0, VEXOEboxHostInfoEnum(&list));
    EXPECT_EQ(nullptr, list);
    EBOX_HANDLE h;
    EXPECT_EQ(0, VEXOEboxHandleGet(HostDir("host0").c_str(), &h, 0));
    EXPECT_EQ(0, EboxHostNoIsEunit(0));
    char name[32];
    EXPECT_EQ(-1, VEXOEunitDiskNameGet("/dev/sdm", name, sizeof name));
}

// The one unit of the hosts as they are now; the test fails when there is not exactly one.
struct OneUnit {
    EBOX_HOST_INFO *list = nullptr;
    // An EXPECT, because gtest's ASSERT macros cannot be used in a constructor. The test goes on
    // after a failure, so it has to check list itself.
    OneUnit() { EXPECT_EQ(1, VEXOEboxHostInfoEnum(&list)); }
    // Frees the units also when an ASSERT leaves the test early.
    ~OneUnit() { VEXOEboxHostInfoFree(list); }
    // Needs a list that is not null; the test asserts that before its first call.
    EBOX_HANDLE *h() { return &list->handle; }
};

TEST(EboxUnitHandle, OperationsOverTheChips) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    // A KR312 unit of three chips, three disks each; the further chips show
    // their disk LEDs in group 6.
    const char *const lists[] = {"/dev/sdm,/dev/sdn,/dev/sdo", "/dev/sdp,/dev/sdq,/dev/sdr", "/dev/sds,/dev/sdt,/dev/sdu"};
    // i serves as host number, EMID and index of the disk list. The common sata_host "ata4" joins
    // the three chips into one unit.
    for (int i = 0; i < 3; ++i) {
        Chip c{"host" + std::to_string(i), "3726", std::to_string(i), "KR312", lists[i], "ata4"};
        c.table = std::string("family=sii\nledgroup=") + (i ? "6" : "3") + "\n";
        AddChip(sb, c);
    }
    VEXO_SANDBOX_BODY(sb);

    OneUnit unit;
    ASSERT_NE(nullptr, unit.list);
    EBOX_HANDLE *h = unit.h();
    // The unit's handle carries the host number and the paths of its head chip.
    EXPECT_EQ(0, h->hostNo);
    EXPECT_EQ(HostDir("host0") + "vexo_pm_info", h->szInfoPath);
    EXPECT_EQ(nullptr, h->ops.GpioCmdGet2);
    // Disks are added up over the chips, 3 + 3 + 3 = 9, while the 4 fans are those of the unit and
    // are not multiplied.
    EXPECT_EQ(9, h->ops.MaxDiskGet(h));
    EXPECT_EQ(4, h->ops.MaxFanGet(h));
    EXPECT_STREQ("Vexotron-KR312", h->ops.UniqueGet(h));
    char text[256];
    ASSERT_EQ(1, h->ops.DiskPathGet(h, text, sizeof text));
    EXPECT_STREQ("/dev/sdm,/dev/sdn,/dev/sdo,/dev/sdp,/dev/sdq,/dev/sdr,/dev/sds,/dev/sdt,/dev/sdu", text);
    // The joined list has 80 characters and would fit in 127 bytes; the minimum of 128 is the same
    // as for a single chip.
    EXPECT_EQ(0, h->ops.DiskPathGet(h, text, 127));
    ASSERT_EQ(1, h->ops.VendorIdGet(h, text, 32));
    EXPECT_STREQ("1095", text);
    EXPECT_EQ(1, h->ops.DeviceListExist(h));
    EXPECT_EQ(0, h->ops.IsSupportPowerBtnDisable(h));  // a KR312 head has no power-button state

    // Disk index 7 is the second disk of the third chip; only that chip is written.
    eboxtest::TakeLog();
    // The index is brought down by the disks of the chips before it: 7 - 3 - 3 = 1, the second LED
    // of host2, which is bit 0x2 in the word written.
    EXPECT_EQ(1, h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 7, 9));
    EXPECT_EQ((std::vector<std::string>{"host2 w 0x300", "host2 r 0x0", "host2 w 0x200", "host2 r 0x0",
                                        "host2 w 0x280", "host2 r 0x0", "host2 w 0x2"}),
              eboxtest::TakeLog());
    // Indexes run from 0 to 8, so 9 belongs to no chip and is refused without a chip access.
    EXPECT_EQ(0, h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 9, 9));
    EXPECT_TRUE(eboxtest::TakeLog().empty());
    // All LEDs: every chip, in chain order.
    EXPECT_EQ(1, h->ops.LedDiskStatusAllControl(h, EBOX_DISK_LED_ON));
    std::vector<std::string> outputs;
    for (const std::string &e : eboxtest::TakeLog()) {
        // Picks the output words out of the input reads. Switching all LEDs on sets five bits,
        // 0x1f, although a chip here has three disks.
        if (e.find(" w 0x1f") != std::string::npos) {
            outputs.push_back(e);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"host0 w 0x1f", "host1 w 0x1f", "host2 w 0x1f"}), outputs);

    // Wait and Signal of a unit only log.
    EXPECT_EQ(1, h->ops.Wait(h));
    EXPECT_EQ(1, h->ops.Signal(h));
    EXPECT_TRUE(sb.SyslogHas("This function should not be called!!!"));
    EXPECT_TRUE(sb.SyslogHas("This function should not be called!!!."));

    // The second chip in error handling: the unit is, and its disks cannot be counted.
    int flag = -1;
    EXPECT_EQ(1, h->ops.ErrorProcessGet(h, &flag));
    EXPECT_EQ(0, flag);
    // Rewrites host1's info under the open unit handle: the operations ask the files on each call,
    // and one chip in error handling is enough to set the unit's flag.
    AddChip(sb, {"host1", "3726", "1", "KR312", lists[1], "ata4", "1", "yes"});
    EXPECT_EQ(1, h->ops.ErrorProcessGet(h, &flag));
    EXPECT_EQ(1, flag);
    // No partial sum is given: with host1 uncounted the answer is -1, not the 6 disks of the other
    // two chips.
    EXPECT_EQ(-1, h->ops.MaxDiskGet(h));
    EXPECT_EQ(3, SeverityOf(sb, "failed to get disk number of host 1"));
    EXPECT_EQ(0, h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 7, 9));  // the disks past it are unknown
    AddChip(sb, {"host1", "3726", "1", "KR312", lists[1], "ata4", "1", "maybe"});
    // An unreadable state of one chip fails the call for the whole unit, instead of passing as no
    // error.
    EXPECT_EQ(0, h->ops.ErrorProcessGet(h, &flag));
    AddChip(sb, {"host1", "3726", "1", "KR312", "", "ata4"});
    // One chip without a list fails the whole text; a text that left it out would give the disks
    // of host2 the wrong places.
    EXPECT_EQ(0, h->ops.DiskPathGet(h, text, sizeof text));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to get disk path of Host 1"));
}

TEST(EboxUnitHandle, WithoutHeadOrWithoutTheHeadsOperation) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, {"host0", "9705", "0", "KR314", "/dev/sdm"});
    VEXO_SANDBOX_BODY(sb);

    EBOX_HANDLE h;
    // Unlike the enumeration, this call fills in no chip: it gives a unit handle whose head has
    // empty slots, which is the state that the "lacking" answers need.
    ASSERT_EQ(1, VEXOEboxUnitHandleGet(HostDir("host0").c_str(), &h, 0));
    ASSERT_NE(nullptr, h.pNext);  // a zeroed head: no operation at all
    EXPECT_GE(h.Semid, 0);
    // Each answer with a head that lacks the slot, then without a head.
    struct Case {
        const char *slot;
        int (*op)(EBOX_HANDLE *);
        int lacking;
        int headless;
    };
    // The two answers differ for RedundantPowerStatGet and IsSupportPowerBtnDisable: 0 when the
    // head lacks the slot, -1 when there is no head to ask. For the other slots they are the same,
    // and not each of them is a failure: GpioCmdGet hands back its argument 7, and FanSpeedGet,
    // DeepSleepLedCtl and LedDiskLight answer 1.
    const Case cases[] = {
        {"GpioCmdGet", [](EBOX_HANDLE *u) { return u->ops.GpioCmdGet(u, 7); }, 7, 7},
        {"GpioRead", [](EBOX_HANDLE *u) { unsigned v; return u->ops.GpioRead(u, 4, &v); }, 0, 0},
        {"GpioWrite", [](EBOX_HANDLE *u) { return u->ops.GpioWrite(u, 1); }, 0, 0},
        {"IsPowerOn", [](EBOX_HANDLE *u) { return u->ops.IsPowerOn(u, nullptr); }, -1, -1},
        {"WhichFanErr", [](EBOX_HANDLE *u) { return u->ops.WhichFanErr(u, nullptr); }, -1, -1},
        {"FanSpeedGet", [](EBOX_HANDLE *u) { return u->ops.FanSpeedGet(u); }, 1, 1},
        {"UniqueGet", [](EBOX_HANDLE *u) { return strcmp(u->ops.UniqueGet(u), "Unknown"); }, 0, 0},
        {"PowerControl", [](EBOX_HANDLE *u) { return u->ops.PowerControl(u, 1); }, 0, 0},
        {"LedRaidReadyControl", [](EBOX_HANDLE *u) { return u->ops.LedRaidReadyControl(u, 1); }, 0, 0},
        {"LedDiskStatusControl", [](EBOX_HANDLE *u) { return u->ops.LedDiskStatusControl(u, 4, 0, 1); }, 0, 0},
        {"LedDiskStatusAllControl", [](EBOX_HANDLE *u) { return u->ops.LedDiskStatusAllControl(u, 4); }, 0, 0},
        {"FanControl", [](EBOX_HANDLE *u) { return u->ops.FanControl(u, 1); }, 0, 0},
        {"RedundantPowerStatGet", [](EBOX_HANDLE *u) { int b; return u->ops.RedundantPowerStatGet(u, &b); }, 0, -1},
        {"DiskPathGet",
         [](EBOX_HANDLE *u) {
             // The "x" shows whether the call empties the text: success with an empty text folds
             // to 1 * 10 + 1 = 11.
             char t[128] = "x";
             return u->ops.DiskPathGet(u, t, sizeof t) * 10 + (t[0] == '\0');
         },
         11, 11},
        {"ErrorProcessGet",
         [](EBOX_HANDLE *u) {
             // Success with the flag set to 0 folds to 10; a flag left at -1 would give 9.
             int f = -1;
             return u->ops.ErrorProcessGet(u, &f) * 10 + f;
         },
         10, 10},
        {"MaxDiskGet", [](EBOX_HANDLE *u) { return u->ops.MaxDiskGet(u); }, 0, 0},
        {"MaxFanGet", [](EBOX_HANDLE *u) { return u->ops.MaxFanGet(u); }, -1, -1},
        {"PsuBuzzerMute", [](EBOX_HANDLE *u) { return u->ops.PsuBuzzerMute(u); }, -1, -1},
        {"PowerBtnDisableSet", [](EBOX_HANDLE *u) { return u->ops.PowerBtnDisableSet(u, 1); }, 0, 0},
        {"IsPowerBtnDisabled", [](EBOX_HANDLE *u) { return u->ops.IsPowerBtnDisabled(u); }, 0, 0},
        {"IsSupportPowerBtnDisable", [](EBOX_HANDLE *u) { return u->ops.IsSupportPowerBtnDisable(u); }, 0, -1},
        {"SwitchModeGet", [](EBOX_HANDLE *u) { return u->ops.SwitchModeGet(u); }, -1, -1},
        {"DeepSleepLedCtl", [](EBOX_HANDLE *u) { return u->ops.DeepSleepLedCtl(u, 1); }, 1, 1},
        {"LedDiskLight", [](EBOX_HANDLE *u) { return u->ops.LedDiskLight(u, 1); }, 1, 1},
    };
    // The loop sets h.pNext to null for the headless call, so the head is kept here, to be put
    // back for the next case and freed at the end.
    EBOX_HANDLE *head = h.pNext;
    for (const Case &c : cases) {
        h.pNext = head;
        EXPECT_EQ(c.lacking, c.op(&h)) << c.slot;
        h.pNext = nullptr;
        EXPECT_EQ(c.headless, c.op(&h)) << c.slot << " without head";
    }
    // h itself lives on the stack; its head has to be freed by hand because h.pNext is null by
    // now. The checks below therefore run on a unit without a head.
    VEXOEboxHandleFree(head);

    // Null handles.
    int bits;
    EXPECT_EQ(-1, h.ops.RedundantPowerStatGet(&h, nullptr));
    EXPECT_EQ(-1, h.ops.RedundantPowerStatGet(nullptr, &bits));
    EXPECT_EQ(-1, h.ops.PsuBuzzerMute(nullptr));
    EXPECT_EQ(3, SeverityOf(sb, "Wrong parameter"));
    VLIBCErrCodeSet(0);
    // A headless unit gives -1 as well, so the argument error is checked too for the null handle.
    EXPECT_EQ(-1, h.ops.SwitchModeGet(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, h.ops.MaxDiskGet(nullptr));
    EXPECT_EQ(0, h.ops.ErrorProcessGet(&h, nullptr));

    // A unit needs a known family; a chip handle is no unit handle.
    AddChip(sb, {"host0", "1234", "0", "KR314", "/dev/sdm"});
    // host0 is still there and lists a disk, so the refusal comes from the deviceid 1234.
    EXPECT_EQ(0, VEXOEboxUnitHandleGet(HostDir("host0").c_str(), &h, 0));
    EXPECT_EQ(0, VEXOEboxUnitHandleGet(nullptr, &h, 0));
}

TEST(EunitDiskName, ModelAndUnitNumber) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, {"host0", "3726", "0", "KE206", "/dev/sdm,/dev/sdn", "ata1"});
    AddChip(sb, {"host1", "9705", "0", "KR314xp", "/dev/sdq", "ata2"});
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *path;
        // On success rc is the disk's place in its unit, counted from 0: sdn is the second disk of
        // host0 and gives 1. The name is the model without "Vexotron-", a dash and the unit
        // number. A disk that no unit lists, or a name without /dev/, gives -1 and leaves the
        // buffer as it was.
        int rc;
        const char *name;
    } cases[] = {{"/dev/sdn", 1, "KE206-1"}, {"/dev/sdm", 0, "KE206-1"}, {"/dev/sdq", 0, "KR314xp-1"},
                 {"/dev/sdo", -1, ""},       {"sdn", -1, ""}};
    for (const Case &c : cases) {
        char name[32] = "";
        EXPECT_EQ(c.rc, VEXOEunitDiskNameGet(c.path, name, sizeof name)) << c.path;
        EXPECT_STREQ(c.name, name) << c.path;
    }
    sb.WriteFile("/tmp/eunitseq", "eunitseq=sdq,sdm\n");
    char name[32];
    // sdm stands second in "sdq,sdm", so the unit of sdm and sdn becomes number 2. The result is
    // still the disk's place, 1.
    EXPECT_EQ(1, VEXOEunitDiskNameGet("/dev/sdn", name, sizeof name));
    EXPECT_STREQ("KE206-2", name);
    // Four bytes take three characters and the terminator. A name cut short still counts as
    // success.
    EXPECT_EQ(1, VEXOEunitDiskNameGet("/dev/sdn", name, 4));
    EXPECT_STREQ("KE2", name);
    // A model the family does not know keeps its whole text.
    AddChip(sb, {"host0", "3726", "0", "KX9", "/dev/sdm,/dev/sdn", "ata1"});
    // The 2 comes from the eunitseq file written above, which still applies after the model has
    // changed.
    EXPECT_EQ(1, VEXOEunitDiskNameGet("/dev/sdn", name, sizeof name));
    EXPECT_STREQ("Unknown-2", name);
    EXPECT_EQ(-1, VEXOEunitDiskNameGet(nullptr, name, sizeof name));
    EXPECT_EQ(-1, VEXOEunitDiskNameGet("/dev/sdn", nullptr, 32));
}

TEST(EboxDiskPaths, PositionsAndSlotsOfUnitDisks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    // host0: a unit that is off and still lists its disks; host2: one that is on.
    Chip off{"host0", "3726", "0", "KE206", "/dev/sdn,/dev/sdna", "ata1"};
    // Bit 0x2 in group 4 means off. The next chip lists /dev/sdn as well, so which unit answers
    // for sdn depends on this bit.
    off.table = "family=sii\ng4=0x2\n";
    Chip on{"host2", "3726", "0", "KE206", "/dev/sdm,/dev/sdmab,/dev/sdn", "ata2"};
    on.table = "family=sii\ng4=0x0\n";
    AddChip(sb, off);
    AddChip(sb, on);
    // Gives host2 the number 1 through sdm and host0 the number 2 through sdn, so the numbers run
    // against the order of the hosts.
    sb.WriteFile("/tmp/eunitseq", "eunitseq=sdm,sdn\n");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *path;
        // The fields are disk index, type, unit index and partition. The unit index is the number
        // of the first letter after "sd": m is 13, n is 14. With more letters the disk index is
        // the place in the unit's list, counted from 1: sdmab is second on host2 and sdna second
        // on host0, so both give 2.
        DISK_PATH_INFO info;
    } cases[] = {
        {"sdm", {13, DISK_TYPE_EUNIT, 13, 0}},  // one letter: the letter's number
        {"sdmab", {2, DISK_TYPE_EUNIT, 13, 0}},
        {"/dev/sdmab2", {2, DISK_TYPE_EUNIT, 13, 2}},  // a partition: the place of its disk
        {"sdm3", {13, DISK_TYPE_EUNIT, 13, 3}},
        {"sdna", {2, DISK_TYPE_EUNIT, 14, 0}},  // listed by the unit that is off
        // A unit disk by its port (the name is part of a listed one), but no
        // unit lists it: disk index 0.
        {"sdma", {0, DISK_TYPE_EUNIT, 13, 0}},
    };
    for (const Case &c : cases) {
        // No case expects -9, so a field that the parse leaves unset shows in the comparison.
        DISK_PATH_INFO got = {-9, -9, -9, -9};
        EXPECT_EQ(0, VEXODiskPathParse(c.path, &got)) << c.path;
        EXPECT_EQ(c.info, got) << c.path;
    }

    // Container and slot: units that are off are passed over.
    struct Where {
        const char *path;
        int rc;
        // cnr is the unit's number and slot the place in its list, counted from 1. sdn is first on
        // host0, but that unit is off, so host2 answers with container 1, slot 3. sdna is listed
        // by host0 alone, so the call fails and both outputs keep their -9.
        int cnr;
        int slot;
    } where[] = {{"/dev/sdn", 0, 1, 3}, {"sdmab2", 0, 1, 2}, {"sdm", 0, 1, 1}, {"sdna", -1, -9, -9}};
    for (const Where &w : where) {
        DISK_PATH_INFO info;
        // The parse succeeds for sdna too, although its unit is off; the power state matters for
        // the container lookup that follows.
        ASSERT_EQ(0, VEXODiskPathParse(w.path, &info)) << w.path;
        int cnr = -9, slot = -9;
        EXPECT_EQ(w.rc, VEXODiskGetCnrIdxShift(&info, w.path, &cnr, &slot)) << w.path;
        EXPECT_EQ(w.cnr, cnr) << w.path;
        EXPECT_EQ(w.slot, slot) << w.path;
    }
    EXPECT_EQ(3, SeverityOf(sb, "Cant't find the location of /dev/sdna"));
    // With the unit that is off switched on, its disks are found there first.
    sb.WriteFile(std::string(eboxtest::kGpioDir) + "/host0", "family=sii\ng4=0x0\n");
    DISK_PATH_INFO info;
    ASSERT_EQ(0, VEXODiskPathParse("sdn", &info));
    int cnr = -9, slot = -9;
    // host0 comes before host2 in the enumeration and is on now, so sdn is found as its first
    // disk: container 2, slot 1, instead of container 1, slot 3.
    EXPECT_EQ(0, VEXODiskGetCnrIdxShift(&info, "sdn", &cnr, &slot));
    EXPECT_EQ(2, cnr);
    EXPECT_EQ(1, slot);
}

}  // namespace
