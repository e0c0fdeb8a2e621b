// Re-encrypts the SMS notification password: scrambled form to encrypted form.
#include "updater_lib_internal.h"

// Reads the stored password, converts it through wiped buffers and writes it back under the same
// key, which must still hold the scrambled form.
UPDLIB_UNIT();

extern "C" int UpdateSmsPassRecrypt(void) {
    constexpr char kSmsConf[] = "/usr/vexo/etc/vexosms.conf";
    updlib::SecretBuf<4095> stored;
    // Any nonzero result counts as nothing to convert: success, file untouched.
    if (VLIBCFileGetSectionValue(kSmsConf, "vexosms", "passwd", stored.data, stored.size()) != 0) {
        return 0;
    }
    updlib::SecretBuf<4095> encrypted;
    if (!updlib::RecryptStoredPass(stored.data, encrypted.data, encrypted.size())) {
        return -1;
    }
    if (VLIBCFileSetSectionValue(kSmsConf, "vexosms", "passwd", encrypted.data, UPDLIB_QUOTED_FORMAT) < 0) {
        UPDLIB_LOG("VLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}
