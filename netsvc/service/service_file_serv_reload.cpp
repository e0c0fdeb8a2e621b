// The reload of every file service, after a change of the shares.
#include "vexo/service.h"

extern "C" int VEXOServiceFileServReload(void) {
    return VLIBNetService(VEXO_SERVICE_AFP | VEXO_SERVICE_SMB | VEXO_SERVICE_FTP | VEXO_SERVICE_NFS | VEXO_SERVICE_SFTP,
                          VEXO_SERVICE_RELOAD, nullptr);
}
