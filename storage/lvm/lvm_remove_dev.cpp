// Removing the device-mapper nodes and the /dev directory of a volume group.
#include <dirent.h>

#include "lvm_internal.h"

VLIBC_UNIT("lvm_remove_dev");

namespace {

constexpr char kMapperDir[] = "/dev/mapper";

// The names in /dev/mapper that begin with prefix.
std::vector<std::string> MapperNodes(const std::string &prefix) {
    std::vector<std::string> names;
    DIR *dir = opendir(kMapperDir);  // path-ok: /dev/mapper (O_DIRECTORY never blocks)
    if (!dir) {
        VLIBC_LOG(LOG_ERR, "Failed to opendir %s, errno=%m", kMapperDir);
        return names;
    }
    vlibc::ScopeExit closeDir([&] { closedir(dir); });
    while (const struct dirent *e = readdir(dir)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
            names.emplace_back(e->d_name);
        }
    }
    return names;
}

}  // namespace

extern "C" void VEXOLvmRemoveDev(const char *szVgPath) try {
    if (!vexolvm::IsVgPath(szVgPath)) {
        return;
    }
    LVM_PATH path;
    if (VEXOLvmPathParse(szVgPath, &path) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to parse '%s'", szVgPath);
    } else {
        char prefix[32];
        snprintf(prefix, sizeof prefix, "vg%d-", path.vgNum);
        for (const std::string &name : MapperNodes(prefix)) {
            std::string cmd;
            bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/dmsetup remove %s > /dev/null 2>&1", name.c_str());
            vlibc::ProcRunLine(fit, {"/sbin/dmsetup", "remove", name});  // path-ok: a device-mapper name
            // path-ok: root's own /dev/mapper
            fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "rm -f %s/%s > /dev/null 2>&1", kMapperDir, name.c_str());
            // path-ok: root's own /dev/mapper
            vlibc::ProcRunLine(fit, {"rm", "-f", std::string(kMapperDir) + "/" + name});
        }
    }
    std::string cmd;
    // path-ok: the volume group's folder in root's own /dev
    const bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/bin/rm -rf %s > /dev/null 2>&1", szVgPath);
    // path-ok: an LVM volume-group folder under root's /dev
    if (vlibc::ProcRunLine(fit, {vexolvm::kRm, "-rf", szVgPath}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to rm -rf '%s'", szVgPath);
    }
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, true);
}
