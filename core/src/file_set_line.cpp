/*
 * Replaces the one line that FindMatchingLine picks for the pattern, or drops it when szLine is
 * null. The result is 1 after a committed rewrite, 0 when no line matches and -1 on failure; when
 * Open returns 0, CreateNewFile decides the result instead.
 */
#include <errno.h>

#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_set_line");

extern "C" int VLIBCFileSetLine(const char *szFile, const char *szPattern, const char *szLine, int flags) try {
    if (!szFile || !szPattern) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string newLine;
    if (szLine) {
        newLine.assign(szLine);
        newLine.push_back('\n');
    }

    vlibc::FileRewrite rw(kUnit);
    int rc = rw.Open(szFile);
    if (rc == 0) {
        return vlibc::CreateNewFile(kUnit, szFile, newLine);
    }
    if (rc < 0 || !rw.Read(VLIBC_E_READ)) {
        return -1;
    }

    // The first matching line, or with VLIBC_FILE_LAST the last one (from 1).
    long chosen = vlibc::FindMatchingLine(rw.data(), szPattern, flags);
    if (chosen == 0) {
        rw.Abort();
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }

    std::string &out = rw.out();
    long n = 0;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        // n is raised before the comparison because chosen counts from 1. An empty newLine deletes
        // the chosen line.
        out.append(++n == chosen ? std::string_view(newLine) : raw);
        return true;
    });
    return rw.Commit() ? 1 : -1;
} VLIBC_CATCH_ALL(-1)
