// Writing the header and the entry table of a stream file, and syncing it.
#include <string.h>

#include <utility>

#include "eas_internal.h"
#include "vlibc/impl/unit.h"

// Brings the header in line with the current data area and writes it to the file, followed by the
// attribute table; the values are not written here. EASWriteHeader changes the header in memory
// too, so the old fork position must be read and the fork moved before it runs. EASFlush comes
// last, once the values are written as well.
VLIBC_UNIT("eas_write_header");

int EASWriteHeader(VEXO_EAS *pEas) {
    if (!pEas || pEas->fd < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_EAS_HEADER &h = pEas->header;
    const int iFinder = EASGetFinderInfoIndex(pEas);
    if (iFinder < 0) {
        VLIBC_ERR(VLIBC_E_READ);
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    // The lines below address the Finder information as slot 0 and the fork as slot 1.
    if (iFinder == 1) {
        std::swap(h.desc[0], h.desc[1]);
    }
    const uint32_t end = h.dataStart + h.dataLength;
    // A data area from 200 to 250 and an offset of 50 give a length of 200. The offset must not
    // exceed end, or the unsigned subtraction wraps; VEXOEASWrite checks this beforehand.
    h.desc[0].length = end - h.desc[0].offset;
    h.desc[1].offset = end;
    h.totalSize = end;

    unsigned char buf[kEasTablePiece] = {};
    EASStore32(buf, h.magic);
    EASStore32(buf + 4, h.version);
    memcpy(buf + 8, h.filler, sizeof h.filler);
    EASStore16(buf + 24, h.entryCount);
    EASEntryToDisk(&h.desc[0], buf + 26);
    EASEntryToDisk(&h.desc[1], buf + 38);
    memcpy(buf + 50, h.finderInfo, sizeof h.finderInfo);
    memcpy(buf + 82, h.padding, sizeof h.padding);
    EASStore32(buf + 84, h.attrMagic);
    EASStore32(buf + 88, h.tag);
    EASStore32(buf + 92, h.totalSize);
    EASStore32(buf + 96, h.dataStart);
    EASStore32(buf + 100, h.dataLength);
    memcpy(buf + 104, h.reserved, sizeof h.reserved);
    EASStore16(buf + 116, h.blockFlags);
    EASStore16(buf + 118, h.attrCount);
    if (!EASPWriteFull(pEas->fd, buf, kEasHeaderSize, 0)) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    // The table, assembled in pieces of at most 1024 bytes.
    uint64_t at = VEXO_EAS_TABLE_START;
    size_t used = 0;
    // Bytes an entry leaves unset behind its name must go out as zeros, not as leftovers of the
    // header.
    memset(buf, 0, sizeof buf);
    for (int i = 0; i < h.attrCount; ++i) {
        const VEXO_EAS_ENTRY &e = pEas->pEntries[i];
        const size_t size = EASEntrySize(e.nameLength);
        // An entry is not split: with 1010 bytes used, one of 24 does not fit the 14 left, so the
        // piece is written first.
        if (size > sizeof buf - used) {
            if (!EASPWriteFull(pEas->fd, buf, used, at)) {
                VLIBC_ERR(VLIBC_E_WRITE);
                return -1;
            }
            at += used;
            used = 0;
            memset(buf, 0, sizeof buf);
        }
        unsigned char *p = buf + used;
        EASStore32(p, e.offset);
        EASStore32(p + 4, e.length);
        EASStore16(p + 8, e.flags);
        p[10] = e.nameLength;
        memcpy(p + 11, e.szName, e.nameLength);
        used += size;
    }
    if (used > 0 && !EASPWriteFull(pEas->fd, buf, used, at)) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    return 0;
}

int EASFlush(VEXO_EAS *pEas) {
    if (!pEas || pEas->fd < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (fsync(pEas->fd) != 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    return 0;
}
