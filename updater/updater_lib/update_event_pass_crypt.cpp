// Replaces the plain notification mail password by its scrambled form.
#include "updater_lib_internal.h"
#include "vlibc/crypt.h"
#include "vlibc/str.h"

UPDLIB_UNIT();

extern "C" int UpdateEventPassCrypt(void) {
    updlib::SecretBuf<4095> plain;
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "eventpass", plain.data, plain.size(), 0) <= 0) {
        return 0;
    }
    updlib::SecretBuf<4095> scrambled;
    if (VEXOStrCrypt(plain.data, scrambled.data, scrambled.size()) != 0) {
        return -1;
    }
    // Every scrambled byte is encoded: they may hold NUL anywhere.
    updlib::SecretBuf<(4095 + 2) / 3 * 4 + 1> text;
    if (!VEXOEncodingBase64Encode(scrambled.data, static_cast<int>(strlen(plain.data)), text.data, text.size(), 0) ||
        VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "eventpasscrypted", text.data, UPDLIB_QUOTED_FORMAT) < 0) {
        UPDLIB_LOG("VLIBCFileSetKeyValue failed");
        return -1;
    }
    if (VLIBCFileRemoveKey(VLIBC_INFO_CONF, "eventpass") < 0) {
        UPDLIB_LOG("VLIBCFileRemoveKey failed");
        return -1;
    }
    return 0;
}
