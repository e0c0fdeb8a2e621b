// The guest kind of a share and the smb.conf values "guest ok" and "writeable".
#include <string.h>

#include "share_internal.h"
#include "vlibc/impl/unit.h"

// Maps the two words to one guest kind and back; either direction returns -1 with an error set
// when nothing matches.
VLIBC_UNIT("share_ftype");

namespace {

constexpr int kValueRoom = 4;  // "yes" and its NUL

}  // namespace

extern "C" int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable) {
    if (!szGuestOk || !szWriteable) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    using vexoshare::IsWord;
    const bool guestYes = IsWord(szGuestOk, "yes"), guestNo = IsWord(szGuestOk, "no");
    const bool writeYes = IsWord(szWriteable, "yes"), writeNo = IsWord(szWriteable, "no");
    if (guestYes && writeYes) {
        return VEXO_SHARE_GUEST_WRITE;
    }
    if (guestYes && writeNo) {
        return VEXO_SHARE_GUEST_READ;
    }
    if (guestNo && writeNo) {
        return VEXO_SHARE_GUEST_NONE;
    }
    // Reached by guest "no" with writeable "yes", a pair that has no kind, and by a value that
    // matches neither word.
    VLIBC_ERR(VEXO_E_SHARE_GUEST_VALUES);
    return -1;
}

extern "C" int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk, int cbWriteable) {
    if (fType <= 0 || !szGuestOk || !szWriteable || cbGuestOk < kValueRoom || cbWriteable < kValueRoom) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *guest, *write;
    // Kinds are tested as bits in this order, so if NONE and WRITE are both set, NONE wins and
    // both values become "no".
    if (fType & VEXO_SHARE_GUEST_NONE) {
        guest = "no", write = "no";
    } else if (fType & VEXO_SHARE_GUEST_WRITE) {
        guest = "yes", write = "yes";
    } else if (fType & VEXO_SHARE_GUEST_READ) {
        guest = "yes", write = "no";
    } else {
        VLIBC_ERR(VEXO_E_SHARE_GUEST_KIND);
        return -1;
    }
    // The size check above guarantees 4 bytes in each buffer, enough for "yes"; on failure neither
    // buffer is touched.
    strcpy(szGuestOk, guest);
    strcpy(szWriteable, write);
    return 0;
}
