// Making sure a destination has its "@eaDir", or a fresh per-file folder.
#include <sys/stat.h>

#include "vexo/ea.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_prepare_dir");

extern "C" int EAPrepareDir(int layout, const char *szPath, char *szOut, int cbOut) {
    if (!szPath || !szOut || cbOut <= 0) {
        return -1;
    }
    if (EADirPath(layout, szPath, szOut, cbOut) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get EA path of %s.\n", szPath);
        return -1;
    }
    struct stat st {};
    if (lstat(szOut, &st) == 0) {
        if (layout == VEXO_EA_LAYOUT_FLAT) {
            return 0;
        }
        if (VLIBCExec("/bin/rm", "-rf", "--", szOut, nullptr) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to rm -rf %s.\n", szOut);
            return -1;
        }
        return EAMkdir(0, szOut) == 0 ? 0 : -1;
    }
    return EAMkdir(layout == VEXO_EA_LAYOUT_FLAT ? 0 : 1, szOut) == 0 ? 0 : -1;
}
