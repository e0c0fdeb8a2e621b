// Expansion-unit hosts merged into units: each head chip (EMID "0") makes a
// unit; each further chip joins the unit whose head shares its sata_host,
// else its port_no.
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "ebox_internal.h"
#include "vlibc/str.h"

VLIBC_UNIT("ebox_host_info_merge");

namespace {

using namespace vexoebox;

// A new record with the identity of a host.
EBOX_HOST_INFO *RecordOf(const EBOX_HOST_INFO *host) {
    auto *rec = static_cast<EBOX_HOST_INFO *>(calloc(1, sizeof(EBOX_HOST_INFO)));
    if (rec) {
        memcpy(rec->szVendorId, host->szVendorId, sizeof rec->szVendorId);
        memcpy(rec->szDeviceId, host->szDeviceId, sizeof rec->szDeviceId);
        memcpy(rec->szHostPath, host->szHostPath, sizeof rec->szHostPath);
        rec->hostNo = host->hostNo;
        rec->deepSleep = host->deepSleep;
    }
    return rec;
}

// The unit number: the 1-based position of the first sequence entry that
// begins the name of the unit's first disk (its path after "/dev/"), 0 for none.
int UnitSeqOf(const VLIBC_SZLIST *seq, const char *firstDisk) {
    const std::string_view path(firstDisk);
    const std::string_view name = path.size() > 5 ? path.substr(5) : std::string_view();
    for (int k = 0; k < seq->nItem; ++k) {
        if (IsLeadingPart(VLIBCSzListGet(seq, k), name)) {
            return k + 1;
        }
    }
    return 0;
}

// The unit of a head host; nullptr when it cannot be built.
EBOX_HOST_INFO *UnitMake(const EBOX_HOST_INFO *head, const VLIBC_SZLIST *seq) {
    EBOX_HOST_INFO *unit = RecordOf(head);
    if (!unit) {
        return nullptr;
    }
    vlibc::ScopeExit drop([unit] { VEXOEboxHostInfoFree(unit); });
    char list[kListSize];
    if (!VEXOEboxUnitHandleGet(unit->szHostPath, &unit->handle, unit->hostNo) ||
        !VEXOEboxHandleGet(unit->szHostPath, unit->handle.pNext, unit->hostNo) ||
        !EboxHostInfoDiskPathGet(&unit->handle, list, sizeof list) || !DiskListPush(&unit->pDiskList, list)) {
        return nullptr;
    }
    if (!seq) {
        unit->unitSeq = 1;
    } else if (unit->pDiskList->nItem == 0) {
        return nullptr;
    } else {
        unit->unitSeq = UnitSeqOf(seq, VLIBCSzListGet(unit->pDiskList, 0));
    }
    drop.dismiss();
    return unit;
}

// Puts a further chip into the chip list, ordered by EMID as decimal numbers,
// after the chips with the same EMID.  False when an EMID cannot be read.
bool ChipInsert(EBOX_HOST_INFO **ppChips, const EBOX_HOST_INFO *host, const char *emid) {
    EBOX_HOST_INFO *chip = RecordOf(host);
    if (!chip) {
        return false;
    }
    vlibc::ScopeExit drop([chip] { VEXOEboxHostInfoFree(chip); });
    if (!VEXOEboxHandleGet(chip->szHostPath, &chip->handle, chip->hostNo)) {
        return false;
    }
    const long position = strtol(emid, nullptr, 10);
    EBOX_HOST_INFO **at = ppChips;
    for (; *at; at = &(*at)->pNext) {
        char listed[kIdSize];
        if (!VEXOEboxHostInfoDeviceEmidGet(&(*at)->handle, listed, sizeof listed)) {
            VLIBC_LOG(LOG_ERR, "Failed to get EMID of %s", (*at)->szHostPath);
            return false;
        }
        if (strtol(listed, nullptr, 10) > position) {
            break;
        }
    }
    drop.dismiss();
    chip->pNext = *at;
    *at = chip;
    return true;
}

// The first unit whose head chip has key equal to value.
EBOX_HOST_INFO *UnitByHeadKey(EBOX_HOST_INFO *units, const char *key, const char *value) {
    for (EBOX_HOST_INFO *u = units; u; u = u->pNext) {
        char own[kIdSize];
        if (u->handle.pNext && InfoKeyGet(u->handle.pNext->szInfoPath, key, own, sizeof own) &&
            strcmp(own, value) == 0) {
            return u;
        }
    }
    return nullptr;
}

// The chip's disks go to the end of the unit's disk list, the chip to the end of its chain.
bool Attach(EBOX_HOST_INFO *unit, EBOX_HANDLE *chip) {
    char list[kListSize];
    if (!unit || !EboxHostInfoDiskPathGet(chip, list, sizeof list) || !DiskListPush(&unit->pDiskList, list)) {
        return false;
    }
    EBOX_HANDLE **tail = &unit->handle.pNext;
    while (*tail) {
        tail = &(*tail)->pNext;
    }
    *tail = chip;
    return true;
}

// Joins a further chip to its unit: by sata_host, else by port_no.  False
// (the chip is dropped) when neither finds a unit that takes it.
bool JoinUnit(EBOX_HOST_INFO *units, const EBOX_HOST_INFO *chip) {
    auto *fresh = static_cast<EBOX_HANDLE *>(calloc(1, sizeof(EBOX_HANDLE)));
    if (!fresh) {
        return false;
    }
    vlibc::ScopeExit drop([fresh] { free(fresh); });
    char sataHost[kIdSize];
    char portNo[kIdSize];
    if (!VEXOEboxHandleGet(chip->szHostPath, fresh, chip->hostNo) ||
        !InfoKeyGet(fresh->szInfoPath, "sata_host", sataHost, sizeof sataHost)) {
        return false;
    }
    if (!Attach(UnitByHeadKey(units, "sata_host", sataHost), fresh) &&
        (!InfoKeyGet(fresh->szInfoPath, "port_no", portNo, sizeof portNo) ||
         !Attach(UnitByHeadKey(units, "port_no", portNo), fresh))) {
        return false;
    }
    drop.dismiss();
    return true;
}

}  // namespace

extern "C" EBOX_HOST_INFO *VEXOEboxHostInfoMerge(EBOX_HOST_INFO *pRaw) {
    // The unit order of /tmp/eunitseq: entry k begins the disk names of unit k.
    VLIBC_SZLIST *seq = nullptr;
    vlibc::ScopeExit freeSeq([&seq] { VLIBCSzListFree(seq); });
    char order[kListSize];
    if (InfoKeyGet(VEXO_EBOX_UNIT_SEQ_FILE, "eunitseq", order, sizeof order) && order[0]) {
        seq = VLIBCSzListAlloc(0);
        if (!seq) {
            VLIBC_LOG(LOG_ERR, "no mem space available.");
            return nullptr;
        }
        if (VLIBCStrSep(order, ",", &seq) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to parse host sequence.");
            return nullptr;
        }
    }

    EBOX_HOST_INFO *units = nullptr;
    EBOX_HOST_INFO **unitTail = &units;
    EBOX_HOST_INFO *chips = nullptr;
    vlibc::ScopeExit freeChips([&chips] { VEXOEboxHostInfoFree(chips); });
    for (EBOX_HOST_INFO *host = pRaw; host; host = host->pNext) {
        char emid[kIdSize];
        bool merged = false;
        if (VEXOEboxHostInfoDeviceEmidGet(&host->handle, emid, sizeof emid)) {
            if (strcmp(emid, "0") != 0) {
                merged = ChipInsert(&chips, host, emid);
            } else if (EBOX_HOST_INFO *unit = UnitMake(host, seq)) {
                *unitTail = unit;
                unitTail = &unit->pNext;
                merged = true;
            }
        }
        if (!merged) {
            VLIBC_LOG(LOG_ERR, "failed to merge host %u", static_cast<unsigned>(host->hostNo));
        }
    }
    if (units) {
        for (const EBOX_HOST_INFO *chip = chips; chip; chip = chip->pNext) {
            JoinUnit(units, chip);  // a chip that joins no unit is dropped
        }
    }
    return units;
}
