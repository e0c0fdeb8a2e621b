// Recording the modification time of a file the table was built from.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_file_sync_time_set");

using namespace vlibc::bdb;

extern "C" int VLIBCBdbFileSyncTimeSet(VLIBC_BDB *pBdb, const char *szFile) try {
    VLIBC_CHECK_ARG(((void *)0) != pBdb, -1);
    VLIBC_CHECK_ARG(((void *)0) != szFile, -1);
    std::string key = std::string(kFileSyncTimePrefix) + szFile;
    if (key.size() + 1 > kFileSyncTimeKeyMax) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    struct stat st;
    // path-ok: the caller's database path: every caller of the database opens is checked
    if (stat(szFile, &st) != 0 || st.st_nlink == 0) {
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    unsigned char value[4];
    Put32(value, static_cast<uint32_t>(st.st_mtime));
    return VLIBCBdbSet(pBdb, key.c_str(), key.size() + 1, value, sizeof value);
} VLIBC_CATCH_ALL(-1)
