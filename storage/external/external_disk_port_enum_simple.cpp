// The present block devices of one port kind, as one text.
#include <stdio.h>
#include <string.h>

#include "external_internal.h"
#include "vexo/disk_port.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("external_disk_port_enum_simple");

extern "C" int VEXODiskPortEnumSimple(DISK_PORT_TYPE type, char *szBuf, int cbBuf) try {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "return buf can not be NULL");
        return -1;
    }
    std::vector<std::string> names;
    int matched = vexoport::PortDevicesList(kUnit, type, names);
    if (matched < 0) {
        return -1;
    }
    if (matched == 0) {
        return 0;  // the buffer is left as it was
    }
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    size_t len = 0;
    for (const std::string &name : names) {
        // Each name and its blank, cut by the buffer's end.
        snprintf(szBuf + len, static_cast<size_t>(cbBuf) - len, "%s ", name.c_str());
        len = strlen(szBuf);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
