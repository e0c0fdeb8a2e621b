// Parsing /dev/vg<N> and /dev/vg<N>/<name>.
#include "lvm_internal.h"

// Splits a volume path into its group number and volume name, and rebuilds the group's name and
// path from the number, so /dev/vg03 comes out as vg3.
VLIBC_UNIT("lvm_path_parse");

extern "C" int VEXOLvmPathParse(const char *szVgPath, LVM_PATH *pPath) {
    if (!szVgPath || !pPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int num = 0;
    char lv[sizeof pPath->szLvName] = "";
    // Both /dev/vg3 and /dev/vg3/ convert only the number here, and so take the second form with
    // an empty name.
    if (sscanf(szVgPath, "/dev/vg%d/%256s", &num, lv) != 2) {
        lv[0] = '\0';
        if (sscanf(szVgPath, "/dev/vg%d", &num) != 1) {
            VLIBC_LOG(LOG_ERR, "Unsupported vg path: %s", szVgPath);
            return -1;
        }
    }
    pPath->vgNum = num;
    snprintf(pPath->szVgName, sizeof pPath->szVgName, "vg%d", num);
    snprintf(pPath->szVgPath, sizeof pPath->szVgPath, "/dev/vg%d", num);
    snprintf(pPath->szLvName, sizeof pPath->szLvName, "%s", lv);
    return 0;
}
