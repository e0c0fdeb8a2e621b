// Password encryption: the scrambled bytes as base64 text.
#include <stdlib.h>
#include <string.h>

#include "vlibc/crypt.h"
#include "vlibc/str.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_sz_encrypt");

extern "C" char *VLIBCryptSzEncrypt(const char *szPlain, char *szOut, int cbOut) {
    VLIBC_CHECK_ARG(((void *)0) != szPlain, nullptr);
    VLIBC_CHECK_ARG(((void *)0) != szOut, nullptr);
    size_t len = strlen(szPlain);
    // The base64 text of len bytes and its NUL; a text beyond int is never stored.
    if (len > static_cast<size_t>(0x7FFFFFFF / 4 * 3 - 3) || cbOut < 0 ||
        static_cast<size_t>(cbOut) < (len + 2) / 3 * 4 + 1) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return nullptr;
    }
    vlibc::UniqueMalloc<unsigned char> work(static_cast<unsigned char *>(calloc(len + 1, 1)));
    if (!work.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    int size = static_cast<int>(len + 1);
    if (VEXOBufEncrypt(szPlain, static_cast<int>(len), work.get(), &size) != 0) {
        return nullptr;
    }
    // Every scrambled byte, NUL bytes included.
    if (!VEXOEncodingBase64Encode(work.get(), size, szOut, cbOut, 0)) {
        return nullptr;
    }
    return szOut;
}
