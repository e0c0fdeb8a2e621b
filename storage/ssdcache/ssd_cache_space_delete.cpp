// Deleting an SSD-cache space: the space deletion of its path.
#include "vexo/space_delete.h"
#include "vexo/space_ssd_cache.h"

extern "C" int VEXOSSDCacheSpaceDelete(const char *szSsdPath) { return VEXOSpaceDeleteByPath(szSsdPath); }
