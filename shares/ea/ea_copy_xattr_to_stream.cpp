// HFS+ attributes into the stream files of an ext volume: the Finder
// information and the resource fork make the resource stream, every other
// attribute goes into the attribute stream.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ea_copy_internal.h"
#include "eas_internal.h"
#include "vexo/ea.h"
#include "vexo/eas.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads a file's extended attributes through one held descriptor and sorts them by name. The
// Finder information and the resource fork wait in memory until the loop ends, because one header
// describes both, and WriteResource then writes them together. Other attributes go straight into
// the attribute stream. An attribute that cannot be read is counted and skipped, while a failure
// on the attribute stream ends the copy and leaves the resource stream unwritten.
VLIBC_UNIT("ea_copy_xattr_to_stream");

namespace {

constexpr size_t kFirstBuffer = 1024;
constexpr char kXattrFinderInfo[] = "com.apple.FinderInfo";
constexpr char kXattrResourceFork[] = "com.apple.ResourceFork";
constexpr size_t kResourceHeader = 84;
constexpr size_t kFinderAt = 50;
constexpr size_t kXattrFinderSize = 32;
// The 32 Finder bytes start at 50, so the fork starts at 50 + 32 = 82, two bytes before the end of
// the 84-byte header block.
constexpr size_t kForkAt = 82;

// Writes the resource stream of two entries; 0, or -1.
int WriteResource(const char *szDst, const std::vector<char> *pFinder, const std::vector<char> *pFork) {
    vlibc::UniqueFd fd(
        EAOpen(VEXO_EA_LAYOUT_FLAT, szDst, VEXO_EA_STREAM_RESOURCE, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW));
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Fail to open vexoresource(%s). %m", VLIBC_ERR_ARGS, szDst);
        return -1;
    }
    // Both entries are described even when one attribute is absent: a missing fork gets length 0,
    // missing Finder information 32 zero bytes.
    const uint32_t forkLength = pFork ? static_cast<uint32_t>(pFork->size()) : 0;
    unsigned char head[kResourceHeader] = {};
    EASStore32(head, VEXO_EAS_MAGIC);
    EASStore32(head + 4, VEXO_EAS_VERSION);
    memcpy(head + 8, VEXO_EA_AD_FILLER, 16);
    EASStore16(head + 24, 2);
    const VEXO_EAS_DESC finder = {VEXO_EAS_ID_FINDER, kFinderAt, kXattrFinderSize};
    const VEXO_EAS_DESC fork = {VEXO_EAS_ID_RFORK, kForkAt, forkLength};
    EASEntryToDisk(&finder, head + 26);
    EASEntryToDisk(&fork, head + 38);
    if (pFinder && !pFinder->empty()) {  // an empty block may have no data at all
        memcpy(head + kFinderAt, pFinder->data(), pFinder->size() < kXattrFinderSize ? pFinder->size() : kXattrFinderSize);
    }
    // The header goes first because the fork overwrites its last two bytes, 82 and 83. A 10-byte
    // fork gives a file of 92 bytes; without a fork the two zeros stay and the file has 84.
    if (!EASPWriteFull(fd.get(), head, sizeof head, 0) ||
        (forkLength && !EASPWriteFull(fd.get(), pFork->data(), forkLength, kForkAt))) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    return 0;
}

}  // namespace

namespace vexoea {

// Tries a 1024-byte buffer first and asks for the size only on ERANGE, so a small value takes one
// read. If the value grows between the size query and the second read, the call fails without
// another try.
int XattrValueGet(int fd, const char *szPath, const char *szName, std::vector<char> *pValue) {
    pValue->resize(kFirstBuffer);
    int n = XattrGetAt(fd, szPath, szName, pValue->data(), static_cast<int>(pValue->size()));
    if (n < 0 && errno == ERANGE) {
        n = XattrGetAt(fd, szPath, szName, nullptr, 0);
        if (n >= 0) {
            // Caught here so that a value too large for memory costs only this attribute: the
            // caller counts it and goes on.
            try {
                pValue->resize(static_cast<size_t>(n));
            } catch (const std::bad_alloc &) {
                VLIBC_ERR(VLIBC_E_BUFFER);
                return -1;
            }
            n = XattrGetAt(fd, szPath, szName, pValue->data(), n);
        }
        if (n < 0) {
            VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Fail to get EA(%s, %s). %m", VLIBC_ERR_ARGS, szPath, szName);
            return -1;
        }
    } else if (n < 0) {
        VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Fail to get EA(%s). %m", VLIBC_ERR_ARGS, szName);
        return -1;
    }
    pValue->resize(static_cast<size_t>(n));
    return 0;
}

}  // namespace vexoea

extern "C" int EACopyXattrToStream(const char *szSrc, const char *szDst) try {
    if (!szSrc || !szDst) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The names and their values come from the one file opened here, without a link on the way
    // below the share's folder: a folder swapped for a link between two reads never mixes
    // another file's attributes into the copy.
    const vlibc::UniqueFd src = vexoea::OpenSelf(szSrc);
    if (!src) {
        return -1;
    }
    std::unique_ptr<VLIBC_SZLIST, void (*)(VLIBC_SZLIST *)> names(VLIBCSzListAlloc(1024), VLIBCSzListFree);
    // XattrEnumAt gets the address of the pointer and may change it, so ownership is given up for
    // the call and taken back before the result is checked; the early return then still frees the
    // list.
    VLIBC_SZLIST *pNames = names.release();
    const int listed = pNames ? vexoea::XattrEnumAt(src.get(), &pNames) : -1;
    names.reset(pNames);
    if (listed != 0) {
        return -1;
    }
    int failures = 0;
    bool haveFinder = false;
    bool haveFork = false;
    std::vector<char> finder;
    std::vector<char> fork;
    vlibc::UniqueFd streamFd;
    VEXO_EAS *pEas = nullptr;
    auto closeStream = [&]() {
        if (pEas) {
            VEXOEASClose(pEas);
            pEas = nullptr;
        }
    };
    bool stopped = false;
    std::vector<char> value;
    for (int i = 0; i < names->nItem && !stopped; ++i) {
        const char *szName = VLIBCSzListGet(names.get(), i);
        if (vexoea::XattrValueGet(src.get(), szSrc, szName, &value) != 0) {
            ++failures;
            continue;
        }
        if (strcmp(szName, kXattrFinderInfo) == 0) {
            finder = value;
            haveFinder = true;
            continue;
        }
        if (strcmp(szName, kXattrResourceFork) == 0) {
            fork = value;
            haveFork = true;
            continue;
        }
        // Opened, and emptied by O_TRUNC, only at the first ordinary attribute: a source without
        // one leaves the destination's attribute stream as it was.
        if (!pEas) {
            streamFd.reset(
                EAOpen(VEXO_EA_LAYOUT_FLAT, szDst, VEXO_EA_STREAM_ATTR, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW));
            pEas = streamFd ? VEXOEASOpen(streamFd.get(), VEXO_EAS_LOCK_WRITE) : nullptr;
            if (!pEas) {
                VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Fail to open eastream(%s). %m", VLIBC_ERR_ARGS, szDst);
                VLIBC_ERR(VLIBC_E_OPEN);
                ++failures;
                stopped = true;
                break;
            }
        }
        if (VEXOEASWrite(pEas, szName, value.data(), static_cast<int>(value.size()), 0, 0) < 0) {
            VLIBC_LOG(LOG_ERR, "[0x%04X %s:%d]Fail to write eastream(%s). %m", VLIBC_ERR_ARGS, szDst);
            VLIBC_ERR(VLIBC_E_WRITE);
            ++failures;
            stopped = true;
            break;
        }
        EASFlush(pEas);
    }
    // pEas works on the descriptor in streamFd, so it is closed while that is still open.
    closeStream();
    streamFd.reset();
    if (!stopped && (haveFinder || haveFork) &&
        WriteResource(szDst, haveFinder ? &finder : nullptr, haveFork ? &fork : nullptr) != 0) {
        ++failures;
    }
    // The failures are returned as a negative count: two unreadable attributes and a failed
    // resource stream give -3. A plain -1 can also mean that the copy never started.
    return failures ? -failures : 0;
}
VLIBC_CATCH_ALL(-1)
