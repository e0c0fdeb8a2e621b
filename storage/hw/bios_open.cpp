#include <fcntl.h>

#include "vexo/hw.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("bios_open");

extern "C" int VEXOBiosOpen(void) {
    // Never inherited by the programs started while it is held.
    int fd = open(VEXOBIOS_DEVICE, O_RDWR | O_CLOEXEC);  // path-ok: the BIOS device
    return fd < 0 ? -1 : fd;
}
