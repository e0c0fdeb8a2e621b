// The configuration upgrade (-c): the version file and event of the options,
// then table A and table B, both always.
#include "vexo/config_update.h"
#include "vexo/updater.h"

int UPDTConfigUpgrade(const CONFIG_UPDATE_ROW *pTableA, const CONFIG_UPDATE_ROW *pTableB) {
    CONFIG_UPDATE_INFO info{};
    if (VEXOConfigUpdateInfoGet(gUpdt.szVersionFile, gUpdt.szEvent, &info) < 0) {
        return -1;
    }
    int a = VEXOConfigUpdateApply(info.build, info.event, pTableA);
    int b = VEXOConfigUpdateApply(info.build, info.event, pTableB);
    return a < 0 || b < 0 ? -1 : 0;
}
