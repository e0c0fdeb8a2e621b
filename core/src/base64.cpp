// Base64 with "=" padding, both directions.
#include <string.h>

#include "vlibc/str.h"
#include "vlibc_internal.h"

// Encoding packs three bytes at a time into a 24-bit value and cuts it into four 6-bit digits;
// decoding rebuilds each byte from two neighbouring digits. The encoder and decoder share no state
// and work in the caller's buffers, while the two wrappers at the end both run the encoder on one
// static buffer. Failure is a return of 0 with the error code set, and the destination may then
// already hold the part converted so far.
VLIBC_UNIT("base64");

namespace {

// A digit's position is its value, so the order must stay the inverse of DigitValue.
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kStaticSize = 3072;
char g_text[kStaticSize];

// The value of a base64 digit, or -1.
int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// 1 when the whole input (or everything before a group that begins with NUL,
// with fStopAtNul) is encoded; 0 for a NULL argument or a destination too small
// for it.  The output is always NUL-terminated and holds whole groups only.
extern "C" int VEXOEncodingBase64Encode(const void *pData, int cbData, char *szDst, int cbDst, int fStopAtNul) {
    if (!pData || !szDst || cbData < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (cbDst <= 0) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return 0;
    }
    // Zero-filling is what terminates the text: the loop writes digits only, never a NUL.
    memset(szDst, 0, static_cast<size_t>(cbDst));
    const auto *in = static_cast<const unsigned char *>(pData);
    int i = 0;
    int o = 0;
    while (i < cbData) {
        // Only a group's first byte is tested, so a NUL in second or third place is encoded as
        // data.
        if (fStopAtNul && in[i] == '\0') {
            break;
        }
        // Four digits and the closing NUL.
        if (cbDst - o < 5) {
            VLIBC_ERR(VLIBC_E_BUFFER);  // a cut text is no encoding
            return 0;
        }
        const int n = cbData - i < 3 ? cbData - i : 3;
        // Absent bytes stay zero bits: "Ma" gives 0x4D6100, digits 19, 22, 4 and one pad, "TWE=".
        unsigned v = static_cast<unsigned>(in[i]) << 16;
        if (n > 1) v |= static_cast<unsigned>(in[i + 1]) << 8;
        if (n > 2) v |= in[i + 2];
        szDst[o] = kDigits[(v >> 18) & 63];
        szDst[o + 1] = kDigits[(v >> 12) & 63];
        szDst[o + 2] = n > 1 ? kDigits[(v >> 6) & 63] : '=';
        szDst[o + 3] = n > 2 ? kDigits[v & 63] : '=';
        o += 4;
        i += n;
    }
    return 1;
}

// 1 when every character was decoded; *pcbDst becomes the bytes written.
extern "C" int VEXOEncodingBase64Decode(const char *szText, int cchText, void *pDst, int *pcbDst) {
    if (!pcbDst) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (!szText || !pDst || cchText < 0) {
        *pcbDst = 0;
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    auto *out = static_cast<unsigned char *>(pDst);
    const int cbRoom = *pcbDst > 0 ? *pcbDst : 0;
    int o = 0;
    bool full = false;
    int i = 0;  // characters consumed: a character counts once its bits are written
    // A lone last character carries only 6 bits, less than a byte; it stays unconsumed and fails
    // the final test.
    while (cchText - i > 1) {
        const int left = cchText - i;
        const int d0 = DigitValue(szText[i]);
        const int d1 = DigitValue(szText[i + 1]);
        if (d0 < 0 || d1 < 0) {
            break;
        }
        if (o >= cbRoom) {
            full = true;
            break;
        }
        out[o++] = static_cast<unsigned char>(d0 << 2 | d1 >> 4);
        i += 2;
        // Text without padding is accepted: two characters left give one byte, three give two.
        if (left == 2) {
            break;
        }
        const char c2 = szText[i];
        if (c2 == '=') {
            // Counted from the group's start, so padding is consumed only when it completes the
            // last group; elsewhere i stops short and the call fails.
            if (left == 4 && szText[i + 1] == '=') {
                i += 2;
            }
            break;
        }
        const int d2 = DigitValue(c2);
        if (d2 < 0) {
            break;
        }
        if (o >= cbRoom) {
            full = true;
            break;
        }
        out[o++] = static_cast<unsigned char>((d1 & 15) << 4 | d2 >> 2);
        i += 1;
        if (left == 3) {
            break;
        }
        const char c3 = szText[i];
        if (c3 == '=') {
            if (left == 4) {
                i += 1;
            }
            break;
        }
        const int d3 = DigitValue(c3);
        if (d3 < 0) {
            break;
        }
        if (o >= cbRoom) {
            full = true;
            break;
        }
        out[o++] = static_cast<unsigned char>((d2 & 3) << 6 | d3);
        i += 1;
    }
    *pcbDst = o;
    // "TWFu" with room for 2 bytes stops at i = 3 with full set, hence the buffer error.
    if (i != cchText) {
        VLIBC_ERR(full ? VLIBC_E_BUFFER : VLIBC_E_ARG);
        return 0;
    }
    return 1;
}

// The buffer fits 767 groups and the NUL, so at most 2301 bytes are encoded.
extern "C" const char *VEXOEncodingBase64EncodeStr(const void *pData, int cbData) {
    return VEXOEncodingBase64Encode(pData, cbData, g_text, kStaticSize, 1) ? g_text : nullptr;
}

// Unlike the Str variant, this encodes NUL bytes wherever they stand, as binary data needs.
extern "C" const char *VEXOEncodingBase64EncodeBuf(const void *pData, int cbData) {
    return VEXOEncodingBase64Encode(pData, cbData, g_text, kStaticSize, 0) ? g_text : nullptr;
}
