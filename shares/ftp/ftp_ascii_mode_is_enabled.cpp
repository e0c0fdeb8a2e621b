/*
 * Reports the ASCII-mode setting; any check result other than 1 reads as off.
 */
#include "vexo/file_service.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"

extern "C" int VEXOFtpAsciiModeIsEnabled(void) {
    return VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "ftp_enable_ascii_mode", "yes", 0) == 1 ? 1 : 0;
}
