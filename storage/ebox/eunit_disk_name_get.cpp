// The unit and position of an expansion-unit disk.
#include <stdio.h>
#include <string.h>

#include "ebox_internal.h"
#include "vexo/hw.h"

// Finds which expansion unit lists a disk, writes that unit's model and sequence number as text
// and returns the disk's index in the unit's list. Index 0 is a valid answer, so failure is -1,
// and the buffer is then left untouched.
VLIBC_UNIT("eunit_disk_name_get");

extern "C" int VEXOEunitDiskNameGet(const char *szDiskPath, char *szBuf, int cbBuf) {
    if (!szDiskPath || !szBuf || cbBuf <= 0 || !VEXOEunitSupportGet()) {
        return -1;
    }
    EBOX_HOST_INFO *list = nullptr;
    // Captures list by reference because the enumeration fills it later; every return below then
    // frees it.
    vlibc::ScopeExit freeList([&list] { VEXOEboxHostInfoFree(list); });
    if (VEXOEboxHostInfoEnum(&list) <= 0) {
        return -1;
    }
    for (EBOX_HOST_INFO *unit = list; unit; unit = unit->pNext) {
        const int index = unit->pDiskList ? VLIBCSzListFind(unit->pDiskList, szDiskPath) : -1;
        if (index < 0) {
            continue;
        }
        EBOX_HANDLE *h = &unit->handle;
        const char *model = h->ops.UniqueGet ? h->ops.UniqueGet(h) : vexoebox::kUnknownModel;
        char name[32];
        snprintf(name, sizeof name, "%s-%u", model, static_cast<unsigned>(unit->unitSeq));
        const size_t prefix = strlen(vexoebox::kModelPrefix);
        // Skips the model prefix when the name starts with it, otherwise shows the name whole.
        const char *shown = strncmp(name, vexoebox::kModelPrefix, prefix) == 0 ? name + prefix : name;
        snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", shown);
        return index;
    }
    return -1;
}
