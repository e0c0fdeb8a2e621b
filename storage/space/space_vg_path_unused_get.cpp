// The first free volume-group devices.
#include <glob.h>
#include <sys/stat.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/space.h"
#include "vexo/space_unused.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("space_vg_path_unused_get");

namespace {

// Whether the group's device (path) or any device-mapper entry of group n is there.
bool DevicePresent(const std::string &path, int n) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {  // path-ok: a name under root's /dev
        return true;
    }
    std::string pattern;
    vlibc::FormatFit(pattern, 64, "/dev/mapper/vg%d-*", n);
    glob_t g = {};
    const bool any = glob(pattern.c_str(), 0, nullptr, &g) == 0;  // path-ok: names under root's /dev/mapper
    globfree(&g);
    return any;
}

// The spaces that can name a group: volumes, LUNs and pools, read once they are needed.
class Spaces {
public:
    ~Spaces() { VEXOSpaceInfoFree(list_); }
    // Whether a space has the path as its space path or its device path; a path that
    // cannot be checked counts as free.
    bool Use(const char *path) {
        if (!read_) {
            const int32_t types = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL;
            if (VEXOSpaceInfoEnumByType(types, &list_) < 0) {
                VLIBC_LOG(LOG_ERR, "Failed to enum pool info");
                list_ = nullptr;
                return false;
            }
            read_ = true;
        }
        SPACE_FILTER bySpace = {};
        bySpace.szSpacePath = path;
        int rc = VEXOSpaceInfoSearch(list_, &bySpace, nullptr);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to search specified space path: %s", path);
            return false;
        }
        if (rc == 1) {
            return true;
        }
        SPACE_FILTER byDevice = {};
        byDevice.szDevicePath = path;
        rc = VEXOSpaceInfoSearch(list_, &byDevice, nullptr);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to search specified pool path: %s", path);
            return false;
        }
        return rc == 1;
    }

private:
    SPACE_INFO *list_ = nullptr;
    bool read_ = false;
};

}  // namespace

extern "C" int SpaceVgPathUnusedGet(int iFirst, int iCount, VLIBC_SZLIST **ppList) try {
    if (!ppList || !*ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    Spaces spaces;
    for (int n = iFirst, added = 0; added < iCount; ++n) {
        std::string path;
        vlibc::FormatFit(path, 64, "/dev/vg%d", n);
        if (DevicePresent(path, n) || spaces.Use(path.c_str())) {
            continue;
        }
        if (VLIBCSzListPush(ppList, path.c_str()) < 0) {
            return -1;
        }
        ++added;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
