// Whether a target names a path under a volume (else it is an exports-map key).
#include <string.h>

#include "nfs_internal.h"

bool NFSIsVolumePath(const char *szPath) { return szPath && strncmp(szPath, "/volume", 7) == 0; }
