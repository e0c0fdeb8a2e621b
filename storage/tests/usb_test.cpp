// USB devices: the hot-plug tables, the kernel's USB device list (a fixture /sys
// with the debugfs copy), the USB ID file, card readers and backup disks whose
// MBR util-linux sfdisk writes into loop-backed images.
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/fs.h"
#include "vexo/usb.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

using disktest::InChild;
using disktest::SeverityOf;
using vexotest::BootFs;
using vexotest::Sandbox;

// A regular file where only an open of the node is tested.
void Node(const char *name) { coretest::WriteText(std::string("/dev/") + name, ""); }

// --- listing the tables

constexpr char kUsbTab[] =
    "sdq=/sys/bus/usb/devices/usb1/1/2\n"
    "lp0=/sys/bus/usb/devices/usb1/1/3\n"
    "usb1=/sys/bus/usb/devices/usb2/2/4\n"
    "x=/sys/one/character\n"
    "\n"
    "ip1=/sys/net/1/7\n"
    "sdr=/sys/bus/usb/devices/usb2/2/4\n";  // no node: not listed
constexpr char kSataTab[] = "sdm\nsdn\nusb2\n";

struct Listing {
    int rc;
    int size;
    std::vector<std::string> names;
};

// A count call, then a store call into a block of exactly the size reported.
Listing Enum(int kinds) {
    Listing out{};
    out.rc = VEXOUSBDevEnum(kinds, nullptr, 0, &out.size);
    if (out.rc <= 0) {
        return out;
    }
    std::vector<char *> block(size_t(out.size) / sizeof(char *) + 1);
    int stored = -1;
    EXPECT_EQ(out.rc, VEXOUSBDevEnum(kinds, block.data(), out.size, &stored)) << kinds;
    EXPECT_EQ(out.size, stored) << kinds;
    for (int i = 0; i < out.rc; ++i) {
        out.names.emplace_back(block[size_t(i)]);
    }
    return out;
}

int Need(const std::vector<std::string> &names) {
    int n = 0;
    for (const std::string &s : names) {
        n += int(sizeof(char *) + s.size() + 1);
    }
    return n;
}

TEST(USBDevEnum, NamesBySizesAndKinds) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile(VEXO_USB_TABLE, kUsbTab);
    sb.WriteFile(VEXO_SATA_TABLE, kSataTab);
    VEXO_SANDBOX_BODY(sb);
    for (const char *n : {"sdq", "usb1", "sdm", "usb2"}) {
        Node(n);
    }

    struct Case {
        int kinds;
        std::vector<std::string> names;
    } cases[] = {
        {USBDEV_DISK, {"sdq", "usb1"}},
        {USBDEV_PRINTER, {"lp0"}},
        {USBDEV_DISK | USBDEV_PRINTER, {"sdq", "lp0", "usb1"}},  // file order
        {USBDEV_IP, {"ip1"}},
        {USBDEV_DISK | USBDEV_PRINTER | USBDEV_IP, {"sdq", "lp0", "usb1", "ip1"}},
        {USBDEV_ESATA, {"sdm"}},                     // only "sd" names of the eSATA table
        {USBDEV_DISK | USBDEV_ESATA, {"sdq", "usb1", "sdm"}},  // both tables, each for its kinds
        {0x1E, {"sdq", "lp0", "usb1", "ip1", "sdm"}},
    };
    for (const Case &c : cases) {
        Listing l = Enum(c.kinds);
        EXPECT_EQ(int(c.names.size()), l.rc) << c.kinds;
        EXPECT_EQ(c.names, l.names) << c.kinds;
        EXPECT_EQ(Need(c.names), l.size) << c.kinds;
    }

    // A name needs a native pointer, its characters and a zero byte: sdq alone 12 bytes here.
    sb.WriteFile(VEXO_USB_TABLE, "sdq=/sys/bus/usb/devices/usb1/1/2\n");
    int size = 0;
    ASSERT_EQ(1, VEXOUSBDevEnum(USBDEV_DISK, nullptr, 0, &size));
    EXPECT_EQ(int(sizeof(char *)) + 3 + 1, size);
    if (sizeof(char *) == 8) {
        EXPECT_EQ(12, size);
    }
    std::vector<char *> block(4);
    char *const base = reinterpret_cast<char *>(block.data());
    int got = 0;
    ASSERT_EQ(1, VEXOUSBDevEnum(USBDEV_DISK, block.data(), size, &got));
    EXPECT_EQ(base + size - 4, block[0]);  // the name ends at the block's end
    EXPECT_STREQ("sdq", block[0]);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUSBDevEnum(USBDEV_DISK, block.data(), size - 1, &got));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
    EXPECT_EQ(3, SeverityOf(sb, "not enough memory"));
    EXPECT_EQ(-1, VEXOUSBDevEnum(USBDEV_DISK, block.data(), 0, &got));

    // No table: nothing listed.  A table that cannot be read: 0x0A00.
    ASSERT_EQ(0, unlink(VEXO_USB_TABLE));
    ASSERT_EQ(0, unlink(VEXO_SATA_TABLE));
    EXPECT_EQ(0, VEXOUSBDevEnum(0x1E, nullptr, 0, &size));
    EXPECT_EQ(0, size);
    ASSERT_EQ(0, mkdir(VEXO_SATA_TABLE, 0755));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUSBDevEnum(USBDEV_ESATA, nullptr, 0, &size));
    EXPECT_EQ(VLIBC_E_READ, VLIBCErrGet());

    for (int kinds : {0, int(USBDEV_OTHER), 0x20}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOUSBDevEnum(kinds, nullptr, 0, &size)) << kinds;
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VEXOUSBDevEnum(USBDEV_DISK, nullptr, 0, nullptr));
    EXPECT_EQ(-1, VEXOUSBDevEnum(USBDEV_DISK, nullptr, 16, &size));
    EXPECT_EQ(-1, VEXOUSBDevEnum(USBDEV_DISK, block.data(), -1, &size));
}

// A table name is one entry of /dev: a name that walks out of it to a FIFO is skipped, and
// a FIFO or a link standing at a device's node is never opened, so nothing blocks.
TEST(USBDevEnum, NamesLeadingOutOfDevNeitherBlockNorCount) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile(VEXO_USB_TABLE,
                 "usb/../../tmp/x=/x/1/1\nsdq=/sys/bus/usb/devices/usb1/1/2\nsdf=/x/1/3\nsdl=/x/1/4\n");
    VEXO_SANDBOX_BODY(sb);
    Node("sdq");
    ASSERT_EQ(0, mkfifo("/tmp/x", 0666));
    ASSERT_EQ(0, mkfifo("/dev/sdf", 0666));
    ASSERT_EQ(0, symlink("/tmp/x", "/dev/sdl"));
    EXPECT_EQ(0, InChild([] {
        alarm(10);
        Listing l = Enum(USBDEV_DISK);
        return l.rc == 1 && l.names == std::vector<std::string>{"sdq"} ? 0 : 1;
    }));
    USB_DEV_INFO i;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUSBDevGetInfo("usb/../../tmp/x", &i));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}


// --- device records

constexpr char kDeviceTab[] =
    "sdu=/sys/bus/usb/devices/usb1/1/1\n"
    "sdq=/sys/bus/usb/devices/usb1/1/2\n"
    "lp0=/sys/bus/usb/devices/usb1/1/3\n"
    "sdr=/sys/bus/usb/devices/usb2/2/4\n"
    "sds=/sys/bus/usb/devices/usb2/2/5\n"
    "sdt=/sys/bus/usb/devices/usb3/3/9\n"
    "sdw=/2/5\n"
    "sdy=usb/5\n"
    "sdz=/5\n";

// The kernel's list as debugfs shows it ("I:*" marks active interfaces); the
// printer's interface lines have the older form without the mark.
constexpr char kDeviceList[] =
    "\n"
    "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 4\n"
    "B:  Alloc=  0/800 us ( 0%), #Int=  1, #Iso=  0\n"
    "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=1d6b ProdID=0002 Rev= 6.01\n"
    "S:  Manufacturer=Linux 6.1.0-18-amd64 ehci_hcd\n"
    "S:  Product=EHCI Host Controller\n"
    "S:  SerialNumber=0000:00:1d.0\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=e0 MxPwr=0mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
    "E:  Ad=81(I) Atr=03(Int.) MxPS=   4 Ivl=256ms\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=03 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
    "D:  Ver= 2.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=0781 ProdID=5567 Rev= 1.00\n"
    "S:  Manufacturer=SanDisk\n"
    "S:  Product=Cruzer Blade\n"
    "S:  SerialNumber=4C530001\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=200mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
    "E:  Ad=81(I) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=04 Cnt=02 Dev#=  3 Spd=12   MxCh= 0\n"
    "P:  Vendor=04b8 ProdID=0005 Rev= 1.00\n"
    "S:  Manufacturer=EPSON\n"
    "S:  Product=USB Printer\n"
    "S:  SerialNumber=L1234\n"
    "C:* #Ifs= 2 Cfg#= 1 Atr=c0 MxPwr=2mA\n"
    "I:  If#= 0 Alt= 0 #EPs= 2 Cls=07(print) Sub=01 Prot=02 Driver=usblp\n"
    "I:  If#= 1 Alt= 0 #EPs= 1 Cls=ff(vend.) Sub=ff Prot=ff Driver=(none)\n"
    "\n"
    "T:  Bus=02 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  4 Spd=1.5  MxCh= 0\n"
    "P:  Vendor=046d ProdID=c077 Rev=72.00\n"
    "S:  Manufacturer=Logitech\n"
    "S:  Product=USB Optical Mouse\n"
    "S:  SerialNumber=HID123\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=a0 MxPwr=100mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=03(HID  ) Sub=01 Prot=02 Driver=usbhid\n"
    "\n"
    "T:  Bus=02 Lev=01 Prnt=01 Port=01 Cnt=02 Dev#=  6 Spd=480  MxCh= 0\n"
    "P:  Vendor=abcd ProdID=1234 Rev= 1.00\n"
    "S:  Manufacturer=Orphan Inc\n"
    "S:  SerialNumber=ORPHAN\n"
    "C:  #Ifs= 0 Cfg#= 1 Atr=80 MxPwr=100mA\n"
    "\n"
    "T:  Bus=02 Lev=01 Prnt=01 Port=02 Cnt=03 Dev#=  5 Spd=480  MxCh= 0\n"
    "P:  Vendor=0bda ProdID=0129 Rev=39.60\n";

constexpr char kIdFile[] =
    "# List of USB IDs\n"
    "0781  SanDisk Corp.\n"
    "\t5567  Cruzer Blade Flash Drive\n"
    "\t\t00  an interface\n"
    "04B8  Seiko Epson Corp.\n"
    "\t0001  Printer A\n"
    "1d6b  Linux Foundation\n"
    "\t0002  2.0 root hub\n"
    "0bda  Realtek Semiconductor Corp.\n"
    "\t0129  RTS5129 Card Reader Controller\n"
    "ffff  Last Vendor\n"
    "\t0001  Something\n";

void DeviceFixture(Sandbox &sb) {
    sb.UseFixtureSys();
    sb.WriteFile("/sys/kernel/debug/usb/devices", kDeviceList);
    sb.WriteFile(VEXO_USB_TABLE, kDeviceTab);
    sb.WriteFile(VEXO_USB_ID_FILE, kIdFile);
}

USB_DEV_INFO Prefilled() {
    USB_DEV_INFO info;
    memset(&info, 0x5A, sizeof info);
    strcpy(info.szId, "keep");
    return info;
}

TEST(USBDevInfo, RecordsFromTheDeviceList) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    DeviceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    Node("sdq");

    USB_DEV_INFO i = Prefilled();
    ASSERT_EQ(0, VEXOUSBDevGetInfo("sdq", &i));
    EXPECT_EQ(USBDEV_DISK, i.type);
    EXPECT_EQ(1, i.bus);
    EXPECT_EQ(1, i.level);
    EXPECT_EQ(2, i.devNum);
    EXPECT_EQ(480, i.speed);
    EXPECT_EQ(8, i.cls);
    EXPECT_EQ(6, i.subCls);
    EXPECT_EQ(3, i.port);
    EXPECT_EQ(0x0781, i.vendorId);
    EXPECT_EQ(0x5567, i.productId);
    EXPECT_EQ(1, i.ifCount);
    EXPECT_STREQ("usb-storage", i.szDriver);
    EXPECT_STREQ("SanDisk Corp.", i.szManufacturer);  // the ID file's names
    EXPECT_STREQ("Cruzer Blade Flash Drive", i.szProduct);
    EXPECT_STREQ("4C530001", i.szSerial);
    EXPECT_STREQ("0781:5567:4C530001", i.szId);

    // The first interface line ends the search; the vendor line is upper case in the ID file,
    // which has no line for the product.
    i = Prefilled();
    ASSERT_EQ(0, VEXOUSBDevGetInfo("lp0", &i));  // no node: the open is not needed
    EXPECT_EQ(USBDEV_PRINTER, i.type);
    EXPECT_EQ(12, i.speed);
    EXPECT_EQ(7, i.cls);
    EXPECT_EQ(1, i.subCls);
    EXPECT_EQ(2, i.ifCount);
    EXPECT_STREQ("usblp", i.szDriver);
    EXPECT_STREQ("Seiko Epson Corp.", i.szManufacturer);
    EXPECT_STREQ("USB Printer", i.szProduct);
    EXPECT_STREQ("04b8:0005:L1234", i.szId);

    // The root hubs' vendor keeps the texts of the list.
    i = Prefilled();
    ASSERT_EQ(0, VEXOUSBDevGetInfo("sdu", &i));
    EXPECT_EQ(0, i.level);
    EXPECT_EQ(9, i.cls);
    EXPECT_STREQ("hub", i.szDriver);
    EXPECT_STREQ("Linux 6.1.0-18-amd64 ehci_hcd", i.szManufacturer);
    EXPECT_STREQ("EHCI Host Controller", i.szProduct);
    EXPECT_STREQ("1d6b:0002:0000:00:1d.0", i.szId);

    // A speed of 1.5 reads as 1; a vendor missing from the ID file keeps the list's texts.
    i = Prefilled();
    ASSERT_EQ(0, VEXOUSBDevGetInfo("sdr", &i));
    EXPECT_EQ(1, i.speed);
    EXPECT_EQ(3, i.cls);
    EXPECT_STREQ("usbhid", i.szDriver);
    EXPECT_STREQ("Logitech", i.szManufacturer);
    EXPECT_STREQ("HID123", i.szSerial);

    // The last record, without an interface line and without a serial, after a record with a
    // serial and no interface line either: class 0, nothing of the record before, no id.
    for (const char *name : {"sds", "sdw"}) {
        i = Prefilled();
        ASSERT_EQ(0, VEXOUSBDevGetInfo(name, &i)) << name;
        EXPECT_EQ(2, i.bus);
        EXPECT_EQ(5, i.devNum);
        EXPECT_EQ(2, i.port);
        EXPECT_EQ(0, i.cls);
        EXPECT_EQ(0, i.subCls);
        EXPECT_EQ(0, i.ifCount);
        EXPECT_STREQ("", i.szDriver);
        EXPECT_STREQ("", i.szSerial);
        EXPECT_STREQ("Realtek Semiconductor Corp.", i.szManufacturer);
        EXPECT_STREQ("RTS5129 Card Reader Controller", i.szProduct);
        EXPECT_STREQ("keep", i.szId);
    }

    // A device the list lacks fails without a code.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUSBDevGetInfo("sdt", &i));
    EXPECT_EQ(0, VLIBCErrGet());
    EXPECT_EQ(-1, USBDevInfoFromProc("sdq", &i, 1, 9));

    // No bus and device number: 0x0D00.
    for (const char *name : {"sdy", "sdz", "sdx"}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOUSBDevGetInfo(name, &i)) << name;
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet()) << name;
        EXPECT_TRUE(sb.SyslogHas(std::string("VEXOUSBDevGetInfo: get devnum & busnum for [") + name + "]"));
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUSBDevGetInfo(nullptr, &i));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

#if defined(__x86_64__)
// Every open of the process fails with ENOMEDIUM, as the node of a card reader without a card.
bool NoMediumForOpens() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOMEDIUM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

TEST(USBDevInfo, NoMediumFailsAtOnce) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    DeviceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    Node("sdq");
    // Going on would read /tmp/usbtab, fail there too and set 0x0D00.
    EXPECT_EQ(0, InChild([] {
        USB_DEV_INFO i;
        VLIBCErrCodeSet(0);
        if (!NoMediumForOpens()) {
            return 2;
        }
        return VEXOUSBDevGetInfo("sdq", &i) == -1 && VLIBCErrGet() == 0 ? 0 : 1;
    }));
}
#endif

TEST(USBDevInfo, BusAndDeviceNumbers) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile(VEXO_USB_TABLE, kDeviceTab);
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *name;
        int rc, bus, dev;
    } cases[] = {
        {"sdq", 0, 1, 2},
        {"sds", 0, 2, 5},
        {"sdw", 0, 2, 5},   // "/2/5"
        {"sdy", -1, 7, 7},  // a single '/'
        {"sdz", -1, 7, 7},
        {"sdx", -1, 7, 7},  // not in the table
    };
    for (const Case &c : cases) {
        int bus = 7, dev = 7;
        EXPECT_EQ(c.rc, VEXOUSBIGetNumByName(c.name, &bus, &dev)) << c.name;
        EXPECT_EQ(c.bus, bus) << c.name;
        EXPECT_EQ(c.dev, dev) << c.name;
    }
    std::vector<std::string> texts;
    for (const std::string &t : sb.SyslogTexts()) {
        texts.push_back(t.substr(t.find(": ") + 2));  // after "VEXOUSBIGetNumByName(<line>)"
        EXPECT_EQ(0u, t.find("VEXOUSBIGetNumByName(")) << t;
    }
    EXPECT_EQ((std::vector<std::string>{"format error, szValue = [usb/5]", "format error, szValue = [/5]",
                                        "fail to get the value for key [sdx]"}),
              texts);
    int n;
    EXPECT_EQ(-1, VEXOUSBIGetNumByName(nullptr, &n, &n));
    EXPECT_EQ(-1, VEXOUSBIGetNumByName("sdq", nullptr, &n));
    EXPECT_NE(std::string::npos, sb.SyslogTexts().back().find("): parameter error"));
}

TEST(USBDevLookup, NamesFromTheIdFile) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile(VEXO_USB_ID_FILE, kIdFile);
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        int vendor, product, size;
        int rc;
        const char *vendorName, *productName;
    } cases[] = {
        {0x0781, 0x5567, 64, 0, "SanDisk Corp.", "Cruzer Blade Flash Drive"},
        {0x0781, 0x9999, 64, 0, "SanDisk Corp.", "-"},  // the vendor's products end at the next vendor
        {0x04b8, 0x0001, 64, 0, "Seiko Epson Corp.", "Printer A"},
        {0x1d6b, 0x0002, 64, 0, "-", "-"},             // left alone
        {0xffff, 0x0002, 64, -1, "Last Vendor", "-"},  // the file ends first
        {0x1234, 0x0001, 64, -1, "-", "-"},
        {0x0781, 0x5567, 5, 0, "SanD", "Cruz"},  // cut to the buffers
        {0x0781, 0x5567, 0, 0, "-", "-"},
    };
    for (const Case &c : cases) {
        char v[64] = "-", p[64] = "-";
        EXPECT_EQ(c.rc, VEXOUSBDevLookup(c.vendor, v, c.size, c.product, p, c.size)) << std::hex << c.vendor;
        EXPECT_STREQ(c.vendorName, v) << std::hex << c.vendor;
        EXPECT_STREQ(c.productName, p) << std::hex << c.vendor;
    }
    char v[8], p[8];
    EXPECT_EQ(-1, VEXOUSBDevLookup(0x0781, nullptr, 8, 0x5567, p, 8));
    EXPECT_EQ(-1, VEXOUSBDevLookup(0x0781, v, 8, 0x5567, p, -1));
    ASSERT_EQ(0, unlink(VEXO_USB_ID_FILE));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUSBDevLookup(0x0781, v, 8, 0x5567, p, 8));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
}

TEST(USBDevInfo, ValueAfterKey) {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    for (const char *s : {"Bus", "01", "Lev", "Dev#", "2", "Spd"}) {
        ASSERT_GE(VLIBCSzListPush(&list, s), 0);
    }
    EXPECT_STREQ("01", SzListValueAfterKey(list, "Bus"));
    EXPECT_STREQ("Dev#", SzListValueAfterKey(list, "Lev"));  // whatever follows
    EXPECT_STREQ("2", SzListValueAfterKey(list, "Dev#"));
    EXPECT_EQ(nullptr, SzListValueAfterKey(list, "Spd"));  // the last item
    EXPECT_EQ(nullptr, SzListValueAfterKey(list, "Port"));
    EXPECT_EQ(nullptr, SzListValueAfterKey(list, nullptr));
    EXPECT_EQ(nullptr, SzListValueAfterKey(nullptr, "Bus"));
    VLIBCSzListFree(list);
}

// --- card readers

constexpr char kReaderPort[] = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";

TEST(USBCardReader, FlagOrDevicePath) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.UseFixtureSys();
    sb.WriteFile("/sys/block/sdq/device/vexo_cardreader", "1\n");
    sb.WriteFile("/sys/block/sdr/device/vexo_cardreader", "0\n");
    const std::string scsi = "/1-2:1.0/host3/target3:0:0/3:0:0:0";
    sb.MakeDir(std::string("/sys") + kReaderPort + scsi);
    sb.Symlink(std::string("../../devices/pci0000:00/0000:00:14.0/usb1/1-2") + scsi, "/sys/block/sds/device");
    sb.MakeDir("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host4");
    sb.Symlink("../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host4", "/sys/block/sdt/device");
    sb.WriteFile(VEXO_CARDREADER_LIST, std::string(kReaderPort) + "\n");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *list;  // nullptr: no list
        int sds, sdt;
    } cases[] = {
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2\n", 1, 0},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2\nsecond line\n", 1, 0},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2", 1, 0},  // no line end: the whole line
        {"/devices/pci0000:00/0000:00:14.0/usb1\n", 1, 1},
        {"/devices/pci0000:00/0000:00:14.0/usb2\n", 0, 0},
        {"\n", 0, 0},  // an empty path names no reader
        {"", 0, 0},
        {nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        unlink(VEXO_CARDREADER_LIST);
        if (c.list) {
            coretest::WriteText(VEXO_CARDREADER_LIST, c.list);
        }
        const std::string what = c.list ? c.list : "(none)";
        EXPECT_EQ(c.sds, VEXOUSBIsCardReader("sds")) << what;
        EXPECT_EQ(c.sdt, VEXOUSBIsCardReader("sdt")) << what;
        EXPECT_EQ(1, VEXOUSBIsCardReader("sdq")) << what;  // the flag decides
        EXPECT_EQ(0, VEXOUSBIsCardReader("sdr")) << what;
    }
    EXPECT_EQ(0, VEXOUSBIsCardReader("sdu"));  // no such disk
    EXPECT_EQ(0, VEXOUSBIsCardReader(nullptr));

    // Without the kernel's device list no record can be had.
    USB_DEV_INFO info;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, USBDevInfoFromProc("sdq", &info, 1, 2));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
}

// --- backup disks

constexpr uint64_t kBackupStart = 16065;
constexpr uint64_t kMarkerSector = 16064;
constexpr int kDiskMiB = 16;
constexpr uint64_t kPart1Sectors = uint64_t(kDiskMiB) * 2048 - kBackupStart;
const std::string kMarker("U6S5B4B3K2P1M0G\0", 16);

// A 16 MiB disk whose MBR sfdisk writes: partition 1 of the type at the start sector, the
// backup marker in sector 16064 when asked for, partition 1 as a device of its own when a file
// system (or kNone for a bare one) is given.
void MbrDisk(Sandbox &sb, const std::string &dev, const std::string &type, uint64_t start, bool marker,
             std::optional<BootFs> part = std::nullopt) {
    sb.AddBlockDevice(dev, BootFs::kNone, kDiskMiB);
    if (sb.inside()) {
        return;
    }
    const std::string image = sb.DeviceImage(dev);
    vexotest::RunResult r =
        vexotest::RunTool({"sfdisk", "-q", image}, "start=" + std::to_string(start) + ", type=" + type + "\n");
    ASSERT_TRUE(r.ok()) << r.out << r.err;
    if (marker) {
        int fd = open(image.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(16, pwrite(fd, kMarker.data(), kMarker.size(), off_t(kMarkerSector * 512)));
        close(fd);
    }
    if (part) {
        sb.AddPartitionDevice(dev + "1", dev, start, kPart1Sectors, *part);
    }
}

void Poke(const char *dev, off_t at, const std::string &bytes) {
    int fd = open(dev, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << dev << ": " << strerror(errno);
    ASSERT_EQ(ssize_t(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), at));
    ASSERT_EQ(0, fsync(fd));
    close(fd);
}

TEST(USBBackupDisk, PartitionTypeStartMarkerAndFileSystem) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    MbrDisk(sb, "/dev/sdq", "83", kBackupStart, true, BootFs::kExt4);
    MbrDisk(sb, "/dev/sdr", "7", kBackupStart, true);
    MbrDisk(sb, "/dev/sds", "b", kBackupStart, true);
    MbrDisk(sb, "/dev/sdt", "c", kBackupStart, true);
    MbrDisk(sb, "/dev/sdu", "83", 2048, true);
    MbrDisk(sb, "/dev/sdv", "83", kBackupStart, false, BootFs::kNone);
    MbrDisk(sb, "/dev/sdw", "83", kBackupStart, true, BootFs::kNone);
    sb.AddBlockDevice("/dev/sdx", BootFs::kNone, 1);
    sb.WriteFile(disktest::kFactory, "defaultfs=\"ext3\"\n");
    VEXO_SANDBOX_BODY(sb);
    Poke("/dev/sdw1", 128 * 512 + 52, "VeXoRs2Fs");

    struct Case {
        const char *dev;
        int rc;
        int type;  // 99: untouched
    } cases[] = {
        {"/dev/sdq", 0, FS_TYPE_EXT4},      // Linux with ext4 on partition 1
        {"/dev/sdr", 0, FS_TYPE_NTFS},      // 0x07
        {"/dev/sds", 0, FS_TYPE_VFAT},      // 0x0B
        {"/dev/sdt", -1, 99},               // 0x0C is not a backup disk
        {"/dev/sdu", -1, 99},               // Linux, but at sector 2048
        {"/dev/sdv", -1, FS_TYPE_EXT3},     // no marker; neither signature: defaultfs
        {"/dev/sdw", 0, FS_TYPE_REISERFS},  // the reiserfs-variant signature
        {"/dev/sdx", -1, 99},               // no MBR
        {"/dev/sdk", -1, 99},               // no such disk
    };
    for (const Case &c : cases) {
        char buf[512];
        memset(buf, 'Z', sizeof buf);
        int type = 99;
        EXPECT_EQ(c.rc, VEXOUSBBkpIsDevBkpDisk(c.dev, buf, &type)) << c.dev;
        EXPECT_EQ(c.type, type) << c.dev;
        if (c.rc == 0) {
            EXPECT_EQ(kMarker, std::string(buf, 16)) << c.dev;  // sector 16064
        }
    }
    EXPECT_EQ(7, SeverityOf(sb, "partition type is neither NTFS, FAT nor Linux."));
    EXPECT_EQ(7, SeverityOf(sb, "No DOS signature."));
    EXPECT_EQ(3, SeverityOf(sb, "VEXOReadOneSectorFromDev failed. szDevPath=[/dev/sdk], errno=[0x0900]"));
    for (const std::string &t : sb.SyslogTexts()) {
        EXPECT_EQ(std::string::npos, t.find("sdu")) << t;  // a wrong start is refused silently
    }

    // The factory default file system counts when it is reiserfs, ext3 or ext4.
    struct Default {
        const char *conf;
        int type;
    } defaults[] = {
        {"defaultfs=\"ext4\"\n", FS_TYPE_EXT4},
        {"defaultfs=\"vfat\"\n", -1},
        {"defaultfs=\"\"\n", FS_TYPE_REISERFS},
        {"other=1\n", FS_TYPE_REISERFS},
        {"defaultfs=\"a-name-of-16-chars\"\n", FS_TYPE_REISERFS},  // does not fit: as missing
    };
    for (const Default &d : defaults) {
        sb.WriteFile(disktest::kFactory, d.conf);
        char buf[512];
        int type = 99;
        EXPECT_EQ(-1, VEXOUSBBkpIsDevBkpDisk("/dev/sdv", buf, &type)) << d.conf;
        EXPECT_EQ(d.type, type) << d.conf;
    }

    // The marker is a string: a byte after it that is not zero spoils it.
    Poke("/dev/sds", off_t(kMarkerSector * 512), "U6S5B4B3K2P1M0GX");
    char buf[512];
    int type = 99;
    EXPECT_EQ(-1, VEXOUSBBkpIsDevBkpDisk("/dev/sds", buf, &type));
    EXPECT_EQ(FS_TYPE_VFAT, type);
    EXPECT_EQ(-1, VEXOUSBBkpIsDevBkpDisk(nullptr, buf, &type));
    EXPECT_EQ(-1, VEXOUSBBkpIsDevBkpDisk("/dev/sdq", nullptr, &type));
    EXPECT_EQ(-1, VEXOUSBBkpIsDevBkpDisk("/dev/sdq", buf, nullptr));
}

}  // namespace
