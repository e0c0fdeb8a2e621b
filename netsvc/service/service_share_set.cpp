// Setting a service up on the volume it has, or on one chosen for it.
#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vlibc/impl/unit.h"

// Sets a service up by id or by name, keeping the volume of a valid link and choosing one
// otherwise.
VLIBC_UNIT("service_share_set");

extern "C" int VEXOServiceShareSet(int id) try {
    VEXO_SERVICE_SETTING setting;
    if (VEXOServiceSettingGet(id, &setting) < 0) {
        return -1;
    }
    char volume[128];
    snprintf(volume, sizeof volume, "%s", setting.volume);
    // Only 1 means a volume was written to the buffer; 0, no volume found, is a failure here too.
    if (!setting.link_valid && vexosvc::ChooseVolume(&setting, volume, sizeof volume) != 1) {
        return -1;
    }
    // With a valid link the volume is unchanged, so this call returns 0 without doing anything.
    if (VEXOServiceSet(id, volume) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set service share %s: volume = %s", setting.name, volume);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOServiceShareSetByName(const char *szName) try {
    VLIBC_CHECK_ARG(szName, -1);
    const int id = vexosvc::IdOfName(szName);
    if (id == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return VEXOServiceShareSet(id);
}
VLIBC_CATCH_ALL(-1)
