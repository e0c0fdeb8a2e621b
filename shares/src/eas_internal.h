// Shared by the units of the attribute stream format.
#ifndef VEXO_EAS_INTERNAL_H
#define VEXO_EAS_INTERNAL_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <unistd.h>

#include "vexo/eas.h"

// Offsets of the header fields on disk.
inline constexpr size_t kEasFinderEnd = 82;   // end of the Finder information: the part always read
inline constexpr size_t kEasHeaderSize = VEXO_EAS_TABLE_START;
inline constexpr uint32_t kEasPlainFinderLength = 32;  // a Finder-information entry without attribute block
inline constexpr int kEasTableGrowth = 5;
inline constexpr size_t kEasTablePiece = 1024;
inline constexpr size_t kEasForkChunk = 16384;

// The size an entry takes in the table: 11 bytes and the name, rounded up to 4.
inline uint32_t EASEntrySize(uint32_t nameLength) { return (nameLength + 14) & ~3u; }

inline uint32_t EASLoad32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint16_t EASLoad16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void EASStore32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void EASStore16(unsigned char *p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// Reads count bytes at offset until they are there or the file ends: the
// bytes read, or -1 with errno when a read fails.
inline ssize_t EASPReadFull(int fd, void *buf, size_t count, uint64_t offset) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, static_cast<char *>(buf) + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}
// Writes count bytes at offset: true when all were written (errno tells why not).
inline bool EASPWriteFull(int fd, const void *buf, size_t count, uint64_t offset) {
    size_t put = 0;
    while (put < count) {
        ssize_t n = pwrite(fd, static_cast<const char *>(buf) + put, count - put, static_cast<off_t>(offset + put));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        put += static_cast<size_t>(n);
    }
    return true;
}

// Sets the whole-file record lock of the type (0 read, 1 write, 2 none) without
// waiting: 0, or -1 with 0x0400 (0x0D00 for a bad handle).
int EASLockSet(VEXO_EAS *pEas, int lockType);
// Reads the header and the table of a non-empty file into the handle.
int EASHeaderRead(VEXO_EAS *pEas);
// Grows the table by count slots (0 means 5); 0, or -1 with 0x0200.
int EASAllocEntry(VEXO_EAS *pEas, int count);
// The index of the last entry of that name, or -1 with 0x2000.
int EASSearch(VEXO_EAS *pEas, const char *szName);
// Moves entry index to the end of the table and builds in pImage the data area
// without its value, followed by the value (update) or not (remove).
int EASUpdateEntry(VEXO_EAS *pEas, int index, unsigned char *pImage, size_t cbImage, int bRemove);
// The descriptor slot (0 or 1) of the Finder information, or -1.
int EASGetFinderInfoIndex(const VEXO_EAS *pEas);
// The start of the resource fork (the end of the Finder information) and its length.
int EASGetRForkPos(const VEXO_EAS *pEas, uint64_t *pFinderEnd, uint64_t *pForkLength);
// Moves the fork from oldStart to newStart: 0, or -1.
int EASRForkRelocate(VEXO_EAS *pEas, uint64_t newStart, uint64_t oldStart, uint64_t length);
// The copy itself, in chunks of 16384 bytes; backwards from the end when the
// fork moves up.  0, or -13 (EIO), -9 (ENOSPC on a write), -5.
int EASMoveRFork(int fd, uint64_t length, uint64_t newStart, uint64_t oldStart, int bBackwards);
// Writes the header and the table, with the entry descriptors made to fit the data.
int EASWriteHeader(VEXO_EAS *pEas);
// fsync: 0, or -1 with 0x2A00 (0x0D00 for a bad handle).
int EASFlush(VEXO_EAS *pEas);
// One entry descriptor between its 12 disk bytes and host order.
void EASEntryToHost(const unsigned char *pDisk, VEXO_EAS_DESC *pDesc);
void EASEntryToDisk(const VEXO_EAS_DESC *pDesc, unsigned char *pDisk);
// Frees the names and the table of a handle.
void EASFreeEntries(VEXO_EAS *pEas);

#endif
