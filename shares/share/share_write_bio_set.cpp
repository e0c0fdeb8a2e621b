// The "writebio" attribute of the RAID 5 and 6 arrays under an encrypted share.
#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "share_internal.h"
#include "vexo/space.h"
#include "vlibc/conf.h"

// Resolves a share path to its volume, finds the space there and writes 0 to the attribute of each
// RAID 5 or 6 array in it. Units with USB volume support succeed without doing anything. The first
// failed write ends the run, and arrays already written keep their 0.
VLIBC_UNIT("share_write_bio_set");

namespace {

// Owns the enumerated list, so every return and an exception free it; copying is barred because
// two owners would free it twice.
struct SpaceList {
    SPACE_INFO *p = nullptr;
    SpaceList() = default;
    SpaceList(const SpaceList &) = delete;
    ~SpaceList() { VEXOSpaceInfoFree(p); }
};

}  // namespace

extern "C" int VEXOShareWriteBioSet(const char *szSharePath) try {
    if (!szSharePath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCConfSupportCheck("support_usb_volume")) {
        return 0;
    }
    char volume[64];
    if (VEXOShareNamePathGet(szSharePath, volume, sizeof volume) != 0) {
        VLIBC_LOG(LOG_ERR, "can't get volume path of share:[%s] ", szSharePath);
        return -1;
    }
    SPACE_FILTER filter{};
    filter.szReferencePath = volume;
    SpaceList spaces;
    const int found = VEXOSpaceInfoEnum(&filter, &spaces.p);
    if (found <= 0 || !spaces.p) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info of path[%s]", szSharePath);
        // Only an empty result gets its code here; a negative one keeps the code already set.
        if (found == 0) {
            VLIBC_ERR(VLIBC_E_NOOBJ);
        }
        return -1;
    }
    for (const RAID_LIST *r = spaces.p->pRaidList; r; r = r->pNext) {
        // The level is tested as a bit mask.
        if (!r->pInfo || !(r->pInfo->level & (RAID_LEVEL_5 | RAID_LEVEL_6))) {
            continue;
        }
        // Only a number varies in the line.
        std::string cmd;
        // For mdNum 2 this writes to /sys/block/md2/md/writebio; the redirection is why a shell
        // runs it.
        const bool fit = vlibc::FormatFit(cmd, 128, "/bin/echo 0 > /sys/block/md%d/md/writebio", r->pInfo->mdNum);
        // path-ok: a fixed line with an md number only, into the kernel's /sys
        if (vlibc::ProcRunLine(fit, {"/bin/sh", "-c", cmd}) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to modify [%s]", cmd.c_str());
            VLIBC_ERR(VLIBC_E_CHILD);
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
