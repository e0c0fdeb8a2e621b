// Whether some file system is mounted at or under a path.
#include <string.h>

#include <string_view>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Lists the mounted paths and answers 1 at the first one at or under the given path, 0 if there is
// none. Failures return 255, which is nonzero too, so callers must compare with 1.
VLIBC_UNIT("fs_has_mount_point");

extern "C" int VEXOFSHasMountPoint(const char *szPath) {
    if (!szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 255;
    }
    VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return 255;
    }
    // Captured by reference because VEXOFSPathEnum receives the address of pList and may change
    // it.
    vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
    if (VEXOFSPathEnum(&pList, nullptr) != 0) {
        VLIBC_ERR(vexofs::kErrMountEnum);
        return 255;
    }
    std::string_view path(szPath);
    if (!path.empty() && path.back() == '/') {
        // One trailing slash is dropped, so /mnt/a/ is compared as /mnt/a.
        path.remove_suffix(1);
    }
    for (int i = 0; i < pList->nItem; ++i) {
        if (vexofs::AtOrUnder(pList->ppszItem[i], path)) {
            return 1;
        }
    }
    return 0;
}
