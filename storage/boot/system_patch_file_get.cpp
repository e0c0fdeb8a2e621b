// The boot-image files an update patch may carry, in the updater's order.
#include <string.h>

#include <algorithm>

#include "vexo/patch.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("system_patch_file_get");

namespace {

const char kPatchFiles[VEXO_PATCH_FILE_COUNT][VEXO_PATCH_NAME_LEN] = {
    "zImage", "rd.gz", "grub_cksum.vexo", "updater", "VERSION", "bios.ROM",
};

}  // namespace

extern "C" int VEXOSystemPatchFileGet(char *pNames, unsigned int cbNames, int *pCount) {
    if (!pNames || !pCount || cbNames == 0) {
        VLIBC_LOG(LOG_ERR, "parameter cannot be NULL");
        return -1;
    }
    memcpy(pNames, kPatchFiles, std::min<size_t>(cbNames, sizeof kPatchFiles));
    *pCount = VEXO_PATCH_FILE_COUNT;
    return 0;
}
