// Copying one stream file of the flat layout to another file's "@eaDir".
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "ea_copy_internal.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_copy_stream_file");

namespace {

// A new file of the mode in the open folder, under a name of its own; that
// name in szName.
vlibc::UniqueFd CreateBeside(int dirFd, mode_t mode, char *szName, size_t cbName) {
    static unsigned s_counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        snprintf(szName, cbName, ".VexoCopy.%d.%u.%ld", static_cast<int>(getpid()), s_counter++,
                 static_cast<long>(now.tv_nsec));
        // path-ok: a new file (O_EXCL, no link) in the caller's folder
        vlibc::UniqueFd fd(openat(dirFd, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd || errno != EEXIST) {
            return fd;
        }
    }
    return vlibc::UniqueFd();
}

}  // namespace

namespace vexoea {

size_t HolderLength(const char *szMeta, const char *szPath) {
    const size_t holder = ShareLength(szPath);
    if (strncmp(szMeta, szPath, holder) == 0 && (holder == 0 || szMeta[holder] == '/')) {
        return holder;
    }
    return ShareLength(szMeta);
}

int OpenMeta(const char *szMeta, const char *szPath, int flags, mode_t mode) {
    return vlibc::OpenNoLinksBelow(szMeta, HolderLength(szMeta, szPath), flags, mode).release();
}

int CopyFileIntoPlace(const char *szSrcFile, const char *szDstFile, const char *szSrcOwner, const char *szDstOwner) {
    std::string srcName;
    std::string dstName;
    const vlibc::UniqueFd src = OpenHolder(szSrcFile, &srcName, szSrcOwner);
    const vlibc::UniqueFd dst = src ? OpenHolder(szDstFile, &dstName, szDstOwner) : vlibc::UniqueFd();
    if (!dst) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    return CopyFileAt(src.get(), srcName.c_str(), dst.get(), dstName.c_str());
}

int CopyFileAt(int srcDir, const char *szSrcName, int dstDir, const char *szDstName, mode_t mode) {
    // path-ok: the caller's file, no link, no FIFO
    vlibc::UniqueFd src(openat(srcDir, szSrcName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!src || fstat(src.get(), &st) != 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        VLIBC_ERR(VLIBC_E_OPEN);
        errno = EINVAL;
        return -1;
    }
    char tmp[64];
    vlibc::UniqueFd out = CreateBeside(dstDir, st.st_mode & 0777, tmp, sizeof tmp);
    if (!out) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    bool copied = CopyFileFd(src.get(), out.get(), static_cast<uint64_t>(st.st_size), nullptr, nullptr) == 0;
    if (copied && mode != static_cast<mode_t>(-1) && fchmod(out.get(), mode) != 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        copied = false;
    }
    if (copied && renameat(dstDir, tmp, dstDir, szDstName) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        copied = false;
    }
    if (!copied) {
        const int err = errno;
        unlinkat(dstDir, tmp, 0);
        errno = err;
        return -1;
    }
    return 0;
}

}  // namespace vexoea

extern "C" int EACopyStreamFile(const char *szSrc, const char *szDst, const char *szStream, int bMove) try {
    char srcStream[VEXO_EA_PATH_MAX];
    char dstStream[VEXO_EA_PATH_MAX];
    char dstDir[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FLAT, szSrc, szStream, srcStream, sizeof srcStream) != 0 ||
        EAPath(VEXO_EA_LAYOUT_FLAT, szDst, szStream, dstStream, sizeof dstStream) != 0 ||
        EAPrepareDir(VEXO_EA_LAYOUT_FLAT, szDst, dstDir, sizeof dstDir) != 0) {
        return -1;
    }
    // A missing stream is no failure: nothing to copy then.
    struct stat st {};
    // path-ok: lstat: a missing stream skips the copy; the stream is opened without links
    if (lstat(srcStream, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    // A stream that could not be copied stays at the source, even when moving.  Neither side's
    // folders are reached through a link below the share's folder.
    if (vexoea::CopyFileIntoPlace(srcStream, dstStream, szSrc, szDst) != 0) {
        VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Failed to cp -f %s %s. %m", VLIBC_ERR_ARGS, srcStream, dstStream);
        return -1;
    }
    if (bMove && vexoea::UnlinkNoLinks(srcStream, szSrc) != 0 && errno != ENOENT) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
