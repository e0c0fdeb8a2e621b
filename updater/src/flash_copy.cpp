// Chunked copy of an image onto a flash device and comparison of the two,
// with the progress of both counted in the process-wide byte counters.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <memory>

#include "flash_internal.h"
#include "updt_internal.h"

// "<file>:<line>(<function>) <text>".
#define CHUNK_LOG(who, fmt, ...) syslog(LOG_ERR, fmt, __FILE_NAME__, __LINE__, who, __VA_ARGS__)

namespace {

struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// Reads until cb bytes are in or the file ends: the count, or -1.
ssize_t ReadFull(int fd, char *p, size_t cb) {
    size_t got = 0;
    while (got < cb) {
        ssize_t n = read(fd, p + got, cb - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += size_t(n);
    }
    return ssize_t(got);
}

bool WriteFull(int fd, const char *p, size_t cb) {
    while (cb > 0) {
        ssize_t n = write(fd, p, cb);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        cb -= size_t(n);
    }
    return true;
}

// P from 60 to 100 over the bytes done of the total; 60 while no total is known.
void CountDone(size_t cb) {
    gFlashCopyDone += int64_t(cb);
    const int64_t total = gFlashCopyTotal;
    ProgressSet('P', total > 0 ? int(60 + gFlashCopyDone * 40 / total) : 60);
}

// The walk that both share: the source read chunk by chunk to its end, each
// chunk handed to step(chunk, length, offset), which logs its own failure.
// szOther is opened with otherFlags for step.  who names the caller in the logs.
template <class Step>
int ChunkWalk(const char *who, const char *szSource, const char *szOther, int otherFlags, int64_t cbExpected,
              size_t cbChunk, Step step) {
    if (szSource == nullptr || szOther == nullptr || cbChunk == 0 || cbChunk > SSIZE_MAX) {
        syslog(LOG_ERR, "%s(%d): parameter error", who, __LINE__);
        return -1;
    }
    vlibc::UniqueFd in(open(szSource, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's image
    if (!in) {
        CHUNK_LOG(who, "%s:%d(%s) open [%s] error: (%d) %s.", szSource, errno, strerror(errno));
        return -1;
    }
    vlibc::UniqueFd other(open(szOther, otherFlags | O_CLOEXEC));  // path-ok: the caller's flash device
    if (!other) {
        CHUNK_LOG(who, "%s:%d(%s) open [%s] error: (%d) %s.", szOther, errno, strerror(errno));
        return -1;
    }
    Buffer buf(static_cast<char *>(malloc(cbChunk)));
    if (!buf) {
        CHUNK_LOG(who, "%s:%d(%s) malloc [%zd] fail: (%d) %s.", ssize_t(cbChunk), errno, strerror(errno));
        return -1;
    }
    int64_t cbDone = 0;
    for (;;) {
        errno = 0;
        const ssize_t n = ReadFull(in.get(), buf.get(), cbChunk);
        if (n < 0) {
            CHUNK_LOG(who, "%s:%d(%s) read file [%s] error: (%d) %s.", szSource, errno, strerror(errno));
            return -1;
        }
        if (n == 0) {
            break;
        }
        if (!step(other.get(), buf.get(), size_t(n), cbDone)) {
            return -1;
        }
        cbDone += n;
        CountDone(size_t(n));
    }
    if (cbDone != cbExpected) {
        CHUNK_LOG(who, "%s:%d(%s) read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", szSource,
                  (long long)cbDone, (long long)cbExpected, errno, strerror(errno));
    }
    // A short image is never reported as written or as the same; a longer one
    // was handed over whole and is only logged.
    return cbDone < cbExpected ? -1 : 0;
}

}  // namespace

int UPDTCopyFile(const char *szSource, const char *szTarget, int64_t cbExpected, size_t cbChunk) try {
    return ChunkWalk(__func__, szSource, szTarget, O_WRONLY, cbExpected, cbChunk,
                     [&](int fd, const char *p, size_t cb, int64_t) {
                         if (!WriteFull(fd, p, cb)) {
                             CHUNK_LOG("UPDTCopyFile", "%s:%d(%s) write file [%s] error: (%d) %s.", szTarget, errno,
                                       strerror(errno));
                             return false;
                         }
                         return true;
                     });
}
UPDT_CATCH_ALL(-1)

int UPDTVerifyFile(const char *szFirst, const char *szSecond, int64_t cbExpected, size_t cbChunk) try {
    Buffer second(cbChunk > 0 && cbChunk <= SSIZE_MAX ? static_cast<char *>(malloc(cbChunk)) : nullptr);
    if (cbChunk > 0 && cbChunk <= SSIZE_MAX && !second) {
        CHUNK_LOG(__func__, "%s:%d(%s) malloc [%zd] fail: (%d) %s.", ssize_t(cbChunk), errno, strerror(errno));
        return -1;
    }
    return ChunkWalk(__func__, szFirst, szSecond, O_RDONLY, cbExpected, cbChunk,
                     [&](int fd, const char *p, size_t cb, int64_t offset) {
                         errno = 0;
                         if (ReadFull(fd, second.get(), cb) != ssize_t(cb)) {
                             CHUNK_LOG("UPDTVerifyFile", "%s:%d(%s) read file [%s] error: (%d) %s.", szSecond,
                                       errno, strerror(errno));
                             return false;
                         }
                         if (memcmp(p, second.get(), cb) != 0) {
                             size_t at = 0;
                             while (p[at] == second.get()[at]) {
                                 ++at;
                             }
                             CHUNK_LOG("UPDTVerifyFile",
                                       "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%lld", szFirst,
                                       szSecond, (long long)(offset + int64_t(at)));
                             return false;
                         }
                         return true;
                     });
}
UPDT_CATCH_ALL(-1)

#undef CHUNK_LOG
