// The user database: its six tables and their opening, testing and rebuilding.
#include "user_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("user_db");

using namespace vexouser;

namespace {

// Opened, tested and moved into place in this order.  The shadow and smb
// tables hold password hashes, which the value scrambling only hides.
const vexoacct::TableSpec kTables[] = {
    {kNameSuffix, kSlotName, 0, 0644},     {".misc.3827", kSlotMisc, 0, 0644},
    {".shadow.3827", kSlotShadow, 0, 0600}, {".smb.3827", kSlotSmb, 0, 0600},
    {".uid.3827", kSlotUid, 1, 0644},       {".appprivilege.3827", kSlotAppPrivilege, 0, 0644},
};
const int kRenameOrder[] = {0, 1, 2, 3, 4, 5};
// The smbpasswd file and the LDAP user list do not make the database stale.
const vexoacct::SourceSpec kSources[] = {
    {kPasswd, kSlotName},
    {kUserConf, kSlotMisc},
    {kShadow, kSlotShadow},
    {kAppPrivilege, kSlotAppPrivilege},
};

int Build(VLIBC_BDB **ppTable) { return VEXOUserDBBuild(Handle(ppTable)); }

void LogNotReady() { VLIBC_LOG(LOG_ERR, "user db is still not ready after rebuild"); }
void LogRebuildFailed() { VLIBC_LOG(LOG_ERR, "VEXOUserDBRebuild failed, vexoerr=0x%04X", VLIBCErrGet()); }
void LogReopenFailed() { VLIBC_LOG(LOG_ERR, "VEXOUserDBOpenFile() Error, VLIBError=(0x%04X)", VLIBCErrGet()); }

const vexoacct::CacheSpec kUserCacheSpec = {
    VEXO_USER_DB_PREFIX, VEXO_USER_DB_WORK_PREFIX, kTables, kSlots, kRenameOrder, kSources, 4,
    LogNotReady, LogRebuildFailed, LogReopenFailed, Build,
};

}  // namespace

extern "C" VEXO_USER_DB *VEXOUserDBOpen(void) try {
    return Handle(vexoacct::Open(kUserCacheSpec));
} VLIBC_CATCH_ALL(nullptr)

extern "C" int VEXOUserDBOpenFile(VEXO_USER_DB **ppDb, const char *szPrefix) try {
    return vexoacct::OpenFileInto(kUserCacheSpec, ppDb, szPrefix);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOUserDBRebuild(void) try {
    return vexoacct::Rebuild(kUserCacheSpec);
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXOUserDBClose(VEXO_USER_DB *pDb) { vexoacct::Close(kUserCacheSpec, Tables(pDb)); }
