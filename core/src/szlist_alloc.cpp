// Allocating and freeing a string list.
#include <stdlib.h>

#include <algorithm>

#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_alloc");

using namespace vlibc::szlist;

extern "C" VLIBC_SZLIST *VLIBCSzListAlloc(int cbInit) {
    // cbInit is the whole block's size, header included; a smaller, zero or negative request is
    // raised to kMinAlloc before the cast to size_t.
    int cb = std::max(cbInit, kMinAlloc);
    auto *l = static_cast<VLIBC_SZLIST *>(malloc(static_cast<size_t>(cb)));
    if (!l) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    Init(l, cb);
    return l;
}

extern "C" void VLIBCSzListFree(VLIBC_SZLIST *pList) { free(pList); }
