// The share record: one heap block, the strings packed at its end.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "share_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_alloc");

namespace {

// smb.conf is read line by line: a CR or LF in a value would start a line of
// its own there (any section, any key), and other control characters have no
// place in a comment, path or user list.  A tab is kept.
bool WritableText(const char *sz) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(vexoshare::Str(sz)); *p; ++p) {
        if ((*p < 0x20 && *p != '\t') || *p == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace vexoshare {

int ShareCheck(const VEXO_SHARE *p) {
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
    for (const char *sz : {p->szComment, p->szPath, p->szDenyList, p->szWriteList, p->szReadList}) {
        if (!WritableText(sz)) {
            return VLIBC_E_ARG;
        }
    }
    // A backslash at the end of a line continues it with the next one.
    if (std::string_view(p->szPath).back() == '\\') {
        return VLIBC_E_ARG;
    }
    return 0;
}

}  // namespace vexoshare

extern "C" VEXO_SHARE *VEXOShareAlloc(const VEXO_SHARE *pTemplate) {
    if (int code = vexoshare::ShareCheck(pTemplate)) {
        VLIBC_ERR(code);
        return nullptr;
    }
    // Copied from the end of the block backwards: the name's NUL is its last byte.
    const char *from[] = {pTemplate->szName,     pTemplate->szComment,   pTemplate->szPath,
                          pTemplate->szDenyList, pTemplate->szWriteList, pTemplate->szReadList};
    size_t need = sizeof(VEXO_SHARE);
    for (const char *sz : from) {
        if (sz && *sz) {
            need += strlen(sz) + 1;
        }
    }
    if (need > INT32_MAX) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    char *block = static_cast<char *>(calloc(1, need));
    if (!block) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    char *const last = block + need - 1;
    char *cursor = block + need;
    char *to[6];
    for (size_t i = 0; i < 6; ++i) {
        const char *sz = from[i];
        if (sz && *sz) {
            const size_t cb = strlen(sz) + 1;
            cursor -= cb;
            memcpy(cursor, sz, cb);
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
