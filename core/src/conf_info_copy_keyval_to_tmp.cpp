#include <stdio.h>
#include <string.h>

#include "conf_internal.h"
#include "file_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_info_copy_keyval_to_tmp");

extern "C" int VLIBCINFOCopyKeyValToTmp(const char *szKey) {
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
    // /tmp is everyone's: a link planted at the temporary name is not followed.
    vlibc::UniqueFd fd(open(tmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "failed to create/truncate file %s", tmpPath);
        return -1;
    }
    if (!vlibc::WriteAll(fd.get(), value) || fd.reset() != 0) {
        VLIBC_LOG(LOG_ERR, "failed to write %s to file %s", value, tmpPath);
        return -1;
    }
    if (rename(tmpPath, path) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to rename %s to %s", tmpPath, path);
        return -1;
    }
    return 0;
}
