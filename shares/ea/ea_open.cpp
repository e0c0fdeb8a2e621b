// Opening a stream file, its folders made first when it is to be created, and
// an old form of the stream converted when the flat one is missing.
#include <errno.h>
#include <fcntl.h>

#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_open");

extern "C" int EAOpen(int layout, const char *szPath, const char *szStream, int openFlags) {
    if (!szPath || !szStream) {
        VLIBC_ERR(VLIBC_E_ARG);
        errno = ENOENT;
        return -1;
    }
    char path[VEXO_EA_PATH_MAX];
    if (EAPath(layout, szPath, szStream, path, sizeof path) != 0) {
        return -1;
    }
    if (openFlags & O_CREAT) {
        char dir[VEXO_EA_PATH_MAX];
        if (EADirPath(layout, szPath, dir, sizeof dir) != 0 ||
            EAMkdir(layout == VEXO_EA_LAYOUT_FLAT ? 0 : 1, dir) != 0) {
            return -1;
        }
    }
    // The share's users can plant entries in "@eaDir": the caller's flags keep their meaning,
    // but no link there is followed, and a FIFO or a device is refused without blocking.
    if (layout != VEXO_EA_LAYOUT_FLAT) {
        return vexoea::OpenMeta(path, szPath, openFlags);
    }
    int fd = vexoea::OpenMeta(path, szPath, openFlags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    EAUpgrade(szPath, szStream);
    return vexoea::OpenMeta(path, szPath, openFlags);
}

extern "C" int EAOpenByType(int layout, const char *szPath, const char *szStream, int openFlags, int type) {
    if (type == 0) {
        return EAOpen(layout, szPath, szStream, openFlags);
    }
    char path[VEXO_EA_PATH_MAX];
    if (EAPathByType(layout, szPath, szStream, path, sizeof path, type) != 0) {
        return -1;
    }
    int fd = vexoea::OpenMeta(path, szPath, openFlags & ~O_CREAT);
    if (fd < 0 && errno == ENOENT) {
        VLIBC_ERR(VLIBC_E_MISSING);
        errno = ENOENT;
    }
    return fd;
}
