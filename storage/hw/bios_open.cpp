#include <fcntl.h>

#include "vexo/hw.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bios_open");

extern "C" int VEXOBiosOpen(void) {
    int fd = open(VEXOBIOS_DEVICE, O_RDWR);
    return fd < 0 ? -1 : fd;
}
