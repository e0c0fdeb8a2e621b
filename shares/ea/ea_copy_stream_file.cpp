// Copying one stream file of the flat layout to another file's "@eaDir".
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexo/ea.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_copy_stream_file");

extern "C" int EACopyStreamFile(const char *szSrc, const char *szDst, const char *szStream, int bMove) {
    char srcStream[VEXO_EA_PATH_MAX];
    char dstStream[VEXO_EA_PATH_MAX];
    char dstDir[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FLAT, szSrc, szStream, srcStream, sizeof srcStream) != 0 ||
        EAPath(VEXO_EA_LAYOUT_FLAT, szDst, szStream, dstStream, sizeof dstStream) != 0 ||
        EAPrepareDir(VEXO_EA_LAYOUT_FLAT, szDst, dstDir, sizeof dstDir) != 0) {
        return -1;
    }
    // cp of a missing stream exits non-zero, which is no failure: nothing to
    // copy then, and no program to start for it.
    struct stat st {};
    if (lstat(srcStream, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    if (VLIBCExec("/bin/cp", "-f", srcStream, dstStream, nullptr) < 0) {
        VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Failed to cp -f %s %s. %m", VLIBC_ERR_ARGS, srcStream, dstStream);
        return -1;
    }
    if (bMove && unlink(srcStream) != 0 && errno != ENOENT) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    return 0;
}
