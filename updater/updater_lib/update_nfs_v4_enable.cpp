// Turns NFSv4 on in an NFS settings file that does not say.
#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int UpdateNfsV4Enable(void) {
    constexpr char kFile[] = "/etc/nfs/vexo_nfs_conf";
    constexpr char kKey[] = "nfsv4_enable";
    if (VLIBCFileExist(kFile) != 1) {
        return 0;
    }
    // Only a missing key is set: a value, or a file that cannot be read,
    // is left alone.
    char value[4] = {};
    if (VLIBCFileGetKeyValue(kFile, kKey, value, sizeof(value), 0) != 0) {
        return 0;
    }
    if (VLIBCFileSetKeyValue(kFile, kKey, "yes", "%s=%s\n") < 0) {
        UPDLIB_LOG("VLIBCFileSetKeyValue fail szFile=[%s], szKey=[%s], vexoerr=[0x%04X]", kFile, kKey,
                   VLIBCErrGet());
    }
    return 0;
}
