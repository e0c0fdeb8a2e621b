// The backup of a share's key file: "<name>@<time>" in the key folder.
#include <dirent.h>
#include <strings.h>

#include "share_enc_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_enc_key_backup_find");

extern "C" int VEXOShareEncKeyBackupFind(const char *szDir, const char *szName, char *szBuf, int cbBuf) try {
    if (!szDir || !szName || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: the caller's folder, its names only listed (nothing in it opened or changed; opendir never blocks)
    DIR *dir = opendir(szDir);
    if (!dir) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "can't open dir [%s][0x%04X %s:%d]", szDir, VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit close([&] { closedir(dir); });
    while (const struct dirent *ent = readdir(dir)) {
        char name[257], rest[256];
        if (strlen(ent->d_name) >= sizeof rest || sscanf(ent->d_name, "%256[^@]@%s", name, rest) != 2) {
            continue;
        }
        if (strcasecmp(name, szName) == 0) {
            if (!vlibc::CopyOut(ent->d_name, szBuf, cbBuf)) {
                VLIBC_ERR(VLIBC_E_BUFFER);
                return -1;
            }
            return 1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
