// Joining the items of a list with a separator into the caller's heap buffer.
#include <limits.h>
#include <stdlib.h>

#include "szlist_internal.h"
#include "vlibc_internal.h"

// Measures the items, grows the caller's buffer if it is too small, then copies items and
// separators into it. The buffer must come from malloc, since it may be reallocated or freed here.
// The result counts the NUL: "a" and "bc" joined with ", " give 1 + 2 + 1 + 2 = 6.
VLIBC_UNIT("szlist_join");

extern "C" int VLIBCSzListJoin(const VLIBC_SZLIST *pList, const char *szSep, char **pszBuf, int *pcbBuf) {
    if (!pList || !szSep || !pszBuf || !pcbBuf || !*pszBuf || *pcbBuf < 0) {
        VLIBC_LOG(LOG_ERR, "Parameter error");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int n = pList->nItem;
    // An empty list leaves the buffer as it was, without even a NUL written.
    if (n == 0) {
        return 0;
    }
    vlibc::UniqueMalloc<size_t> lens(static_cast<size_t *>(malloc(sizeof(size_t) * static_cast<size_t>(n))));
    if (!lens.get()) {
        VLIBC_LOG(LOG_ERR, "Out of memory!!");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    size_t cbSep = strlen(szSep);
    // The text: the items with a separator between each two, then a NUL.
    uint64_t total = 1 + static_cast<uint64_t>(cbSep) * static_cast<uint64_t>(n - 1);
    for (int i = 0; i < n; ++i) {
        lens.get()[i] = strlen(pList->ppszItem[i]);
        total += lens.get()[i];
    }
    if (total > static_cast<uint64_t>(INT_MAX)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int cbNeed = static_cast<int>(total);
    if (cbNeed > *pcbBuf) {
        char *p = static_cast<char *>(realloc(*pszBuf, static_cast<size_t>(cbNeed)));
        if (!p) {
            // A failed realloc keeps the old block, so it is freed here and the caller's pointer
            // cleared.
            free(*pszBuf);
            *pszBuf = nullptr;
            VLIBC_LOG(LOG_ERR, "Out of memory!!");
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        *pszBuf = p;
        *pcbBuf = cbNeed;
    }
    char *out = *pszBuf;
    // Clears the whole buffer, so the bytes past the text are zero too.
    memset(out, 0, static_cast<size_t>(*pcbBuf));
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            memcpy(out, szSep, cbSep);
            out += cbSep;
        }
        memcpy(out, pList->ppszItem[i], lens.get()[i]);
        out += lens.get()[i];
    }
    *out = '\0';
    return cbNeed;
}
