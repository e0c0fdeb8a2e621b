/*
 * Deletes the lines whose key field equals szKey by copying the rest into a temporary file that
 * then takes the original's name; gives the number removed, 0 when none matched, or -1.
 */
#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_remove_key");

extern "C" int VLIBCFileRemoveKey(const char *szFile, const char *szKey) try {
    if (!szFile || !szKey) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::FileRewrite rw(kUnit);
    if (rw.Open(szFile) != 1 || !rw.Read(VLIBC_E_WRITE)) {
        return -1;
    }
    const std::string_view key(szKey);
    int count = 0;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (!vlibc::IsCommentLine(line)) {
            vlibc::KeyLine kl = vlibc::ParseKeyLine(line);
            if (kl.hasKey && kl.key == key) {
                ++count;
                return true;
            }
        }
        rw.out().append(raw);
        return true;
    });
    // Without a match the temporary file is dropped and the original stays untouched.
    if (count == 0) {
        rw.Abort();
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    return rw.Commit() ? count : -1;
} VLIBC_CATCH_ALL(-1)
