/*
 * Reads one yes/no setting and passes a read failure on as -1, not 0.
 */
#include "file_service_internal.h"
#include "vexo/file_service.h"

extern "C" int VEXOFtpFipsIsEnabled(void) {
    char value[64];
    const int n = shares::ReadKey(VLIBC_INFO_CONF, "ftp_enable_fips", value, sizeof value);
    return n < 0 ? -1 : shares::IsYes(value) ? 1 : 0;
}
