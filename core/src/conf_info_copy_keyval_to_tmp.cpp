#include <stdio.h>
#include <string.h>

#include "conf_internal.h"
#include "file_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_info_copy_keyval_to_tmp");

extern "C" int VLIBCINFOCopyKeyValToTmp(const char *szKey) try {
    // The key names a file in /tmp whose temporary twin fits 64 bytes.
    char tmpPath[64];
    char path[64];
    if (!szKey || !vlibc::ConfTmpPath(szKey, ".tmp", tmpPath) || !vlibc::ConfTmpPath(szKey, "", path)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char value[64] = {};
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, szKey, value, sizeof value, 0) <= 0) {
        return -1;
    }
    // /tmp is everyone's: the copy is written under a name of its own
    // ("/tmp/<key>.XXXXXX", made by mkstemp), so two copies never mix and
    // nothing planted at a fixed name is followed or truncated.
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenNew(path, vlibc::CreationMode(path), static_cast<uid_t>(-1), static_cast<gid_t>(-1),
                   /*replace=*/true) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to create/truncate file %s.XXXXXX", path);
        return -1;
    }
    rw.out().assign(value);
    if (!rw.Commit()) {
        if (VLIBCErrGet() == VLIBC_E_RENAME) {
            VLIBC_LOG(LOG_ERR, "failed to rename %s to %s", rw.temp().c_str(), path);
        } else {
            VLIBC_LOG(LOG_ERR, "failed to write %s to file %s", value, rw.temp().c_str());
        }
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
