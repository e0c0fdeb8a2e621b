// Moving the data of one file: 8 MiB chunks through one buffer.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "vexo/copy.h"
#include "vlibc_internal.h"

VLIBC_UNIT("copy_file_fd");

extern "C" int64_t CopyWriteAll(int fd, const void *pBuf, uint64_t cbLen) {
    uint64_t put = 0;
    while (put < cbLen) {
        const ssize_t n = write(fd, static_cast<const char *>(pBuf) + put, cbLen - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return put > 0 ? static_cast<int64_t>(put) : -1;
        }
        if (n == 0) {
            break;
        }
        put += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(put);
}

extern "C" int CopyFileFd(int fdSrc, int fdDst, uint64_t cbSize, void (*pfnProgress)(uint64_t, uint64_t),
                          int (*pfnCancel)(void)) {
    if (fdSrc < 0 || fdDst < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<char> buf(static_cast<char *>(malloc(VEXO_COPY_CHUNK)));
    if (!buf.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    uint64_t done = 0;
    while (done < cbSize) {
        if (pfnCancel && pfnCancel()) {
            VLIBC_ERR(VEXO_E_COPY_CANCELLED);
            return -1;
        }
        const uint64_t want = cbSize - done < VEXO_COPY_CHUNK ? cbSize - done : VEXO_COPY_CHUNK;
        ssize_t got;
        do {
            got = read(fdSrc, buf.get(), want);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            if (errno == EIO || errno == EBADF) {
                VLIBC_ERR(VEXO_E_COPY_IO);
            } else if (errno == EFAULT) {
                VLIBC_ERR(VEXO_E_COPY_ACCESS);
            } else {
                VLIBC_LOG(LOG_ERR, "Unable to readfile, errno=%d(%s)", errno, strerror(errno));
                VLIBC_ERR(VEXO_E_COPY_OTHER);
            }
            return -1;
        }
        if (got == 0) {
            break;  // the source became shorter: what it holds is copied
        }
        const int64_t put = CopyWriteAll(fdDst, buf.get(), static_cast<uint64_t>(got));
        if (put < 0) {
            switch (errno) {
                case EIO:
                case EBADF:
                    VLIBC_ERR(VEXO_E_COPY_IO);
                    break;
                case EFAULT:
                    VLIBC_ERR(VEXO_E_COPY_ACCESS);
                    break;
                case ENOSPC:
                    VLIBC_ERR(VEXO_E_COPY_NOSPACE);
                    break;
                case EDQUOT:
                    VLIBC_ERR(VEXO_E_COPY_QUOTA);
                    break;
                default:
                    VLIBC_LOG(LOG_ERR, "Unable to writefile, errno=%d(%s)", errno, strerror(errno));
                    VLIBC_ERR(VEXO_E_COPY_OTHER);
            }
            return -1;
        }
        if (put < got) {
            VLIBC_ERR(VEXO_E_COPY_SHORT);
            return -1;
        }
        done += static_cast<uint64_t>(got);
        if (pfnProgress) {
            pfnProgress(static_cast<uint64_t>(got), done);
        }
    }
    return 0;
}
