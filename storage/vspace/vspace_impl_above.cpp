// Takes the layers above one layer down and brings them back up.
//
// UnloadAbove leaves the keys of the layers it takes down in the record, so
// that LoadAbove, started from the changed layer's new device, brings exactly
// those layers back, each on the device of the one below it.
#include <string>
#include <vector>

#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_impl_above");

using vexovspace::kAbsent;

namespace {

// The index of the type's row, or -1: every row lies above a type not in the table.
long IndexOf(const VSPACE_LAYER_OPS *table, int type) {
    for (const VSPACE_LAYER_OPS *row = table; row->type; ++row) {
        if (row->type == type) {
            return row - table;
        }
    }
    return -1;
}

}  // namespace

extern "C" int VEXOVSpaceImplUnloadAbove(const char *szUuid, SPACE_INFO *pSpace, int type, VLIBC_SZHASH *pHash,
                                         int mode, char *szOut, int cbOut) {
    if (!szUuid || !pSpace || !pHash) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string result = pSpace->szSpacePath;
    const VSPACE_LAYER_OPS *table = vexovspace::LayerTable();
    for (const VSPACE_LAYER_OPS *row = vexovspace::TableEnd(table); row-- != table;) {
        const char *value = VLIBCSzHashGetValue(pHash, row->name);
        if (row->type == type) {
            if (mode == 1) {
                char under[VSPACE_LAYER_PATH_SIZE];
                if (VEXOVSpaceImplUnderPathGet(type, pHash, under, sizeof under) != 0) {
                    return -1;
                }
                result = under;
            } else if (mode == 2 && value) {
                result = value;
            }
            break;
        }
        if (!value) {
            continue;
        }
        if (vexovspace::CallUnload(row, {value, pSpace}, kUnit, __LINE__) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to unload layer [%s] on [%s/%s]", row->name, pSpace->szSpacePath, szUuid);
            return -1;
        }
    }
    return vexovspace::CopyOutGiven(result, szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}

extern "C" int VEXOVSpaceImplLoadAbove(int type, const char *szUnderPath, const char *szUuid, SPACE_INFO *pSpace,
                                       VLIBC_SZHASH *pHash, char *szOut, int cbOut) try {
    if (!szUnderPath || !szUuid || !pSpace || !pHash) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *table = vexovspace::LayerTable();
    const VSPACE_LAYER_OPS *end = vexovspace::TableEnd(table);
    // The configuration list of each row; every one goes back to its row's
    // ConfFree, NULL for rows not loaded.
    std::vector<void *> lists(static_cast<size_t>(end - table), nullptr);
    vlibc::ScopeExit freeLists([&] {
        for (const VSPACE_LAYER_OPS *row = table; row != end; ++row) {
            if (row->pfnConfFree) {
                row->pfnConfFree(lists[static_cast<size_t>(row - table)]);
            }
        }
    });
    std::string under = szUnderPath;
    for (const VSPACE_LAYER_OPS *row = table + IndexOf(table, type) + 1; row < end; ++row) {
        if (!VLIBCSzHashGetValue(pHash, row->name)) {
            continue;
        }
        void *&list = lists[static_cast<size_t>(row - table)];
        list = row->pfnConfGet ? row->pfnConfGet() : nullptr;
        void *conf = nullptr;
        if (list) {
            const VSPACE_LAYER_SEARCH_INPUT search{pSpace, list};
            if (!row->pfnConfSearch || !row->pfnConfSearch(&search, &conf)) {
                VLIBC_LOG(LOG_ERR, "Failed to find config of [%s] on space [%s]", row->name, pSpace->szSpacePath);
            }
        }
        char path[VSPACE_LAYER_PATH_SIZE];
        const int rc = vexovspace::CallBuild(row->pfnLoad, {under.c_str(), pSpace, conf}, path);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to load [%s] on [%s]", row->name, under.c_str());
            if (rc == kAbsent) {
                VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
            }
            return -1;
        }
        under = path;
    }
    return vexovspace::CopyOutGiven(under, szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
