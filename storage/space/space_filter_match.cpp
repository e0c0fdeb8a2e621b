// Matching space records against a filter.
#include "vexo/disk.h"
#include "vexo/space.h"
#include "vlibc/impl/unit.h"

// Decides whether a space record meets a SPACE_FILTER, and finds the first record of a list that
// does. A filter field left null is no condition and the set ones must all hold, so an empty
// filter accepts every record. The reference and member tests choose their comparison by the
// space's type or device type.
VLIBC_UNIT("space_filter_match");

namespace {

// Neither string may be null; the filter's pointers are tested before they get here.
bool Equal(const char *a, const char *b) { return strcmp(a, b) == 0; }

bool ReferenceMatches(const SPACE_INFO &space, const char *ref) {
    switch (space.spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        return Equal(space.szReferencePath, ref);
    case SPACE_TYPE_POOL:
        // A pool is never selected by its reference path, whatever the record holds there.
        return false;
    default:
        VLIBC_LOG(LOG_ERR, "bad space type: %d", space.spaceType);
        return false;
    }
}

bool HasRaid(const SPACE_INFO &space, const char *key, int keyType) {
    const RAID_FILTER filter{const_cast<char *>(key), nullptr, nullptr, keyType};
    return VEXORaidListSearch(space.pRaidList, &filter, nullptr) == 1;
}

// The same disk once both paths lose their partition numbers.
bool SameDisk(const char *a, const char *b) {
    char diskA[128];
    char diskB[128];
    return VEXODiskPartitionNumRemove(a, diskA, sizeof diskA) == 0 &&
           VEXODiskPartitionNumRemove(b, diskB, sizeof diskB) == 0 && Equal(diskA, diskB);
}

bool MemberMatches(const SPACE_INFO &space, const char *member) {
    switch (space.deviceType) {
    case SPACE_DEVICE_FXR:
    case SPACE_DEVICE_CUSTOM_RAID:
    case SPACE_DEVICE_EUNIT_RAID:
    case SPACE_DEVICE_EUNIT_MIXED:
    case SPACE_DEVICE_MULTI_RAID:
        return HasRaid(space, member, RAID_FILTER_KEY_DISK);
    case SPACE_DEVICE_SINGLE:
        // Here the space's own path stands for its disk, so /dev/sda3 and /dev/sda count as the
        // same member.
        return SameDisk(space.szSpacePath, member);
    default:
        return false;
    }
}

}  // namespace

extern "C" int VEXOSpaceFilterMatch(const SPACE_FILTER *pFilter, const SPACE_INFO *pSpace) {
    if (!pFilter || !pSpace) {
        return 0;
    }
    const SPACE_FILTER &f = *pFilter;
    const SPACE_INFO &s = *pSpace;
    // The state must be equal, but the type is a bit mask: a mask of 6 accepts types 2 and 4. A
    // space whose device path equals its space path never meets a device path condition.
    const bool match = (!f.szReferencePath || ReferenceMatches(s, f.szReferencePath)) &&
                       (!f.szSpacePath || Equal(s.szSpacePath, f.szSpacePath)) &&
                       (!f.szMemberPath || MemberMatches(s, f.szMemberPath)) &&
                       (!f.szVgPath || (s.pVg && Equal(s.pVg->szPath, f.szVgPath))) &&
                       (!f.szVgUuid || (s.pVg && Equal(s.pVg->szUuid, f.szVgUuid))) &&
                       (!f.szRaidPath || HasRaid(s, f.szRaidPath, RAID_FILTER_KEY_MD)) &&
                       (!f.szDevicePath ||
                        (!Equal(s.szDevicePath, s.szSpacePath) && Equal(s.szDevicePath, f.szDevicePath))) &&
                       (!f.pState || *f.pState == s.status.state) &&
                       (!f.pSpaceType || (*f.pSpaceType & s.spaceType) != 0);
    return match ? 1 : 0;
}

// The result points into pList and is no copy, so it lives only as long as the list. It is cleared
// before the filter is checked and stays null on -1 and 0. ppFound may be null when only the
// answer matters.
extern "C" int VEXOSpaceInfoSearch(SPACE_INFO *pList, const SPACE_FILTER *pFilter, SPACE_INFO **ppFound) {
    if (ppFound) {
        *ppFound = nullptr;
    }
    if (!pFilter) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    for (SPACE_INFO *space = pList; space; space = space->pNext) {
        if (VEXOSpaceFilterMatch(pFilter, space)) {
            if (ppFound) {
                *ppFound = space;
            }
            return 1;
        }
    }
    return 0;
}
