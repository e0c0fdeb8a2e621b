// The share-name rule.
#include <string.h>

#include "share_internal.h"
#include "vlibc/unicode.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_name");

namespace {

bool NameByte(unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ' ';
}

}  // namespace

extern "C" int BlVLIBIsShareName(const char *szName) {
    if (!szName || !*szName) {
        return 0;
    }
    const int chars = VLIBCUnicodeUTF8StrCountChar(szName);
    if (chars < 0 || chars > VEXO_SHARE_NAME_MAX_CHARS) {
        return 0;
    }
    const size_t len = strlen(szName);
    if (szName[0] == ' ' || szName[0] == '-' || szName[len - 1] == ' ') {
        return 0;
    }
    for (size_t i = 0; i < len; ++i) {
        if (!NameByte(static_cast<unsigned char>(szName[i]))) {
            return 0;
        }
    }
    return 1;
}
