// Moving the data of one file: 8 MiB chunks through one buffer.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "vexo/copy.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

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

namespace {

// A chunk moves in pieces: each piece is written while it is still in the
// processor's cache, which on this hardware writes several times faster
// than handing the kernel 8 MiB that have left the cache.
constexpr uint64_t kPiece = 128 * 1024;

void ReadFailed() {
    if (errno == EIO || errno == EBADF) {
        VLIBC_ERR(VEXO_E_COPY_IO);
    } else if (errno == EFAULT) {
        VLIBC_ERR(VEXO_E_COPY_ACCESS);
    } else {
        VLIBC_LOG(LOG_ERR, "Unable to readfile, errno=%d(%s)", errno, strerror(errno));
        VLIBC_ERR(VEXO_E_COPY_OTHER);
    }
}

void WriteFailed() {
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
}

// Reads up to want bytes into the buffer and writes them: the bytes moved (0
// at the end of the source), or -1 with the code set.
int64_t MoveChunk(int fdSrc, int fdDst, char *pBuf, uint64_t want) {
    uint64_t got = 0;
    while (got < want) {
        const uint64_t piece = want - got < kPiece ? want - got : kPiece;
        ssize_t n;
        do {
            n = read(fdSrc, pBuf + got, piece);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            ReadFailed();
            return -1;
        }
        if (n == 0) {
            break;  // the source became shorter: what it holds is copied
        }
        const int64_t put = CopyWriteAll(fdDst, pBuf + got, static_cast<uint64_t>(n));
        if (put < 0) {
            WriteFailed();
            return -1;
        }
        if (put < n) {
            VLIBC_ERR(VEXO_E_COPY_SHORT);
            return -1;
        }
        got += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(got);
}

}  // namespace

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
    // Read in order from start to end: the kernel may read further ahead.
    (void)posix_fadvise(fdSrc, 0, 0, POSIX_FADV_SEQUENTIAL);
    uint64_t done = 0;
    while (done < cbSize) {
        if (pfnCancel && pfnCancel()) {
            VLIBC_ERR(VEXO_E_COPY_CANCELLED);
            return -1;
        }
        const uint64_t want = cbSize - done < VEXO_COPY_CHUNK ? cbSize - done : VEXO_COPY_CHUNK;
        const int64_t moved = MoveChunk(fdSrc, fdDst, buf.get(), want);
        if (moved < 0) {
            return -1;
        }
        if (moved == 0) {
            break;
        }
        done += static_cast<uint64_t>(moved);
        if (pfnProgress) {
            pfnProgress(static_cast<uint64_t>(moved), done);
        }
        if (static_cast<uint64_t>(moved) < want) {
            break;  // the source ended inside this chunk
        }
    }
    return 0;
}
