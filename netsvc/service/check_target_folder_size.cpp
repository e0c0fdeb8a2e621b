// Whether a service's data fits on another volume.
#include <fcntl.h>
#include <string.h>

#include "vexo/fs.h"
#include "vexo/service_data.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("check_target_folder_size");

extern "C" int CheckTargetFolderSize(const char *szFolder, const char *szSubFolder, const char *szOldVolume,
                                     const char *szNewVolume) try {
    if (!szFolder || !szOldVolume || !szNewVolume) {
        syslog(LOG_ERR, "%s(%d) Bad parameters.", "CheckTargetFolderSize", __LINE__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char source[4096];
    const int cch = szSubFolder ? snprintf(source, sizeof source, "%s/%s/%s", szOldVolume, szSubFolder, szFolder)
                                : snprintf(source, sizeof source, "%s/%s", szOldVolume, szFolder);
    // A path cut to the buffer would measure another folder.
    if (cch < 0 || size_t(cch) >= sizeof source) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    // The data folder (a share, or a folder that a service's account fills) is reached below the
    // volume without a link, and walked without one.
    const vlibc::UniqueFd dir(vlibc::OpenNoLinksBelow(source, strlen(szOldVolume), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        VLIBC_ERR(VEXO_FS_E_BADDIR);
    }
    const uint64_t size = dir ? vexofs::FullDirSizeAt(dir.get(), source) : 0;
    const uint64_t room = VEXOFSAvailSizeGet(szNewVolume);
    return size > room ? 1 : 0;
}
VLIBC_CATCH_ALL(-1)
