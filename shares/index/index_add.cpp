// Telling the media indexing daemon what changed: which paths it indexes, and
// what a move into or out of a recycle bin means for it.
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "index_internal.h"
#include "vexo/index.h"
#include "vexo/service_home.h"
#include "vexo/share.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("index_add");

namespace {

constexpr char kPhotoSettings[] = "/var/packages/PhotoDepot/etc/settings.conf";
constexpr char kAudioSettings[] = "/var/packages/AudioDepot/etc/audio.conf";
constexpr char kServiceHomes[] = "/var/services/homes/";

bool KeyIsYes(const char *szFile, const char *szKey) {
    char value[64] = {};
    // path-ok: the fixed kPhotoSettings or kAudioSettings under /var/packages, by the core's reader
    return VLIBCFileGetKeyValue(szFile, szKey, value, sizeof value, 0) > 0 && strcasecmp(value, "yes") == 0;
}

// Whether the path lies in the folder of that name of the user home holding it.
bool MediaIndexIsHomeFolder(const std::string &path, const char *szFolder) {
    VEXO_SERVICE_HOME_CHECK_RESULT *pResult = nullptr;
    const int home = VEXOServiceHomePathCheck(path.c_str(), 0, 0, &pResult);
    std::string homePath = home == 1 && pResult ? pResult->home_path : "";
    VEXOServiceHomeCheckResultFree(pResult);
    if (homePath.empty()) {
        return false;
    }
    // path-ok: a user's home folder path made text for the indexable check; nothing is opened or changed
    if (char *resolved = realpath(homePath.c_str(), nullptr)) {
        homePath = resolved;
        free(resolved);
    }
    if (path.size() <= homePath.size() + 1 || strncasecmp(path.c_str(), homePath.c_str(), homePath.size()) != 0) {
        return false;
    }
    const std::string rest = path.substr(homePath.size() + 1);
    const size_t cch = strlen(szFolder);
    return strncasecmp(rest.c_str(), szFolder, cch) == 0 && (rest.size() == cch || rest[cch] == '/');
}

// The second component of a path under "/volume...".
bool InHomesShare(const std::string &path) {
    if (path.compare(0, 7, "/volume") != 0) {
        return false;
    }
    const size_t second = path.find('/', 1);
    if (second == std::string::npos) {
        return false;
    }
    const size_t end = path.find('/', second + 1);
    return strncasecmp(path.c_str() + second + 1, "homes", 5) == 0 &&
           (end == std::string::npos ? path.size() : end) - second - 1 == 5;
}

bool MediaIndexPathIsIndexable(const std::string &path, bool *pInRecycle) {
    *pInRecycle = VEXOShareIsShareRecycle(path.c_str()) == 1;
    if (*pInRecycle) {
        return false;
    }
    if (InHomesShare(path)) {
        return (KeyIsYes(kPhotoSettings, "runpersonalphotodepot") && MediaIndexIsHomeFolder(path, "photo")) ||
               (KeyIsYes(kAudioSettings, "enable_personal_library") && MediaIndexIsHomeFolder(path, "music"));
    }
    VEXO_SHARE *pShare = nullptr;
    const bool on = vexoindex::ShareOfPath(path.c_str(), &pShare) == 0 &&
                    (pShare->status & VEXO_SHARE_STATUS_MEDIAINDEX);
    VEXOShareFree(pShare);
    return on;
}

// "" when the path cannot be made absolute.
std::string MediaIndexPathResolve(const char *szPath) {
    std::string path = vexoindex::FindexPathAbsGet(szPath, false);
    if (path.empty() || path.compare(0, strlen(kServiceHomes), kServiceHomes) == 0) {
        return path;
    }
    // path-ok: only forms the text of a queue line; nothing is opened or changed here
    if (char *resolved = realpath(path.c_str(), nullptr)) {
        path = resolved;
        free(resolved);
    }
    return path;
}

}  // namespace

extern "C" int VEXOIndexAddEx(const char *szPath, const char *szOldPath, int mode) try {
    if (!VEXOMediaIndexIsSupported()) {
        return 0;
    }
    const bool rename = mode == VEXO_INDEX_RENAME || mode == VEXO_INDEX_RENAME_DIR;
    if (!szPath || (rename && !szOldPath) || vexoindex::HoldsLineBreak(szPath) ||
        vexoindex::HoldsLineBreak(szOldPath)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (mode == VEXO_INDEX_O_UPPER || mode == VEXO_INDEX_O_LOWER) {
        return vexoindex::IndexQueueWrite(szPath, szOldPath, mode);
    }
    bool inRecycle = false;
    if (mode == VEXO_INDEX_REINDEX) {
        std::string path = MediaIndexPathResolve(szPath);
        struct stat st {};
        // path-ok: decides only whether a queue line is written; nothing is opened or changed
        if (!path.empty() && stat(path.c_str(), &st) == 0) {
            if (!MediaIndexPathIsIndexable(path, &inRecycle)) {
                return 0;
            }
        } else {
            path = szPath;
        }
        return vexoindex::IndexQueueWrite(path.c_str(), szOldPath, mode);
    }
    if (rename) {
        const std::string path = MediaIndexPathResolve(szPath);
        const std::string old = MediaIndexPathResolve(szOldPath);
        if (path.empty() || old.empty()) {
            return 0;
        }
        bool oldInRecycle = false;
        const bool indexable = MediaIndexPathIsIndexable(path, &inRecycle);
        const bool oldIndexable = MediaIndexPathIsIndexable(old, &oldInRecycle);
        if (!indexable && !oldIndexable) {
            return 0;
        }
        struct stat st {};
        // path-ok: decides only whether a queue line is written; nothing is opened or changed
        if (stat(path.c_str(), &st) != 0) {
            return -1;
        }
        const bool dir = S_ISDIR(st.st_mode);
        if (oldIndexable && inRecycle) {
            return vexoindex::IndexQueueWrite(old.c_str(), nullptr, dir ? VEXO_INDEX_DEL_DIR : VEXO_INDEX_DEL);
        }
        if (oldInRecycle && indexable) {
            return vexoindex::IndexQueueWrite(path.c_str(), nullptr, dir ? VEXO_INDEX_ADD_DIR : VEXO_INDEX_ADD);
        }
        return vexoindex::IndexQueueWrite(path.c_str(), old.c_str(), dir ? VEXO_INDEX_RENAME_DIR : VEXO_INDEX_RENAME);
    }
    const std::string path = MediaIndexPathResolve(szPath);
    if (path.empty() || !MediaIndexPathIsIndexable(path, &inRecycle)) {
        return 0;
    }
    return vexoindex::IndexQueueWrite(path.c_str(), szOldPath, mode);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOIndexAdd(const char *szPath, const char *szOldPath, int mode) {
    return VEXOIndexAddEx(szPath, szOldPath, mode);
}

extern "C" int VEXOIndexAddPath(const char *szPath, int mode) {
    return VEXOIndexAddEx(szPath, nullptr, mode == VEXO_INDEX_DEL ? VEXO_INDEX_DEL_DIR : mode);
}
