#include <limits.h>

#include <algorithm>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("file_modify_section");

static int SectionLineSize(std::string_view line) { return static_cast<int>(std::min<size_t>(line.size(), INT_MAX)); }

extern "C" int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName,
                                      VLIBC_SZHASH *pHash, int bWrite, const char *szFormat) try {
    if (!szFile || !szSection) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *header = szNewName ? szNewName : szSection;
    if (bWrite && !vlibc::IsWritableSection(header, pHash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(szFile) < 0 || !rw.Read(VLIBC_E_READ)) {
        return -1;
    }

    // Every section of the name is treated.  Its header gives way to the new
    // section; its body, up to the next header line, is dropped but for the
    // comment lines, which stay where they are.
    std::string &out = rw.out();
    bool found = false;
    bool inBody = false;
    bool ok = true;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (VLIBCFileMatchSection(line.data(), SectionLineSize(line), szSection) == 1) {
            found = inBody = true;
            if (bWrite) {
                ok = vlibc::AppendSection(out, header, pHash, szFormat);
            }
            return ok;
        }
        if (inBody && VLIBCFileLineIsSection(line.data(), SectionLineSize(line))) {
            inBody = false;
        }
        if (!inBody || vlibc::IsCommentLine(line)) {
            out.append(raw);
        }
        return true;
    });
    if (!ok) {
        return -1;
    }
    if (!found) {
        // Nothing to change: the file is left as it is.
        rw.Abort();
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    return rw.Commit() ? 1 : -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCFileRemoveSection(const char *szFile, const char *szSection) {
    return VLIBCFileModifySection(szFile, szSection, nullptr, nullptr, 0, nullptr);
}
