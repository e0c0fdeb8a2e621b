// The mounted-volume records of a removable disk's file systems.
#include <stdlib.h>
#include <syslog.h>

#include "vexo/fs.h"
#include "vexo/volume.h"
#include "volume_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Turns the entries of one removable disk into mounted-volume records and links them into the
// caller's list. The hot-plug status is read once for the whole disk, then entries are looked up
// by mount path, classified and linked one at a time. Records linked before a failure stay in the
// list.
VLIBC_UNIT("vol_info_list_add_parts");

void VolInfoListAddParts(int firstOnly, VEXOVOLINFOLIST **ppList, const VOLUME_PARTS_INFO *pParts,
                         const char *szDev) {
    const bool ready = UsbDiskIsReady(szDev);
    for (int i = 0; i < pParts->count; ++i) {
        const VOLUME_PARTS_ENTRY &e = pParts->entries[i];
        FS_INFO *fs = nullptr;
        // Runs at the end of each pass, so the continue and the returns below also release the
        // lookup result.
        vlibc::ScopeExit freeFs([&fs] { FSInfoFree(fs); });
        const int rc = FSInfoGet(e.szMountPath, &fs);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to FSInfoGet (%s)", e.szMountPath);
            return;
        }
        if (rc == 0) {
            continue;
        }
        // Zeroed memory leaves the fields not set below, such as location, at 0.
        auto *node = static_cast<VEXOVOLINFOLIST *>(calloc(1, sizeof(VEXOVOLINFOLIST)));
        if (!node) {
            VLIBC_LOG(LOG_ERR, "Failed to malloc VEXOVOLINFOLIST (%zd)", sizeof(VEXOVOLINFOLIST));
            return;
        }
        VOLUME_ID id = {0, 0};
        if (VEXOVolumePathTypeGet(e.szMountPath, &id) != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to check volume type: path = %s, errno=0x%X\n", e.szMountPath, VLIBCErrGet());
            free(node);
            return;
        }
        VEXOVOLINFO &v = node->info;
        v.number = id.number;
        v.kind = id.kind;
        vexovol::SetField(v.szMountPath, e.szMountPath);
        vexovol::SetField(v.szDevPath, szDev);
        v.mounted = e.mounted;
        v.ullTotal = e.ullTotalMiB * vexovol::kMiB;
        // With 1000 MiB in total and 300 used, this stores 700 MiB as bytes.
        v.ullAvail = (e.ullTotalMiB - e.ullUsedMiB) * vexovol::kMiB;
        v.fsType = fs->fsType;
        v.writable = e.mounted && e.state != EXT_VOLUME_STATE_CORRUPT && e.state != EXT_VOLUME_STATE_ERROR &&
                     fs->mountMode == FS_MOUNT_RW && ready;
        // Linking at the head reverses the order: entries A, B end up as B, A.
        node->pNext = *ppList;
        *ppList = node;
        if (firstOnly) {
            return;
        }
    }
}
