// Opening an attribute stream file: the lock, the header and the entry table.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "eas_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Turns an open descriptor into a VEXO_EAS handle by locking the file, then loading the header and
// the attribute table into memory. VEXOEASOpen sets the order: the lock comes first so that size
// and contents are read under it, EASHeaderRead supplies the descriptors and the attribute count,
// and the table is sized from that count before ReadTable fills it. An empty file gets a header in
// memory only. On a failure after the lock is held, a scope guard releases the names, the table,
// the lock and the handle; the descriptor stays open.
VLIBC_UNIT("eas_open");

// A descriptor takes 12 bytes on disk, which is why the two in the header sit at 26 and 38 and the
// Finder information follows at 50.
void EASEntryToHost(const unsigned char *pDisk, VEXO_EAS_DESC *pDesc) {
    pDesc->id = EASLoad32(pDisk);
    pDesc->offset = EASLoad32(pDisk + 4);
    pDesc->length = EASLoad32(pDisk + 8);
}

void EASEntryToDisk(const VEXO_EAS_DESC *pDesc, unsigned char *pDisk) {
    EASStore32(pDisk, pDesc->id);
    EASStore32(pDisk + 4, pDesc->offset);
    EASStore32(pDisk + 8, pDesc->length);
}

// The range check doubles as the bounds check for kTypes, so the lock constants have to run from
// read through write to none. F_SETLK does not wait: a conflicting lock of another process fails
// the call at once.
int EASLockSet(VEXO_EAS *pEas, int lockType) {
    if (!pEas || pEas->fd < 0 || lockType < VEXO_EAS_LOCK_READ || lockType > VEXO_EAS_LOCK_NONE) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    static constexpr short kTypes[] = {F_RDLCK, F_WRLCK, F_UNLCK};
    struct flock fl {};
    fl.l_type = kTypes[lockType];
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = getpid();
    if (fcntl(pEas->fd, F_SETLK, &fl) != 0) {
        VLIBC_ERR(VLIBC_E_LOCK);
        return -1;
    }
    pEas->lock = lockType;
    return 0;
}

// Adds count slots to the present capacity; count is not the new total. Zero or less asks for
// kEasTableGrowth, so a file without attributes still gets free slots.
int EASAllocEntry(VEXO_EAS *pEas, int count) {
    if (count <= 0) {
        count = kEasTableGrowth;
    }
    const size_t total = static_cast<size_t>(pEas->capacity) + static_cast<size_t>(count);
    auto *p = static_cast<VEXO_EAS_ENTRY *>(realloc(pEas->pEntries, total * sizeof(VEXO_EAS_ENTRY)));
    if (!p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // EASFreeEntries frees szName over the full capacity, so a slot not yet filled must hold a
    // null pointer.
    memset(p + pEas->capacity, 0, static_cast<size_t>(count) * sizeof(VEXO_EAS_ENTRY));
    pEas->pEntries = p;
    pEas->capacity = static_cast<int>(total);
    return 0;
}

void EASFreeEntries(VEXO_EAS *pEas) {
    if (pEas->pEntries) {
        for (int i = 0; i < pEas->capacity; ++i) {
            free(pEas->pEntries[i].szName);
        }
        free(pEas->pEntries);
    }
    pEas->pEntries = nullptr;
    pEas->capacity = 0;
}

namespace {

// A fresh header of a file created here: nothing is written before the first write.
void FreshHeader(VEXO_EAS_HEADER *h) {
    *h = VEXO_EAS_HEADER{};
    h->magic = VEXO_EAS_MAGIC;
    h->version = VEXO_EAS_VERSION;
    memcpy(h->filler, "Mac OS X        ", sizeof h->filler);
    h->entryCount = 2;
    h->desc[0] = {VEXO_EAS_ID_FINDER, 50, kEasPlainFinderLength};
    h->desc[1] = {VEXO_EAS_ID_RFORK, static_cast<uint32_t>(kEasFinderEnd), 0};
    h->attrMagic = VEXO_EAS_ATTR_MAGIC;
    h->dataStart = VEXO_EAS_TABLE_START;
}

// Reads the entries of the table from offset 120 on; true when the table and
// the values fit the data area and the file (files come from clients: their
// offsets are not trusted).
int ReadTable(VEXO_EAS *pEas, uint64_t cbFile, bool fBlock) {
    const VEXO_EAS_HEADER &h = pEas->header;
    uint64_t pos = VEXO_EAS_TABLE_START;
    for (int i = 0; i < h.attrCount; ++i) {
        VEXO_EAS_ENTRY &e = pEas->pEntries[i];
        unsigned char fixed[11];
        if (EASPReadFull(pEas->fd, fixed, sizeof fixed, pos) != static_cast<ssize_t>(sizeof fixed)) {
            VLIBC_ERR(VLIBC_E_READ);
            return -1;
        }
        e.offset = EASLoad32(fixed);
        e.length = EASLoad32(fixed + 4);
        e.flags = EASLoad16(fixed + 8);
        e.nameLength = fixed[10];
        // The extra zero byte ends the name even when the one in the file has no terminator, as
        // EASSearch compares with strcmp.
        e.szName = static_cast<char *>(calloc(1, e.nameLength + 1u));
        if (!e.szName) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        if (EASPReadFull(pEas->fd, e.szName, e.nameLength, pos + sizeof fixed) != e.nameLength) {
            VLIBC_ERR(VLIBC_E_READ);
            return -1;
        }
        pos += EASEntrySize(e.nameLength);
    }
    // Without an attribute block dataStart is a default rather than a value from the file, which
    // may end before it, so the range checks do not apply.
    if (!fBlock) {
        return 0;
    }
    // Summed in 64 bits: a start of 0xFFFFFFF0 and a length of 0x20 would wrap to 0x10 in 32 bits
    // and pass the size check.
    const uint64_t dataEnd = uint64_t(h.dataStart) + h.dataLength;
    bool fits = pos <= h.dataStart && dataEnd <= cbFile;
    for (int i = 0; fits && i < h.attrCount; ++i) {
        const VEXO_EAS_ENTRY &e = pEas->pEntries[i];
        fits = e.offset >= h.dataStart && uint64_t(e.offset) + e.length <= dataEnd;
    }
    if (!fits) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    return 0;
}

// Whether the resource fork, behind the Finder information, ends inside the
// file: a write moves the fork behind the data area, and a length that runs
// past the end would grow the file by that much.  0x0A00 when it does not.
bool ForkFits(VEXO_EAS *pEas, uint64_t cbFile) {
    uint64_t forkStart = 0;
    uint64_t forkLength = 0;
    if (EASGetRForkPos(pEas, &forkStart, &forkLength) != 0) {
        return false;
    }
    if (forkStart + forkLength > cbFile) {
        VLIBC_ERR(VLIBC_E_READ);
        return false;
    }
    return true;
}

}  // namespace

// Returns 1 when an attribute block was read, 0 for a file with plain Finder information and -1 on
// failure. The read is split in two because a plain file may end right after the Finder
// information.
int EASHeaderRead(VEXO_EAS *pEas) {
    VEXO_EAS_HEADER &h = pEas->header;
    unsigned char buf[kEasHeaderSize] = {};
    if (EASPReadFull(pEas->fd, buf, kEasFinderEnd, 0) != static_cast<ssize_t>(kEasFinderEnd)) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    h.magic = EASLoad32(buf);
    h.version = EASLoad32(buf + 4);
    memcpy(h.filler, buf + 8, sizeof h.filler);
    h.entryCount = EASLoad16(buf + 24);
    EASEntryToHost(buf + 26, &h.desc[0]);
    EASEntryToHost(buf + 38, &h.desc[1]);
    memcpy(h.finderInfo, buf + 50, sizeof h.finderInfo);
    const int iFinder = EASGetFinderInfoIndex(pEas);
    if (iFinder < 0) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    if (h.desc[iFinder].length == kEasPlainFinderLength) {
        h.attrMagic = VEXO_EAS_ATTR_MAGIC;
        h.dataStart = VEXO_EAS_TABLE_START;
        h.dataLength = 0;
        h.attrCount = 0;
        return 0;
    }
    const size_t cbBlock = kEasHeaderSize - kEasFinderEnd;
    if (EASPReadFull(pEas->fd, buf + kEasFinderEnd, cbBlock, kEasFinderEnd) != static_cast<ssize_t>(cbBlock)) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    memcpy(h.padding, buf + 82, sizeof h.padding);
    h.attrMagic = EASLoad32(buf + 84);
    h.tag = EASLoad32(buf + 88);
    h.totalSize = EASLoad32(buf + 92);
    h.dataStart = EASLoad32(buf + 96);
    h.dataLength = EASLoad32(buf + 100);
    memcpy(h.reserved, buf + 104, sizeof h.reserved);
    h.blockFlags = EASLoad16(buf + 116);
    h.attrCount = EASLoad16(buf + 118);
    return 1;
}

extern "C" VEXO_EAS *VEXOEASOpen(int fd, int lockType) try {
    if (fd < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    auto *pEas = static_cast<VEXO_EAS *>(calloc(1, sizeof(VEXO_EAS)));
    if (!pEas) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    pEas->fd = fd;
    pEas->lock = VEXO_EAS_LOCK_NONE;
    if (EASLockSet(pEas, lockType) != 0) {
        free(pEas);
        return nullptr;
    }
    // errno is kept across the cleanup, whose calls can change it. The unlock has to precede the
    // free, since it uses the handle's descriptor.
    vlibc::ScopeExit undo([pEas] {
        int saved = errno;
        EASFreeEntries(pEas);
        EASLockSet(pEas, VEXO_EAS_LOCK_NONE);
        free(pEas);
        errno = saved;
    });
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        VLIBC_ERR(VLIBC_E_READ);
        return nullptr;
    }
    if (st.st_size == 0) {
        FreshHeader(&pEas->header);
        if (EASAllocEntry(pEas, kEasTableGrowth) != 0) {
            return nullptr;
        }
        undo.dismiss();
        return pEas;
    }
    const int block = EASHeaderRead(pEas);
    if (block < 0 || !ForkFits(pEas, static_cast<uint64_t>(st.st_size)) ||
        EASAllocEntry(pEas, pEas->header.attrCount) != 0 ||
        ReadTable(pEas, static_cast<uint64_t>(st.st_size), block == 1) != 0) {
        return nullptr;
    }
    undo.dismiss();
    return pEas;
} VLIBC_CATCH_ALL(nullptr)
