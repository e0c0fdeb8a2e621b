// The share database file: opening, testing against smb.conf, rebuilding and
// reopening, over the account caches' engine (one table, one source).
#include <stdio.h>
#include <string.h>

#include "account_internal.h"
#include "share_internal.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_db");

namespace {

static_assert(sizeof(VEXO_SHARE_DB) == sizeof(VLIBC_BDB *));

VLIBC_BDB **Tables(VEXO_SHARE_DB *pDb) { return reinterpret_cast<VLIBC_BDB **>(pDb); }
VEXO_SHARE_DB *Handle(VLIBC_BDB **ppTable) { return reinterpret_cast<VEXO_SHARE_DB *>(ppTable); }

// The whole path is the prefix: the one table has no suffix.  Root's alone:
// others would otherwise choose what the writer puts into smb.conf.
const vexoacct::TableSpec kTables[] = {{"", 0, 0, 0644}};
const int kRenameOrder[] = {0};
const vexoacct::SourceSpec kSources[] = {{VEXO_SHARE_SMB_CONF, 0}};

int Build(VLIBC_BDB **ppTable) {
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_SHARE_SMB_CONF);
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    return VEXOShareDBBuild(fp.get(), Handle(ppTable));
}

void LogNotReady() { VLIBC_LOG(LOG_ERR, "share db is still not ready after rebuild"); }
void LogRebuildFailed() { VLIBC_LOG(LOG_ERR, "VEXOShareDBRebuild failed, vexoerr=0x%04X", VLIBCErrGet()); }
// The default file did not open again after a rebuild or for a deprecated handle.
void ReopenFailed() { VLIBC_ERR(VLIBC_E_OPEN); }

const vexoacct::CacheSpec kShareCache = {
    VEXO_SHARE_DB_PATH, VEXO_SHARE_DB_WORK_PATH, kTables, 1, kRenameOrder, kSources, 1,
    LogNotReady, LogRebuildFailed, ReopenFailed, Build,
};

}  // namespace

extern "C" int VEXOShareDBOpen(VEXO_SHARE_DB **ppDb, const char *szPath) try {
    if (!ppDb || !szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int rc = vexoacct::OpenFileInto(kShareCache, ppDb, szPath);
    if (rc >= 0 || strcmp(szPath, VEXO_SHARE_DB_PATH) != 0) {
        return rc;
    }
    // The default file is read by other processes: it is only ever replaced whole.
    VEXOShareDBRebuild();
    if (vexoacct::OpenFileInto(kShareCache, ppDb, szPath) < 0) {
        LogNotReady();
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" VEXO_SHARE_DB *VEXOShareDBOpenDefault(void) try {
    return Handle(vexoacct::Open(kShareCache));
} VLIBC_CATCH_ALL(nullptr)

extern "C" int VEXOShareDBCheckAndRebuild(VEXO_SHARE_DB **ppDb) try {
    if (!ppDb || !*ppDb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_BDB **ppTable = Tables(*ppDb);
    int rc = vexoacct::CheckAndRebuild(kShareCache, &ppTable);
    *ppDb = Handle(ppTable);
    return rc;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOShareDBRebuild(void) try {
    return vexoacct::Rebuild(kShareCache);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOShareDBClose(VEXO_SHARE_DB *pDb) {
    if (!pDb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int rc = pDb->pBdb ? VLIBCBdbClose(pDb->pBdb) : 0;
    free(pDb);
    return rc;
}
