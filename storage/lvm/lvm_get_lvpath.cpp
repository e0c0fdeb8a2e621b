// The logical volume on a physical volume.
#include <limits.h>

#include "lvm_internal.h"

VLIBC_UNIT("lvm_get_lvpath");

// The pvs line is PV path, group name, LV name and the rest, separated by ':'.
// Only a line whose PV field is the device itself counts: a device path may
// also stand inside another device's path (/dev/md2 in /dev/md20).
extern "C" int VEXOLvmGetLvPath(const char *szPvDevice, char *szBuf, int cbBuf) try {
    if (!szPvDevice || !szBuf || cbBuf < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    if (!vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/pvs -o pv_name,vg_name,lv_name,origin --noheading --separator %c",
                          ':')) {
        return -1;
    }
    int rc = -1;
    const std::string_view device(szPvDevice);
    const bool ran = vexolvm::ForEachOutputLine(
        {vexolvm::kPvs, "-o", "pv_name,vg_name,lv_name,origin", "--noheading", "--separator", ":"},
        [&](std::string_view line) {
            const size_t c1 = line.find(':');
            std::string_view pv = line.substr(0, c1);
            pv.remove_prefix(std::min(pv.find_first_not_of(" \t"), pv.size()));
            if (pv != device) {
                return true;
            }
            if (c1 == std::string_view::npos) {
                VLIBC_LOG(LOG_ERR, "szBuf=%s", std::string(line).c_str());
                return false;
            }
            const std::string_view rest = line.substr(c1 + 1);
            const size_t c2 = rest.find(':');
            if (c2 == std::string_view::npos) {
                VLIBC_LOG(LOG_ERR, "pvg=%s", std::string(rest).c_str());
                return false;
            }
            const std::string_view vg = rest.substr(0, c2);
            const std::string_view tail = rest.substr(c2 + 1);
            const size_t c3 = tail.find(':');
            if (c3 == std::string_view::npos) {
                VLIBC_LOG(LOG_ERR, "plv=%s", std::string(tail).c_str());
                return false;
            }
            const std::string_view lv = tail.substr(0, c3);
            std::string path;
            vlibc::FormatFit(path, PATH_MAX, "/dev/%s/%s", std::string(vg).c_str(), std::string(lv).c_str());
            rc = vlibc::CopyOut(path, szBuf, cbBuf) ? 0 : -1;
            return false;
        });
    if (!ran) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", cmd.c_str());
        return -1;
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
