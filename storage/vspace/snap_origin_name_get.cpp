// The device-mapper name and device path of a volume's snapshot origin.
#include <stdio.h>

#include "vexo/snap_origin.h"
#include "vlibc/str.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("snap_origin_name_get");

namespace {

// The volume number of "/volume<n>", or 0 when the path has none above 0.
int VolumeNumber(const char *szReferencePath) {
    int n = 0;
    if (!szReferencePath || sscanf(szReferencePath, "/volume%d", &n) != 1 || n <= 0) {
        return 0;
    }
    return n;
}

}  // namespace

extern "C" char *VEXOSnapOriginNameGet(const char *szReferencePath) {
    const int n = VolumeNumber(szReferencePath);
    return n > 0 ? VLIBCStrGet("vol%d-origin", n) : nullptr;
}

extern "C" char *VEXOSnapOriginPathGet(const char *szReferencePath) {
    const int n = VolumeNumber(szReferencePath);
    return n > 0 ? VLIBCStrGet("/dev/mapper/vol%d-origin", n) : nullptr;
}
