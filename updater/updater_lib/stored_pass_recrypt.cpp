// The re-encryption of a stored password, shared by the notification and the
// SMS password handlers.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vlibc/crypt.h"
#include "vlibc/str.h"

UPDLIB_UNIT();

namespace updlib {

bool RecryptStoredPass(const char *szStored, char *szOut, int cbOut) {
    const size_t len = strlen(szStored);
    // The decoded bytes are never more than the text's length; one byte more
    // keeps an empty value from a zero-length block.
    vlibc::UniqueMalloc<unsigned char> decoded(static_cast<unsigned char *>(calloc(len + 1, 1)));
    if (!decoded.get()) {
        return false;
    }
    vlibc::ScopeExit wipe([&] { explicit_bzero(decoded.get(), len + 1); });
    int cbDecoded = static_cast<int>(len);
    if (!VEXOEncodingBase64Decode(szStored, static_cast<int>(len), decoded.get(), &cbDecoded)) {
        UPDLIB_LOG("VEXOEncodingBase64Decode failed");
        return false;
    }
    SecretBuf<4096> plain;
    int cbPlain = plain.size() - 1;  // the password stays NUL-terminated
    if (VEXOBufCrypt(decoded.get(), cbDecoded, plain.data, &cbPlain) != 0 ||
        !VLIBCryptSzEncrypt(plain.data, szOut, cbOut)) {
        UPDLIB_LOG("VLIBCryptSzEncrypt failed");
        return false;
    }
    return true;
}

}  // namespace updlib
