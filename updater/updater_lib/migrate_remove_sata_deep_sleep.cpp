// Removes the SATA deep-sleep settings when the factory settings lack them.
#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int MigrateRemoveSataDeepSleep(void) {
    char value[8] = {};
    // Present, or unreadable (a value that does not fit): the keys stay.
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, "sata_deep_sleep_en", value, sizeof(value), 0) != 0) {
        return 0;
    }
    if (VLIBCFileRemoveKey(VLIBC_INFO_CONF, "sata_deep_sleep_en") < 0) {
        UPDLIB_LOG("Failed to VLIBCFiIleRemoveKey: %s", "sata_deep_sleep_en");
    }
    if (VLIBCFileRemoveKey(VLIBC_INFO_CONF, "satadeepsleeptimer") < 0) {
        UPDLIB_LOG("Failed to VLIBCFileRemoveKey: %s", "satadeepsleeptimer");
    }
    return 0;
}
