// Removing the logical volume of a space that lives in a storage pool.
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vexo/lvm.h"
#include "vexo/space.h"
#include "vexo/space_delete.h"
#include "vexo/space_lock.h"
#include "vexo/space_pool_meta.h"

VLIBC_UNIT("space_pool_lv_delete");

namespace {

// The buffer the clean-up's command lines are built in: a line that would not fit is not run.
constexpr size_t kCmdBuf = 512;
constexpr int kLockTimeout = 10;  // seconds
constexpr char kDmsetupLog[] = "/var/log/dmsetup_remove_log";

// After a failed lvremove: the volume's node under the group's folder and its device-mapper
// node, each removed through an argument vector.  A name that is empty, "." or ".." would
// make the first one the group's whole folder or its parent, so nothing is removed then.
void RemoveByHand(const char *vgPath, std::string_view name, const char *spacePath) {
    if (strncmp(vgPath, "/dev", 4) != 0) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return;
    }
    if (name.empty() || name == "." || name == "..") {
        VLIBC_LOG(LOG_ERR, "Bad lv name '%.*s' of space: %s, not removed by hand", int(name.size()), name.data(),
                  spacePath);
        return;
    }
    const std::string node = std::string(vgPath) + "/" + std::string(name);
    std::string cmd;
    // path-ok: the volume's node in root's own /dev
    bool fit = vlibc::FormatFit(cmd, kCmdBuf, "/bin/rm -rf %s > /dev/null 2>&1", node.c_str());
    vlibc::ProcRunLine(fit, {"/bin/rm", "-rf", node});  // path-ok: the volume's node in root's own /dev

    const char *group = vgPath + (strncmp(vgPath, "/dev/", 5) == 0 ? 5 : 4);
    const std::string mapper = "/dev/mapper/" + std::string(group) + "-" + std::string(name);
    fit = vlibc::FormatFit(cmd, kCmdBuf, "/sbin/dmsetup remove %s > /var/log/dmsetup_remove_log 2>&1", mapper.c_str());
    // path-ok: a device-mapper name
    vlibc::ProcRunLine(fit, {"/sbin/dmsetup", "remove", mapper}, vlibc::RedirectBoth(kDmsetupLog, false));
}

}  // namespace

extern "C" int VEXOSpacePoolLvDelete(const char *szVgPath, SPACE_INFO *pSpace) try {
    if (!szVgPath || !pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const int sem = VEXOSpaceLock(SPACE_ACTION_LVM_VG, kLockTimeout);
    vlibc::ScopeExit unlock([&] { VEXOSpaceUnlock(sem); });  // also after a failed lock
    if (sem < 0) {
        VLIBC_LOG(LOG_ERR, "lock 'storage manager failed, vexoerr=[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    const char *slash = strrchr(pSpace->szSpacePath, '/');
    const std::string name = slash ? slash + 1 : pSpace->szSpacePath;
    if (VEXOLvmLvRemove(szVgPath, name.c_str()) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove lv '%s' of space: %s", name.c_str(), pSpace->szSpacePath);
        RemoveByHand(szVgPath, name, pSpace->szSpacePath);
    }
    if (VEXOSpacePoolMetaDelete(szVgPath, name.c_str()) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to delete meta of lv '%s' of space: %s", name.c_str(), pSpace->szSpacePath);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
