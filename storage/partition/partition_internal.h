// Shared by the units of the partition layer.
#ifndef VEXO_PARTITION_INTERNAL_H
#define VEXO_PARTITION_INTERNAL_H

#include "vlibc/conf.h"

namespace vexopart {

// 1 when the unit has built-in storage (factory key "support_buildin_storage").
inline int BuildinStorage() { return VLIBCConfSupportCheck("support_buildin_storage"); }

}  // namespace vexopart

#endif
