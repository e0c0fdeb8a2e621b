/*
 * Collects key and value pairs from a file into the caller's hash, cutting each line at the
 * characters of szSep. When keys are asked for, a working list of them shrinks as they are found,
 * and the scan stops once it is empty. The result is the hash's item count, entries from before
 * the call included.
 */
#include <string.h>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_get_keys");

extern "C" int VLIBCFileGetKeys(const char *szFile, VLIBC_SZLIST *pKeys, VLIBC_SZHASH **ppHash, const char *szSep) try {
    if (!szFile || !ppHash || !*ppHash || !szSep) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *work = VLIBCSzListAlloc(512);
    if (!work) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeWork([&] { VLIBCSzListFree(work); });
    if (pKeys && !VLIBCSzListOr(&work, pKeys, 0)) {
        VLIBC_LOG(LOG_ERR, "VLIBCSzListOr() failed!! vexoerr=[0x%04X]", VLIBCErrGet());
        return -1;
    }
    // Fixed before the scan: the list empties as keys are found, and an empty list would then look
    // like no filter.
    const bool wanted = work->nItem > 0;

    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }

    const std::string_view sep(szSep);
    std::string key, value;
    bool ok = true;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (vlibc::IsCommentLine(line)) {
            return true;
        }
        // Leading separators are skipped, and szSep is a set of characters, not a string.
        size_t b = line.find_first_not_of(sep);
        if (b == std::string_view::npos) {
            return true;
        }
        size_t e = line.find_first_of(sep, b);
        if (e == std::string_view::npos) {
            return true;  // no separator after the key
        }
        key.assign(vlibc::TrimSpaceView(line.substr(b, e - b)));
        if (key.empty()) {
            return true;
        }
        // Only one separator is dropped: with "=" as szSep, "a==b" gives the value "=b".
        value.assign(vlibc::TrimSpaceView(line.substr(e + 1)));
        if (wanted) {
            int idx = VLIBCSzListFind(work, key.c_str());
            if (idx < 0) {
                return true;
            }
            // Taking the key off the list makes a later line with the same key pass unread.
            VLIBCSzListRemove(work, idx);
        }
        if (VLIBCSzHashSetValue(ppHash, key.c_str(), value.c_str()) < 0) {
            ok = false;
            return false;
        }
        return !wanted || work->nItem > 0;
    });
    if (!ok) {
        return -1;
    }
    return (*ppHash)->nItem;
} VLIBC_CATCH_ALL(-1)
