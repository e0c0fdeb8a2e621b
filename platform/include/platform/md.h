// The two requests of the appliance's md driver beyond the Linux md set: the
// state of an array (RAID status) and its resynchronisation (sync status).
//
// Linux has neither request; here both answer from the array's md folder in
// sysfs, /sys/dev/block/<major>:<minor>/md of the block device open on fd,
// and no driver request is issued.
//
//   not running  no md folder, or array_state "clear" or "inactive": -1 with ENODEV
//   RAID status  array_state "broken": kMdArrayCrashed; else the count in
//                "degraded" (absent for levels without redundancy: 0): 0 is
//                kMdArrayNormal, 1 up to raid_disks - 1 kMdArrayDegraded,
//                raid_disks or more kMdArrayCrashed
//   sync status  sync_action absent, "idle" or "frozen": nothing to do {0, 0, 0};
//                any other action: needed 1, and from sync_completed "<done> /
//                <total>" those two numbers (sectors); a resynchronisation that
//                waits to start ("delayed", "none") has done 0 and the member
//                size in sectors (component_size in KiB times 2) as total
//
// A descriptor that is not a block device fails with ENOTTY (or fstat's
// errno); attributes that cannot be read or hold no number where one belongs
// fail with EIO; no memory with ENOMEM.
#ifndef PLATFORM_MD_H
#define PLATFORM_MD_H

#include <stdint.h>

namespace platform {

// RAID status answers.
inline constexpr int32_t kMdArrayNormal = 0;
inline constexpr int32_t kMdArrayDegraded = 1;
inline constexpr int32_t kMdArrayCrashed = 2;

// The sync status answer: three numbers, in this order.
struct MdSyncStatus {
    uint64_t needed;  // 0: no resynchronisation
    uint64_t done;
    uint64_t total;
};

// 0 with *status set, or -1 with errno.
int MdRaidStatusGet(int fd, int32_t *status) noexcept;
// 0 with *status set, or -1 with errno.
int MdSyncStatusGet(int fd, MdSyncStatus *status) noexcept;

}  // namespace platform

#endif
