// Clearing the DOS archive attribute of a folder or a file once it is backed up.
#include <dirent.h>
#include <fcntl.h>

#include <memory>

#include "platform/dosattr.h"
#include "vexo/backup.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("backup_clean_archive_bit");

// The command's own result is not tested: a file system without the bit has nothing to clear.
extern "C" int VEXOBackupCleanDirArchiveBit(const char *szDir) {
    if (!szDir) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(szDir), closedir);
    if (!dir) {
        VLIBC_LOG(LOG_ERR, "opendir() failed!! szDir=[%s], errno=[%d/%m]", szDir, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    const int fd = dirfd(dir.get());
    if (fd < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get the file descriptor associated with the directory stream (%s), errno=[%d/%m]",
                  szDir, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    (void)platform::DosAttrFcntl(fd, platform::kDosArchiveClear);
    return 0;
}

extern "C" int VEXOBackupCleanFileArchiveBit(const char *szFile) {
    if (!szFile) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd(open(szFile, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "open() failed!! szFile=[%s], errno=[%d/%m]", szFile, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    (void)platform::DosAttrFcntl(fd.get(), platform::kDosArchiveClear);
    return 0;
}
