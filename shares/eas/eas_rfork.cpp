// The resource fork behind the attribute data: where it is, and moving it
// when the data area changes size.
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <vector>

#include "eas_internal.h"
#include "vlibc/impl/unit.h"

// Finds the resource fork from the header in memory and shifts its bytes within the file when the
// data area in front of it changes size. A write asks EASGetRForkPos for the old place, then has
// EASRForkRelocate choose a copy direction and EASMoveRFork copy in chunks. The position must be
// taken before EASWriteHeader, which recomputes the Finder length it is derived from.
VLIBC_UNIT("eas_rfork");

int EASGetFinderInfoIndex(const VEXO_EAS *pEas) {
    for (int i = 0; i < 2; ++i) {
        if (pEas->header.desc[i].id == VEXO_EAS_ID_FINDER) {
            return i;
        }
    }
    return -1;
}

// The fork is taken to start where the Finder information ends, not at the offset in its own
// descriptor: offset 50 and length 200 give 250.
int EASGetRForkPos(const VEXO_EAS *pEas, uint64_t *pFinderEnd, uint64_t *pForkLength) {
    const int iFinder = EASGetFinderInfoIndex(pEas);
    if (iFinder < 0) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    const VEXO_EAS_DESC &finder = pEas->header.desc[iFinder];
    *pFinderEnd = uint64_t(finder.offset) + finder.length;
    *pForkLength = pEas->header.desc[1 - iFinder].length;
    return 0;
}

namespace {

int ReadFailure(int line, ssize_t cRead, size_t cToRead) {
    // Taken first, as syslog may change errno.
    const int err = errno;
    syslog(LOG_ERR, "%s:%d(%s) failed to read, cRead=%d, cToRead=%d, reason=%s.\n", kUnit, line, "EASMoveRFork",
           static_cast<int>(cRead), static_cast<int>(cToRead), strerror(err));
    return err == EIO ? -13 : -5;
}

int WriteFailure(int line) {
    const int err = errno;
    syslog(LOG_ERR, "%s:%d(%s) failed to write, reason=%s.\n", kUnit, line, "EASMoveRFork", strerror(err));
    return err == EIO ? -13 : err == ENOSPC ? -9 : -5;
}

}  // namespace

// With chunks of 4, a length of 10 is copied backwards at 6, 2 and 0, and forwards at 0, 4 and 8.
int EASMoveRFork(int fd, uint64_t length, uint64_t newStart, uint64_t oldStart, int bBackwards) try {
    std::vector<unsigned char> chunk(static_cast<size_t>(std::min<uint64_t>(length, kEasForkChunk)));
    uint64_t done = 0;
    while (done < length) {
        const size_t cToRead = static_cast<size_t>(std::min<uint64_t>(length - done, kEasForkChunk));
        // Backwards, the piece nearest the end goes first, so that no byte is
        // overwritten before it is copied.
        const uint64_t at = bBackwards ? length - done - cToRead : done;
        const ssize_t cRead = EASPReadFull(fd, chunk.data(), cToRead, oldStart + at);
        if (cRead < 0) {
            return ReadFailure(__LINE__, cRead, cToRead);
        }
        if (cRead == 0) {
            return 0;
        }
        if (!EASPWriteFull(fd, chunk.data(), static_cast<size_t>(cRead), newStart + at)) {
            return WriteFailure(__LINE__);
        }
        done += cToRead;
    }
    return 0;
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, true);
    return -5;
}

int EASRForkRelocate(VEXO_EAS *pEas, uint64_t newStart, uint64_t oldStart, uint64_t length) {
    if (length == 0 || newStart == oldStart) {
        return 0;
    }
    const bool up = newStart > oldStart;
    if (up) {
        // The file grows to hold the moved fork; it is never shortened.
        struct stat st {};
        if (fstat(pEas->fd, &st) != 0) {
            return -1;
        }
        // A 100-byte fork going from 250 to 300 needs the file to reach 400. Extending it first
        // means that a failure here leaves the fork unmoved.
        if (static_cast<uint64_t>(st.st_size) < newStart + length &&
            ftruncate(pEas->fd, static_cast<off_t>(newStart + length)) != 0) {
            return -1;
        }
    }
    return EASMoveRFork(pEas->fd, length, newStart, oldStart, up) == 0 ? 0 : -1;
}
