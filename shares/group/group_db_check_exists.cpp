// Whether a group exists, and its name as stored.
#include "account_internal.h"
#include "vexo/group.h"
#include "vlibc_internal.h"

VLIBC_UNIT("group_db_check_exists");

extern "C" int GroupDBCheckExists(VEXO_GROUP_DB *pDb, const char *szUpperName, int cchName, char *szOut,
                                  int cbOut) {
    if (!pDb || !szUpperName || cchName < 0 || cbOut < 0 || (!szOut && cbOut != 0)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    vlibc::UniqueMalloc<void> value;
    size_t cb = 0;
    if (VLIBCBdbGet(pDb->pName, szUpperName, static_cast<size_t>(cchName) + 1, value.addr(), &cb) != 0) {
        VLIBC_ERR(VEXO_E_GROUP_NOTFOUND);
        return 0;
    }
    return !szOut || vexoacct::CopyStoredName(static_cast<const char *>(value.get()), cb, szOut, cbOut);
}
