// USB device records: bus and device numbers from /tmp/usbtab, the record from
// the kernel's USB device list.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/usb_devices.h"
#include "vexo/usb.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds the record of one USB device from its name. VEXOUSBDevGetInfo checks the name, has
// VEXOUSBIGetNumByName turn it into a bus and a device number, and passes both to
// USBDevInfoFromProc, which walks the kernel's list line by line. Each line it uses is split into
// a string list in which a value is the item after its key, and the values gather in one DevState
// until an interface line of the wanted device ends the walk. pInfo is written only after that, so
// a failure before then leaves it as it was.
VLIBC_UNIT("usb_dev_get_info");

namespace {

// With '=' and the brackets as separators, "Bus=01 Lev=00" gives Bus, 01, Lev, 00, the
// key-then-value order that SzListValueAfterKey needs.
constexpr char kFields[] = " \t\n()=";  // the fields of "T:", "P:" and "I:" lines
// A blank is no separator here, so "Product=USB Disk" keeps its value in one piece.
constexpr char kPairs[] = "\n=";         // the fields of "C:" and "S:" lines

// What the device list told about the device read last.
struct DevState {
    // The zeros and empty texts stand for what the list did not tell; the Take functions write a
    // field only when its key is there.
    int bus = 0;
    int level = 0;
    int port = 0;
    int devNum = 0;
    int speed = 0;
    int cls = 0;
    int subCls = 0;
    int vendorId = 0;
    int productId = 0;
    int ifCount = 0;
    char szDriver[128] = {};
    char szManufacturer[128] = {};
    char szProduct[128] = {};
    char szSerial[128] = {};
};

// Copies text into a record's field, cut to fit.
void CopyCut(std::string_view text, char (&field)[128]) {
    // One byte is kept for the terminator: a text of 200 bytes leaves its first 127.
    const size_t n = std::min(text.size(), sizeof field - 1);
    text.copy(field, n);
    field[n] = '\0';
}

// Goes by the prefix alone, so "sda1" and "usb3" are both disks; a name shorter than a prefix just
// compares unequal.
int TypeOfName(std::string_view name) {
    auto begins = [name](std::string_view p) { return name.substr(0, p.size()) == p; };
    if (begins("sd") || begins("usb")) {
        return USBDEV_DISK;
    }
    if (begins("lp")) {
        return USBDEV_PRINTER;
    }
    return begins("ip") ? USBDEV_IP : USBDEV_OTHER;
}

// A missing key leaves *pValue alone, so callers need no test of their own.
void TakeDec(const VLIBC_SZLIST *pList, const char *szKey, int *pValue) {
    if (const char *v = SzListValueAfterKey(pList, szKey)) {
        *pValue = atoi(v);
    }
}
void TakeHex(const VLIBC_SZLIST *pList, const char *szKey, int *pValue, size_t maxDigits = 8) {
    // strtol needs a terminated text, hence the copy of at most maxDigits characters; "0951"
    // becomes 0x951.
    if (const char *v = SzListValueAfterKey(pList, szKey)) {
        *pValue = static_cast<int>(strtol(std::string(v, strnlen(v, maxDigits)).c_str(), nullptr, 16));
    }
}
void TakeText(const VLIBC_SZLIST *pList, const char *szKey, char (&buf)[128]) {
    if (const char *v = SzListValueAfterKey(pList, szKey)) {
        CopyCut(v, buf);
    }
}

// The text of a "C:" or "S:" line after its first skip characters, trimmed and split at '='.
int SplitPairs(const char *line, size_t skip, VLIBC_SZLIST **ppList) {
    // Works on a copy because the trim writes into the text, while the caller's line stays whole;
    // the min keeps a line shorter than skip from being overrun.
    std::string text(line);
    text.erase(0, std::min(skip, text.size()));
    if (VLIBCStrTrimSpace(text.data(), nullptr) < 0) {
        return -1;
    }
    // Passed as a C string: a trim in place does not change text.size(), so only the terminator
    // tells where the text ends now.
    return VLIBCStrTok(text.c_str(), kPairs, ppList);
}

}  // namespace

// Compares every item, values too, and the first match wins. A key that is the last item has no
// value and gives nullptr. The pointer returned belongs to the list and must not outlive its
// items.
extern "C" const char *SzListValueAfterKey(const VLIBC_SZLIST *pList, const char *szKey) {
    if (!pList || !szKey) {
        return nullptr;
    }
    for (int i = 0; i + 1 < pList->nItem; ++i) {
        if (strcmp(pList->ppszItem[i], szKey) == 0) {
            return pList->ppszItem[i + 1];
        }
    }
    return nullptr;
}

// Takes the last two parts of the table's value, split at '/': a value ending in "/001/005" gives
// bus 1 and device 5. Two slashes are required, so "1/5" is a format error. Both outputs are set
// only on success.
extern "C" int VEXOUSBIGetNumByName(const char *szName, int *pBus, int *pDevNum) {
    constexpr char kFunc[] = "VEXOUSBIGetNumByName";
    if (!szName || !pBus || !pDevNum) {
        syslog(LOG_ERR, "%s(%d): parameter error", kFunc, __LINE__);
        return -1;
    }
    char value[256];
    if (VLIBCFileGetKeyValue(VEXO_USB_TABLE, szName, value, sizeof value, 0) <= 0) {
        syslog(LOG_ERR, "%s(%d): fail to get the value for key [%s]", kFunc, __LINE__, szName);
        return -1;
    }
    const std::string_view v(value);
    const size_t last = v.rfind('/');
    // With the only slash at 0, last - 1 would wrap to npos and rfind would find that same slash
    // again; hence the test for 0.
    const size_t before = last == std::string_view::npos || last == 0 ? std::string_view::npos : v.rfind('/', last - 1);
    if (before == std::string_view::npos) {
        syslog(LOG_ERR, "%s(%d): format error, szValue = [%s]", kFunc, __LINE__, value);
        return -1;
    }
    *pDevNum = atoi(value + last + 1);
    value[last] = '\0';
    *pBus = atoi(value + before + 1);
    return 0;
}

extern "C" int VEXOUSBDevGetInfo(const char *szName, USB_DEV_INFO *pInfo) try {
    if (!szName || !pInfo || strchr(szName, '/') || strcmp(szName, "..") == 0) {
        VLIBC_ERR(VLIBC_E_ARG);  // a name is one entry of /dev
        return -1;
    }
    {
        // The node is opened only to learn whether a medium is in. Other open failures are passed
        // over, since the record comes from the table and the kernel's list; the descriptor closes
        // with this block.
        vlibc::UniqueFd fd = vlibc::OpenDeviceNode(("/dev/" + std::string(szName)).c_str());
        if (!fd && errno == ENOMEDIUM) {
            return -1;  // a card reader without a card
        }
    }
    int bus = 0, devNum = 0;
    if (VEXOUSBIGetNumByName(szName, &bus, &devNum) != 0) {
        syslog(LOG_ERR, "%s: get devnum & busnum for [%s]", "VEXOUSBDevGetInfo", szName);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return USBDevInfoFromProc(szName, pInfo, bus, devNum);
} VLIBC_CATCH_ALL(-1)

extern "C" int USBDevInfoFromProc(const char *szName, USB_DEV_INFO *pInfo, int bus, int devNum) try {
    if (!szName || !pInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Captured by reference: the splits below take &pList and may set it, and the list freed must
    // be the one held at the end.
    vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
    vlibc::UniqueFile fp(platform::UsbDevicesOpen());
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeLine([&line] { free(line); });
    DevState dev;
    bool found = false;
    // found is tested first, so no line is read once the device is complete.
    while (!found && getline(&line, &cap, fp.get()) >= 0) {
        switch (line[0]) {
        case 'T':
        case 'P':
        case 'I': {
            // Leaves only the switch on failure: the line is skipped, and the list is still
            // emptied below.
            if (VLIBCStrTok(line, kFields, &pList) <= 0) {
                VLIBC_LOG(LOG_ERR, "fail to parse the line. [%s]", line);
                break;
            }
            const std::string_view tag(pList->ppszItem[0]);
            if (tag == "I:" || tag == "I:*") {  // "I:*": the interface's active setting
                TakeHex(pList, "Cls", &dev.cls, 2);
                TakeHex(pList, "Sub", &dev.subCls);
                TakeText(pList, "Driver", dev.szDriver);
                // Compared only here because the kernel prints a device's "T:", "P:", "S:" and
                // "C:" lines before its interfaces. With several interfaces, the first one gives
                // class, subclass and driver.
                if (dev.bus == bus && dev.devNum == devNum) {
                    found = true;
                } else {
                    // Forgets the other device, whose class and driver were just taken above.
                    dev = DevState{};
                }
            } else if (tag == "T:") {
                dev = DevState{};  // a new record: nothing of the one before carries over
                TakeDec(pList, "Bus", &dev.bus);
                TakeDec(pList, "Lev", &dev.level);
                TakeDec(pList, "Port", &dev.port);
                TakeDec(pList, "Dev#", &dev.devNum);
                // atoi stops at the point, so a low-speed device's "1.5" is kept as 1.
                TakeDec(pList, "Spd", &dev.speed);
            } else if (tag == "P:") {
                TakeHex(pList, "Vendor", &dev.vendorId);
                TakeHex(pList, "ProdID", &dev.productId);
            }
            break;
        }
        case 'C':
            // Skipping 3 drops "C:*" as well as "C: ", so the trimmed text begins with "#Ifs".
            if (SplitPairs(line, 3, &pList) > 0) {
                if (const char *v = SzListValueAfterKey(pList, "#Ifs")) {
                    // Split at '=' alone, "#Ifs= 1 Cfg#= 1" gives the value " 1 Cfg#"; atoi passes
                    // the blank and stops after the 1.
                    dev.ifCount = atoi(v);
                }
            }
            break;
        case 'S':
            if (SplitPairs(line, 2, &pList) > 0) {
                TakeText(pList, "Product", dev.szProduct);
                TakeText(pList, "Manufacturer", dev.szManufacturer);
                TakeText(pList, "SerialNumber", dev.szSerial);
            }
            break;
        default:
            break;
        }
        // Emptied after each line, so that a key missing from the next line cannot be answered by
        // an old item.
        VLIBCSzListRemoveAll(pList);
    }
    if (!found) {
        // The last record ends without an interface line.
        if (dev.bus != bus || dev.devNum != devNum) {
            return -1;
        }
        dev.cls = 0;
        dev.subCls = 0;
    }

    pInfo->type = TypeOfName(szName);
    pInfo->bus = dev.bus;
    pInfo->level = dev.level;
    pInfo->devNum = dev.devNum;
    pInfo->speed = dev.speed;
    pInfo->cls = dev.cls;
    pInfo->subCls = dev.subCls;
    pInfo->port = dev.port;
    pInfo->vendorId = dev.vendorId;
    pInfo->productId = dev.productId;
    pInfo->ifCount = dev.ifCount;
    CopyCut(dev.szDriver, pInfo->szDriver);
    // The names the device gave are the fallback: the lookup overwrites a buffer only when the ID
    // list has that entry, so its result is not tested. It must run before the two names are
    // copied.
    VEXOUSBDevLookup(dev.vendorId, dev.szManufacturer, sizeof dev.szManufacturer, dev.productId, dev.szProduct,
                     sizeof dev.szProduct);
    CopyCut(dev.szManufacturer, pInfo->szManufacturer);
    CopyCut(dev.szProduct, pInfo->szProduct);
    CopyCut(dev.szSerial, pInfo->szSerial);
    // The ID needs all three parts: vendor 0x0123, product 0x4567 and serial "A1" give
    // "0123:4567:A1".
    if (dev.vendorId && dev.productId && dev.szSerial[0]) {
        // Room for the widest case: two 64-bit values of 16 digits, two colons and the terminator
        // make 35 bytes.
        char ids[40];
        snprintf(ids, sizeof ids, "%04lx:%04lx:", static_cast<unsigned long>(dev.vendorId),
                 static_cast<unsigned long>(dev.productId));
        // Cut like the other texts: after a 10-character prefix, 117 characters of the serial fit.
        CopyCut(std::string(ids) + dev.szSerial, pInfo->szId);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
