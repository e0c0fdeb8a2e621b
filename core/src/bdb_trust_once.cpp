// Taking a file this process has just written as sound at its next open.
#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_trust_once");

extern "C" int VLIBCBdbTrustOnce(const char *szPath) {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!vlibc::bdb::TrustNextCheck(szPath)) {
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    return 0;
}
