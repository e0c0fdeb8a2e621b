// Taking a physical volume out of use: unmounting and removing what LVM built on it.
#include <limits.h>
#include <unistd.h>

#include "../fs/fs_internal.h"
#include "lvm_internal.h"

VLIBC_UNIT("lvm_rm_lvpath");

namespace {

struct Mount {
    std::string device;
    std::string dir;
};

// Runs one removal step; a step that ran and failed is logged, and the sequence goes on.
void Step(const std::string &line, bool fit, std::initializer_list<std::string_view> words) {
    if (vlibc::ProcRunLine(fit, words) != 0) {  // path-ok: LVM paths under root's /dev
        VLIBC_LOG(LOG_ERR, "Failed to %s", line.c_str());
    }
}

}  // namespace

extern "C" int VEXOLvmRmLvPath(const char *szPvDevice) try {
    char lvPath[PATH_MAX] = "";
    if (!szPvDevice || VEXOLvmGetLvPath(szPvDevice, lvPath, sizeof lvPath) != 0) {
        return 0;
    }
    // The snapshots' mounts: devices that begin with the LV path and "s".  Listed first, so
    // that the unmounts do not change the table being read.
    std::vector<Mount> mounts;
    {
        vexofs::MountTable table;
        if (!table) {
            VLIBC_LOG(LOG_ERR, "Failed to open %s", vexofs::kMountTable);
            return -1;
        }
        std::string prefix;
        vlibc::FormatFit(prefix, sizeof lvPath + 1, "%ss", lvPath);
        while (const struct mntent *m = table.Next()) {
            if (m->mnt_type != vexofs::kUnionFsType && strncmp(m->mnt_fsname, prefix.c_str(), prefix.size()) == 0) {
                mounts.push_back({m->mnt_fsname, m->mnt_dir});
            }
        }
    }
    std::string cmd;
    for (const Mount &m : mounts) {
        bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/bin/umount -f -k %s > /dev/null 2>&1", m.dir.c_str());
        Step(fit ? cmd : "/bin/umount", fit, {"/bin/umount", "-f", "-k", m.dir});
        sleep(1);
        // path-ok: the volume's mount point in root's own folders; rmdir takes only an empty folder, no link
        if (rmdir(m.dir.c_str()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to rmdir(%s)", m.dir.c_str());
        }
        fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/lvremove -f %s > /dev/null 2>&1", m.device.c_str());
        Step(fit ? cmd : vexolvm::kLvremove, fit, {vexolvm::kLvremove, "-f", m.device});
    }
    bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/lvremove -f %s > /dev/null 2>&1", lvPath);
    Step(fit ? cmd : vexolvm::kLvremove, fit, {vexolvm::kLvremove, "-f", lvPath});
    char *slash = strrchr(lvPath, '/');
    if (!slash) {
        VLIBC_LOG(LOG_ERR, "szLVPath=[%s]", lvPath);
        return -1;
    }
    *slash = '\0';
    fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/vgremove -f %s > /dev/null 2>&1", lvPath);
    Step(fit ? cmd : vexolvm::kVgremove, fit, {vexolvm::kVgremove, "-f", lvPath});
    fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/pvremove -f %s > /dev/null 2>&1", szPvDevice);
    Step(fit ? cmd : vexolvm::kPvremove, fit, {vexolvm::kPvremove, "-f", szPvDevice});
    return 0;
} VLIBC_CATCH_ALL(-1)
