// The row of the SSD-cache layer in the layer table.
#include "../vspace/vspace_internal.h"
#include "vexo/space_ssd_cache.h"

namespace {

// Fills the SSD cache's row of the layer table, through which callers reach the FlashCache_
// functions by pointer. The row starts zeroed and is returned by value, so an operation not
// assigned here stays null. The two local functions are constants: initialising needs no work, and
// the extra hook answers 1.
int FlashCacheInit(int) { return 0; }
int FlashCacheExtra() { return 1; }

}  // namespace

VSPACE_LAYER_OPS vexovspace::FlashCacheRow() {
    VSPACE_LAYER_OPS row{};
    row.type = VSPACE_LAYER_FCACHE;
    row.name = "FCACHE";
    row.pfnCreate = FlashCache_Create;
    row.pfnDelete = FlashCache_Delete;
    row.pfnLoad = FlashCache_Load;
    row.pfnUnload = FlashCache_UnLoad;
    row.pfnReferenceChange = FlashCache_ReferenceChange;
    row.pfnStat = FlashCache_Stat;
    row.pfnInit = FlashCacheInit;
    row.pfnParamCheck = FlashCache_ParamCheck;
    row.pfnIsSupport = FlashCache_IsSupport;
    row.pfnConfSearch = FlashCache_ConfSearch;
    row.pfnConfGet = FlashCache_ConfGet;
    row.pfnConfFree = FlashCache_ConfFree;
    row.pfnExtra = FlashCacheExtra;
    return row;
}
