// The share lists of the local, network and S3 backup tasks become folder
// lists.
#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int UpdateBkpConf(void) {
    if (ConvertBkpSharesToFolders(updlib::kBackupLocal.szFile) < 0) {
        UPDLIB_LOG("Failed to UpdateLocalBkpConf");
        return -1;
    }
    if (ConvertBkpSharesToFolders(updlib::kBackupNet.szFile) < 0) {
        UPDLIB_LOG("Failed to UpdateNetBkpConf");
        return -1;
    }
    if (ConvertBkpSharesToFolders(updlib::kBackupS3.szFile) < 0) {
        UPDLIB_LOG("Failed to UpdateS3BkpConf");
        return -1;
    }
    return 0;
}
