#include <algorithm>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_read_lines");

// Lines are taken in pieces that fit a 1024-byte read buffer with its NUL.
static constexpr size_t kPiece = 1023;

extern "C" int VLIBCFileReadLines(const char *szFile, VLIBC_SZLIST **ppList) try {
    if (!ppList || !*ppList || !szFile) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }
    bool ok = true;
    std::string piece;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        for (size_t at = 0; ok && at < raw.size(); at += kPiece) {
            piece.assign(raw.substr(at, std::min(kPiece, raw.size() - at)));
            ok = VLIBCSzListPush(ppList, piece.c_str()) >= 0;
        }
        return ok;
    });
    return ok ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
