// Whether the volume of a share's index database has room for it.
#include <sys/statfs.h>

#include "vexo/ea.h"
#include "vexo/index.h"
#include "vexo/share.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("findex_is_space_enough");

namespace {

constexpr uint64_t kMinFree = 10485759;  // more than this: at least 10 MiB

}  // namespace

extern "C" int VEXOFindexIsSpaceEnough(const char *szSharePath) {
    char db[VEXO_EA_PATH_MAX];
    if (!szSharePath || EAPath(VEXO_EA_LAYOUT_FOLDER, szSharePath, VEXO_FINDEX_DB_STREAM, db, sizeof db) != 0) {
        return -1;
    }
    char volume[VEXO_EA_PATH_MAX];
    if (VEXOShareNamePathGet(db, volume, sizeof volume) != 0) {
        VLIBC_ERR(VEXO_E_FINDEX_NOVOLUME);
        return -1;
    }
    struct statfs sfs {};
    if (statfs(volume, &sfs) != 0) {  // path-ok: the volume's mount point, which only root changes: free space only
        VLIBC_LOG(LOG_ERR, "statfs(%s) fail %m", volume);
        return -1;
    }
    return uint64_t(sfs.f_bsize) * uint64_t(sfs.f_bavail) > kMinFree ? 1 : 0;
}
