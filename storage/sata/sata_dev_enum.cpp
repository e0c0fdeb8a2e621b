// Whether an eSATA disk is plugged in.
#include "../usb/hotplug_table.h"
#include "vexo/sata.h"
#include "vexo/usb.h"
#include "vlibc/impl/unit.h"

// Stops at the first name of two or more characters in the eSATA table; shorter names do not
// count.
VLIBC_UNIT("sata_dev_enum");

extern "C" int VEXOSataDevEnum(void) {
    int found = 0;
    const vexousb::TableRead how = vexousb::ForEachTableName(VEXO_SATA_TABLE, [&found](std::string_view name) {
        found = name.size() >= 2;
        return !found;
    });
    // A failed read shows only in the error code.
    if (how == vexousb::TableRead::kReadFailed) {
        VLIBC_ERR(VLIBC_E_READ);
    }
    return found;
}
