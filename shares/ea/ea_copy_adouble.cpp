// Converting between a Mac "._" companion and a resource stream: both are
// AppleDouble version 2; the result keeps the Finder information (32 bytes at
// 50) and the resource fork (at 82) only.
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ea_copy_internal.h"
#include "eas_internal.h"
#include "vexo/ea.h"
#include "vlibc/proc.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_copy_adouble");

namespace {

constexpr char kFn[] = "EACopyAdoubleV2";
constexpr size_t kHeadSize = 26;
constexpr size_t kDescSize = 12;
constexpr uint32_t kVersion1 = 0x00010000;
constexpr uint32_t kFinderOffset = 50;
constexpr uint32_t kForkOffset = 82;
constexpr uint32_t kFinderLength = 32;
constexpr uint32_t kPlaceholderMin = 62;  // a shorter fork is never the placeholder
constexpr size_t kPlaceholderAt = 16;
constexpr size_t kChunk = 16384;
constexpr char kCompanionReserved[] = "\\/:*?\">|<\r\n";

int ReadCode(int err) {
    return err == EIO ? -13 : -5;
}
int WriteCode(int err) {
    return err == EIO ? -13 : err == ENOSPC ? -9 : -5;
}

// A short read or write leaves errno at 0: it counts as the plain I/O failure.
ssize_t ReadAll(int fd, void *buf, size_t count) {
    errno = 0;
    return vlibc::ReadFull(fd, buf, count);
}
bool WriteAll(int fd, const void *buf, size_t count) {
    size_t put = 0;
    errno = 0;
    while (put < count) {
        const ssize_t n = write(fd, static_cast<const char *>(buf) + put, count - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        put += static_cast<size_t>(n);
    }
    return true;
}

// -32 for the name "Icon\r", -33 for a reserved character, else 0.
int CheckCompanionName(const char *szDst) {
    std::string copy(szDst);
    const std::string name = basename(copy.data());
    if (name.size() >= 2 && strcasecmp(name.c_str() + 2, "Icon\r") == 0) {
        return -32;
    }
    return name.find_first_of(kCompanionReserved) == std::string::npos ? 0 : -33;
}

// Where the Finder information and the fork begin in the source, read from
// its start again; absent entries keep 50 and 82.
int EAGetEntriesBuf(int fd, uint32_t *pFinder, uint32_t *pFork) {
    unsigned char head[kHeadSize];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        const int err = errno;
        syslog(LOG_ERR, "%s:%d(%s) failed to read, reason=%s.\n", kUnit, __LINE__, "EAGetEntriesBuf", strerror(err));
        return ReadCode(err);
    }
    const size_t count = EASLoad16(head + 24);
    std::vector<unsigned char> descs(count * kDescSize);
    if (EASPReadFull(fd, descs.data(), descs.size(), kHeadSize) != static_cast<ssize_t>(descs.size())) {
        const int err = errno;
        syslog(LOG_ERR, "%s:%d(%s) failed to read, reason=%s.\n", kUnit, __LINE__, "EAGetEntriesBuf", strerror(err));
        return ReadCode(err);
    }
    *pFinder = kFinderOffset;
    *pFork = kForkOffset;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *d = descs.data() + i * kDescSize;
        if (EASLoad32(d) == VEXO_EAS_ID_FINDER) {
            *pFinder = EASLoad32(d + 4);
        } else if (EASLoad32(d) == VEXO_EAS_ID_RFORK) {
            *pFork = EASLoad32(d + 4);
        }
    }
    return 0;
}

// Copies up to length bytes from the source at offset to the end of what the
// destination has so far; a short source ends the entry.
int CopyEntryData(int src, int dst, const char *szSrc, const char *szDst, uint32_t offset, uint32_t length) {
    if (lseek(src, offset, SEEK_SET) < 0) {
        return -13;
    }
    char buf[kChunk];
    uint32_t left = length;
    while (left > 0) {
        const size_t toRead = left < kChunk ? left : kChunk;
        ssize_t got;
        do {
            got = read(src, buf, toRead);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int err = errno;
            syslog(LOG_ERR, "%s:%d(%s) failed to read %s, cRead=%d, cToRead=%d, reason=%s.\n", kUnit, __LINE__, kFn,
                   szSrc, int(got), int(toRead), strerror(err));
            return ReadCode(err);
        }
        if (got == 0) {
            break;
        }
        if (!WriteAll(dst, buf, static_cast<size_t>(got))) {
            const int err = errno;
            syslog(LOG_ERR, "%s:%d(%s) failed to write %s, reason=%s.\n", kUnit, __LINE__, kFn, szDst, strerror(err));
            return WriteCode(err);
        }
        left -= static_cast<uint32_t>(got);
    }
    return 0;
}

// The conversion of an open source into the open destination.
int Convert(int src, int dst, const char *szSrc, const char *szDst) {
    unsigned char head[kHeadSize];
    if (ReadAll(src, head, sizeof head) != static_cast<ssize_t>(sizeof head)) {
        const int err = errno;
        syslog(LOG_ERR, "%s:%d(%s) failed to read %s, reason=%s.\n", kUnit, __LINE__, kFn, szSrc, strerror(err));
        return ReadCode(err);
    }
    const size_t count = EASLoad16(head + 24);
    EASStore32(head + 4, VEXO_EAS_VERSION);
    EASStore16(head + 24, 2);
    if (!WriteAll(dst, head, sizeof head)) {
        const int err = errno;
        syslog(LOG_ERR, "%s:%d(%s) failed to write to %s, reason=%s.\n", kUnit, __LINE__, kFn, szDst, strerror(err));
        return WriteCode(err);
    }
    std::vector<unsigned char> descs(count * kDescSize);
    if (ReadAll(src, descs.data(), descs.size()) != static_cast<ssize_t>(descs.size())) {
        const int err = errno;
        syslog(LOG_ERR, "%s:%d(%s) failed to read %s, reason=%s.\n", kUnit, __LINE__, kFn, szSrc, strerror(err));
        return ReadCode(err);
    }
    uint32_t forkLength = 0;
    for (size_t i = 0; i < count; ++i) {
        VEXO_EAS_DESC desc {};
        EASEntryToHost(descs.data() + i * kDescSize, &desc);
        if (desc.id != VEXO_EAS_ID_FINDER && desc.id != VEXO_EAS_ID_RFORK) {
            continue;
        }
        if (count != 2 && count != 13) {
            return -5;
        }
        VEXO_EAS_DESC out {};
        if (desc.id == VEXO_EAS_ID_FINDER) {
            out = {VEXO_EAS_ID_FINDER, kFinderOffset, kFinderLength};
        } else {
            forkLength = desc.length;
            if (forkLength > kPlaceholderMin) {
                char text[sizeof VEXO_EA_AD_PLACEHOLDER - 1];
                if (EASPReadFull(src, text, sizeof text, uint64_t(desc.offset) + kPlaceholderAt) ==
                        static_cast<ssize_t>(sizeof text) &&
                    memcmp(text, VEXO_EA_AD_PLACEHOLDER, sizeof text) == 0) {
                    forkLength = 0;
                }
            }
            out = {VEXO_EAS_ID_RFORK, kForkOffset, forkLength};
        }
        unsigned char disk[kDescSize];
        EASEntryToDisk(&out, disk);
        if (!WriteAll(dst, disk, sizeof disk)) {
            const int err = errno;
            syslog(LOG_ERR, "%s:%d(%s) failed to write to %s, reason=%s.\n", kUnit, __LINE__, kFn, szDst,
                   strerror(err));
            return WriteCode(err);
        }
    }
    uint32_t finderAt = 0;
    uint32_t forkAt = 0;
    if (const int rc = EAGetEntriesBuf(src, &finderAt, &forkAt); rc != 0) {
        return rc;
    }
    if (const int rc = CopyEntryData(src, dst, szSrc, szDst, finderAt, kFinderLength); rc != 0) {
        return rc;
    }
    return CopyEntryData(src, dst, szSrc, szDst, forkAt, forkLength);
}

}  // namespace

extern "C" int EACopyAdoubleV2(const char *szSrc, const char *szDst, int direction) try {
    if (!szSrc || !szDst) {
        return -1;
    }
    if (direction == VEXO_EA_AD_TO_COMPANION || direction == VEXO_EA_AD_PLAIN_CHECKED) {
        if (const int rc = CheckCompanionName(szDst); rc != 0) {
            return rc;
        }
    }
    if (direction == VEXO_EA_AD_PLAIN || direction == VEXO_EA_AD_PLAIN_CHECKED) {
        // A copy of the regular file only, written beside the destination and renamed into
        // place: a link or FIFO at either name is neither followed nor waited for.
        return vexoea::CopyFileIntoPlace(szSrc, szDst) == 0 ? 0 : -1;
    }
    if (direction != VEXO_EA_AD_TO_COMPANION && direction != VEXO_EA_AD_TO_STREAM) {
        return -1;
    }
    {
        // No link at the source's name or on the way to it below the share's folder is
        // followed, nor a FIFO waited on (-2).
        vlibc::UniqueFd probe(vlibc::OpenNoLinksBelow(szSrc, vexoea::ShareLength(szSrc), O_RDONLY | O_CLOEXEC));
        if (!probe) {
            if (errno == ENOENT) {
                return 0;
            }
            syslog(LOG_ERR, "%s:%d failed to open %s, reason=%s.\n", kUnit, __LINE__, szSrc, strerror(errno));
            return -2;
        }
        struct stat st {};
        if (fstat(probe.get(), &st) == 0 && st.st_size == 0) {
            return 0;
        }
        unsigned char head[kHeadSize];
        if (ReadAll(probe.get(), head, sizeof head) != static_cast<ssize_t>(sizeof head)) {
            const int err = errno;
            syslog(LOG_ERR, "%s:%d failed to read %s, reason=%s.\n", kUnit, __LINE__, szSrc, strerror(err));
            return ReadCode(err);
        }
        const uint32_t version = EASLoad32(head + 4);
        if (version == kVersion1) {
            VLIBC_LOG(LOG_ERR, "Apple double v1 doens't support now");
            return -1;
        }
        if (version != VEXO_EAS_VERSION) {
            return -1;
        }
    }
    vlibc::UniqueFd src(vlibc::OpenNoLinksBelow(szSrc, vexoea::ShareLength(szSrc), O_RDONLY | O_CLOEXEC));
    if (!src) {
        if (errno == ENOENT) {
            return 0;
        }
        syslog(LOG_ERR, "%s:%d(%s) failed to open %s, reason=%s.\n", kUnit, __LINE__, kFn, szSrc, strerror(errno));
        return -2;
    }
    // A link planted at the destination or on the way to it below the share's folder is never
    // followed, nor a FIFO waited on; only a regular file is written.
    vlibc::UniqueFd dst(vlibc::OpenNoLinksBelow(szDst, vexoea::ShareLength(szDst), O_WRONLY | O_CREAT | O_CLOEXEC, 0777));
    if (!dst) {
        syslog(LOG_ERR, "%s:%d(%s) failed to open %s, reason=%s.\n", kUnit, __LINE__, kFn, szDst, strerror(errno));
        return -2;
    }
    int rc = Convert(src.get(), dst.get(), szSrc, szDst);
    if (rc == 0 && fchmod(dst.get(), 0777) != 0) {
        rc = errno == EIO ? -13 : -14;
    }
    dst.reset();
    if (rc < 0) {
        vexoea::UnlinkNoLinks(szDst);
    }
    return rc;
}
VLIBC_CATCH_ALL(-1)
