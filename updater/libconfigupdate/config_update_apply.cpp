// Walks a handler table: every row whose event and build match runs, in table
// order, until the first row without a handler.
#include "config_handlers.h"

extern "C" int VEXOConfigUpdateApply(int32_t build, int32_t event, const CONFIG_UPDATE_ROW *pTable) {
    if (!pTable) {
        CONFIG_UPDATE_LOG("bad parameters");
        return -1;
    }
    bool failed = false;
    for (const CONFIG_UPDATE_ROW *row = pTable; row->handler; ++row) {
        if (row->event != event && event != CONFIG_UPDATE_ALL) {
            continue;
        }
        if (row->build == 0) {
            if (row->handler() < 0) {
                CONFIG_UPDATE_LOG("failed to update config for version: %d", build);
                failed = true;
            }
            continue;
        }
        // The old build still needs the conversion up to and including the
        // row's build; compared as unsigned numbers.
        if (static_cast<uint32_t>(row->build) < static_cast<uint32_t>(build)) {
            continue;
        }
        CONFIG_UPDATE_LOG("update config for version: %d", row->build);
        if (row->handler() < 0) {
            CONFIG_UPDATE_LOG("failed to exec %d", row->build);
            failed = true;
        }
    }
    return failed ? -1 : 0;
}
