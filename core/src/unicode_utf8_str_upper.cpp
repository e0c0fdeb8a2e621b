// Locale-aware upper-casing of a UTF-8 text.
#include <stdint.h>
#include <string.h>

#include <unicode/ustring.h>

#include "unicode_internal.h"
#include "vlibc/unicode.h"
#include "vlibc_internal.h"

VLIBC_UNIT("unicode_utf8_str_upper");

using vlibc::unicode::UBuf;

namespace {

uint64_t Load8(const char *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

void Store8(char *p, uint64_t w) { memcpy(p, &w, 8); }

constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;

// The length of an all-ASCII text, or false when it holds any other byte.
// Names and keys are upper-cased by the thousand: eight bytes at a time.
bool AsciiLength(const char *sz, size_t *pcb) {
    const size_t n = strlen(sz);
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        high |= Load8(sz + i);
    }
    for (; i < n; ++i) {
        high |= static_cast<unsigned char>(sz[i]);
    }
    if (high & kHigh) {
        return false;
    }
    *pcb = n;
    return true;
}

// An ASCII word with its letters a to z made capitals.
uint64_t UpperWord(uint64_t w) {
    const uint64_t fromA = w + kOnes * (0x80 - 'a');      // high bit: byte >= 'a'
    const uint64_t pastZ = w + kOnes * (0x80 - 'z' - 1);  // high bit: byte > 'z'
    return w ^ ((fromA & ~pastZ & kHigh) >> 2);
}

// Under the root rules, and in every locale whose casing keeps to them for
// ASCII (all but Turkish and Azeri, where i becomes a dotted capital), an
// ASCII text upper-cases letter by letter into ASCII of the same length: the
// names, keys and list entries that make up most calls need no conversion.
bool AsciiCasingIsPlain() {
    const char *szLocale = vlibc::unicode::CaseLocale();
    return strncmp(szLocale, "tr", 2) != 0 && strncmp(szLocale, "az", 2) != 0;
}

int AsciiUpper(const char *szSrc, size_t cb, char *szDst, int cbDst) {
    if (cbDst > 0) {
        if (cb < static_cast<size_t>(cbDst)) {
            size_t i = 0;
            for (; i + 8 <= cb; i += 8) {
                Store8(szDst + i, UpperWord(Load8(szSrc + i)));
            }
            for (; i < cb; ++i) {
                const char c = szSrc[i];
                szDst[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            szDst[cb] = '\0';
        } else {
            szDst[0] = '\0';
        }
    }
    return static_cast<int>(cb);
}

}  // namespace

extern "C" int VLIBCUnicodeUTF8StrUpper(const char *szSrc, char *szDst, int cbDst) {
    if (!szSrc || cbDst < 0 || (cbDst > 0 && !szDst)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (szSrc[0] == '\0') {
        if (cbDst > 0) {
            szDst[0] = '\0';
        }
        return 0;
    }
    size_t cbAscii = 0;
    // Lengths beyond ICU's take the conversion's own refusal below.
    if (AsciiLength(szSrc, &cbAscii) && cbAscii < static_cast<size_t>(INT32_MAX / 4) && AsciiCasingIsPlain()) {
        return AsciiUpper(szSrc, cbAscii, szDst, cbDst);
    }
    UBuf src, upper;
    int rc = vlibc::unicode::ToUtf16(szSrc, src);
    if (rc == 0) {
        rc = vlibc::unicode::ToUpper(src.data(), src.len, upper);
    }
    if (rc != 0) {
        VLIBC_ERR(rc);
        return -1;
    }
    // One UTF-16 unit becomes at most three UTF-8 bytes.
    size_t cbUtf8 = 3 * static_cast<size_t>(upper.len) + 1;
    if (cbUtf8 > static_cast<size_t>(INT32_MAX)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<char> utf8(static_cast<char *>(malloc(cbUtf8)));
    if (!utf8.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    u_strToUTF8(utf8.get(), static_cast<int32_t>(cbUtf8), &len, upper.data(), upper.len, &status);
    if (U_FAILURE(status)) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    if (cbDst > 0) {
        if (len < cbDst) {
            memcpy(szDst, utf8.get(), static_cast<size_t>(len));
            szDst[len] = '\0';
        } else {
            szDst[0] = '\0';
        }
    }
    return len;
}
