// Reading the building-space files of /tmp/space.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "vexo/space_build.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_build_file_get");

namespace {

constexpr char kDir[] = "/tmp/space";
// A file's path is formed in this many bytes.
constexpr size_t kPathBuf = 64;

// The keys read, in the order they fill the record.
constexpr const char *kKeys[] = {"pid",     "path",         "space_type", "device_type",      "step",
                                 "build_task", "is_add_spare", "pool_path",  "building_devices", "disks",
                                 "raid_level", "reuse_space_id", "target_space_path"};

template <size_t N>
void CopyText(char (&field)[N], const char *value) {
    snprintf(field, N, "%s", value);
}

void SplitList(VLIBC_SZLIST **ppList, const char *value) {
    if (VLIBCStrTok(value, ",", ppList) < 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to VLIBCStrTok, val='%s'", value);
    }
}

// Fills the record from the file's pairs, key by key in table order.
void Fill(SPACE_BUILD_INFO *info, const VLIBC_SZHASH *hash) {
    for (const char *key : kKeys) {
        const char *v = VLIBCSzHashGetValue(hash, key);
        if (!v) {
            continue;
        }
        const std::string_view k(key);
        if (k == "pid") {
            info->pid = atoi(v);
        } else if (k == "path") {
            CopyText(info->szPath, v);
        } else if (k == "space_type") {
            info->spaceType = atoi(v);
        } else if (k == "device_type") {
            info->deviceType = atoi(v);
        } else if (k == "step") {
            info->step = atoi(v);
        } else if (k == "build_task") {
            info->buildTask = atoi(v);
        } else if (k == "is_add_spare") {
            info->isAddSpare = atoi(v);
        } else if (k == "pool_path") {
            CopyText(info->szPoolPath, v);
        } else if (k == "building_devices") {
            SplitList(&info->pBuildingDevices, v);
        } else if (k == "disks") {
            SplitList(&info->pDisks, v);
        } else if (k == "raid_level") {
            info->raidLevel = atoi(v);
        } else if (k == "reuse_space_id") {
            CopyText(info->szReuseSpaceId, v);
        } else if (k == "target_space_path") {
            CopyText(info->szTargetSpacePath, v);
        }
    }
}

}  // namespace

extern "C" int VEXOSpaceBuildFileGet(SPACE_BUILD_INFO **ppList) try {
    if (!ppList || *ppList) {
        VLIBC_LOG(LOG_DEBUG, "Parameter error");
        return -1;
    }
    // Only a folder of root's alone holds records of builders: what another user put at its
    // name, or root's folder left open to others, is replaced (and so holds none).
    struct stat st;
    if (lstat(kDir, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    if (!vlibc::OwnFolder(kDir, 0755)) {
        VLIBC_LOG(LOG_DEBUG, "Failed to access /tmp/space, errno=%m");
        return -1;
    }
    DIR *dir = opendir(kDir);  // path-ok: the space folder in /tmp (O_DIRECTORY never blocks)
    if (!dir) {
        if (errno == ENOENT) {
            VLIBC_ERR(VLIBC_E_MISSING);
        }
        VLIBC_LOG(LOG_DEBUG, "Failed to alloc open dir %s, errno=%m", kDir);
        return -1;
    }
    vlibc::ScopeExit closeDir([&] { closedir(dir); });
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(1024);
    vlibc::ScopeExit freeWork([&] {
        VLIBCSzHashFree(hash);
        VLIBCSzListFree(keys);
    });
    bool keysOk = hash && keys;
    for (const char *key : kKeys) {
        keysOk = keysOk && VLIBCSzListPush(&keys, key) >= 0;
    }
    if (!keysOk) {
        VLIBC_LOG(LOG_DEBUG, "Failed to alloc hash, vexo_err = 0x%X", VLIBCErrGet());
        return -1;
    }

    SPACE_BUILD_INFO *list = nullptr;
    vlibc::ScopeExit freeList([&] { VEXOSpaceBuildObjFree(list); });
    while (const struct dirent *e = readdir(dir)) {
        int pid = 0;
        int seq = 0;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
            sscanf(e->d_name, "space_building_%d_%d", &pid, &seq) != 2) {
            continue;
        }
        char path[kPathBuf];
        const int n = snprintf(path, sizeof path, "/tmp/space/%s", e->d_name);
        if (n < 0 || size_t(n) >= sizeof path) {
            continue;  // a cut name would be another file's
        }
        if (!VLIBCProcIsPidAlive(pid)) {
            unlinkat(dirfd(dir), e->d_name, 0);  // a dead builder's record, from the folder read
            continue;
        }
        VLIBCSzHashClear(hash);
        // path-ok: a file in root's own /tmp/space (a folder of root's, no link)
        const int got = VLIBCFileGetKeys(path, keys, &hash, "=");
        if (got <= 0) {
            VLIBC_LOG(LOG_DEBUG, "Failed to alloc open %s, errno=%m", path);
            if (got < 0 && VLIBCErrGet() == VLIBC_E_OPEN) {
                VLIBC_ERR(VLIBC_E_MISSING);
            }
            return -1;
        }
        SPACE_BUILD_INFO *info = VEXOSpaceBuildObjAlloc();
        if (!info) {
            return -1;
        }
        Fill(info, hash);
        info->seq = seq;
        SpaceBuildObjInsert(&list, info);
    }
    *ppList = list;
    list = nullptr;
    return 0;
} VLIBC_CATCH_ALL(-1)
