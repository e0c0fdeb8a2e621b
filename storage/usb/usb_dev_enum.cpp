// The device names of the hot-plug tables, by kind.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <string_view>

#include "hotplug_table.h"
#include "vexo/usb.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("usb_dev_enum");

namespace {

constexpr int kUsbTableKinds = USBDEV_DISK | USBDEV_PRINTER | USBDEV_IP;
constexpr int kAllKinds = kUsbTableKinds | USBDEV_ESATA;

bool Begins(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

// The names listed so far: their pointers from the block's front, their texts from its end.
class NameBlock {
public:
    NameBlock(char **ppBlock, int cbBlock, int *pcbNeed)
        : slots_(ppBlock), top_(reinterpret_cast<char *>(ppBlock) + (ppBlock ? cbBlock : 0)), cb_(cbBlock),
          need_(pcbNeed) {}
    // false (0x0100) when the name does not fit the block.
    bool Add(std::string_view name) {
        *need_ += static_cast<int>(sizeof(char *) + name.size() + 1);
        if (slots_) {
            if (*need_ > cb_) {
                VLIBC_ERR(VLIBC_E_BUFFER);
                VLIBC_LOG(LOG_ERR, "not enough memory");
                return false;
            }
            top_ -= name.size() + 1;
            name.copy(top_, name.size());
            top_[name.size()] = '\0';
            slots_[count_] = top_;
        }
        ++count_;
        return true;
    }
    int count() const { return count_; }

private:
    char **slots_;
    char *top_;
    int cb_;
    int *need_;
    int count_ = 0;
};

// Whether a table's name is listed under the kinds; a disk must be present.  A
// name is one entry of /dev: one holding '/' (or "..") would lead elsewhere.
bool Selected(const std::string &name, int kinds) {
    if (name.find('/') != std::string::npos || name == "..") {
        return false;
    }
    const bool sd = Begins(name, "sd");
    const bool disk = sd || Begins(name, "usb");
    if ((disk && (kinds & USBDEV_DISK)) || (sd && (kinds & USBDEV_ESATA))) {
        if (!vlibc::OpenDeviceNode(("/dev/" + name).c_str())) {
            return false;
        }
    }
    if (Begins(name, "lp")) {
        return kinds & USBDEV_PRINTER;
    }
    if (Begins(name, "ip")) {
        return kinds & USBDEV_IP;
    }
    return (disk && (kinds & USBDEV_DISK)) || (sd && (kinds & USBDEV_ESATA));
}

// Adds the names of one table under its kinds.  false on failure.
bool ReadTable(const char *szTable, int kinds, NameBlock &out) {
    bool added = true;
    switch (vexousb::ForEachTableName(szTable, [&](std::string_view name) {
        if (name.size() < 2 || !Selected(std::string(name), kinds)) {
            return true;
        }
        added = out.Add(name);
        return added;
    })) {
    case vexousb::TableRead::kMissing:
        return true;  // no device of that kind
    case vexousb::TableRead::kOpenFailed:
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    case vexousb::TableRead::kReadFailed:
        VLIBC_ERR(VLIBC_E_READ);
        return false;
    case vexousb::TableRead::kDone:
        break;
    }
    return added;
}

}  // namespace

extern "C" int VEXOUSBDevEnum(int kinds, char **ppBlock, int cbBlock, int *pcbNeed) try {
    if (!pcbNeed || !(kinds & kAllKinds) || cbBlock < 0 || (!ppBlock && cbBlock > 0)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pcbNeed = 0;
    NameBlock out(ppBlock, cbBlock, pcbNeed);
    if ((kinds & kUsbTableKinds) && !ReadTable(VEXO_USB_TABLE, kinds & kUsbTableKinds, out)) {
        return -1;
    }
    if ((kinds & USBDEV_ESATA) && !ReadTable(VEXO_SATA_TABLE, USBDEV_ESATA, out)) {
        return -1;
    }
    return out.count();
} VLIBC_CATCH_ALL(-1)
