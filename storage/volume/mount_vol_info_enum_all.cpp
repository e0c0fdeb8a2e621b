// The mounted volumes of all kinds: internal volumes, then the file systems of USB and eSATA
// disks.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <memory>
#include <string>

#include "vexo/disk.h"
#include "vexo/disk_port.h"
#include "vexo/fs.h"
#include "vexo/sata.h"
#include "vexo/usb.h"
#include "vexo/volume.h"
#include "volume_internal.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Collects volume records of the wanted kinds into one list. Internal volumes come ready from
// VEXOMountVolInfoEnum; AddUsb and AddSata then walk their disks, read each one's volume record
// and parts into a shared DiskRecords, and let AddDisk turn these into nodes. An ordinary failure
// ends or skips part of a walk and keeps the records gathered so far, while an exception discards
// the whole list.
VLIBC_UNIT("mount_vol_info_enum_all");

namespace {

using vexovol::kMiB;

// The disk's volume record kept beside its parts (both large: on the heap).
struct DiskRecords {
    // Both are overwritten for each disk, so nothing may keep a pointer into them past that disk.
    EXT_VOLUME_INFO vol;
    VOLUME_PARTS_INFO parts;
};

// The new node becomes the head, so a disk's record stands before the internal volumes already
// listed.
void Prepend(VEXOVOLINFOLIST **ppList, VEXOVOLINFOLIST *node) {
    node->pNext = *ppList;
    *ppList = node;
}

// kStop ends the walk of one kind of disk, either because firstOnly is served or because something
// failed; the caller is not told which.
enum class Next { kGoOn, kStop };

// The records of one disk whose volume record and parts have been read: one per mounted
// partition, or one for a file system on the whole disk.
Next AddDisk(int firstOnly, VEXOVOLINFOLIST **ppList, const DiskRecords &rec, const char *dev, bool usb) {
    // Parts have their own records; the code below is for a disk without any.
    if (rec.parts.count > 0) {
        VolInfoListAddParts(firstOnly, ppList, &rec.parts, dev);
        return firstOnly ? Next::kStop : Next::kGoOn;
    }
    const EXT_VOLUME_INFO &vol = rec.vol;
    FS_INFO *fs = nullptr;
    vlibc::ScopeExit freeFs([&fs] { FSInfoFree(fs); });
    // Three outcomes: below 0 is an error, 0 means no file system information, and otherwise fs is
    // filled and may be read below.
    const int rc = FSInfoGet(vol.szMountPath, &fs);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to FSInfoGet (%s)", vol.szMountPath);
        return Next::kStop;
    }
    if (rc == 0) {
        // A USB disk without one is passed over, while for eSATA it ends the walk.
        return usb ? Next::kGoOn : Next::kStop;
    }
    // Owns the node until release() below, so the early return for a bad volume path frees it.
    vlibc::UniqueMalloc<VEXOVOLINFOLIST> node(static_cast<VEXOVOLINFOLIST *>(calloc(1, sizeof(VEXOVOLINFOLIST))));
    if (!node.get()) {
        if (usb) {
            VLIBC_LOG(LOG_ERR, "Failed to malloc VEXOVOLINFOLIST (%zd)", sizeof(VEXOVOLINFOLIST));
        } else {
            VLIBC_LOG(LOG_ERR, "Failed to malloc VEXOVOLINFOLIST");
        }
        return Next::kStop;
    }
    VEXOVOLINFO &v = node.get()->info;
    v.mounted = 1;
    vexovol::SetField(v.szMountPath, vol.szMountPath);
    v.fsType = fs->fsType;
    // The volume record counts in MiB, so both sizes are scaled: 100 in total with 40 used leaves
    // 60 * kMiB available.
    v.ullTotal = vol.ullTotalMiB * kMiB;
    v.ullAvail = (vol.ullTotalMiB - vol.ullUsedMiB) * kMiB;
    bool writable = UsbDiskIsReady(dev) && fs->mountMode == FS_MOUNT_RW;
    if (usb) {
        VOLUME_ID id = {0, 0};
        if (VEXOVolumePathTypeGet(vol.szMountPath, &id) != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to check volume type: path = %s, errno=0x%X\n", vol.szMountPath,
                      VLIBCErrGet());
            return Next::kStop;
        }
        v.number = id.number;
        v.kind = VOLUME_TYPE_USB;
        vexovol::SetField(v.szDevPath, dev);
        uint64_t ullMiB = 0;
        // Only the query's success matters, not the size it gives; it is not made when the disk is
        // already known not to be writable.
        writable = writable && VEXODiskUSBGetInfo(dev, &ullMiB) == 0 && vol.state != EXT_VOLUME_STATE_CORRUPT;
    } else {
        v.kind = VOLUME_TYPE_SATA;  // number 0, no device path
        writable = writable && vol.state != EXT_VOLUME_STATE_CORRUPT && vol.state != EXT_VOLUME_STATE_ERROR;
    }
    v.writable = writable;
    // The list owns the node from here on.
    Prepend(ppList, node.release());
    return firstOnly ? Next::kStop : Next::kGoOn;
}

// The USB disks' file systems.
void AddUsb(int firstOnly, VEXOVOLINFOLIST **ppList, DiskRecords *rec) {
    int cbNeed = 0;
    // With no block this call only measures: each name needs a pointer, its text and a terminator,
    // so "sda" takes 12 bytes with 8-byte pointers.
    const int n = VEXOUSBDevEnum(USBDEV_DISK, nullptr, 0, &cbNeed);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum USB device.");
        return;
    }
    if (n == 0) {
        return;
    }
    // One block holds the pointers and the texts, so the names stay valid as long as it does and
    // one free releases them all.
    vlibc::UniqueMalloc<char *> names(static_cast<char **>(calloc(1, static_cast<size_t>(cbNeed))));
    if (!names.get()) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc(%d).", cbNeed);
        return;
    }
    // The table is read anew and may have changed: if its names no longer fit, the call fails, and
    // if there are fewer, got and not n bounds the loop.
    const int got = VEXOUSBDevEnum(USBDEV_DISK, names.get(), cbNeed, &cbNeed);
    if (got < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum USB device.");
        return;
    }
    for (int i = 0; i < got; ++i) {
        const char *dev = names.get()[i];
        USB_DEV_INFO usb;
        // The record itself is not used; a disk that has none, such as a card reader without a
        // card, is skipped.
        if (VEXOUSBDevGetInfo(dev, &usb) != 0) {
            continue;
        }
        if (VEXODiskUSBDevGetVolInfo(dev, &rec->vol) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get USB volume info.");
            return;
        }
        // The backup test comes first, so the parts of a backup disk are not read.
        if (vexovol::IsBackupDisk(dev) || VEXOVolumePartsInfoGetByDev(dev, &rec->parts, 1) != 0) {
            continue;
        }
        if (AddDisk(firstOnly, ppList, *rec, dev, true) == Next::kStop) {
            return;
        }
    }
}

// The eSATA disks' file systems.
void AddSata(int firstOnly, VEXOVOLINFOLIST **ppList, DiskRecords *rec) {
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    if (!names) {
        return;
    }
    vlibc::ScopeExit freeNames([&names] { VLIBCSzListFree(names); });
    if (VEXODiskPortEnum(DISK_PORT_ESATA, &names) != 0 || names->nItem == 0) {
        // The eSATA port of models whose disks the port map does not name.
        VLIBCSzListRemoveAll(names);
        if (VLIBCSzListPush(&names, "hdc") < 0) {
            return;
        }
    }
    for (int i = 0; i < names->nItem; ++i) {
        const char *dev = names->ppszItem[i];
        if (VEXOSataGetVolInfo(dev, &rec->vol) != 0) {
            continue;
        }
        if (vexovol::IsBackupDisk(dev)) {
            return;
        }
        if (VEXOVolumePartsInfoGetByDev(dev, &rec->parts, 0) != 0) {
            continue;
        }
        // dev points into names, which lives until the function returns.
        if (AddDisk(firstOnly, ppList, *rec, dev, false) == Next::kStop) {
            return;
        }
    }
}

}  // namespace

// With kinds 0 the internal volumes are meant. The caller owns the list and frees it with
// VEXOVolInfoListFree; nullptr may mean no volume as well as a failure.
extern "C" VEXOVOLINFOLIST *VEXOMountVolInfoEnumAll(int firstOnly, int kinds) {
    if (kinds == 0) {
        kinds = VOLUME_TYPE_INTERNAL;
    }
    VEXOVOLINFOLIST *list = nullptr;
    if (kinds & (VOLUME_TYPE_INTERNAL | VOLUME_TYPE_EBOX)) {
        list = VEXOMountVolInfoEnum(firstOnly);
    }
    // One record is enough for firstOnly, so the disks are asked only when no internal volume was
    // found.
    if ((firstOnly && list) || !(kinds & (VOLUME_TYPE_USB | VOLUME_TYPE_SATA))) {
        return list;
    }
    try {
        // Allocated without clearing: AddDisk may read it only after both queries for that disk
        // have succeeded.
        std::unique_ptr<DiskRecords> rec(new DiskRecords);
        if (kinds & VOLUME_TYPE_USB) {
            AddUsb(firstOnly, &list, rec.get());
        }
        // The list is tested again because AddUsb may have found the one record wanted.
        if ((kinds & VOLUME_TYPE_SATA) && VEXOSataDevEnum() == 1 && !(firstOnly && list)) {
            AddSata(firstOnly, &list, rec.get());
        }
    } catch (...) {
        vlibc::ExceptionCaught(kUnit, __LINE__, false);
        // Nodes are linked only when complete, so the list can be freed whole at this point,
        // internal volumes included.
        VEXOVolInfoListFree(list);
        return nullptr;
    }
    return list;
}
