/*
 * Sets a key's value in a text file by writing the new text to a temporary file and renaming it
 * over the original. The first non-comment line with the key is formatted anew in its place, later
 * ones are dropped, and a key not found is appended at the end. A missing file is created with
 * just the one line.
 */
#include <errno.h>

#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_set_key_value");

static constexpr const char kDefaultFormat[] = "%s=%s\n";

extern "C" int VLIBCFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue,
                                    const char *szFormat) try {
    if (!szFile || !szKey || !szValue || !*szKey || !vlibc::IsWritableKey(szKey) ||
        !vlibc::IsWritableValue(szValue)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *fmt = szFormat ? szFormat : kDefaultFormat;

    vlibc::FileRewrite rw(kUnit);
    int rc = rw.Open(szFile);
    if (rc == 0) {
        // A new file is written directly, without a temporary file.
        std::string line;
        if (!vlibc::AppendFormat(line, fmt, szKey, szValue)) {
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
        // CreateNewFile renames without replacing, so a file that came since Open makes this call
        // fail instead of being overwritten.
        return vlibc::CreateNewFile(kUnit, szFile, line);
    }
    if (rc < 0 || !rw.Read(VLIBC_E_WRITE)) {
        return -1;
    }

    std::string &out = rw.out();
    const std::string_view key(szKey);
    bool replaced = false;
    bool ok = true;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        vlibc::KeyLine kl;
        if (!vlibc::IsCommentLine(line)) {
            kl = vlibc::ParseKeyLine(line);
        }
        if (!kl.hasKey || kl.key != key) {
            out.append(raw);
            return true;
        }
        if (replaced) {
            return true;  // later lines of the key are dropped
        }
        replaced = true;
        // The line keeps its own key text: everything up to the '=' that ends
        // its key field, blanks and quotes included.
        std::string_view keyText = kl.keyEnd == std::string_view::npos ? vlibc::StripNewline(line)
                                                                          : line.substr(0, kl.keyEnd);
        // With the default format and value 90, "port = 80" has keyEnd 5 and becomes "port =90".
        ok = vlibc::AppendFormat(out, fmt, keyText, szValue);
        return ok;
    });
    if (ok && !replaced) {
        // A last line without its newline would otherwise run into the new one: "a=1" and "b=2"
        // would become "a=1b=2".
        if (!out.empty() && out.back() != '\n') {
            out.push_back('\n');
        }
        ok = vlibc::AppendFormat(out, fmt, szKey, szValue);
    }
    if (!ok) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    // With removeAlways a failed close or rename also removes the temporary file, which Keep would
    // otherwise leave beside the original.
    return rw.Commit(/*removeAlways=*/true) ? 1 : -1;
} VLIBC_CATCH_ALL(-1)
