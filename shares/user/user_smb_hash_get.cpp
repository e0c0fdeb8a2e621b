// The LM and NT hashes of a user's smbpasswd line.
#include <stdio.h>
#include <string.h>

#include <string>

#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vlibc/szhash.h"
#include "user_internal.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

// Looks a user up by upper-cased name in the user database and copies the two hash fields of the
// stored line out as text. The account lock is taken before the database opens and released after
// it closes, so the whole read happens under it. The caller's buffers are written only once the
// line has the expected number of fields.
VLIBC_UNIT("user_smb_hash_get");

using namespace vexouser;

namespace {

constexpr int kHashText = 33;  // 32 hexadecimal digits and the NUL
constexpr int kSmbFields = 7;  // name:uid:LM:NT:flags:last change:

// The hashes from the open database; the table's code on failure.
int SmbHashRead(VEXO_USER_DB *pDb, const char *szKey, char *szLM, char *szNT) {
    vlibc::UniqueMalloc<void> buf;
    size_t cb = 0;
    // The key's NUL counts as part of it: "BOB" is looked up as 4 bytes.
    if (VLIBCBdbGet(pDb->pSmb, szKey, strlen(szKey) + 1, buf.addr(), &cb) != 0) {
        if (VLIBCErrGet() == VLIBC_E_NOTFOUND) {
            VLIBC_ERR(VEXO_E_USER_NOTFOUND);
        }
        return -1;
    }
    const std::string line(vlibc::CText(std::string_view(static_cast<const char *>(buf.get()), cb)));
    VLIBC_SZLIST *fields = VLIBCSzListAlloc(512);
    if (!fields) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeFields([&] { VLIBCSzListFree(fields); });
    if (VLIBCStrSep(line.c_str(), ":", &fields) < 0) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Six colons give seven fields, the last being whatever follows the closing colon.
    if (fields->nItem != kSmbFields) {
        VLIBC_ERR(VEXO_E_USER_FORMAT);
        return -1;
    }
    snprintf(szLM, kHashText, "%s", VLIBCSzListGet(fields, 2));
    snprintf(szNT, kHashText, "%s", VLIBCSzListGet(fields, 3));
    return 0;
}

}  // namespace

extern "C" int VEXOUserSmbHashGet(const char *szUserName, char *szLM, int cbLM, char *szNT, int cbNT) try {
    // Both sizes must be exactly 33, since SmbHashRead is not given them and writes up to
    // kHashText bytes.
    if (!szUserName || !szLM || !szNT || cbLM != kHashText || cbNT != kHashText) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char upper[kUpperLookup];
    if (!vexoacct::Upper(szUserName, upper, sizeof upper)) {
        VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed, str=%s", szUserName);
        return -1;
    }
    vexoacct::AccountLock lock;
    if (lock.Take() != 0) {
        return -1;
    }
    VEXO_USER_DB *pDb = VEXOUserDBOpen();
    if (!pDb) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    int rc = SmbHashRead(pDb, upper, szLM, szNT);
    VEXOUserDBClose(pDb);
    // A failed release returns -1 even when both hashes were already copied.
    return lock.Release() == 0 ? rc : -1;
} VLIBC_CATCH_ALL(-1)
