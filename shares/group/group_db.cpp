// The group database: its three tables and their opening, testing and rebuilding.
#include <stddef.h>

#include "account_internal.h"
#include "vexo/group.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("group_db");

namespace {

enum Slot { kName, kId, kDesc, kSlots };
static_assert(sizeof(VEXO_GROUP_DB) == kSlots * sizeof(VLIBC_BDB *));
static_assert(offsetof(VEXO_GROUP_DB, pDesc) == kDesc * sizeof(VLIBC_BDB *));

VLIBC_BDB **Tables(VEXO_GROUP_DB *pDb) { return reinterpret_cast<VLIBC_BDB **>(pDb); }
VEXO_GROUP_DB *Handle(VLIBC_BDB **ppTable) { return reinterpret_cast<VEXO_GROUP_DB *>(ppTable); }

const vexoacct::TableSpec kTables[] = {
    {".name.3827", kName, 0, 0644},
    {".id.3827", kId, 1, 0644},
    {".desc.3827", kDesc, 0, 0644},
};
const int kRenameOrder[] = {0, 2, 1};  // name, desc, id
// The LDAP group list, and the user database, do not make it stale.
const vexoacct::SourceSpec kSources[] = {
    {"/etc/group", kName},
    {"/etc/group_desc", kDesc},
};

int Build(VLIBC_BDB **ppTable) { return VEXOGroupDBBuild(Handle(ppTable)); }

void LogNotReady() { VLIBC_LOG(LOG_ERR, "group db is still not ready after rebuild"); }
void LogRebuildFailed() { VLIBC_LOG(LOG_ERR, "VEXOGroupDBRebuild failed, vexoerr=0x%04X", VLIBCErrGet()); }

// A failed reopening after a rebuild has no line of its own.
const vexoacct::CacheSpec kGroupCache = {
    VEXO_GROUP_DB_PREFIX, VEXO_GROUP_DB_WORK_PREFIX, kTables, kSlots, kRenameOrder, kSources, 2,
    LogNotReady, LogRebuildFailed, nullptr, Build,
};

}  // namespace

extern "C" VEXO_GROUP_DB *VEXOGroupDBOpen(void) try {
    return Handle(vexoacct::Open(kGroupCache));
} VLIBC_CATCH_ALL(nullptr)

extern "C" int VEXOGroupDBOpenFile(VEXO_GROUP_DB **ppDb, const char *szPrefix) try {
    return vexoacct::OpenFileInto(kGroupCache, ppDb, szPrefix);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOGroupDBRebuild(void) try {
    return vexoacct::Rebuild(kGroupCache);
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXOGroupDBClose(VEXO_GROUP_DB *pDb) { vexoacct::Close(kGroupCache, Tables(pDb)); }
