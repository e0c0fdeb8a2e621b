// Copying every attribute of one open stream file into another.
#include <new>
#include <vector>

#include "eas_internal.h"
#include "vlibc/impl/unit.h"

// Reads the source's attribute table under a read lock, then copies the values one at a time
// through a single growing buffer into the destination, which is held under a write lock. An
// attribute that fails is counted and passed over, so the ones after it are still tried.
VLIBC_UNIT("eas_write_to_fd");

extern "C" int VEXOEASWriteToFd(int fdSrc, int fdDst) try {
    if (fdSrc < 0 || fdDst < 0) {
        return -1;
    }
    VEXO_EAS *pSrc = VEXOEASOpen(fdSrc, VEXO_EAS_LOCK_READ);
    if (!pSrc) {
        return -1;
    }
    VEXO_EAS *pDst = VEXOEASOpen(fdDst, VEXO_EAS_LOCK_WRITE);
    if (!pDst) {
        VEXOEASClose(pSrc);
        return -1;
    }
    int failed = 0;
    std::vector<unsigned char> value(1024);
    for (int i = 0; i < pSrc->header.attrCount; ++i) {
        const VEXO_EAS_ENTRY &e = pSrc->pEntries[i];
        if (e.length > value.size()) {
            try {
                value.resize(e.length);
            } catch (const std::bad_alloc &) {
                VLIBC_ERR(VLIBC_E_BUFFER);
                ++failed;
                continue;
            }
        }
        if (EASPReadFull(fdSrc, value.data(), e.length, e.offset) != static_cast<ssize_t>(e.length)) {
            VLIBC_ERR(VLIBC_E_READ);
            ++failed;
            continue;
        }
        // An attribute the destination has already is kept as it is there.
        if (VEXOEASWrite(pDst, e.szName, value.data(), static_cast<int>(e.length), 0, 0) < 0) {
            VLIBC_ERR(VLIBC_E_WRITE);
            ++failed;
        }
    }
    VEXOEASClose(pDst);
    VEXOEASClose(pSrc);
    // Failures push the result below the -1 of the early returns: two failed attributes give -1 -
    // 2 = -3.
    return failed == 0 ? 0 : -1 - failed;
} VLIBC_CATCH_ALL(-1)
