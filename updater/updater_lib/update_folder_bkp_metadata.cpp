// Asks the backup application to renew the metadata of every folder that a
// folder-based network backup holds.
#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int UpdateFolderBkpMetadata(void) {
    if (FolderBkpMetadataMark() != 0) {
        UPDLIB_LOG("Fail to update folder base metadata");
        return -1;
    }
    return 0;
}
