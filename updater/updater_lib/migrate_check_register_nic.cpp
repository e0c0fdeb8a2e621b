// Keeps in the SMB option "register nic" only the interfaces that exist.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vexo/wins.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

// The comma-separated option is split into a list, VEXOWinCheckNIC trims that list in place, and
// the rest is joined and saved. An empty option, or one with nothing to drop, is not written back.
UPDLIB_UNIT();

extern "C" int MigrateCheckRegisterNic(void) {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    int cbJoined = 100;
    char *joined = static_cast<char *>(calloc(1, static_cast<size_t>(cbJoined)));
    // Captured by reference because the split and the join take these pointers' addresses and may
    // replace them.
    vlibc::ScopeExit freeAll([&] {
        VLIBCSzListFree(list);
        free(joined);
    });
    if (!list || !joined) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }

    VEXO_WIN_ADVCONF conf;
    if (VEXOWinGetAdvConf(&conf) < 0) {
        return -1;
    }
    conf.szRegisterNIC[sizeof(conf.szRegisterNIC) - 1] = '\0';
    if (!conf.szRegisterNIC[0]) {
        return 0;
    }
    if (VLIBCStrSep(conf.szRegisterNIC, ",", &list) < 0) {
        return -1;
    }
    // Counted before the check shrinks the list: "eth0,eth1,eth7" without an eth7 gives before 3
    // and kept 2, so "eth0,eth1" is saved.
    const int before = list->nItem;
    const int kept = VEXOWinCheckNIC(list);
    if (kept < 0) {
        return -1;  // the interfaces cannot be listed
    }
    if (kept == before) {
        return 0;  // every listed interface exists
    }

    if (list->nItem == 0) {
        memset(conf.szRegisterNIC, 0, sizeof(conf.szRegisterNIC));
    } else {
        if (VLIBCSzListJoin(list, ",", &joined, &cbJoined) < 0) {
            return -1;
        }
        snprintf(conf.szRegisterNIC, sizeof(conf.szRegisterNIC), "%s", joined);
    }
    return VEXOWinSetAdvConf(conf, VEXO_WIN_ADV_DOMAIN) < 0 ? -1 : 0;
}
