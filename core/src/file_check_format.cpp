#include <string.h>

#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_check_format");

// True when every conversion of the format is "%s" or "%%" and there are at
// most two "%s": a pair line is printed with exactly a key and a value, so any
// other conversion would read an argument that is not there.
static bool OnlyKeyValueConversions(const char *szFormat) {
    int nString = 0;
    for (const char *p = szFormat; *p; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        if (*p != 's' || ++nString > 2) {
            return false;
        }
    }
    return true;
}

extern "C" int VLIBCFileCheckFormat(const char *szFormat) {
    if (!szFormat) {
        return 1;
    }
    const char *p = strstr(szFormat, "%s");
    if (p) {
        p = strchr(p + 2, '=');
    }
    if (p) {
        p = strstr(p + 1, "%s");
    }
    if (p) {
        p = strchr(p + 2, '\n');
    }
    if (!p || !OnlyKeyValueConversions(szFormat)) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return 0;
    }
    return 1;
}
