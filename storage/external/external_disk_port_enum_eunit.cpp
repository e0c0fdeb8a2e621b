// The disks that expansion-unit hosts list.
#include <ctype.h>
#include <dirent.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>

#include <stdio.h>

#include <string_view>

#include "vexo/disk_port.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("external_disk_port_enum_eunit");

namespace {

constexpr char kScsiHostDir[] = "/sys/class/scsi_host/";
constexpr size_t kNameMax = 15;  // letters of one list item

// The scandir() list, freed with its entries.
struct DirList {
    struct dirent **entries = nullptr;
    int count = 0;
    ~DirList() {
        for (int i = 0; i < count; ++i) {
            free(entries[i]);
        }
        free(entries);
    }
};

// The next name of a vexo_device_list value at *cursor: "/dev/" and 1 to 15
// letters, followed by the end (the last item) or a "," (*cursor goes past
// it).  An empty view ends the list: no further item, or one of another form.
std::string_view NextItem(std::string_view *cursor, bool *last) {
    std::string_view rest = *cursor;
    if (rest.substr(0, 5) != "/dev/") {
        return {};
    }
    size_t n = 5;
    while (n < rest.size() && isalpha(static_cast<unsigned char>(rest[n]))) {
        ++n;
    }
    if (n == 5 || n - 5 > kNameMax) {
        return {};
    }
    std::string_view name = rest.substr(5, n - 5);
    *last = n >= rest.size() || rest[n] != ',';
    *cursor = *last ? std::string_view() : rest.substr(n + 1);
    return name;
}

bool OpensReadWrite(std::string_view name) {
    char dev[32];
    snprintf(dev, sizeof dev, "/dev/%.*s", int(name.size()), name.data());  // at most 15 letters
    vlibc::UniqueFd fd(open(dev, O_RDWR | O_CLOEXEC));  // path-ok: a device, a name of letters only
    return bool(fd);
}

}  // namespace

extern "C" int VEXODiskPortEnumEunit(int bOpen, char *szBuf, int cbBuf) try {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    int result = -1;
    DirList dir;
    dir.count = scandir(kScsiHostDir, &dir.entries, nullptr, alphasort);
    if (dir.count < 0) {
        dir.count = 0;
        return -1;
    }
    size_t len = 0;
    for (int i = 0; i < dir.count; ++i) {
        const char *entry = dir.entries[i]->d_name;
        if (fnmatch("host*", entry, 0) != 0) {
            continue;
        }
        char info[512];
        snprintf(info, sizeof info, "/sys/class/scsi_host/%s/vexo_pm_info", entry);  // names of 255 at most
        char value[256];
        // path-ok: the kernel's /sys
        if (VLIBCFileGetKeyValue(info, "vexo_device_list", value, sizeof value, 0) <= 0 || !value[0]) {
            continue;
        }
        std::string_view cursor(value);
        bool last = false;
        while (!last) {
            std::string_view name = NextItem(&cursor, &last);
            if (name.empty()) {
                break;
            }
            if (bOpen && !OpensReadWrite(name)) {
                continue;
            }
            if (len + name.size() > static_cast<size_t>(cbBuf)) {
                VLIBC_ERR(VEXO_DISK_PORT_E_NOROOM);
                return -1;
            }
            // The name and its blank, cut by the buffer's end.
            snprintf(szBuf + len, static_cast<size_t>(cbBuf) - len, "%.*s ", int(name.size()), name.data());
            len = strlen(szBuf);
            result = 0;
        }
    }
    return result;
} VLIBC_CATCH_ALL(-1)
