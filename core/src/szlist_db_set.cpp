// Storing a string list in a key/value database file, packed, under its
// upper-cased name.
#include <string.h>

#include <string>

#include "vlibc/bdb.h"
#include "vlibc/szlist.h"
#include "vlibc/unicode.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_db_set");

extern "C" int VLIBCListDBSetEx(VLIBC_BDB *pBdb, const char *szName, const VLIBC_SZLIST *pList, int fPrefix) try {
    if (!pBdb || !szName || !pList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The key holds the name's length + 2 bytes; the upper-case form and its
    // NUL may take at most the name's length + 1 of them.
    const size_t cchName = strlen(szName);
    std::string key(cchName + 2, '\0');
    const size_t at = fPrefix ? 1 : 0;
    key[0] = '#';
    int cchUpper = VLIBCUnicodeUTF8StrUpper(szName, key.data() + at, static_cast<int>(cchName + 1));
    if (cchUpper < 0) {
        return -1;
    }
    if (static_cast<size_t>(cchUpper) > cchName) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    vlibc::UniqueMalloc<void> packed(VLIBCListDBPack(pList, pList->cbAlloc));
    if (!packed.get()) {
        return -1;
    }
    // The key's bytes include its NUL; a '#' key replaces an older value.
    return VLIBCBdbSet(pBdb, key.data(), at + static_cast<size_t>(cchUpper) + 1, packed.get(),
                       static_cast<size_t>(pList->cbAlloc));
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCListDBSet(VLIBC_BDB *pBdb, const char *szName, const VLIBC_SZLIST *pList) {
    return VLIBCListDBSetEx(pBdb, szName, pList, 1);
}
