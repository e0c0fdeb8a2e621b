// Adding or rewriting one attribute of a stream file.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "eas_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("eas_write");

int EASSearch(VEXO_EAS *pEas, const char *szName) {
    for (int i = pEas->header.attrCount - 1; i >= 0; --i) {
        const char *szEntry = pEas->pEntries[i].szName;
        if (szEntry && strcmp(szEntry, szName) == 0) {
            return i;
        }
    }
    VLIBC_ERR(VLIBC_E_NOTFOUND);
    return -1;
}

int EASUpdateEntry(VEXO_EAS *pEas, int index, unsigned char *pImage, size_t cbImage, int bRemove) {
    if (!pEas || pEas->fd < 0 || index < 0 || index >= pEas->header.attrCount || !pImage) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_EAS_HEADER &h = pEas->header;
    const int last = h.attrCount - 1;
    const VEXO_EAS_ENTRY moved = pEas->pEntries[index];
    const uint64_t off = moved.offset;
    const uint64_t len = moved.length;
    const uint64_t dataEnd = uint64_t(h.dataStart) + h.dataLength;
    if (off < h.dataStart || off + len > dataEnd) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    if (cbImage < (bRemove ? h.dataLength - len : h.dataLength)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    if (index != last) {
        for (int i = index; i < last; ++i) {
            pEas->pEntries[i] = pEas->pEntries[i + 1];
            pEas->pEntries[i].offset -= static_cast<uint32_t>(len);
        }
        pEas->pEntries[last] = moved;
    }
    // The data area without the value, then (update) the value at its end.
    const size_t cbHead = static_cast<size_t>(off - h.dataStart);
    const size_t cbTail = static_cast<size_t>(dataEnd - off - len);
    if (EASPReadFull(pEas->fd, pImage, cbHead, h.dataStart) != static_cast<ssize_t>(cbHead) ||
        EASPReadFull(pEas->fd, pImage + cbHead, cbTail, off + len) != static_cast<ssize_t>(cbTail)) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    if (!bRemove) {
        if (EASPReadFull(pEas->fd, pImage + cbHead + cbTail, len, off) != static_cast<ssize_t>(len)) {
            VLIBC_ERR(VLIBC_E_READ);
            return -1;
        }
        if (index != last) {
            const VEXO_EAS_ENTRY &prev = pEas->pEntries[last - 1];
            pEas->pEntries[last].offset = prev.offset + prev.length;
        }
        return 0;
    }
    const uint32_t size = EASEntrySize(moved.nameLength);
    for (int i = 0; i < last; ++i) {
        pEas->pEntries[i].offset -= size;
    }
    h.attrCount = static_cast<uint16_t>(last);
    h.dataStart = last > 0 ? pEas->pEntries[0].offset : VEXO_EAS_TABLE_START;
    h.dataLength -= static_cast<uint32_t>(len);
    free(pEas->pEntries[last].szName);
    pEas->pEntries[last] = VEXO_EAS_ENTRY{};
    return 0;
}

namespace {

// A new attribute at the end of the table, its value at the end of the data
// area; the table grows by its entry, so every value moves up by that much.
int AddEntry(VEXO_EAS *pEas, const char *szName, const void *pValue, uint32_t cbValue, uint32_t position,
             std::vector<unsigned char> *pImage) {
    VEXO_EAS_HEADER &h = pEas->header;
    const int n = h.attrCount;
    if (n == 0) {
        // Nothing is stored: the data area starts right behind the empty table.
        h.dataStart = VEXO_EAS_TABLE_START;
        h.dataLength = 0;
    }
    const size_t cchName = strlen(szName);
    const uint32_t e = EASEntrySize(static_cast<uint32_t>(cchName + 1));
    const uint64_t cbAdded = uint64_t(position) + cbValue;
    if (uint64_t(h.dataStart) + h.dataLength + e + cbAdded > UINT32_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (n >= pEas->capacity && EASAllocEntry(pEas, kEasTableGrowth) != 0) {
        return -1;
    }
    char *szCopy = static_cast<char *>(calloc(1, cchName + 2));
    if (!szCopy) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    memcpy(szCopy, szName, cchName);
    pImage->assign(h.dataLength + cbAdded + 1, 0);
    if (n > 0 && EASPReadFull(pEas->fd, pImage->data(), h.dataLength, h.dataStart) !=
                     static_cast<ssize_t>(h.dataLength)) {
        free(szCopy);
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    if (cbValue) {
        memcpy(pImage->data() + h.dataLength + position, pValue, cbValue);
    }
    for (int i = 0; i < n; ++i) {
        pEas->pEntries[i].offset += e;
    }
    VEXO_EAS_ENTRY &entry = pEas->pEntries[n];
    entry.offset = n > 0 ? h.dataStart + h.dataLength + e : VEXO_EAS_TABLE_START + e;
    entry.length = static_cast<uint32_t>(cbAdded);
    entry.flags = 0;
    entry.nameLength = static_cast<uint8_t>(cchName + 1);
    entry.szName = szCopy;
    h.attrCount = static_cast<uint16_t>(n + 1);
    h.dataStart += e;
    h.dataLength += static_cast<uint32_t>(cbAdded);
    return 0;
}

// An existing attribute, moved to the end of the table and of the data, with
// the value written over it at position; it only ever grows.
int RewriteEntry(VEXO_EAS *pEas, int index, const void *pValue, uint32_t cbValue, uint32_t position,
                 std::vector<unsigned char> *pImage) {
    VEXO_EAS_HEADER &h = pEas->header;
    pImage->assign(size_t(h.dataLength) + 1, 0);
    if (EASUpdateEntry(pEas, index, pImage->data(), h.dataLength, 0) != 0) {
        return -1;
    }
    VEXO_EAS_ENTRY &entry = pEas->pEntries[h.attrCount - 1];
    const uint64_t end = uint64_t(position) + cbValue;
    if (end > entry.length) {
        const uint64_t grow = end - entry.length;
        if (uint64_t(h.dataStart) + h.dataLength + grow > UINT32_MAX) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        entry.length += static_cast<uint32_t>(grow);
        h.dataLength += static_cast<uint32_t>(grow);
        pImage->resize(size_t(h.dataLength) + 1, 0);
    }
    if (cbValue) {
        memcpy(pImage->data() + (entry.offset - h.dataStart) + position, pValue, cbValue);
    }
    return 0;
}

}  // namespace

extern "C" int VEXOEASWrite(VEXO_EAS *pEas, const char *szName, const void *pValue, int cbValue, int position,
                            int flags) try {
    if (!pEas || !szName || pEas->fd < 0 || cbValue < 0 || position < 0 || (cbValue > 0 && !pValue) ||
        strlen(szName) > VEXO_EAS_NAME_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (pEas->lock != VEXO_EAS_LOCK_WRITE) {
        VLIBC_ERR(VLIBC_E_ACCESS);
        return -1;
    }
    // The header written gives the Finder information the length from its offset to the
    // end of the data area: one that begins past that end (only a client's file does) would
    // get a length near 4 GiB, and no reader would take the file again.  Such a file is left
    // as it is, before anything changes.
    const int iFinder = EASGetFinderInfoIndex(pEas);
    if (iFinder >= 0 &&
        pEas->header.desc[iFinder].offset > uint64_t(pEas->header.dataStart) + pEas->header.dataLength) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    std::vector<unsigned char> image;
    const int i = EASSearch(pEas, szName);
    if (i < 0) {
        if (VLIBCErrGet() != VLIBC_E_NOTFOUND) {
            return -1;
        }
        if (flags & VEXO_EAS_MUSTEXIST) {
            errno = ENOENT;
            return -1;
        }
        if (AddEntry(pEas, szName, pValue, static_cast<uint32_t>(cbValue), static_cast<uint32_t>(position),
                     &image) != 0) {
            return -1;
        }
    } else {
        if (!(flags & VEXO_EAS_REPLACE)) {
            errno = EEXIST;
            return cbValue != 0 ? -1 : 0;
        }
        if (RewriteEntry(pEas, i, pValue, static_cast<uint32_t>(cbValue), static_cast<uint32_t>(position),
                         &image) != 0) {
            return -1;
        }
    }
    const VEXO_EAS_HEADER &h = pEas->header;
    uint64_t forkStart = 0;
    uint64_t forkLength = 0;
    if (EASGetRForkPos(pEas, &forkStart, &forkLength) != 0 ||
        EASRForkRelocate(pEas, uint64_t(h.dataStart) + h.dataLength, forkStart, forkLength) != 0 ||
        EASWriteHeader(pEas) != 0) {
        return -1;
    }
    if (!EASPWriteFull(pEas->fd, image.data(), h.dataLength, h.dataStart)) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    if (EASFlush(pEas) != 0) {
        return -1;
    }
    return cbValue;
} VLIBC_CATCH_ALL(-1)
