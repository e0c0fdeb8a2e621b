/*
 * Reports the umask setting; any check result other than 1 reads as off.
 */
#include "vexo/file_service.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"

extern "C" int VEXOFtpUmaskIsEnabled(void) {
    return VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "ftp_enable_umask", "yes", 0) == 1 ? 1 : 0;
}
