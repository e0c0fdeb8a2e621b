// Re-encrypts the notification mail password: scrambled form to encrypted form.
#include "updater_lib_internal.h"

// Reads the stored password, converts it in memory and writes it back under the same key. A
// missing key is no error and gives 0. A failed conversion returns before the write, so the stored
// value stays.
UPDLIB_UNIT();

extern "C" int UpdateEventPassRecrypt(void) {
    updlib::SecretBuf<4096> stored;
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "eventpasscrypted", stored.data, stored.size(), 0) <= 0) {
        return 0;
    }
    updlib::SecretBuf<4096> encrypted;
    if (!updlib::RecryptStoredPass(stored.data, encrypted.data, encrypted.size())) {
        return -1;
    }
    if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "eventpasscrypted", encrypted.data, UPDLIB_QUOTED_FORMAT) < 0) {
        UPDLIB_LOG("VLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}
