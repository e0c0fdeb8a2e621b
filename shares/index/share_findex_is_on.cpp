// Whether the share holding a path has file indexing on.
#include "vexo/index.h"
#include "vexo/share.h"

extern "C" int VEXOShareFindexIsOn(const char *szPath) {
    VEXO_SHARE *pShare = nullptr;
    if (!szPath || VEXOShareGetByAttrStr(szPath, VEXO_SHARE_ATTR_PATH, &pShare) != 0) {
        VEXOShareFree(pShare);
        return 0;
    }
    const int on = (pShare->status & VEXO_SHARE_STATUS_FILEINDEX) ? 1 : 0;
    VEXOShareFree(pShare);
    return on;
}
