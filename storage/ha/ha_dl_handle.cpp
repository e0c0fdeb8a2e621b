// The process's one handle on the HA library, shared by all its users.
#include <dlfcn.h>

#include "vexo/ha.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Loads the library on first use and counts its users, so that it stays loaded until the last one
// closes it. VEXOHADlGetFP takes its reference through VEXOHADlInit, and each success of either
// has to be matched by one VEXOHADlClose.
VLIBC_UNIT("ha_dl_handle");

namespace {

void *gHADLHandle = nullptr;
int gHADLHandleRef = 0;

// Loads the library and lets it set up its paths; the handle, or nullptr (logged).
void *Load() {
    void *handle = dlopen(VEXO_HA_LIB, RTLD_LAZY);
    if (!handle) {
        VLIBC_LOG(LOG_ERR, "Failed to dlopen.\n");
        return nullptr;
    }
    vlibc::ScopeExit unload([handle] { dlclose(handle); });
    // Clears an older error, so that the dlerror after dlsym reports on this lookup alone.
    dlerror();
    void *sym = dlsym(handle, "HAEnvPathInit");
    if (const char *why = dlerror()) {
        VLIBC_LOG(LOG_ERR, "Failed to dlsym: %s\n", why);
        return nullptr;
    }
    if (!sym) {
        VLIBC_LOG(LOG_ERR, "null function pointer.\n");
        return nullptr;
    }
    if (reinterpret_cast<int (*)(void)>(sym)() == -1) {
        VLIBC_LOG(LOG_ERR, "Failed to HAEnvPathInit.\n");
        return nullptr;
    }
    // The failure returns since dlopen unload the library; from here on the handle is the caller's
    // to close.
    unload.dismiss();
    return handle;
}

}  // namespace

extern "C" int VEXOHADlInit(void) {
    if (gHADLHandleRef < 0) {
        VLIBC_LOG(LOG_ERR, "gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    }
    // While a handle is held, HA is not asked again whether it runs.
    if (gHADLHandle) {
        ++gHADLHandleRef;
        return 0;
    }
    if (!VEXOHAIsRunning()) {
        return -2;
    }
    gHADLHandle = Load();
    if (!gHADLHandle) {
        return -1;
    }
    ++gHADLHandleRef;
    return 0;
}

// Returns 0 even when the library lacks szName: *ppFunc is then null, and the reference still has
// to be closed. -2 means that HA does not run, and no reference is taken.
extern "C" int VEXOHADlGetFP(const char *szName, void **ppFunc) {
    if (!szName || !ppFunc) {
        VLIBC_LOG(LOG_ERR, "Failed to VEXOHADlGetFP: %s.\n", szName ? szName : "NULL");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int rc = VEXOHADlInit();
    if (rc == -2) {
        return -2;
    }
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to VEXOHADlGetFP: %s.\n", szName);
        return -1;
    }
    *ppFunc = dlsym(gHADLHandle, szName);
    return 0;
}

extern "C" void VEXOHADlClose(void) {
    if (gHADLHandleRef < 0) {
        VLIBC_LOG(LOG_ERR, "gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    } else if (gHADLHandleRef > 0) {
        --gHADLHandleRef;
    } else if (gHADLHandle) {
        VLIBC_LOG(LOG_ERR, "gHADLHandleRef == 0 but gHADLHandle exists.");
    }
    // With two users the first close leaves the count at 1 and the second unloads. Function
    // pointers obtained earlier are invalid after that.
    if (gHADLHandleRef == 0 && gHADLHandle) {
        dlclose(gHADLHandle);
        gHADLHandle = nullptr;
    }
}
