// Where a share keeps its file-index database and queue: streams of the
// share folder, /volume1/photo keeping them in /volume1/@eaDir/photo/.
#include <string.h>

#include "share_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/unit.h"

// Turns a share name into the full path of its index database or queue: both entry points check
// their arguments, then share one helper that differs only by stream name.
VLIBC_UNIT("share_findex_path");

namespace {

int StreamPath(const char *szName, const char *szStream, char *szOut, int cbOut) {
    char path[VEXO_EA_PATH_MAX];
    // The share's folder is looked up first because the stream path is built from it; either
    // failure gives -1.
    if (VEXOSharePathGet(szName, path, sizeof path) != 0 ||
        EAPath(VEXO_EA_LAYOUT_FOLDER, path, szStream, szOut, cbOut) != 0) {
        return -1;
    }
    // Length without the NUL; On and Off take 0 or less as failure.
    return static_cast<int>(strlen(szOut));
}

}  // namespace

extern "C" int VEXOShareFindexDBPathGet(const char *szName, char *szOutDBPath, int cbOutLen) {
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((void *)0) != szOutDBPath, -1);
    VLIBC_CHECK_ARG(cbOutLen > 0, -1);
    return StreamPath(szName, "VEXO@.fileindexdb", szOutDBPath, cbOutLen);
}

extern "C" int VEXOShareFindexQueuePathGet(const char *szName, char *szOutQuenePath, int cbOutLen) {
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((void *)0) != szOutQuenePath, -1);
    VLIBC_CHECK_ARG(cbOutLen > 0, -1);
    // Off also removes this path with ".tmp" appended.
    return StreamPath(szName, "VEXO@file_index_queue", szOutQuenePath, cbOutLen);
}
