// The share-name rule.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "share_internal.h"
#include "vlibc/unicode.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_name");

namespace {

// The bytes a name may hold, looked up: every share stored is tested.
constexpr auto kNameBytes = [] {
    std::array<bool, 256> ok{};
    for (int c = 0; c < 256; ++c) {
        ok[c] = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_' || c == ' ';
    }
    return ok;
}();

bool NameByte(unsigned char c) { return kNameBytes[c]; }

}  // namespace

extern "C" int BlVLIBIsShareName(const char *szName) {
    if (!szName || !*szName) {
        return 0;
    }
    const size_t len = strlen(szName);
    if (szName[0] == ' ' || szName[0] == '-' || szName[len - 1] == ' ') {
        return 0;
    }
    bool ascii = true;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(szName[i]);
        if (!NameByte(c)) {
            return 0;
        }
        ascii = ascii && c < 0x80;
    }
    // smb.conf's own sections ("global", "home", "printers", in any case) are
    // no share's: written as one, a share would take their place when the
    // file is read again.
    if (VEXOShareSectionTypeGet(szName) == VEXO_SHARE_SECTION_RESERVED) {
        return 0;
    }
    // An ASCII name has as many characters as bytes; any other is counted,
    // and one that is no UTF-8 has no count.
    const int chars = ascii ? static_cast<int>(std::min<size_t>(len, INT32_MAX)) : VLIBCUnicodeUTF8StrCountChar(szName);
    return chars >= 0 && chars <= VEXO_SHARE_NAME_MAX_CHARS ? 1 : 0;
}
