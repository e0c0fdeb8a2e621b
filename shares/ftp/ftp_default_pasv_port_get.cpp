/*
 * Works out the default passive port range from the model's service limit, taking 128 services
 * when that limit is missing, empty or unreadable.
 */
#include "file_service_internal.h"
#include "vexo/file_service.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ftp_default_pasv_port_get");

namespace {

constexpr int kLowPort = 55536;
constexpr int kDefaultMaxServices = 128;

}  // namespace

// Two passive ports for every 32 services the model can run.
extern "C" int VEXOFtpDefaultPasvPortGet(VEXO_FTP_PASV_RANGE *pRange) {
    if (!pRange) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char value[32];
    int maxServices = kDefaultMaxServices;
    if (shares::ReadKey(VLIBC_INFO_DEFAULTS_CONF, "maxservices", value, sizeof value) == 1 && value[0]) {
        maxServices = shares::DecimalOf(value);
    }
    pRange->iLowPort = kLowPort;
    // 128 services give 55535 + 2 * 4 = 55543, eight ports; 100 services round down to 3 blocks
    // and end at 55541.
    pRange->iHighPort = kLowPort - 1 + 2 * (maxServices / 32);
    return 0;
}
