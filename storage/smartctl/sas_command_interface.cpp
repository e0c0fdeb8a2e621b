// SAS disks: no command reaches them in this system.
#include "smart_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("sas_command_interface");

extern "C" int sas_command_interface(int, unsigned int, unsigned char *) {
    VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
    return -1;
}
