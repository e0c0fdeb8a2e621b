// The process's one handle on the exports parser library.
#include <dlfcn.h>

#include "nfs_internal.h"
#include "vlibc/impl/unit.h"

// Loads the exports parser on demand and hands out one shared table of its three functions, kept
// until the close call unloads it.
VLIBC_UNIT("nfs_export_lib");

namespace {

void *gHandle = nullptr;
NFS_EXPORT_LIB gLib;

// The symbol, or nullptr after logging the loader's error text.
void *Lookup(void *handle, const char *szName) {
    // Clears any older error, so that the text read after dlsym belongs to this lookup.
    dlerror();
    void *sym = dlsym(handle, szName);
    if (const char *why = dlerror()) {
        VLIBC_LOG(LOG_ERR, "dlsym failed. error=(%s)\n", why);
        return nullptr;
    }
    if (!sym) {
        VLIBC_LOG(LOG_ERR, "dlsym failed. error=(%s)\n", szName);
    }
    return sym;
}

}  // namespace

const NFS_EXPORT_LIB *NFSExportLibOpen(void) {
    if (gHandle) {
        return &gLib;
    }
    void *handle = dlopen(EXPORTENT_LIB, RTLD_LAZY);
    if (!handle) {
        const char *why = dlerror();
        VLIBC_LOG(LOG_ERR, "dlopen failed. error = (%s)\n", why ? why : "");
        return nullptr;
    }
    NFS_EXPORT_LIB lib;
    lib.pSet = reinterpret_cast<setexportent_t>(Lookup(handle, "setexportent"));
    // Each lookup runs only if the one before succeeded, so a set pEnd proves all three were
    // found.
    lib.pGet = lib.pSet ? reinterpret_cast<getexportent_t>(Lookup(handle, "getexportent")) : nullptr;
    lib.pEnd = lib.pGet ? reinterpret_cast<endexportent_t>(Lookup(handle, "endexportent")) : nullptr;
    if (!lib.pEnd) {
        dlclose(handle);
        return nullptr;
    }
    // The globals are set only now, so a failed open leaves them empty and the next call tries
    // again.
    gHandle = handle;
    gLib = lib;
    return &gLib;
}

// Opens are not counted: one close ends the library for every holder, and the table they point to
// is emptied.
void NFSExportLibClose(void) {
    if (gHandle) {
        dlclose(gHandle);
        gHandle = nullptr;
        gLib = NFS_EXPORT_LIB{};
    }
}
