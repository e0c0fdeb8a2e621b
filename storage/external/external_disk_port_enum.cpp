// The present block devices of one port kind, as a string list.
#include "external_internal.h"
#include "vexo/disk_port.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Appends the names that PortDevicesList finds to a string list the caller has already created.
// When a push fails, the names added before it stay in the list.
VLIBC_UNIT("external_disk_port_enum");

extern "C" int VEXODiskPortEnum(DISK_PORT_TYPE type, VLIBC_SZLIST **ppList) try {
    if (!ppList || !*ppList) {
        VLIBC_LOG(LOG_ERR, "device name list can not be NULL");
        return -1;
    }
    std::vector<std::string> names;
    int matched = vexoport::PortDevicesList(kUnit, type, names);
    if (matched < 0) {
        return -1;
    }
    for (const std::string &name : names) {
        if (VLIBCSzListPush(ppList, name.c_str()) < 0) {
            return -1;
        }
    }
    if (matched > 0) {
        // Sorts the whole list, including items the caller had put in before.
        VLIBCSzListSort(*ppList, VLIBC_SZLIST_SORT_BYTE);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
