// Whether a USB disk is a card reader.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include <string>
#include <string_view>

#include "vexo/usb.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("usb_is_cardreader");

namespace {

constexpr size_t kSysPrefix = 4;  // "/sys"

// The first line of the card-reader list without its line end; false when there is none.
bool CardReaderPath(std::string *pPath) {
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_CARDREADER_LIST);
    if (!fp) {
        return false;
    }
    char *line = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeLine([&line] { free(line); });
    if (getline(&line, &cap, fp.get()) < 0) {
        return false;
    }
    pPath->assign(line);
    if (!pPath->empty() && pPath->back() == '\n') {
        pPath->pop_back();
    }
    return !pPath->empty();  // an empty path would hold every device
}

}  // namespace

extern "C" int VEXOUSBIsCardReader(const char *szName) try {
    if (!szName) {
        return 0;
    }
    char flag[PATH_MAX], device[PATH_MAX];
    const int nFlag = snprintf(flag, sizeof flag, "/sys/block/%s/device/vexo_cardreader", szName);
    const int nDevice = snprintf(device, sizeof device, "/sys/block/%s/device", szName);
    if (nFlag < 0 || static_cast<size_t>(nFlag) >= sizeof flag || nDevice < 0) {
        return 0;  // no disk has such a name
    }
    struct stat st;
    if (stat(flag, &st) == 0 && S_ISREG(st.st_mode)) {  // path-ok: the kernel's /sys
        vlibc::UniqueFile fp = vlibc::OpenRegularStream(flag);  // path-ok: the kernel's /sys
        if (!fp) {
            VLIBC_LOG(LOG_ERR, "Failed to open %s: %s", flag, strerror(errno));
            return 0;
        }
        return fgetc(fp.get()) == '1' ? 1 : 0;
    }
    char real[PATH_MAX];
    std::string reader;
    if (!realpath(device, real) || !CardReaderPath(&reader)) {  // path-ok: the kernel's /sys
        return 0;
    }
    const std::string_view path(real);
    return path.size() > kSysPrefix && path.substr(kSysPrefix, reader.size()) == reader ? 1 : 0;
} VLIBC_CATCH_ALL(0)
