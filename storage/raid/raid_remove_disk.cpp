// Taking a member out of an md array, failing it first when asked.
#include <string.h>
#include <unistd.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/text.h"

VLIBC_UNIT("raid_remove_disk");

namespace {

constexpr size_t kRemoveCmdBuf = 128;
constexpr int kRereads = 5;
// A member in these states still holds its place.
constexpr int kStillThere = RAID_DISK_IN_SYNC | RAID_DISK_SPARE_SLOT | RAID_DISK_SPARE;

// Runs "/sbin/mdadm <md> <op> <device>"; false (logged) when it fails.
bool Mdadm(const char *szMdPath, const char *op, const char *szDevPath) {
    std::string cmd;
    const bool fit =
        vlibc::FormatFit(cmd, kRemoveCmdBuf, "/sbin/mdadm %s %s %s > /dev/null 2>&1", szMdPath, op, szDevPath);
    int wait = -1;
    // path-ok: device nodes and an option
    const int status = vexoraid::RunLine(fit, {vexoraid::kMdadm, szMdPath, op, szDevPath}, vlibc::kRedirectQuiet, &wait);
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to remove '%s' from '%s', WEXITSTATUS(err) = %d, err = %d", szDevPath, szMdPath,
                  status, wait);
        return false;
    }
    return true;
}

// 1 when the kernel has failed the member (or it is gone), 0 when it still holds its place, -1.
int Faulted(const char *szMdPath, const char *szDevPath) {
    RAID_DISK_LIST *list = nullptr;
    if (VEXORaidDiskListGet(szMdPath, &list) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get disk list for %s, errno=0X%X", szMdPath, VLIBCErrGet());
        return -1;
    }
    vlibc::ScopeExit freeList([&] { VEXORaidDiskListFree(list); });
    for (const RAID_DISK_LIST *d = list; d; d = d->pNext) {
        if (strcmp(d->szDevPath, szDevPath) == 0) {
            return (d->status & kStillThere) ? 0 : 1;
        }
    }
    return 1;
}

}  // namespace

extern "C" int VEXORaidRemoveDisk(const char *szMdPath, const char *szDevPath, int fFailFirst) try {
    if (!szMdPath || !szDevPath || vlibc::IsOptionText(szMdPath) || vlibc::IsOptionText(szDevPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (fFailFirst) {
        if (!Mdadm(szMdPath, "-f", szDevPath)) {
            return -1;
        }
        for (int reads = 0;; ++reads) {
            const int faulted = Faulted(szMdPath, szDevPath);
            if (faulted < 0) {
                return -1;
            }
            if (faulted) {
                break;
            }
            if (reads == kRereads) {
                VLIBC_LOG(LOG_DEBUG, "Failed to fault dev %s, errno=0X%X", szDevPath, VLIBCErrGet());
                return -1;
            }
            sleep(1);
        }
    }
    return Mdadm(szMdPath, "-r", szDevPath) ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
