// The working set of a layer change: the space's UUID and layer record.
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Collects what a layer change works on: the space's stored record, or a fresh one if none is
// stored, and its UUID. Either output may be skipped with a null pointer, and both belong to the
// caller, who hands them to VEXOVSpaceCommonInputFree.
VLIBC_UNIT("vspace_common_input");

extern "C" int VEXOVSpaceCommonInputGet(const SPACE_INFO *pSpace, char **ppUuid, VLIBC_SZHASH **ppHash) {
    if (!pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZHASH *allocated = nullptr;
    // Frees only a hash allocated by this call; one the caller passed in stays the caller's to
    // free.
    vlibc::ScopeExit undo([&] {
        if (allocated) {
            VLIBCSzHashFree(allocated);
            *ppHash = nullptr;
        }
    });
    if (ppHash) {
        if (*ppHash) {
            VLIBCSzHashClear(*ppHash);
        } else if (!(*ppHash = allocated = VLIBCSzHashAlloc(1024))) {
            VLIBC_LOG(LOG_ERR, "Failed to alloc list, [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        const VSPACE_LAYER_QUERY query{nullptr, pSpace->szSpacePath};
        if (VEXOVSpaceLayerGet(VSPACE_LAYER_STATUS_FILE, &query, ppHash, nullptr) != 0) {
            // A space without a stored line is normal and gets an initial record.
            if (VLIBCErrGet() != VLIBC_E_NOTFOUND) {
                VLIBC_LOG(LOG_ERR, "Failed to get vspace mapping list, [0x%04X %s:%d]", VLIBC_ERR_ARGS);
                return -1;
            }
            if (VEXOVSpaceLayerInit(pSpace, ppHash) != 0) {
                return -1;
            }
        }
        allocated = nullptr;  // handed out
    }
    if (ppUuid) {
        *ppUuid = VEXOSpaceUuidGet(pSpace);
        // A missing UUID is not a failure: the result is 0 with *ppUuid null.
        if (!*ppUuid) {
            VLIBC_LOG(LOG_DEBUG, "Failed to get uuid of space [%s]", pSpace->szSpacePath);
        }
    }
    return 0;
}

extern "C" void VEXOVSpaceCommonInputFree(char *szUuid, VLIBC_SZHASH *pHash) {
    free(szUuid);
    VLIBCSzHashFree(pHash);
}
