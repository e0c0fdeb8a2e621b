// The share that the share-right map keeps for a removable-disk file system.
#include <string>

#include "vexo/share.h"
#include "volume_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("volume_share_from_map");

namespace {

// The map keys are built in buffers of this size; a longer key names no entry.
constexpr size_t kKeyMax = 1024;

}  // namespace

namespace vexovol {

bool ShareFromMap(const char *guidTable, const char *dev, std::string_view mountPath, char (&name)[128],
                  char (&path)[128]) {
    char guid[256];
    // path-ok: a fixed name in sticky /tmp or root's own table: the core's reader takes only root's own file
    if (VLIBCFileGetKeyValue(guidTable, dev, guid, sizeof guid, 0) <= 0 || !guid[0]) {
        return false;  // no GUID, no key
    }
    // The share's key: the GUID and the text after the mount path's last '-'.
    const std::string mount(mountPath);
    const size_t dash = mount.rfind('-');
    char key[kKeyMax];
    const int n = dash == std::string::npos ? snprintf(key, sizeof key, "%s|", guid)
                                            : snprintf(key, sizeof key, "%s|%s", guid, mount.c_str() + dash + 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof key) {
        return false;  // a cut key would name another entry
    }
    VEXO_SHARE *share = nullptr;
    const int rc = VEXOShareMapGet(key, &share);
    if (rc < 1) {
        return false;
    }
    SetField(name, share->szName);
    SetField(path, share->szPath);
    VEXOShareFree(share);
    return true;
}

}  // namespace vexovol
