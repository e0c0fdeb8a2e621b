/*
 * Looks up one key in a file and copies its value into the caller's buffer. The result is the
 * value's size with its NUL, so "abc" gives 4; 0 means not found and -1 failure. A null buffer
 * with size 0 only measures.
 */
#include <string.h>

#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_get_key_value");

extern "C" int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf, int flags) try {
    if (!szFile || !szKey || flags < 0 || (!szBuf && cbBuf != 0)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }

    const bool last = flags & VLIBC_FILE_LAST;
    const std::string_view key(szKey);
    int result = 0;
    bool copying = true;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (vlibc::IsCommentLine(line)) {
            return true;
        }
        vlibc::KeyLine kl = vlibc::ParseKeyLine(line);
        if (!kl.hasKey || kl.key != key) {
            return true;
        }
        if (!kl.hasValue) {
            copying = false;  // a key without a value stops all copying
        } else if (copying) {
            result = static_cast<int>(kl.value.size()) + 1;
            if (szBuf && cbBuf >= result) {
                memcpy(szBuf, kl.value.data(), kl.value.size());
                szBuf[kl.value.size()] = '\0';
            }
        } else {
            result = static_cast<int>(kl.value.size()) + 1;  // measured, not copied
        }
        // Without VLIBC_FILE_LAST the first line with the key ends the search, even one that has
        // no value.
        return last;
    });

    // Checked after the scan, against the last size found: with VLIBC_FILE_LAST, an earlier value
    // too long for the buffer does no harm when a later one fits.
    if (szBuf && cbBuf < result) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    if (result == 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    return result;
} VLIBC_CATCH_ALL(-1)
