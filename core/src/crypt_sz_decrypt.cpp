// Password decryption: base64 text back to the scrambled bytes, then unscrambled.
#include <stdlib.h>
#include <string.h>

#include "vlibc/crypt.h"
#include "vlibc/str.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_sz_decrypt");

extern "C" char *VLIBCryptSzDecrypt(const char *szEncrypted, char *szOut, int cbOut) {
    VLIBC_CHECK_ARG(((void *)0) != szEncrypted, nullptr);
    VLIBC_CHECK_ARG(((void *)0) != szOut, nullptr);
    size_t len = strlen(szEncrypted);
    if (len > 0x7FFFFFF0u || cbOut < 0 || static_cast<size_t>(cbOut) < (len + 3) / 4 * 3 + 1) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return nullptr;
    }
    vlibc::UniqueMalloc<unsigned char> work(static_cast<unsigned char *>(calloc(len + 1, 1)));
    if (!work.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    int decoded = static_cast<int>(len + 1);
    if (!VEXOEncodingBase64Decode(szEncrypted, static_cast<int>(len), work.get(), &decoded)) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return nullptr;
    }
    // Zero-fills all of szOut, so the password ends in a NUL.
    int size = cbOut;
    if (VEXOBufDecrypt(work.get(), decoded, szOut, &size) != 0) {
        return nullptr;
    }
    return szOut;
}
