// The service whose shared folder bears a share's name.
#include <ctype.h>
#include <strings.h>

#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_id_get");

namespace {

// The services whose data is a shared folder of their name, in id order.
constexpr int kShareServices[] = {
    VEXO_SERVICE_ID_WEB, VEXO_SERVICE_ID_PHOTO, VEXO_SERVICE_ID_NETBACKUP,
    VEXO_SERVICE_ID_VIDEO, VEXO_SERVICE_ID_MUSIC, VEXO_SERVICE_ID_CAMERADEPOT,
};

}  // namespace

extern "C" int VEXOServiceIdGet(const char *szShareName) {
    if (!szShareName || !*szShareName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // Every share name is looked up: the first letters are compared first.
    const int first = tolower(static_cast<unsigned char>(szShareName[0]));
    for (int id : kShareServices) {
        const char *name = vexosvc::kServiceTable[id].name;
        if (tolower(static_cast<unsigned char>(name[0])) == first && strcasecmp(szShareName, name) == 0) {
            return VEXOServiceIsSupported(id) == 1 ? id : 0;
        }
    }
    return 0;
}
