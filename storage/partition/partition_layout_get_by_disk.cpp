// The one partition layout version of a list of disks.
#include <syslog.h>

#include "vexo/partition.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

// Checks that the disks of a list all match a known layout and agree on its version. The caller's
// version is written only after the last disk has passed, so a failed call leaves it as it was.
VLIBC_UNIT("partition_layout_get_by_disk");

extern "C" int VEXOPartitionLayoutGetByDisk(const VLIBC_SZLIST *pDisks, int *pVersion) {
    if (!pDisks || pDisks->nItem <= 0 || !pVersion) {
        VLIBC_LOG(LOG_ERR, "BAD PARAMETERS");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int raid = VLIBCConfSupportRaid();
    int last = 0;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        int version = 0;
        if (VEXOPartitionCheckLayout(disk, raid, &version) != 1) {
            VLIBC_LOG(LOG_ERR, "Partition layout is not recognized on disk '%s'", disk);
            return -1;
        }
        // The first disk has nothing to be compared with. For versions 7, 7, 6 the third disk ends
        // the call with -1.
        if (i > 0 && version != last) {
            VLIBC_LOG(LOG_ERR, "Partition layout is not the same of disk '%s' (layout version: %d), last version layout is '%d'",
                      disk, version, last);
            return -1;
        }
        last = version;
    }
    *pVersion = last;
    return 0;
}
