// Every running array.
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Collects a record for each array that can be read at the time of the call. The paths come from
// VEXORaidPathEnum, VEXORaidInfoGet reads them one by one, and the result is the number of records
// in the list.
VLIBC_UNIT("raid_info_enum");

extern "C" int VEXORaidInfoEnum(RAID_LIST **ppList) {
    if (!ppList) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *paths = VLIBCSzListAlloc(128);
    if (!paths) {
        VLIBC_LOG(LOG_DEBUG, "Failed to allocate list, errno=0x%X.\n", VLIBCErrGet());
        return -1;
    }
    vlibc::ScopeExit freePaths([&] { VLIBCSzListFree(paths); });
    if (VEXORaidPathEnum(&paths) != 0) {
        VLIBC_LOG(LOG_DEBUG, "failed to enum RAID Path");
        return -1;
    }
    RAID_LIST *list = nullptr;
    int count = 0;
    for (int i = 0; i < paths->nItem; ++i) {
        const char *path = VLIBCSzListGet(paths, i);
        RAID_INFO *info = nullptr;
        int rc = VEXORaidInfoGet(path, &info);
        if (rc < 0) {
            const int code = VLIBCErrGet();
            // These codes mean that the path no longer leads to an array, so only this entry is
            // skipped; any other code drops the whole list and leaves *ppList untouched.
            if (code == VEXO_RAID_E_PATH || code == VLIBC_E_OPEN || code == VLIBC_E_NOOBJ) {
                VLIBC_LOG(LOG_DEBUG, "RAID not exist %s", path);
                continue;
            }
            VLIBC_LOG(LOG_ERR, "Failed to get RAID information %s, errno=0X%X", path, code);
            VEXORaidListFree(list);
            VLIBC_LOG(LOG_ERR, "failed to enum RAID info");
            return -1;
        }
        if (rc == 0) {
            continue;  // stopped since it was listed
        }
        // The list owns the record only after a successful push, so a failed one is freed here and
        // not counted.
        if (VEXORaidListPush(&list, info) != 0) {
            VEXORaidInfoFree(info);
            continue;
        }
        ++count;
    }
    *ppList = list;
    return count;
}
