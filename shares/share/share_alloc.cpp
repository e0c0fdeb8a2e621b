// The share record: one heap block, the strings packed at its end.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "share_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_alloc");

namespace {

// smb.conf is read line by line: a CR or LF in a value would start a line of
// its own there (any section, any key), and other control characters have no
// place in a comment, path or user list.  A tab is kept.
bool WritableByte(unsigned char c) { return (c >= 0x20 || c == '\t') && c != 0x7F; }

// Whether eight bytes may hold a byte below 0x20 or a 0x7F byte: the high
// bit of a byte of the answer is set where it may.
uint64_t MayHoldControl(const char *p) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    uint64_t w;
    memcpy(&w, p, 8);
    const uint64_t del = w ^ (kOnes * 0x7F);
    return (((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHigh;
}

bool WritableBytes(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!WritableByte(static_cast<unsigned char>(p[i]))) {
            return false;
        }
    }
    return true;
}

// Every record stored is tested: eight bytes at a time (the last eight of a
// text as one word too), and a word that may hold a control byte by byte.
bool WritableText(const char *p, size_t n) {
    if (n < 8) {
        return WritableBytes(p, n);
    }
    for (size_t i = 0;; i += 8) {
        const size_t at = std::min(i, n - 8);
        if (MayHoldControl(p + at) && !WritableBytes(p + at, 8)) {
            return false;
        }
        if (at == n - 8) {
            return true;
        }
    }
}

}  // namespace

namespace vexoshare {

int ShareCheck(const VEXO_SHARE *p, ShareLengths *pLen) {
    if (!p || !p->szName || !p->szPath) {
        return VLIBC_E_ARG;
    }
    if (p->fType < 0 || p->fBrowseable < 0 || p->fFtpDisable < 0) {
        return VLIBC_E_ARG;
    }
    if (!BlVLIBIsShareName(p->szName)) {
        return VEXO_E_SHARE_NAME;
    }
    if (p->szPath[0] != '/') {
        return VEXO_E_SHARE_PATH;
    }
    ShareLengths len;
    for (int i = 0; i < kShareStrings; ++i) {
        const char *sz = p->*kShareString[i];
        len.n[i] = sz ? strlen(sz) : 0;
        if (i != kStringName && !WritableText(sz, len.n[i])) {
            return VLIBC_E_ARG;
        }
    }
    // A backslash at the end of a line continues it with the next one.
    if (p->szPath[len.n[kStringPath] - 1] == '\\') {
        return VLIBC_E_ARG;
    }
    if (pLen) {
        *pLen = len;
    }
    return 0;
}

int AllocCheck(const VEXO_SHARE *p, ShareLengths *pLen) {
    if (int code = ShareCheck(p, pLen)) {
        return code;
    }
    return RecordSize(*pLen) > INT32_MAX ? VLIBC_E_NOMEM : 0;
}

}  // namespace vexoshare

extern "C" VEXO_SHARE *VEXOShareAlloc(const VEXO_SHARE *pTemplate) {
    vexoshare::ShareLengths len;
    if (int code = vexoshare::AllocCheck(pTemplate, &len)) {
        VLIBC_ERR(code);
        return nullptr;
    }
    const size_t need = vexoshare::RecordSize(len);
    char *block = static_cast<char *>(calloc(1, need));
    if (!block) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    // Copied from the end of the block backwards: the name's NUL is its last byte.
    char *const last = block + need - 1;
    char *cursor = block + need;
    char *to[vexoshare::kShareStrings];
    for (int i = 0; i < vexoshare::kShareStrings; ++i) {
        if (const size_t n = len.n[i]) {
            cursor -= n + 1;
            memcpy(cursor, pTemplate->*vexoshare::kShareString[i], n + 1);
            to[i] = cursor;
        } else {
            to[i] = last;
        }
    }
    auto *p = reinterpret_cast<VEXO_SHARE *>(block);
    p->szName = to[0];
    p->szComment = to[1];
    p->szPath = to[2];
    p->szDenyList = to[3];
    p->szWriteList = to[4];
    p->szReadList = to[5];
    p->fType = pTemplate->fType;
    p->fBrowseable = pTemplate->fBrowseable;
    p->fFtpDisable = pTemplate->fFtpDisable;
    p->status = pTemplate->status;
    p->cbAlloc = static_cast<int32_t>(need);
    p->cbUsed = static_cast<int32_t>(need);
    p->lenEncKey = pTemplate->lenEncKey;
    return p;
}

extern "C" void VEXOShareFree(VEXO_SHARE *pShare) { free(pShare); }
