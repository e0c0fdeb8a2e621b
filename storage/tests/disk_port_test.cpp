// Port kinds of disks: the factory port maps, the expansion-unit disk lists in
// a fixture /sys/class/scsi_host and the block devices of a fixture /sys/block.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/disk_port.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

using disktest::InChild;
using disktest::kFactory;
using disktest::SeverityOf;

TEST(DiskPortType, KindsFromTheFactoryMaps) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::PortFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *name;
        DISK_PORT_TYPE kind;
    } cases[] = {
        {"/dev/sdc3", DISK_PORT_INTERNAL},
        {"sdc", DISK_PORT_INTERNAL},
        {"sdaa", DISK_PORT_INTERNAL},  // only the first letter counts
        {"vexoboot1", DISK_PORT_BOOT},
        {"/dev/vexoboot2", DISK_PORT_BOOT},
        {"isd0", DISK_PORT_ISD},
        {"hda", DISK_PORT_UNKNOWN},
        {"/dev/", DISK_PORT_UNKNOWN},
        {"sde", DISK_PORT_ESATA},  // in the eSATA and the internal map: eSATA first
        {"sdm", DISK_PORT_EUNIT},
        {"/dev/sdn5", DISK_PORT_EUNIT},
        {"sdo", DISK_PORT_ESATA},  // an eSATA bit, but no unit lists it
        {"sdq", DISK_PORT_USB},
        {"sdx1", DISK_PORT_USB},
        {"sdy", DISK_PORT_CACHE},
        {"sdz", DISK_PORT_OTHER},
        // A third character outside a-z chooses no bit.
        {"sd", DISK_PORT_OTHER},
        {"sdA", DISK_PORT_OTHER},
        {"sd1", DISK_PORT_OTHER},
        // Longer than the 32-byte name buffer.
        {"/dev/sdaxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", DISK_PORT_UNKNOWN},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.kind, VEXODiskPortTypeGet(c.name)) << c.name;
    }
    EXPECT_EQ(7, SeverityOf(sb, "expected sdx or /dev/sdx, not hda, not match any port type"));
    EXPECT_EQ(DISK_PORT_UNKNOWN, VEXODiskPortTypeGet(nullptr));
    EXPECT_EQ(3, SeverityOf(sb, "device path should not be NULL"));

    // Read once the USB map is non-zero: a changed factory file is not seen.
    sb.WriteFile(kFactory, "usbportcfg=0x1\n");
    EXPECT_EQ(DISK_PORT_INTERNAL, VEXODiskPortTypeGet("sdc"));
    EXPECT_EQ(DISK_PORT_USB, VEXODiskPortTypeGet("sdq"));
}

TEST(DiskPortType, MapsAreReadAgainUntilTheUsbMapIsSet) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    sb.MakeDir("/sys/class/scsi_host");
    VEXO_SANDBOX_BODY(sb);

    // Each case in a fresh fork: this process never reads the maps.
    sb.WriteFile(kFactory, "internalportcfg=0x3f\n");
    EXPECT_EQ(DISK_PORT_BOOT, InChild([] { return int(VEXODiskPortTypeGet("vexoboot1")); }));
    EXPECT_EQ(DISK_PORT_UNKNOWN, InChild([] { return int(VEXODiskPortTypeGet("isd0")); }));
    EXPECT_EQ(DISK_PORT_UNKNOWN, InChild([] { return int(VEXODiskPortTypeGet("sdc")); }));
    EXPECT_EQ(3, SeverityOf(sb, "Get usbportcfg key from /etc.defaults/vexoinfo.conf Error"));

    sb.WriteFile(kFactory, "usbportcfg=\"\"\ninternalportcfg=0x3f\n");
    EXPECT_EQ(DISK_PORT_UNKNOWN, InChild([] { return int(VEXODiskPortTypeGet("sdc")); }));

    // The optional maps may be missing; "0x" is optional too.
    sb.WriteFile(kFactory, "usbportcfg=10000\n");
    EXPECT_EQ(DISK_PORT_USB, InChild([] { return int(VEXODiskPortTypeGet("sdq")); }));
    EXPECT_EQ(DISK_PORT_OTHER, InChild([] { return int(VEXODiskPortTypeGet("sda")); }));

    // A USB map of 0 is no map: every call reads the file again, until it is set.
    sb.WriteFile(kFactory, "usbportcfg=0\ninternalportcfg=0x4\n");
    EXPECT_EQ(0, InChild([&sb] {
        bool ok = VEXODiskPortTypeGet("sdc") == DISK_PORT_INTERNAL;
        sb.WriteFile(kFactory, "usbportcfg=0\ncacheportcfg=0x4\n");
        ok = ok && VEXODiskPortTypeGet("sdc") == DISK_PORT_CACHE;
        sb.WriteFile(kFactory, "usbportcfg=0x4\n");
        ok = ok && VEXODiskPortTypeGet("sdc") == DISK_PORT_USB;
        sb.WriteFile(kFactory, "usbportcfg=0x1\ninternalportcfg=0x4\n");
        ok = ok && VEXODiskPortTypeGet("sdc") == DISK_PORT_USB;
        return ok ? 0 : 1;
    }));
}

TEST(DiskPortType, EsataDiskListedByAUnit) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::PortFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // A broken list only turns expansion-unit disks into eSATA disks.
    disktest::EunitHost(sb, "host1", "/dev/sdm,sdn");
    EXPECT_EQ(DISK_PORT_EUNIT, VEXODiskPortTypeGet("sdm"));
    EXPECT_EQ(DISK_PORT_ESATA, VEXODiskPortTypeGet("sdn"));
    sb.WriteFile("/sys/class/scsi_host/host1/vexo_pm_info", "deviceid=3726\n");
    EXPECT_EQ(DISK_PORT_ESATA, VEXODiskPortTypeGet("sdm"));
}

// VEXODiskPortEnumEunit's text and result with the hosts as they are now.
struct Listed {
    int rc;
    std::string text;
};
Listed EunitList(int bOpen, int size = 256) {
    std::vector<char> buf(size_t(size), 'Z');
    int rc = VEXODiskPortEnumEunit(bOpen, buf.data(), size);
    return {rc, std::string(buf.data(), strnlen(buf.data(), buf.size()))};
}

TEST(DiskPortEnumEunit, ListsOfAllHostsInAlphabeticalOrder) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    sb.MakeDir("/sys/class/scsi_host/host0");
    sb.WriteFile("/sys/class/scsi_host/host2/vexo_pm_info", "vexo_device_list=/dev/sdq\n");
    disktest::EunitHost(sb, "host10", "/dev/sdm,/dev/sdn");
    sb.WriteFile("/sys/class/scsi_host/host3/vexo_pm_info", "vexo_device_list=\n");
    sb.WriteFile("/sys/class/scsi_host/nothost/vexo_pm_info", "vexo_device_list=/dev/sdz\n");
    sb.AddBlockDevice("/dev/sdn", vexotest::BootFs::kNone, 1);
    VEXO_SANDBOX_BODY(sb);

    // host10 sorts before host2; entries not named host* are skipped.
    EXPECT_EQ(0, EunitList(0).rc);
    EXPECT_EQ("sdm sdn sdq ", EunitList(0).text);
    // With the open flag only disks whose node opens read-write.
    EXPECT_EQ("sdn ", EunitList(1).text);

    struct Case {
        const char *list;
        int rc;
        const char *text;
    } cases[] = {
        {"/dev/sdm,sdn,/dev/sdo", 0, "sdm "},  // an item without "/dev/" ends the list
        {"/dev/sdm;/dev/sdn", 0, "sdm "},
        {"/dev/sdm,", 0, "sdm "},
        {"/dev/sdabcdefghijklm", 0, "sdabcdefghijklm "},  // 15 letters
        {"/dev/sdabcdefghijklmn,/dev/sdm", -1, ""},       // 16 letters: refused
        {"/dev/,/dev/sdm", -1, ""},
        {"/dev/sdm3", 0, "sdm "},
    };
    sb.WriteFile("/sys/class/scsi_host/host2/vexo_pm_info", "");
    for (const Case &c : cases) {
        disktest::EunitHost(sb, "host10", c.list);
        Listed got = EunitList(0);
        EXPECT_EQ(c.rc, got.rc) << c.list;
        EXPECT_EQ(c.text, got.text) << c.list;
    }
}

TEST(DiskPortEnumEunit, NamesThatDoNotFitTheBuffer) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    sb.MakeDir("/sys/class/scsi_host");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(-1, EunitList(0).rc);  // no hosts at all
    disktest::EunitHost(sb, "host4", "/dev/sdabc");
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, EunitList(0, 4).rc);
    EXPECT_EQ(VEXO_DISK_PORT_E_NOROOM, VLIBCErrGet());
    // A name that fits without its blank is cut by the buffer's end.
    disktest::EunitHost(sb, "host4", "/dev/sdab");
    Listed cut = EunitList(0, 4);
    EXPECT_EQ(0, cut.rc);
    EXPECT_EQ("sda", cut.text);
    // The next name no longer fits the text so far.
    disktest::EunitHost(sb, "host4", "/dev/sdm,/dev/sdn");
    EXPECT_EQ(0, EunitList(0, 8).rc);
    EXPECT_EQ(-1, EunitList(0, 6).rc);

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskPortEnumEunit(0, nullptr, 16));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    char one[1];
    EXPECT_EQ(-1, VEXODiskPortEnumEunit(0, one, 0));
}

TEST(DiskPortEnumEunit, UnreadableHostDirectory) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    VEXO_SANDBOX_BODY(sb);
    Listed got = EunitList(0);
    EXPECT_EQ(-1, got.rc);
    EXPECT_EQ("", got.text);  // cleared all the same
}

std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

// The block devices of the fixture /sys/block, listed in reverse order.
void BlockDevices(vexotest::Sandbox &sb) {
    disktest::PortFixture(sb);
    for (const char *d : {"vexoboot", "sdz", "sdy", "sdq", "sdo", "sdn", "sdm", "sde", "sdc", "sdb", "sda2", "sda"}) {
        sb.MakeDir(std::string("/sys/block/") + d);
    }
    sb.MakeDir("/sys/block/vexoboot1");  // the boot pattern is the exact name
}

TEST(DiskPortEnum, PresentDevicesOfOneKind) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BlockDevices(sb);
    VEXO_SANDBOX_BODY(sb);

    using Names = std::vector<std::string>;
    struct Case {
        DISK_PORT_TYPE kind;
        Names names;
    } cases[] = {
        {DISK_PORT_INTERNAL, {"sda", "sda2", "sdb", "sdc"}},
        {DISK_PORT_ESATA, {"sde", "sdo"}},
        {DISK_PORT_EUNIT, {"sdm", "sdn"}},
        {DISK_PORT_USB, {"sdq"}},
        {DISK_PORT_CACHE, {"sdy"}},
        {DISK_PORT_BOOT, {"vexoboot"}},
        {DISK_PORT_ISD, {}},  // nothing matches the pattern
    };
    for (const Case &c : cases) {
        VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
        ASSERT_TRUE(list);
        VLIBCSzListPush(&list, "sdzz");  // the whole list is sorted
        EXPECT_EQ(0, VEXODiskPortEnum(c.kind, &list)) << c.kind;
        Names want = c.names;
        want.push_back("sdzz");
        if (!c.names.empty()) {
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(want, Items(list)) << c.kind;
        VLIBCSzListFree(list);
    }

    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(-1, VEXODiskPortEnum(DISK_PORT_OTHER, &list));
    EXPECT_EQ(3, SeverityOf(sb, "disk port type doesn't exist"));
    EXPECT_EQ(0, list->nItem);
    VLIBCSzListFree(list);
    list = nullptr;
    EXPECT_EQ(-1, VEXODiskPortEnum(DISK_PORT_INTERNAL, &list));
    EXPECT_EQ(-1, VEXODiskPortEnum(DISK_PORT_INTERNAL, nullptr));
    EXPECT_EQ(3, SeverityOf(sb, "device name list can not be NULL"));
}

TEST(DiskPortEnumSimple, NamesAsOneText) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BlockDevices(sb);
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        DISK_PORT_TYPE kind;
        int size;
        int rc;
        const char *text;
    } cases[] = {
        {DISK_PORT_BOOT, 64, 0, "vexoboot "},
        {DISK_PORT_INTERNAL, 64, 0, "sda sda2 sdb sdc "},
        {DISK_PORT_INTERNAL, 8, 0, "sda sda"},  // cut by the buffer's end
        {DISK_PORT_EUNIT, 64, 0, "sdm sdn "},
        {DISK_PORT_ISD, 64, 0, "untouched"},  // no match leaves the buffer as it was
        {DISK_PORT_OTHER, 64, -1, "untouched"},
        {DISK_PORT_UNKNOWN, 64, -1, "untouched"},
    };
    for (const Case &c : cases) {
        char buf[64] = "untouched";
        EXPECT_EQ(c.rc, VEXODiskPortEnumSimple(c.kind, buf, c.size)) << c.kind;
        EXPECT_STREQ(c.text, buf) << c.kind;
    }
    EXPECT_EQ(3, SeverityOf(sb, "disk port type doesn't exist"));
    char buf[8];
    EXPECT_EQ(-1, VEXODiskPortEnumSimple(DISK_PORT_INTERNAL, nullptr, 8));
    EXPECT_EQ(-1, VEXODiskPortEnumSimple(DISK_PORT_INTERNAL, buf, 0));
    EXPECT_EQ(3, SeverityOf(sb, "return buf can not be NULL"));
}

}  // namespace
