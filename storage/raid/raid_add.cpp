// Adding a member to an md array.
#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/text.h"

// Adds one device to an existing md array by running mdadm, with the form of the command chosen by
// the array's level. The level comes from a VEXORaidInfoGet made on each call, so an array whose
// info can't be read is refused before any command is run. Levels 1, 5, 6 and 10 take a plain
// "-a", linear goes through "--grow", and other levels are refused.
VLIBC_UNIT("raid_add");

namespace {
constexpr size_t kCmdBuf = 512;
}

extern "C" int VEXORaidAdd(const char *szMdPath, const char *szDevPath) try {
    if (!szMdPath || !szDevPath || vlibc::IsOptionText(szMdPath) || vlibc::IsOptionText(szDevPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    RAID_INFO *info = nullptr;
    const int rc = VEXORaidInfoGet(szMdPath, &info);
    // Set up before rc is checked, so the record is released on each return below, the refused
    // level included.
    vlibc::ScopeExit freeInfo([&] { VEXORaidInfoFree(info); });
    if (rc != 1 || !info) {
        VLIBC_LOG(LOG_ERR, "Failed to get RAID '%s' info. Can not add disk into it. ", szMdPath);
        return -1;
    }
    std::string cmd;
    bool fit = false;
    int wait = -1;
    int status = 0;
    switch (info->level) {
    case RAID_LEVEL_1:
    case RAID_LEVEL_5:
    case RAID_LEVEL_6:
    case RAID_LEVEL_10:
        fit = vlibc::FormatFit(cmd, kCmdBuf, "/sbin/mdadm %s -a %s > /tmp/raid_add.log 2>&1", szMdPath, szDevPath);
        status = vexoraid::RunLine(fit, {vexoraid::kMdadm, szMdPath, "-a", szDevPath},  // path-ok: device nodes
                                   vlibc::RedirectBoth("/tmp/raid_add.log", false), &wait);
        break;
    // A linear array has no redundancy and so no use for a spare: a new device can only join by
    // extending the array.
    case RAID_LEVEL_LINEAR:
        fit = vlibc::FormatFit(cmd, kCmdBuf, "/sbin/mdadm --grow %s -a %s > /dev/null 2>&1", szMdPath, szDevPath);
        // path-ok: device nodes
        status = vexoraid::RunLine(fit, {vexoraid::kMdadm, "--grow", szMdPath, "-a", szDevPath},
                                   vlibc::kRedirectQuiet, &wait);
        break;
    default:
        VLIBC_LOG(LOG_ERR, "Bad raid level to add disk: %d", int(info->level));
        return -1;
    }
    // cmd serves the log alone. When the text did not fit, the log names just the program.
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to '%s', WEXITSTATUS(err) = %d, ret = %d", fit ? cmd.c_str() : "/sbin/mdadm",
                  status, wait);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
