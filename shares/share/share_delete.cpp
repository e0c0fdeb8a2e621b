// Deleting shares: a list in one run, one code per share, smb.conf written
// once, and the data of the shares removed by one "/bin/rm" after the lock.
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "share_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"
#include "vexo/backup.h"
#include "vexo/file_service.h"
#include "vexo/fs.h"
#include "vexo/index.h"
#include "vexo/nfs.h"
#include "vexo/service_data.h"
#include "vexo/share_enc.h"
#include "vexo/share_move.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/mresult.h"
#include "vlibc/plugin.h"
#include "vlibc/proc.h"
#include "vlibc/unicode.h"

VLIBC_UNIT("share_delete");

namespace {

constexpr int kLockSeconds = 5;
constexpr int kNameBuffer = 492;
constexpr int kPathBuffer = 4096;
constexpr int kNotDone = VLIBC_E_CHILD;  // 0x2A00: the share is not deleted (yet)
// The kinds of mount that may be taken away from under a share: cifs, iso9660 and udf.
constexpr int kIsoRemoteKinds = 0x1A0;
constexpr int kMountsAtOrUnder = 1;
constexpr char kCameraDepotEvent[] = "/usr/vexo/bin/cdevent -b &";

// The records of the shares in list order, freed with the list.
struct Records {
    std::vector<VEXO_SHARE *> p;
    explicit Records(int n) : p(static_cast<size_t>(n), nullptr) {}
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
    ~Records() {
        for (VEXO_SHARE *s : p) {
            VEXOShareFree(s);
        }
    }
};

// A record that holds only a name, for a share that cannot be read: its
// other strings are the name's NUL.
VEXO_SHARE *Placeholder(const char *szName) {
    const size_t cbName = strlen(szName) + 1;
    const size_t cb = sizeof(VEXO_SHARE) + cbName;
    auto *p = static_cast<VEXO_SHARE *>(calloc(1, cb));
    if (!p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    char *name = reinterpret_cast<char *>(p + 1);
    memcpy(name, szName, cbName);
    char *empty = name + cbName - 1;
    p->szName = name;
    p->szComment = p->szPath = p->szDenyList = p->szWriteList = p->szReadList = empty;
    p->cbAlloc = p->cbUsed = static_cast<int32_t>(cb);
    return p;
}

// The "share_delete" plug-in context.
struct ShareDeletePlugin {
    VLIBC_PLUGIN plugin{};
    int *pCodes = nullptr;  // the multi-result's codes
    int result = 0;
    int nItems = 0;
    VEXO_SHARE **ppShares = nullptr;
    int bCleanData = 0;
};

// Sets the plug-in arguments from the context and runs the scripts
// (VLIBC_PLUGIN_PRE or VLIBC_PLUGIN_POST).  0, or -1.
int VEXOShareDeletePluginAction(int iType, ShareDeletePlugin *pCtx) {
    if (!pCtx || !pCtx->pCodes || !pCtx->ppShares || pCtx->nItems <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_PLUGIN *plugin = &pCtx->plugin;
    VLIBCPluginSetIntArg(plugin, "NITEMS", pCtx->nItems);
    VLIBCPluginSetIntArg(plugin, "CLEAN_DATA", pCtx->bCleanData);
    for (int i = 0; i < pCtx->nItems; ++i) {
        const VEXO_SHARE *share = pCtx->ppShares[i];
        const std::string n = std::to_string(i + 1);
        char status[16] = "";
        char code[16];
        VEXOShareStatusTextGet(share->status, status, sizeof status);
        snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(pCtx->pCodes[i]));
        VLIBCPluginSetArg(plugin, ("SHARE_NAME_" + n).c_str(), vexoshare::Str(share->szName));
        VLIBCPluginSetArg(plugin, ("SHARE_PATH_" + n).c_str(), vexoshare::Str(share->szPath));
        VLIBCPluginSetArg(plugin, ("SHARE_STATUS_" + n).c_str(), status);
        VLIBCPluginSetArg(plugin, ("SHARE_OP_RESULT_" + n).c_str(), code);
    }
    VLIBCPluginSetIntArg(plugin, "RESULT", pCtx->result);
    return VLIBCPluginAction(iType, plugin);
}

// The exclusive hold on the shares: the smb lock and the open database,
// given back (once) by Release or at the end of the run.
class Writer {
public:
    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { Release(); }

    bool Take() {
        if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, kLockSeconds) != 0) {
            VLIBC_ERR(VLIBC_E_LOCK);
            VLIBC_LOG(LOG_ERR, "Cannot lock smb.conf.");
            return false;
        }
        locked_ = true;
        db_ = VEXOShareDBOpenDefault();
        if (!db_) {
            VLIBC_ERR(VLIBC_E_OPEN);
            VLIBC_LOG(LOG_ERR, "Connot open the database.");
            return false;
        }
        return true;
    }
    VEXO_SHARE_DB *db() const { return db_; }
    // Closes the database and releases the lock; 0x0500 when the release fails.
    void Release() {
        if (db_) {
            VEXOShareDBClose(db_);
            db_ = nullptr;
        }
        if (locked_) {
            locked_ = false;
            if (VLIBCFileUnlock(VLIBC_LOCK_SMB) != 0) {
                VLIBC_ERR(VLIBC_E_UNLOCK);
            }
        }
    }

private:
    bool locked_ = false;
    VEXO_SHARE_DB *db_ = nullptr;
};

// The share-right map's sections of the shares on removable disks, removed
// in one rewrite once every share of the list has had its turn (or the run
// ends on the way), while the exclusive lock still holds and before smb.conf
// is written: a reader of the map never finds a section there whose share
// smb.conf no longer has.  The error state stays as the shares left it.
class MapRemovals {
public:
    MapRemovals() = default;
    MapRemovals(const MapRemovals &) = delete;
    MapRemovals &operator=(const MapRemovals &) = delete;
    ~MapRemovals() { Write(); }

    void Add(const char *szName) { names_.emplace_back(szName); }
    void Write() {
        if (!names_.empty()) {
            VLIBC_KEEP_ERR_CODE_ALWAYS();
            vlibc::RemoveSections(VEXO_SHARE_RIGHT_MAP, names_);
            names_.clear();
        }
    }

private:
    std::vector<std::string> names_;
};

// The destination share of a front-panel copy, when the model has that copy.
struct CopyDest {
    int kind;
    const char *capability;
    const char *failure;
    bool supported = false;
    char folder[kNameBuffer] = "";
    bool noted = false;  // the destination is among the deleted shares
};

bool ReadCopyDest(CopyDest &dest) {
    dest.supported = VLIBCConfSupportCheck(dest.capability) == 1;
    if (dest.supported && USBCopyGetDestFolder(dest.kind, dest.folder, sizeof dest.folder) != 0) {
        VLIBC_LOG(LOG_ERR, "%s", dest.failure);
        return false;
    }
    return true;
}

// The FTP anonymous root loses a deleted share; the anonymous chroot goes with it.
void ForgetFtpAnonymousRoot(const char *szName) {
    char root[kNameBuffer] = "";
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "ftpanonymousroot", root, sizeof root, 0) <= 0 ||
        VLIBCUnicodeUTF8StrCaseCmp(root, szName) != 0) {
        return;
    }
    if (VLIBCINFOSetKeyValue("ftpanonymousroot", "") != 0) {
        VLIBC_LOG(LOG_WARNING, "Failed to clean ftpanonymousroot of /etc/vexoinfo.conf");
    }
    char chroot[8] = "";
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "ftpanonymouschroot", chroot, sizeof chroot, 0) > 0 &&
        strcmp(chroot, "yes") == 0 && VLIBCINFOSetKeyValue("ftpanonymouschroot", "no") != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set ftpanonymouschroot of /etc/vexoinfo.conf");
    }
}

// The service whose shared folder the share was loses its link.
void RemoveServiceLink(const char *szName) {
    const int id = VEXOServiceIdGet(szName);
    if (id <= 0) {
        return;
    }
    VLIBC_LOG(LOG_INFO, "Start to del %s with id %d", szName, id);
    if (VEXOServiceLinkRemove(id) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to delete %s with service id: %d", szName, id);
    }
    if (id == VEXO_SERVICE_ID_CAMERADEPOT &&
        vlibc::ProcRunLine(true, {"/bin/sh", "-c", kCameraDepotEvent}, {}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to delete CameraDepot DB entries of event");
    }
}

// Whether a share's folder can go: mounts inside that cannot be taken away
// keep it (false, the share's code is then 0x2C00).
bool MountsCleared(const VEXO_SHARE *share, bool bCleanData) {
    const char *path = vexoshare::Str(share->szPath);
    const int has = VEXOFSHasMountPoint(path);
    if (has != 1 && has != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to check VEXOFSHasMountPoint(%s)[0x%04X %s:%d]", path, VLIBC_ERR_ARGS);
        return true;
    }
    // An encrypted share's own folder is a mount point: its clean-up unmounts it.
    if (has == 0 || (share->status & VEXO_SHARE_STATUS_ENCRYPTED)) {
        return true;
    }
    // Only the ISO-image and remote mounts are taken away; when the folder's
    // data is to be removed, any other mount still there keeps it, so that
    // the removal never runs through into another file system.
    if (VEXOFSIsoRemoteUnmount(path, kIsoRemoteKinds, kMountsAtOrUnder) != 0 ||
        (bCleanData && VEXOFSHasMountPoint(path) != 0)) {
        VLIBC_LOG(LOG_ERR, "Fail to delete share (%s, %s), because fail to unmount iso/remote mount points",
                  vexoshare::Str(share->szName), path);
        return false;
    }
    return true;
}

// A path with single separators and without a separator at its end.
std::string Tidy(const char *szPath) {
    std::string out;
    for (const char *p = szPath; *p; ++p) {
        if (*p != '/' || out.empty() || out.back() != '/') {
            out += *p;
        }
    }
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// Another share of the database whose folder is the share's folder or lies
// inside it (by its path, or by the folder its path reaches): its name, or "".
std::string OtherShareIn(VEXO_SHARE_DB *pDb, const VEXO_SHARE *share) {
    const std::string mine = Tidy(vexoshare::Str(share->szPath));
    struct stat mineSt {};
    // path-ok: a share's folder in its volume's root (root's alone): an identity check only
    const bool mineExists = stat(mine.c_str(), &mineSt) == 0;
    vexoshare::ShareKey myKey, key;
    if (!vexoshare::MakeKey(share->szName, &myKey) ||
        VLIBCBdbCursorSetType(pDb->pBdb, VLIBC_BDB_CURSOR_FIRST) != 0) {
        return "(unknown)";  // not known: the folder stays
    }
    vlibc::UniqueMalloc<VEXO_SHARE> other;
    while (VEXOShareDBCursorGet(pDb, other.addr()) == 0) {
        const VEXO_SHARE *o = other.get();
        if (!vexoshare::MakeKey(o->szName, &key) || (key.cb == myKey.cb && memcmp(key.sz, myKey.sz, key.cb) == 0)) {
            continue;
        }
        const std::string theirs = Tidy(vexoshare::Str(o->szPath));
        struct stat st {};
        if (theirs == mine || (theirs.size() > mine.size() && theirs.compare(0, mine.size(), mine) == 0 &&
                               (mine == "/" || theirs[mine.size()] == '/')) ||
            // path-ok: another share's folder in a volume's root (root's alone): an identity check only
            (mineExists && stat(theirs.c_str(), &st) == 0 && st.st_dev == mineSt.st_dev &&
             st.st_ino == mineSt.st_ino)) {
            return vexoshare::Str(o->szName);
        }
    }
    return "";
}

}  // namespace

extern "C" int VEXOShareDelete(const char *const *pszNames, int count, int bCleanData, VLIBC_MRESULT **ppResult) try {
    // 1. Arguments, and every share not done.
    if (!pszNames || count < 0 || !ppResult || !*ppResult) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    *ppResult = VLIBCMResultInit(*ppResult, static_cast<unsigned>(count), kNotDone);
    VLIBC_MRESULT *pResult = *ppResult;
    if (!pResult) {
        return -1;
    }

    // 2. Lookup under the shared lock.
    Records records(count);
    int found = 0;
    const int looked = vexoshare::ReadShares([&](VEXO_SHARE_DB *pDb) {
        for (int i = 0; i < count; ++i) {
            const char *name = pszNames[i] ? pszNames[i] : "";
            int code = kNotDone;
            if (!*name) {
                VLIBC_ERR(VLIBC_E_ARG);
                code = VLIBC_E_ARG;
            } else if (VEXOShareDBGet(pDb, name, &records.p[i]) == 0) {
                ++found;
            } else {
                VLIBC_LOG(LOG_ERR, "Fail to get share info");
                code = VLIBCErrGet();
                VEXOShareFree(records.p[i]);
                records.p[i] = nullptr;
            }
            if (!records.p[i] && !(records.p[i] = Placeholder(name))) {
                return -1;
            }
            if (VLIBCMResultSetCoreError(pResult, i, code) != 0) {
                VLIBC_LOG(LOG_DEBUG, "VLIBCMResultSetCoreError fail");
                return -1;
            }
        }
        return 0;
    });
    if (looked != 0 || found == 0) {
        return -1;
    }

    // 3. The PRE plug-ins.
    auto ctx = std::make_unique<ShareDeletePlugin>();
    ctx->nItems = count;
    ctx->ppShares = records.p.data();
    ctx->bCleanData = bCleanData;
    int result = -1;
    Writer writer;
    // 13. The POST plug-ins see the result; the caller sees the error code of the run.
    vlibc::ScopeExit post([&] {
        VLIBC_KEEP_ERR_CODE_ALWAYS();
        ctx->result = result;
        if (ctx->plugin.inited && VEXOShareDeletePluginAction(VLIBC_PLUGIN_POST, ctx.get()) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to execute share plugin (POST)");
        }
        if (VLIBCPluginExit(&ctx->plugin) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to do plugin exit[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
    });
    if (VLIBCPluginInit("share", "share_delete", &ctx->plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to do plugin init[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    if (!(ctx->pCodes = VLIBCMResultCoreErrorsGet(pResult))) {
        VLIBC_LOG(LOG_ERR, "VLIBCMResultCoreErrorsGet fail");
        return -1;
    }
    if (VEXOShareDeletePluginAction(VLIBC_PLUGIN_PRE, ctx.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute share plugin (PRE)");
    }

    // 4. The removal command and what else names shares.
    vexoshare::List removal;
    // path-ok: run on shares moved into their volume's @tmp under names of their own; rm follows no link in them
    VLIBCSzListPush(&removal.p, "/bin/rm");
    VLIBCSzListPush(&removal.p, "-rf");
    const bool nfs = VLIBCConfSupportCheck("supportNFS") == 1;
    CopyDest copies[] = {{VEXO_USBCOPY_SD, "sdcopy", "Failed to get SDCopy destination folder"},
                         {VEXO_USBCOPY_USB, "usbcopy", "Failed to get USBCopy destination folder"}};
    for (CopyDest &dest : copies) {
        if (!ReadCopyDest(dest)) {
            return -1;
        }
    }

    // 5. The exclusive lock and the database.
    if (!writer.Take()) {
        return -1;
    }
    VEXO_SHARE_DB *pDb = writer.db();
    // The records go and smb.conf is written in one change, seen whole.
    vexoshare::WholeChange change(pDb);
    if (!change.ok()) {
        return -1;
    }
    const bool rightMap = VLIBCFileExist(VEXO_SHARE_RIGHT_MAP) == 1;
    MapRemovals mapRemovals;
    VLIBCErrCodeSet(0);

    // 6. Each share found, in list order.
    int deleted = 0;
    char moved[kPathBuffer];
    for (int i = 0; i < count; ++i) {
        if (pResult->coreErr[i] != kNotDone) {
            continue;
        }
        VEXO_SHARE *share = records.p[i];
        const char *name = vexoshare::Str(share->szName);
        const char *path = vexoshare::Str(share->szPath);
        if (!MountsCleared(share, bCleanData == 1)) {
            pResult->coreErr[i] = VEXO_E_SHARE_UMOUNT;
            continue;
        }
        if (share->status & VEXO_SHARE_STATUS_FILEINDEX) {
            VEXOFindexNotify(name, VEXO_FINDEX_OP_DISABLE);
        }
        if (rightMap && vexoshare::OnRemovableVolume(path)) {
            mapRemovals.Add(name);
        }
        for (CopyDest &dest : copies) {
            if (dest.supported && strcmp(name, dest.folder) == 0) {
                dest.noted = true;
            }
        }
        VEXOIndexAddPath(path, VEXO_INDEX_DEL);
        if (share->status & VEXO_SHARE_STATUS_ENCRYPTED) {
            auto req = std::make_unique<SHARE_ENC_REQUEST>();
            snprintf(req->szName, sizeof req->szName, "%s", name);
            req->pShare = share;
            // The share's data is never removed through a mount that did not go.
            if (VEXOShareEncryptionAction(VEXO_SHARE_ENC_CLEANUP, req.get()) != 0 &&
                VLIBCErrGet() == VEXO_E_SHARE_UMOUNT) {
                VLIBC_LOG(LOG_ERR, "Fail to delete share (%s, %s), because the encrypted folder is still mounted",
                          name, path);
                pResult->coreErr[i] = VEXO_E_SHARE_UMOUNT;
                continue;
            }
        }
        // The folder of another share is never removed with this one.
        const std::string user = bCleanData == 1 ? OtherShareIn(pDb, share) : "";
        if (!user.empty()) {
            VLIBC_LOG(LOG_WARNING, "The folder [%s] of share [%s] stays: share [%s] uses it", path, name, user.c_str());
            SHAREIRemoveDir(path, VEXO_SHARE_RMDIR_KEEP);
        } else if (bCleanData == 1) {
            if (VEXOShareMove2Tmp(path, moved, sizeof moved) != 0) {
                VLIBC_LOG(LOG_WARNING, "VEXOShareMove2Tmp() failed; szPath == [%s]", path);
                pResult->coreErr[i] = VLIBCErrGet();
                continue;
            }
            VLIBCSzListPush(&removal.p, moved);
        } else {
            SHAREIRemoveDir(path, VEXO_SHARE_RMDIR_KEEP);
        }
        if (VEXOShareDBDelete(pDb, name) != 0 && VLIBCErrGet() != VLIBC_E_NOTFOUND) {
            VLIBC_LOG(LOG_WARNING, "Failed to delete the share: %s", name);
        }
        if (VLIBCMResultSetCoreError(pResult, i, 0) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCMResultSetCoreError fail");
            return -1;
        }
        if (VEXOTimeMachineShareDelete(name) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to remove time machine share: %s", name);
        }
        if (nfs && VEXONFSRuleDelete(VEXO_NFS_EXPORTS, path) != 0) {
            VLIBC_LOG(LOG_WARNING, "Failed to remove the rule of path: %s", path);
        }
        if (VEXOBackupS2SWatchedShareDelete(share) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to delete S2S watched-share. shareName:[%s]", name);
        }
        ForgetFtpAnonymousRoot(name);
        RemoveServiceLink(name);
        ++deleted;
    }
    mapRemovals.Write();

    // 7. Nothing deleted.
    if (deleted == 0) {
        if (VLIBCErrGet() == 0) {
            VLIBC_ERR(VEXO_E_SHARE_NOTFOUND);
        }
        return -1;
    }

    // 8. The front-panel copies lose a deleted destination.
    for (const CopyDest &dest : copies) {
        if (dest.noted && USBCopyResetShareFolder(dest.kind, dest.folder, dest.folder) <= 0) {
            VLIBC_LOG(LOG_ERR, "Failed to reset share folder: %s", dest.folder);
            if (VLIBCMResultSetPluginError(pResult) != 0) {
                VLIBC_LOG(LOG_ERR, "VLIBCMResultSetPluginError fail");
                return -1;
            }
        }
    }

    // 9. smb.conf once for the whole list.
    if (VEXOShareDBDump(pDb) != 0 || change.Publish() != 0) {
        for (int i = 0; i < count; ++i) {
            pResult->coreErr[i] = kNotDone;
        }
        return -1;
    }

    // 10. The lock goes before the data does.
    writer.Release();

    // 11. The data moved aside, in one run.
    if (removal.p->nItem > 2) {
        std::vector<char *> argv(removal.p->ppszItem, removal.p->ppszItem + removal.p->nItem);
        argv.push_back(nullptr);
        // path-ok: shares moved into their volume's @tmp under names of their own; rm follows no link in them
        if (VLIBCExecv("/bin/rm", argv.data(), 1) != 0) {
            VLIBC_LOG(LOG_ERR, "Remove shares failed. errno=%d/%m", errno);
            VLIBC_ERR(VEXO_E_SHARE_REMOVE);
            VLIBCMResultSetPluginError(pResult);
        }
    }

    // 12. The result.
    result = -1;
    if (VLIBCMResultPluginSuccess(pResult)) {
        for (int i = 0; i < count; ++i) {
            if (pResult->coreErr[i] == 0) {
                result = 0;
                break;
            }
        }
    }
    return result;
}
VLIBC_CATCH_ALL(-1)
