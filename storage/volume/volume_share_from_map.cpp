// The share that the share-right map keeps for a removable-disk file system.
#include <string>

#include "vexo/share.h"
#include "volume_internal.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("volume_share_from_map");

namespace {

// The map keys are built in buffers of this size; a longer key names no entry.
constexpr size_t kKeyMax = 1024;

}  // namespace

namespace vexovol {

bool ShareFromMap(const char *guidTable, const char *dev, std::string_view mountPath, char (&name)[128],
                  char (&path)[128]) {
    char guid[256];
    if (VLIBCFileGetKeyValue(guidTable, dev, guid, sizeof guid, 0) <= 0 || !guid[0]) {
        return false;  // no GUID, no key
    }
    std::string key = guid;
    key += '|';
    if (const size_t dash = mountPath.rfind('-'); dash != std::string_view::npos) {
        key += mountPath.substr(dash + 1);
    }
    if (key.size() >= kKeyMax) {
        return false;
    }
    VEXO_SHARE *share = nullptr;
    const int rc = VEXOShareMapGet(key.c_str(), &share);
    if (rc < 1) {
        return false;
    }
    SetField(name, share->szName);
    SetField(path, share->szPath);
    VEXOShareFree(share);
    return true;
}

}  // namespace vexovol
