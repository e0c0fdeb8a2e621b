// Takes a chip's GPIO semaphore.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_wait");

extern "C" int VEXOEBox3xxxWait(EBOX_HANDLE *pHandle) { return vexoebox::SemStep(kUnit, pHandle, -1); }
