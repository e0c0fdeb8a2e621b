// The number under which a removable disk is shown, from its GUID.
#include <stdlib.h>
#include <string.h>

#include "vexo/disk.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Searches the port type's map file backwards, from value to key: the file is loaded into a hash,
// its keys are listed, and the first key whose value equals the GUID becomes the number.
VLIBC_UNIT("disk_guid_get_postfix_number");

extern "C" int VEXODiskGuidGetPostfixNumber(const char *szGuid, int *pNumber, int portType) {
    if (!szGuid || !pNumber) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pNumber = -1;
    const char *map = nullptr;
    if (portType == DISK_PORT_ESATA) {
        map = "/usr/vexo/etc/esatano_guid.map";
    } else if (portType == DISK_PORT_USB) {
        map = "/usr/vexo/etc/usbno_guid.map";
    } else {
        VLIBC_LOG(LOG_ERR, "DISK_PORT_TYPE unsupported %d", portType);
        return -1;
    }
    VLIBC_SZHASH *pairs = VLIBCSzHashAlloc(1024);
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(1024);
    // The calls below get both pointers by address, so the guard captures them by reference and
    // frees what they hold at return.
    vlibc::ScopeExit freeAll([&] {
        VLIBCSzHashFree(pairs);
        VLIBCSzListFree(keys);
    });
    if (!pairs || !keys) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // path-ok: root's own map in /usr/vexo/etc
    if (VLIBCFileGetPair(map, &pairs) < 0 || VLIBCSzHashEnumKey(pairs, &keys) < 0) {
        return -1;
    }
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys, i);
        const char *value = VLIBCSzHashGetValue(pairs, key);
        // The match is exact, case included. The key is then read as decimal: "12" gives 12, and a
        // key without leading digits gives 0.
        if (value && strcmp(value, szGuid) == 0) {
            *pNumber = static_cast<int>(strtol(key, nullptr, 10));
            return 0;
        }
    }
    return -1;
}
