#include <stdint.h>
#include <sys/ioctl.h>

#include "vexo/hw.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("eunit_support_get");

namespace {
// 1 once the BIOS device has said yes; then it is not asked again.
int g_eunitSupport = 0;
}  // namespace

extern "C" int VEXOEunitSupportGet(void) {
    if (g_eunitSupport == 1) {
        return 1;
    }
    vlibc::UniqueFd bios(VEXOBiosOpen());
    if (!bios) {
        return 0;
    }
    int32_t answer = 0;
    // Answers 0 and 3 both mean no.
    if (ioctl(bios.get(), VEXOBIOS_IOC_EUNIT_GET, &answer) == 0 && answer != 0 && answer != 3) {
        g_eunitSupport = 1;
    }
    return g_eunitSupport;
}
