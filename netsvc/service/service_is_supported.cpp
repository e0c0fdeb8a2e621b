// Whether the model supports a service, from its support keys.
#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vlibc/conf.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Splits a service's comma-separated support keys and reports 1 as soon as one of them is on, so
// for "supportphoto,supportmediaservice" either key is enough.
VLIBC_UNIT("service_is_supported");

extern "C" int VEXOServiceIsSupported(int id) {
    if (id < 1 || id > VEXO_SERVICE_ID_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const vexosvc::ServiceRow &row = vexosvc::kServiceTable[id];
    // A row without keys gives 0 here even if its own supported field is 1, as for homes.
    if (!row.supportKeys) {
        return 0;
    }
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(512);
    // Captured by reference, because VLIBCStrSep is handed the list's address and the pointer held
    // at exit is the one to free.
    vlibc::ScopeExit freeKeys([&] { VLIBCSzListFree(keys); });
    if (!keys) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (VLIBCStrSep(row.supportKeys, ",", &keys) < 0) {
        return -1;
    }
    for (int i = 0; i < keys->nItem; ++i) {
        if (VLIBCConfSupportCheck(keys->ppszItem[i]) == 1) {
            return 1;
        }
    }
    return 0;
}
