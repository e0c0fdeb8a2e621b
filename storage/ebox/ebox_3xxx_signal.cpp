// Gives a chip's GPIO semaphore back.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_signal");

extern "C" int VEXOEBox3xxxSignal(EBOX_HANDLE *pHandle) { return vexoebox::SemStep(kUnit, pHandle, 1); }
