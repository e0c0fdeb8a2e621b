// The status of a share as a word, and its encryption states.
#include <string.h>

#include "share_internal.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// Reduces a share's status to its low four bits and answers from them as a word or a yes/no.
// Higher bits alone change nothing: 0x10 reads as "normal" and plain.
VLIBC_UNIT("share_status_text");

namespace {

constexpr uint32_t kLowBits = 0xF;

}  // namespace

extern "C" int VEXOShareStatusTextGet(uint32_t status, char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *text = "normal";
    if (status & kLowBits) {
        if (!(status & VEXO_SHARE_STATUS_ENCRYPTED)) {
            text = "other";
        } else {
            // The locked bit matters only beside the encrypted one.
            text = status & VEXO_SHARE_STATUS_LOCKED ? "encrypt" : "decrypt";
        }
    }
    if (!vlibc::CopyOut(text, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}

extern "C" int VEXOShareStatusIsPlain(uint32_t status) { return (status & kLowBits) == 0; }

// An exact match on the low bits: 0x13 counts, 7 does not.
extern "C" int VEXOShareStatusIsLocked(uint32_t status) { return (status & kLowBits) == 3; }
