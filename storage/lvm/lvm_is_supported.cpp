// Whether the unit uses LVM: only units that support RAID do.
#include "vexo/lvm.h"
#include "vlibc/conf.h"

extern "C" int VEXOLvmIsSupported(void) { return VLIBCConfSupportRaid() == 1 ? 1 : 0; }
