// Growing the member count of an md array.
#include <time.h>
#include <unistd.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Grows an md array to more members with "mdadm --grow -n". The current member count and level are
// read first, since mdadm wants the new total and levels 5 and 6 also get a backup file for the
// reshape. An array whose info can't be read is left alone.
VLIBC_UNIT("raid_dev_count_change");

namespace {

constexpr size_t kCountCmdBuf = 512;
constexpr char kBackupDir[] = "/etc/raid/bkp_reshape";

// "--backup-file=/etc/raid/bkp_reshape/md<N>_<local time>": where a reshape keeps its critical section.
std::string BackupOption(int md) {
    // Stays empty when the local time can't be had; the file name then ends in the underscore.
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm)) {
        strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    }
    return "--backup-file=" + std::string(kBackupDir) + "/md" + std::to_string(md) + "_" + stamp;
}

}  // namespace

extern "C" int VEXORaidDevCountChange(const char *szMdPath, int addCount) try {
    if (!szMdPath || addCount < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters: diskCount=%d ", addCount);
        return -1;
    }
    RAID_INFO *info = nullptr;
    const int rc = VEXORaidInfoGet(szMdPath, &info);
    vlibc::ScopeExit freeInfo([&] { VEXORaidInfoFree(info); });
    if (rc != 1 || !info) {
        VLIBC_LOG(LOG_ERR, "Failed to get RAID '%s' info. Can not add disk into it. ", szMdPath);
        return -1;
    }
    std::string option;
    if (info->level == RAID_LEVEL_5 || info->level == RAID_LEVEL_6) {
        // mdadm creates the backup file but not its folder, so the folder has to come first.
        vexoraid::RunLine(true, {"/bin/mkdir", "-p", kBackupDir});  // path-ok: root's own /etc/raid
        option = BackupOption(info->mdNum);
    }
    // addCount is an increase, not a total: an array of 4 with an addCount of 2 is grown to 6.
    const int count = info->raidDisks + addCount;
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, kCountCmdBuf, "/sbin/mdadm --grow %s -n %d %s >/dev/null 2>&1", szMdPath, count,
                                      option.c_str());
    const int status =
        // path-ok: a device node and numbers
        vexoraid::RunLine(fit, {vexoraid::kMdadm, "--grow", szMdPath, "-n", std::to_string(count), option});
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "mdadm failed to [%s], errno=%d", fit ? cmd.c_str() : "/sbin/mdadm --grow", status);
        return -1;
    }
    // Reached only after mdadm succeeded; callers are held for about two seconds more.
    sleep(2);
    return 0;
} VLIBC_CATCH_ALL(-1)
