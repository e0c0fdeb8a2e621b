// Whether a group exists, and its name as stored.
#include "account_internal.h"
#include "vexo/group.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("group_db_check_exists");

// Returns 1 only when the stored name was copied out. 0 covers bad arguments, absence and a name
// that was not copied, so a caller needs the error code to tell them apart.
extern "C" int GroupDBCheckExists(VEXO_GROUP_DB *pDb, const char *szUpperName, int cchName, char *szOut,
                                  int cbOut) {
    if (!pDb || !szUpperName || cchName < 0 || cbOut < 0 || (!szOut && cbOut != 0)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // The key length counts the terminating NUL, as in the name table's build: "USERS" with
    // cchName 5 is looked up as 6 bytes.
    switch (vexoacct::ReadStoredName(pDb->pName, szUpperName, static_cast<size_t>(cchName) + 1, szOut, cbOut,
                                     nullptr)) {
        case vexoacct::StoredName::kAbsent:
            VLIBC_ERR(VEXO_E_GROUP_NOTFOUND);
            return 0;
        case vexoacct::StoredName::kCopied:
            return 1;
        case vexoacct::StoredName::kNotCopied:
            break;
    }
    return 0;
}
