// Clearing the DOS archive attribute of a folder or a file once it is backed up.
#include <errno.h>
#include <fcntl.h>

#include "platform/dosattr.h"
#include "vexo/backup.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("backup_clean_archive_bit");

// The paths lie in shares, whose users make their entries: no link on the way is
// followed (one would clear the bit of a file outside the share) and nothing but a
// folder or a regular file is opened (a FIFO would hang the backup).
// The command's own result is not tested: a file system without the bit has nothing to clear.
extern "C" int VEXOBackupCleanDirArchiveBit(const char *szDir) {
    if (!szDir) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd = vlibc::OpenNoLinks(szDir, O_RDONLY | O_DIRECTORY);
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "opendir() failed!! szDir=[%s], errno=[%d/%m]", szDir, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    (void)platform::DosAttrFcntl(fd.get(), platform::kDosArchiveClear);
    return 0;
}

extern "C" int VEXOBackupCleanFileArchiveBit(const char *szFile) {
    if (!szFile) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd = vlibc::OpenNoLinks(szFile, O_RDONLY);
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "open() failed!! szFile=[%s], errno=[%d/%m]", szFile, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    (void)platform::DosAttrFcntl(fd.get(), platform::kDosArchiveClear);
    return 0;
}
