/*
 * Reads the pairs of a whole file into the caller's hash, whatever section they stand in, with one
 * list and one string reused as scratch for each line. The result is the hash's item count, so
 * entries already there are counted too.
 */
#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_get_pair");

extern "C" int VLIBCFileGetPair(const char *szFile, VLIBC_SZHASH **ppHash) try {
    if (!szFile || !ppHash || !*ppHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }
    VLIBC_SZLIST *pair = VLIBCSzListAlloc(512);
    if (!pair) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freePair([&] { VLIBCSzListFree(pair); });

    std::string text;
    bool ok = true;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (vlibc::IsCommentLine(line)) {
            return true;
        }
        // The first line that fails ends the scan with -1; pairs set before it stay in the hash.
        ok = vlibc::SetPairFromLine(line, &pair, text, ppHash) >= 0;
        return ok;
    });
    return ok ? (*ppHash)->nItem : -1;
} VLIBC_CATCH_ALL(-1)
