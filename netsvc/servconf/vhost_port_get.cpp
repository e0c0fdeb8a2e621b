// The "Listen" ports of a web server virtual-host file.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "servconf_internal.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("vhost_port_get");

// Stores the ports in file order and returns their number. A file that cannot be opened gives 0,
// while bad arguments, a failed trim or more ports than cCapacity give -1.
extern "C" int VEXOVHostPortGet(const char *szPath, int *pPorts, int cCapacity) try {
    if (!szPath || !pPorts || cCapacity < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: root's own virtual-host settings file the callers name
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(szPath);
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open [%s] file. errno=%d/%m", szPath, errno);
        return 0;
    }
    int count = 0;
    char *raw = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeRaw([&] { free(raw); });
    while (getline(&raw, &cap, fp.get()) >= 0) {
        if (VLIBCStrTrimSpace(raw, nullptr) < 0) {
            VLIBC_LOG(LOG_DEBUG, "VLIBCStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", raw, VLIBCErrGet());
            return -1;
        }
        // The view shares raw's memory, so an offset found in it also indexes raw; it is rebuilt
        // on each pass because getline may move the buffer.
        const std::string_view line(raw);
        if (line.substr(0, 6) != "Listen") {
            continue;
        }
        size_t sep = line.find(' ');
        if (sep == std::string_view::npos) {
            sep = line.find('\t');
        }
        const char *value = sep == std::string_view::npos ? nullptr : raw + sep + 1;
        char *end = nullptr;
        // For "Listen 8080" sep is 6 and strtol starts at the "8080". Without a digit end equals
        // value, and the line is logged and skipped.
        const long port = value ? strtol(value, &end, 10) : 0;
        if (!value || end == value) {
            VLIBC_LOG(LOG_ERR, "Failed to parse value in the virtual host file [%s], szBuf=[%s]", szPath, raw);
            continue;
        }
        // Checked before the write: with cCapacity 2, a third port returns -1 and the first two
        // stay stored.
        if (count >= cCapacity) {
            VLIBC_LOG(LOG_ERR, "The number of virtual host port is greater than %d!!", cCapacity);
            return -1;
        }
        pPorts[count++] = static_cast<int>(port);
    }
    return count;
}
VLIBC_CATCH_ALL(-1)
