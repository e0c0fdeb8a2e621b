// The energy-saving bits of the Super I/O register, read, changed and written back.
#include <stdint.h>
#include <sys/ioctl.h>

#include "sched_internal.h"
#include "vexo/hw.h"

VLIBC_UNIT("superio_eup_control");

namespace {
// Set: the deep energy-saving mode is on.
constexpr uint8_t kEuPBits = 0x12;
}  // namespace

extern "C" int VEXOSuperIOEuPControl(int isOn) {
    vlibc::UniqueFd bios(VEXOBiosOpen());
    if (!bios) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "open vexobios faild.");
        return -1;
    }
    uint8_t request[VEXOBIOS_SUPERIO_REQUEST_SIZE] = {0x04, 0xFA, 0};
    if (ioctl(bios.get(), VEXOBIOS_IOC_SUPERIO_READ, request) < 0) {
        VLIBC_ERR(VLIBC_E_READ);
        VLIBC_LOG(LOG_ERR, "superio read faild.");
        return -1;
    }
    request[2] = isOn ? uint8_t(request[2] | kEuPBits) : uint8_t(request[2] & ~kEuPBits);
    if (ioctl(bios.get(), VEXOBIOS_IOC_SUPERIO_WRITE, request) < 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        VLIBC_LOG(LOG_ERR, "superio write faild.");
        return -1;
    }
    return 0;
}
