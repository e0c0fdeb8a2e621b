// The provider sections of a dynamic-DNS settings file, as a list of names.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexo/ddns.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Turns the section names of a settings file into a linked list that the caller owns and releases
// with VEXODDNSSectionListFree. The names are first collected in a string list, then copied one by
// one into nodes, so the string list can go on every return.
VLIBC_UNIT("ddns_enum_section");

extern "C" int VEXODDNSEnumSection(const char *szPath, VEXO_DDNS_SECTION **ppHead) {
    if (!szPath || !ppHead) {
        VLIBCErrCodeSet(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *names = VLIBCSzListAlloc(1024);
    if (!names) {
        int err = errno;
        syslog(LOG_ERR, "%s(%s:%d): cannot allocate space for %s, vexo_error=[%X], errno=%s/%d\n", __func__, kUnit,
               __LINE__, szPath, VLIBCErrGet(), strerror(err), err);
        return -1;
    }
    // The guard refers to the variable, not its present value, so it frees whatever names holds
    // after VLIBCFileEnumSection has been given its address.
    vlibc::ScopeExit freeNames([&] { VLIBCSzListFree(names); });
    int n = VLIBCFileEnumSection(szPath, &names);  // path-ok: root's own DDNS settings file the callers name
    if (n < 0) {
        int err = errno;
        syslog(LOG_ERR, "%s(%s:%d): Failed to enum %s, ret=%d, vexo_error=[%X], errno=%s/%d\n", __func__, kUnit,
               __LINE__, VEXO_DDNS_CONF_PATH, n, VLIBCErrGet(), strerror(err), err);
        return -1;
    }
    VEXO_DDNS_SECTION *head = nullptr;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const char *name = VLIBCSzListGet(names, i);
        if (!name) {
            syslog(LOG_ERR, "%s(%s:%d): cannot get DDNSname from list, vexo_error=[%X]\n", __func__, kUnit, __LINE__,
                   VLIBCErrGet());
            continue;
        }
        auto *node = static_cast<VEXO_DDNS_SECTION *>(calloc(1, sizeof(VEXO_DDNS_SECTION)));
        if (!node) {
            int err = errno;
            VLIBC_ERR(VLIBC_E_NOMEM);
            syslog(LOG_ERR, "%s(%s:%d): cannot allocate space for %s, vexo_error=[%X], errno=%s/%d\n", __func__,
                   kUnit, __LINE__, name, VLIBCErrGet(), strerror(err), err);
            VEXODDNSSectionListFree(head);
            return -1;
        }
        // A name longer than szName is cut to fit and still ends in a NUL.
        snprintf(node->szName, sizeof node->szName, "%s", name);
        // Each node goes in front, so sections a, b, c come out as c, b, a.
        node->pNext = head;
        head = node;
        ++count;
    }
    // With no nodes *ppHead is left untouched, so a caller that gets 0 must not rely on it unless
    // it set it beforehand.
    if (count > 0) {
        *ppHead = head;
    }
    return count;
}
