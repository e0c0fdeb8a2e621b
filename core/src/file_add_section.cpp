/*
 * Adds a section, filled from a hash, at the end of a file, creating the file when it is missing.
 * An existing file is read whole and searched for the section's header, and is committed back only
 * when that header is absent. The result is 0 when the section is already there and -1 on failure.
 */
#include <errno.h>
#include <limits.h>

#include <algorithm>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("file_add_section");

extern "C" int VLIBCFileAddSection(const char *szFile, const char *szSection, VLIBC_SZHASH *pHash,
                                   const char *szFormat) try {
    if (!szFile || !szSection || !pHash || !vlibc::IsWritableSection(szSection, pHash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }

    // A new section starts on a line of its own, after a blank line when the
    // file is empty.
    std::string section("\n");
    vlibc::FileRewrite rw(kUnit);
    int rc = rw.Open(szFile);
    if (rc == 0) {
        if (!vlibc::AppendSection(section, szSection, pHash, szFormat)) {
            return -1;
        }
        return vlibc::CreateNewFile(kUnit, szFile, section);
    }
    if (rc < 0 || !rw.Read(VLIBC_E_READ)) {
        return -1;
    }

    bool present = false;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        present = VLIBCFileMatchSection(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX)),
                                        szSection) == 1;
        return !present;
    });
    if (present) {
        rw.Abort();
        return 0;
    }
    std::string &out = rw.out();
    out.assign(rw.data());
    // Text ending "a=1\n" drops the prepared newline; text ending "a=1" keeps it, or the new
    // header would run on from that line.
    if (!out.empty() && out.back() == '\n') {
        section.clear();
    }
    if (!vlibc::AppendSection(section, szSection, pHash, szFormat)) {
        return -1;
    }
    out.append(section);
    return rw.Commit() ? 1 : -1;
} VLIBC_CATCH_ALL(-1)
