// One source word on one database line of /etc/nsswitch.conf.
#include <string.h>
#include <syslog.h>

#include <string>

#include "vexo/ldap.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ldap_nss_set");

namespace {

constexpr int kLineSize = 1024;

// A missing file (or one that is no regular file) comes back from the factory copy.
bool EnsureFile() {
    if (VLIBCFileExist(VEXO_NSSWITCH_CONF)) {
        return true;
    }
    VLIBC_LOG(LOG_ERR, "File %s is not found, trying to copy from %s", VEXO_NSSWITCH_CONF, VEXO_NSSWITCH_DEFAULTS);
    // Whatever stands at the name (a FIFO, a link) is replaced, never written into.
    if (vlibc::ReplaceWithCopy(kUnit, VEXO_NSSWITCH_DEFAULTS, VEXO_NSSWITCH_CONF, 0644) < 0) {
        VLIBC_LOG(LOG_ERR, "File %s is not found", VEXO_NSSWITCH_DEFAULTS);
        VLIBC_ERR(VLIBC_E_MISSING);
        return false;
    }
    return true;
}

// One source as glibc reads it: no blank or control character (which end the
// word), no '[' or ']' (an action, which makes glibc drop the whole line) and
// no '#' (a comment).
bool IsSourceWord(const char *word) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(word); *p; ++p) {
        if (*p <= ' ' || *p == 0x7f || *p == '[' || *p == ']' || *p == '#') {
            return false;
        }
    }
    return true;
}

// Deletes every occurrence of word from line; false when there was none.
bool DeleteAll(char *line, const std::string &word) {
    bool any = false;
    while (VLIBCStrDelete(line, word.c_str(), line, kLineSize) == 1) {
        any = true;
    }
    return any;
}

}  // namespace

extern "C" int VEXOLdapNssSet(const char *szDatabase, const char *szService, int mode) try {
    VLIBC_CHECK_ARG(((void *)0) != szDatabase, -1);
    VLIBC_CHECK_ARG(NULL != szService, -1);
    // A value with a line break would add a line of its own to the file, and
    // a source that is no single word would be read as more than one source.
    VLIBC_CHECK_ARG(!vlibc::HasLineBreak(szDatabase) && IsSourceWord(szService), -1);
    if (mode != 0 && mode != 1) {
        return 0;
    }
    if (!EnsureFile()) {
        return -1;
    }
    const std::string prefix = std::string(szDatabase) + ":";
    char line[kLineSize] = "";
    if (VLIBCFileGetLine(VEXO_NSSWITCH_CONF, prefix.c_str(), line, sizeof line, VLIBC_FILE_PREFIX) < 0) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return -1;
    }
    if (!line[0]) {
        return 0;  // no line of that database: nothing to replace
    }
    const bool present = VLIBCFileLineMatch(line, szService, 0) == 1;
    std::string changed;
    if (mode == 1) {
        if (present) {
            return 0;
        }
        changed = std::string(line) + " " + szService;
    } else {
        if (!present) {
            return 0;
        }
        char edited[kLineSize];
        memcpy(edited, line, sizeof line);
        if (!DeleteAll(edited, std::string(" ") + szService) && !DeleteAll(edited, szService)) {
            return -1;
        }
        changed = edited;
    }
    return VLIBCFileSetLine(VEXO_NSSWITCH_CONF, line, changed.c_str(), 0) < 0 ? -1 : 0;
} VLIBC_CATCH_ALL(-1)
