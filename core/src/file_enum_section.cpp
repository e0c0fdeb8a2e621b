#include <limits.h>

#include <algorithm>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_enum_section");

// A header is handled in a buffer of this size, its NUL included.
static constexpr size_t kHeaderMax = 1024;

extern "C" int VLIBCFileEnumSection(const char *szFile, VLIBC_SZLIST **ppList) try {
    if (!szFile || !ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string data;
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }
    std::string name;
    bool ok = true;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (!VLIBCFileLineIsSection(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX)))) {
            return true;
        }
        if (line.size() >= kHeaderMax) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            ok = false;
            return false;
        }
        // The name is everything between the first '[' and the last ']',
        // blanks inside the brackets included.
        std::string_view text = vlibc::TrimSpaceView(line);
        name.assign(text.substr(1, text.rfind(']') - 1));
        if (VLIBCSzListPush(ppList, name.c_str()) < 0) {
            ok = false;
        }
        return ok;
    });
    return ok ? (*ppList)->nItem : -1;
} VLIBC_CATCH_ALL(-1)
