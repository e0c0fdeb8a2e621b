// Records of the file systems mounted at given mount points.
#include <mntent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <syslog.h>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds records for the requested mount points in one pass over the mount table. Each table entry
// is looked up in the request list, described from its options and statfs(), and stored in the
// slot with the same index as its mount point. The single query wraps its path in a list of one
// and takes the record out of slot 0. Records and the slot array are separate allocations that
// pass to the caller.
VLIBC_UNIT("fs_info_get");

namespace {

// The position of szDir in the list, searched from iStart and wrapping around once; -1.
int FindFrom(const VLIBC_SZLIST *pList, int iStart, const char *szDir) {
    const int n = pList->nItem;
    for (int k = 0; k < n; ++k) {
        // With three items and a start of 2 the order is 2, 0, 1. An empty list never reaches the
        // division, as the loop does not run.
        int i = (iStart + k) % n;
        if (strcmp(pList->ppszItem[i], szDir) == 0) {
            return i;
        }
    }
    return -1;
}

// Only kNoMem ends the whole query; kDropped skips one table entry, and kKept hands over a record.
enum class Fill { kKept, kDropped, kNoMem };

// A record for the mount point szMountPoint of the entry, into *ppOut.
Fill Describe(const char *szMountPoint, const struct mntent *ent, FS_INFO **ppOut) {
    *ppOut = nullptr;
    // The guard frees the record on each early return, until release() gives it to the caller.
    vlibc::UniqueMalloc<FS_INFO> rec(static_cast<FS_INFO *>(calloc(1, sizeof(FS_INFO))));
    if (!rec.get()) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc for %s", ent->mnt_dir);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return Fill::kNoMem;
    }
    FS_INFO *p = rec.get();
    snprintf(p->szMountPoint, sizeof(p->szMountPoint), "%s", szMountPoint);
    snprintf(p->szDevice, sizeof(p->szDevice), "%s", ent->mnt_fsname);
    p->mountMode = vexofs::OptionsReadOnly(ent->mnt_opts) ? FS_MOUNT_RO : FS_MOUNT_RW;
    struct statfs st;
    if (statfs(szMountPoint, &st) != 0) {  // path-ok: a mount point of the mount table
        VLIBC_LOG(LOG_ERR, "Failed to statfs %s", szMountPoint);
        return Fill::kDropped;
    }
    p->ullAvailBytes = static_cast<uint64_t>(st.f_bsize) * static_cast<uint64_t>(st.f_bavail);
    p->ullTotalBytes = static_cast<uint64_t>(st.f_bsize) * static_cast<uint64_t>(st.f_blocks);
    // The name is needed here because ext4 shares its magic number with ext3, and FSTypeFromMagic
    // would answer ext3.
    if (strcmp(ent->mnt_type, "ext4") == 0) {
        p->fsType = FS_TYPE_EXT4;
    } else {
        p->fsType = vexofs::FSTypeFromMagic(static_cast<unsigned long>(st.f_type));
        if (p->fsType < 0) {
            return Fill::kDropped;
        }
    }
    *ppOut = rec.release();
    return Fill::kKept;
}

}  // namespace

extern "C" void FSInfoFree(FS_INFO *pInfo) { free(pInfo); }

// Returns the number of records found, or -1. On success the array has one slot per list item,
// null where nothing was recorded, so a caller must test each slot and not rely on the count. The
// caller releases each record with FSInfoFree and the array with free().
extern "C" int FSInfoGetAll(VLIBC_SZLIST *pMountPoints, FS_INFO ***pppInfo) {
    if (pppInfo) {
        *pppInfo = nullptr;
    }
    if (!pMountPoints || !pppInfo) {
        VLIBC_LOG(LOG_ERR, "null input found in FSInfoGetAll()");
        return -1;
    }
    vexofs::MountTable table;
    if (!table) {
        VLIBC_LOG(LOG_ERR, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }

    const int n = pMountPoints->nItem;
    // At least one slot is asked for, since calloc may return null for a size of zero and that
    // would look like a lack of memory.
    FS_INFO **slots = static_cast<FS_INFO **>(calloc(n > 0 ? n : 1, sizeof(FS_INFO *)));
    if (!slots) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc for FS_INFO pointer array");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    auto freeAll = [&] {
        for (int i = 0; i < n; ++i) {
            FSInfoFree(slots[i]);
        }
        free(slots);
    };

    int iLast = 0;
    // The table is read to its end even when each slot is filled, because a later entry for the
    // same mount point replaces the earlier one.
    while (n > 0) {
        struct mntent *ent = table.Next();
        if (!ent) {
            break;
        }
        if (ent->mnt_type == vexofs::kUnionFsType) {
            continue;
        }
        // Starting at the last hit makes a list in mount table order cheap: the next item is found
        // within a step or two.
        int i = FindFrom(pMountPoints, iLast, ent->mnt_dir);
        if (i < 0) {
            continue;
        }
        iLast = i;
        FS_INFO *rec = nullptr;
        switch (Describe(pMountPoints->ppszItem[i], ent, &rec)) {
        case Fill::kNoMem:
            freeAll();
            return -1;
        case Fill::kDropped:
            // A later entry that cannot be described leaves an earlier record of the same
            // mount point standing: it is still mounted.
            break;
        case Fill::kKept:
            // A mount point that stands twice is described by its last entry.
            FSInfoFree(slots[i]);
            slots[i] = rec;
            break;
        }
    }

    int count = 0;
    for (int i = 0; i < n; ++i) {
        count += slots[i] != nullptr;
    }
    *pppInfo = slots;
    return count;
}

// Returns 1 with a record, 0 with a null *ppInfo when nothing was recorded for the mount point,
// and -1 on failure.
extern "C" int FSInfoGet(const char *szMountPoint, FS_INFO **ppInfo) {
    if (!szMountPoint || !ppInfo) {
        VLIBC_LOG(LOG_ERR, "bad parameter");
        return -1;
    }
    *ppInfo = nullptr;
    VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        return -1;
    }
    vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
    if (VLIBCSzListPush(&pList, szMountPoint) < 0) {
        return -1;
    }
    FS_INFO **slots = nullptr;
    int rc = FSInfoGetAll(pList, &slots);
    if (!slots) {
        VLIBC_LOG(LOG_ERR, "FSInfoGetAll(): rgpFSInfo is NULL");
        return rc;
    }
    *ppInfo = slots[0];
    // Only the array is freed; the record it pointed to now belongs to the caller.
    free(slots);
    return rc;
}
