// Sets the down-root plug-in line of the VPN client files.
#include <dirent.h>

#include <memory>
#include <string_view>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace {

constexpr char kOvpnDir[] = "/usr/vexo/etc/vexovpnclient/openvpn";
// The client configurations' line; the settings files take the part after the word.
constexpr char kPluginLine[] =
    "plugin /lib/openvpn/openvpn-down-root.so /usr/vexo/etc.defaults/vexovpnclient/scripts/ip-down";
constexpr const char *kPlugin = kPluginLine + sizeof("plugin ") - 1;

}  // namespace

extern "C" int UpdateOvpnClientConf(void) try {
    // path-ok: root's folder (O_DIRECTORY never blocks)
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(kOvpnDir), closedir);
    if (!dir) {
        UPDLIB_LOG("Fail to open folder (%s) (%m)", kOvpnDir);
        return 0;
    }
    while (struct dirent *ent = readdir(dir.get())) {
        if (ent->d_type != DT_REG) {
            continue;
        }
        // A path cut to its buffer would name another file.
        char path[100];
        int n = snprintf(path, sizeof(path), "%s/%s", kOvpnDir, ent->d_name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
            continue;
        }
        std::string_view name(ent->d_name);
        if (name.starts_with("ovpn_") && name.ends_with(".conf")) {
            // path-ok: a file of root's own VPN client folder
            if (VLIBCFileSetKeyValue(path, "plugin", kPlugin, "%s=%s\n") < 0) {
                UPDLIB_LOG("Failed to Set key %s to file %s.", "plugin", path);
            }
        } else if (name.starts_with("client_o")) {
            // path-ok: a file of root's own VPN client folder
            if (VLIBCFileSetLine(path, "plugin", kPluginLine, 0) < 0) {
                UPDLIB_LOG("Failed to Set line to file %s.", path);
            }
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(0)
