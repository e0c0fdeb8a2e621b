// Number of characters (code points) of a UTF-8 text.
#include <unicode/ustring.h>

#include "unicode_internal.h"
#include "vlibc/unicode.h"
#include "vlibc_internal.h"

// Counts code points through UTF-16, where a surrogate pair counts once: "a" and an emoji are
// three units but two characters. Malformed UTF-8 gives -1.
VLIBC_UNIT("unicode_utf8_str_count_char");

extern "C" int VLIBCUnicodeUTF8StrCountChar(const char *sz) {
    if (!sz) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::unicode::UBuf u16;
    int rc = vlibc::unicode::ToUtf16(sz, u16);
    if (rc != 0) {
        VLIBC_ERR(rc);
        return -1;
    }
    return u_countChar32(u16.data(), u16.len);
}
