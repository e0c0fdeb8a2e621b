// Whether the system is in a Windows domain.
#include "updater_lib_internal.h"
#include "vexo/wins.h"

UPDLIB_UNIT();

extern "C" int IsDomainEnabled(void) {
    char name[256] = {};
    int inDomain = 0;
    if (WINIQuery1(name, sizeof(name), &inDomain, nullptr) < 0) {
        UPDLIB_LOG("Failed to WINIQuery1.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return 0;
    }
    return inDomain;
}
