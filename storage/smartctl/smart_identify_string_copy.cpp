// Text fields of IDENTIFY data.
#include <ctype.h>
#include <string.h>

#include <algorithm>

#include "vexo/smart.h"

namespace {
// Turns a text field of IDENTIFY data into a C string: the bytes of each word are swapped into a
// local buffer, then white space is trimmed from both ends.
constexpr int kMaxField = 64;
bool Blank(char c) { return isspace(static_cast<unsigned char>(c)); }
}  // namespace

// szDst needs the clamped length plus one byte, 65 at most. A null source or a length below 1
// gives an empty string.
extern "C" void SmartIdentifyStringCopy(char *szDst, const unsigned char *pSrc, int cbLen) {
    if (!szDst) {
        return;
    }
    int n = pSrc ? std::clamp(cbLen, 0, kMaxField) : 0;
    char text[kMaxField + 1];
    // Each 16-bit word holds its first character in the high byte.
    for (int i = 0; i < n; i += 2) {
        if (i + 1 < n) {
            text[i] = char(pSrc[i + 1]);
            text[i + 1] = char(pSrc[i]);
        } else {
            text[i] = char(pSrc[i]);
        }
    }
    text[n] = '\0';
    const char *begin = text;
    const char *end = text + strlen(text);
    while (begin < end && Blank(*begin)) {
        ++begin;
    }
    while (end > begin && Blank(end[-1])) {
        --end;
    }
    memcpy(szDst, begin, size_t(end - begin));
    szDst[end - begin] = '\0';
}
