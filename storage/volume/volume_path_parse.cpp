// Which volume a path lies on: its root directory and kind, or its number and kind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string_view>

#include "vexo/volume.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("volume_path_parse");

namespace {

constexpr std::string_view kSataShareRoot = "/volumeSATA/satashare";

// Fills the root; snprintf cuts it to the 127 characters the field holds.
template <typename... Args>
void SetRoot(VOLUME_PATH_INFO *pInfo, int kind, const char *fmt, Args... args) {
    snprintf(pInfo->root, sizeof(pInfo->root), fmt, args...);
    pInfo->kind = kind;
}

// After the prefix: a run of digits (possibly empty), then the end or a "/".
bool NumberThenEnd(const char *sz) {
    while (*sz >= '0' && *sz <= '9') {
        ++sz;
    }
    return *sz == '\0' || *sz == '/';
}

bool StartsWith(const char *sz, std::string_view prefix) {
    return strncmp(sz, prefix.data(), prefix.size()) == 0;
}

}  // namespace

extern "C" int VEXOVolumePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo) {
    if (!szPath || !pInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int n = 0, m = 0, a = 0, b = 0;
    // A second path component, read with a width; one longer than this is no share name anyway.
    char szComp[64];

    if (sscanf(szPath, "/volume%d.snap_%d", &n, &m) == 2) {
        SetRoot(pInfo, VOLUME_TYPE_INTERNAL, "%s%d.snap_%d", "/volume", n, m);
        return 0;
    }
    if (sscanf(szPath, "/volume%d", &n) == 1) {
        SetRoot(pInfo, VOLUME_TYPE_INTERNAL, "%s%d", "/volume", n);
        return 0;
    }
    if (sscanf(szPath, "/volumeX%d", &n) == 1) {
        SetRoot(pInfo, VOLUME_TYPE_EBOX, "%s%d", "/volumeX", n);
        return 0;
    }
    if (sscanf(szPath, "/volumeUSB%d/usbshare%d-%d", &n, &a, &b) == 3) {
        SetRoot(pInfo, VOLUME_TYPE_USB, "%s%d/%s%d-%d", "/volumeUSB", n, "usbshare", a, b);
        return 0;
    }
    if (sscanf(szPath, "/volumeUSB%d/%63[^/]", &n, szComp) == 2 && strcmp(szComp, "usbshare") == 0) {
        SetRoot(pInfo, VOLUME_TYPE_USB, "%s%d/%s", "/volumeUSB", n, "usbshare");
        return 0;
    }
    if (sscanf(szPath, "/volumeSATA%d/satashare%d-%d", &n, &a, &b) == 3) {
        SetRoot(pInfo, VOLUME_TYPE_SATA, "%s%d/%s%d-%d", "/volumeSATA", n, "satashare", a, b);
        return 0;
    }
    if (sscanf(szPath, "/volumeSATA%d/%63[^/]", &n, szComp) == 2 && strcmp(szComp, "satashare") == 0) {
        SetRoot(pInfo, VOLUME_TYPE_SATA, "%s%d/%s", "/volumeSATA", n, "satashare");
        return 0;
    }
    if (StartsWith(szPath, kSataShareRoot)) {
        if (sscanf(szPath, "/volumeSATA/satashare%d-%d", &a, &b) == 2) {
            SetRoot(pInfo, VOLUME_TYPE_SATA, "%s/%s%d-%d", "/volumeSATA", "satashare", a, b);
        } else {
            SetRoot(pInfo, VOLUME_TYPE_SATA, "%s/%s", "/volumeSATA", "satashare");
        }
        return 0;
    }
    return -1;
}

extern "C" int VEXOVolumePathTypeGet(const char *szPath, VOLUME_ID *pId) {
    if (!szPath || !pId) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct Prefix {
        std::string_view text;
        int kind;
        bool validated;  // the number must be followed by the end or a "/"
    };
    static constexpr Prefix kPrefixes[] = {
        {"/volumeX", VOLUME_TYPE_EBOX, true},
        {"/volumeUSB", VOLUME_TYPE_USB, false},
        {"/volumeSATA", VOLUME_TYPE_SATA, false},
        {"/volume", VOLUME_TYPE_INTERNAL, true},
    };
    for (const Prefix &p : kPrefixes) {
        if (!StartsWith(szPath, p.text)) {
            continue;
        }
        const char *szRest = szPath + p.text.size();
        if (p.validated && !NumberThenEnd(szRest)) {
            break;
        }
        pId->number = atoi(szRest);
        pId->kind = p.kind;
        return 1;
    }
    VLIBC_LOG(LOG_DEBUG, "NOT supported volume path: %s", szPath);
    return 0;
}
