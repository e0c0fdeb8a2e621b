// The expansion-unit hosts of /sys/class/scsi_host/, merged into units.
#include <dirent.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ebox_internal.h"
#include "vlibc/str.h"

// Scans the SCSI host directory, builds a raw record for each expansion-unit chip it finds, and
// has the raw list merged into units. The caller gets the units and their count or, when no unit
// results, the raw list with a count of 0. A record owns its disk list and the chips chained
// behind its embedded handle, so VEXOEboxHostInfoFree releases either kind of list.
VLIBC_UNIT("ebox_host_info_enum");

namespace {

using namespace vexoebox;

// The scandir() list, freed with its entries.
struct DirList {
    struct dirent **entries = nullptr;
    int count = 0;
    ~DirList() {
        for (int i = 0; i < count; ++i) {
            free(entries[i]);
        }
        free(entries);
    }
};

// The record of one host directory entry ("hostN"), with its chip handle,
// identity and disks; nullptr for a host that is no expansion-unit chip or
// whose record cannot be completed.
EBOX_HOST_INFO *RawHostGet(const char *entry) {
    // Zeroed, so that dropping a half-built record finds no stray disk list, chain or next record
    // to free.
    auto *host = static_cast<EBOX_HOST_INFO *>(calloc(1, sizeof(EBOX_HOST_INFO)));
    if (!host) {
        return nullptr;
    }
    vlibc::ScopeExit drop([host] { VEXOEboxHostInfoFree(host); });
    // Skips the four letters of "host": "host12" gives 12.
    host->hostNo = atoi(entry + 4);
    host->unitSeq = 1;
    if (snprintf(host->szHostPath, sizeof host->szHostPath, "%s%s/", VEXO_EBOX_SCSI_HOST_DIR, entry) >=
        static_cast<int>(sizeof host->szHostPath)) {
        return nullptr;
    }
    EBOX_HANDLE *h = &host->handle;
    if (!VEXOEboxHandleGet(host->szHostPath, h, host->hostNo)) {
        return nullptr;
    }
    char list[kListSize];
    if (!h->ops.VendorIdGet || !h->ops.VendorIdGet(h, host->szVendorId, sizeof host->szVendorId) ||
        !h->ops.DeviceIdGet || !h->ops.DeviceIdGet(h, host->szDeviceId, sizeof host->szDeviceId) ||
        !h->ops.DiskPathGet || !h->ops.DiskPathGet(h, list, sizeof list) || !DiskListPush(&host->pDiskList, list)) {
        return nullptr;
    }
    char deepSleep[kIdSize];
    host->deepSleep = InfoKeyGet(h->szInfoPath, "deepsleep_support", deepSleep, sizeof deepSleep) &&
                      strcmp(deepSleep, "yes") == 0;
    drop.dismiss();
    return host;
}

}  // namespace

extern "C" int VEXOEboxHostInfoEnum(EBOX_HOST_INFO **ppList) {
    if (!ppList) {
        return -1;
    }
    DirList dir;
    // alphasort compares names as text, so "host10" comes before "host2"; raw records, and the
    // units made from them, follow that order.
    dir.count = scandir(VEXO_EBOX_SCSI_HOST_DIR, &dir.entries, nullptr, alphasort);
    if (dir.count < 0) {
        dir.count = 0;
        return -1;
    }
    EBOX_HOST_INFO *raw = nullptr;
    EBOX_HOST_INFO **tail = &raw;
    for (int i = 0; i < dir.count; ++i) {
        if (fnmatch("host*", dir.entries[i]->d_name, 0) != 0) {
            continue;
        }
        if (EBOX_HOST_INFO *host = RawHostGet(dir.entries[i]->d_name)) {
            *tail = host;
            tail = &host->pNext;
        }
    }
    EBOX_HOST_INFO *units = raw ? VEXOEboxHostInfoMerge(raw) : nullptr;
    // A result of 0 can still come with a list, which the caller has to free.
    if (!units) {
        *ppList = raw;  // the hosts, for the caller to free
        return 0;
    }
    // The merge builds its own records and handles, so the raw ones can go.
    VEXOEboxHostInfoFree(raw);
    *ppList = units;
    int n = 0;
    for (EBOX_HOST_INFO *u = units; u; u = u->pNext) {
        ++n;
    }
    return n;
}

extern "C" void VEXOEboxHostInfoFree(EBOX_HOST_INFO *pList) {
    while (pList) {
        EBOX_HOST_INFO *next = pList->pNext;
        VLIBCSzListFree(pList->pDiskList);
        // The first handle is part of the record itself; only those behind it are separate
        // allocations.
        VEXOEboxHandleFree(pList->handle.pNext);
        free(pList);
        pList = next;
    }
}

extern "C" int EboxHostIsPowerOn(EBOX_HOST_INFO *pHost) {
    if (!pHost || !pHost->handle.ops.IsPowerOn) {
        return 0;
    }
    return pHost->handle.ops.IsPowerOn(&pHost->handle, nullptr) != 0 ? 1 : 0;
}

namespace vexoebox {

bool DiskListPush(VLIBC_SZLIST **ppList, const char *text) {
    VLIBC_SZLIST *fields = VLIBCSzListAlloc(0);
    if (!fields) {
        return false;
    }
    vlibc::ScopeExit freeFields([&fields] { VLIBCSzListFree(fields); });
    if (VLIBCStrSep(text, ",", &fields) < 0) {
        return false;
    }
    if (!*ppList) {
        *ppList = fields;
        // The guard holds fields by reference, so clearing it keeps the list that *ppList now owns
        // from being freed.
        fields = nullptr;
        return true;
    }
    // Marks where to roll back to: with 4 items before and the third push failing, two pops bring
    // 6 back to 4.
    const int before = (*ppList)->nItem;
    for (int i = 0; i < fields->nItem; ++i) {
        if (VLIBCSzListPush(ppList, VLIBCSzListGet(fields, i)) < 0) {
            while ((*ppList)->nItem > before) {
                VLIBCSzListPop(*ppList);
            }
            return false;
        }
    }
    return true;
}

}  // namespace vexoebox
