// This node's HA role, asked of the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlNodeRoleGet(void) { return vexoha::Forward<int>("HANodeRoleGet", 0); }
