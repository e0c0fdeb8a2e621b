// The wrapping passphrase of a share's key file.
#include "share_enc_internal.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// Derives the passphrase from the share name into a local Secret, then copies it to the caller's
// buffer; a copy that fails is reported as a buffer error.
VLIBC_UNIT("share_enc_key_pass_get");

extern "C" int VEXOShareEncKeyPassGet(const char *szName, char *szBuf, int cbBuf) try {
    if (!szName || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoenc::Secret pass;
    if (!vexoenc::WrapPassphrase(szName, &pass)) {
        return -1;
    }
    if (!vlibc::CopyOut(pass.str(), szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
