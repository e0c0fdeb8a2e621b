// The records of spaces being built, from their building-space files.
#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/fs.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

// Turns one build description into a newly allocated space record that the caller owns, marked as
// building. FromBuilding sets type, status and paths, then lets BuildProgress choose by step
// number where the done and total counts come from. For a create task on some device types NewRaid
// also describes the array from the disk list. Neither helper can make the call fail: without
// their results the record is still returned.
VLIBC_UNIT("space_info_from_build");

namespace vexospace {
namespace {

// Build tasks.
constexpr int kTaskCreate = 1;

// The dd copies of the devices in a blank-separated list, added up.
void CopyProgress(std::string_view devices, SPACE_STATUS *st) {
    // For "/dev/sda /dev/sdb" the first pass finds the blank at 8 and keeps "/dev/sdb"; the second
    // finds none, so the rest becomes empty and the loop ends.
    while (!devices.empty()) {
        const size_t end = devices.find(' ');
        char dev[128];
        SetField(dev, devices.substr(0, end));
        devices = end == std::string_view::npos ? std::string_view() : devices.substr(end + 1);
        // A leading or doubled blank gives an empty name, which is no device to ask about.
        if (!dev[0]) {
            continue;
        }
        uint64_t done = 0;
        uint64_t total = 0;
        VEXODiskDDProgressGet(dev, &done, &total);
        st->ullDone += done;
        st->ullTotal += total;
    }
}

// Without a building device the counts stay untouched, whatever the step.
void BuildProgress(const SPACE_BUILD_INFO &b, SPACE_STATUS *st) {
    const VLIBC_SZLIST *devices = b.pBuildingDevices;
    if (!devices || devices->nItem < 1) {
        return;
    }
    // Step 2 reads this one item as a whole blank-separated list; steps 6 and 7 take it as a
    // single device.
    const char *first = VLIBCSzListGet(devices, 0);
    uint64_t done = 0;
    uint64_t total = 0;
    switch (b.step) {
    case 2:
        CopyProgress(first, st);
        break;
    case 3:
    case 4:
    case 5:
        // The results go through locals, so a failed call cannot leave half an answer in the
        // record.
        if (VEXORaidRebuildProgressCalc(devices, &done, &total) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get RAID building status");
            break;
        }
        st->ullDone = done;
        st->ullTotal = total;
        break;
    case 6:
        if (VEXOFSMkfsStatusGet(first, &done, &total) == 0) {
            st->ullDone = done;
            st->ullTotal = total;
        }
        break;
    case 7: {
        float percent = 0;
        if (VEXOFSExpandProgressGet(first, &percent) == 0) {
            // The fraction is cut off: 42.7 percent becomes 42 of 100.
            st->ullDone = uint64_t(percent);
            st->ullTotal = 100;
        }
        break;
    }
    default:
        if (b.step >= 8 && b.step <= 13) {
            st->ullDone = 1;
        }
        break;
    }
}

// The array a new space is being created on: the listed disks in order, in
// sync but for the last, which is a spare when one is being added.
RAID_LIST *NewRaid(const SPACE_BUILD_INFO &b) {
    RAID_INFO *raid = VEXORaidInfoAlloc();
    if (!raid) {
        return nullptr;
    }
    const int n = b.pDisks ? b.pDisks->nItem : 0;
    raid->level = uint32_t(b.raidLevel);
    // Four disks with a spare give raidDisks 3: the first three take slots 0 to 2, the fourth is
    // the spare with slot -1.
    raid->raidDisks = b.isAddSpare && n > 0 ? n - 1 : n;
    // Points at the link to fill next, which keeps the disk order and leaves every finished member
    // reachable from raid if a later allocation fails.
    RAID_DISK_LIST **tail = &raid->pDisks;
    for (int i = 0; i < n; ++i) {
        RAID_DISK_LIST *member = VEXORaidDiskListAlloc();
        if (!member) {
            VEXORaidInfoFree(raid);
            return nullptr;
        }
        const bool spare = b.isAddSpare && i == n - 1;
        SetField(member->szDevPath, VLIBCSzListGet(b.pDisks, i));
        member->status = spare ? RAID_DISK_SPARE : RAID_DISK_IN_SYNC;
        member->slot = spare ? -1 : i;
        *tail = member;
        tail = &member->pNext;
    }
    RAID_LIST *list = nullptr;
    if (VEXORaidListPush(&list, raid) != 0) {
        // A failed push leaves the array with this function, so it is freed here.
        VEXORaidInfoFree(raid);
    }
    return list;
}

}  // namespace

SPACE_INFO *FromBuilding(const SPACE_BUILD_INFO &b) {
    SPACE_INFO *s = VEXOSpaceInfoAlloc();
    if (!s) {
        return nullptr;
    }
    s->spaceType = b.spaceType;
    s->deviceType = b.deviceType;
    SPACE_STATUS &st = s->status;
    st.state = SPACE_STATE_BUILDING;
    st.task = b.buildTask;
    st.step = b.step;
    st.builderPid = b.pid;
    // Only tasks 3 and 15 raise the flag that VEXOSpaceIsFailed counts as failed; a create task
    // has the building state but no flag.
    st.flags = b.buildTask == 3 || b.buildTask == 15 ? SPACE_FLAG_BUILDING : 0;
    switch (b.spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        SetField(s->szReferencePath, b.szPath);
        SetField(s->szDevicePath, b.szPoolPath);
        // The pool counts as the space itself only where RAID groups are supported; otherwise
        // szSpacePath is not set here.
        if (VLIBCConfSupportRaidGroup()) {
            SetField(s->szSpacePath, b.szPoolPath);
        }
        break;
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        SetField(s->szSpacePath, b.szPath);
        SetField(s->szDevicePath, b.szPath);
        break;
    case SPACE_TYPE_SSD_CACHE:
        SetField(s->szSpacePath, b.szPath);
        break;
    default:
        break;
    }
    BuildProgress(b, &st);
    if (b.buildTask == kTaskCreate &&
        (b.deviceType == SPACE_DEVICE_FXR || b.deviceType == SPACE_DEVICE_CUSTOM_RAID ||
         b.deviceType == SPACE_DEVICE_MULTI_RAID)) {
        s->pRaidList = NewRaid(b);
    }
    return s;
}

}  // namespace vexospace
