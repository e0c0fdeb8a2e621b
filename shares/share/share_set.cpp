// Creating and changing a share: the database change and the smb.conf
// rewrite, the share's folder made or moved, everything else that names the
// share kept in step, and the "share_set" plug-ins around it all.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "platform/folder_perm.h"
#include "ea_copy_internal.h"
#include "share_internal.h"
#include "vexo/backup.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/file_service.h"
#include "vexo/fs.h"
#include "vexo/hw.h"
#include "vexo/index.h"
#include "vexo/nfs.h"
#include "vexo/service.h"
#include "vexo/service_data.h"
#include "vexo/share_enc.h"
#include "vexo/share_move.h"
#include "vexo/volume.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/plugin.h"
#include "vlibc/proc.h"
#include "vlibc/szlist.h"
#include "vlibc/unicode.h"

VLIBC_UNIT("share_set");

namespace {

using vexoshare::Str;

constexpr int kSetLockSeconds = 5;
// The name kinds whose shares keep an entry in the share-right map.
constexpr int kMapKindBits = 0x10 | 0x08;
constexpr uint32_t kEncBits = VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED;

bool Locked(uint32_t status) { return (status & kEncBits) == kEncBits; }
bool Mounted(uint32_t status) { return (status & kEncBits) == VEXO_SHARE_STATUS_ENCRYPTED; }
bool SameCaseless(const char *a, const char *b) { return VLIBCUnicodeUTF8StrCaseCmp(a, b) == 0; }

// The plug-in context of one change: the plug-in object, the result, the
// current record as read before the change (NULL when creating) and the new one.
struct SharePlugin {
    VLIBC_PLUGIN plugin{};
    int result = 0;
    const VEXO_SHARE *pCur = nullptr;
    const VEXO_SHARE *pNew = nullptr;
    // The object of a batch of changes, found once for them all, when not the own.
    VLIBC_PLUGIN *pShared = nullptr;
    VLIBC_PLUGIN *Object() { return pShared ? pShared : &plugin; }
};

// Hands the change to the scripts (4 "--pre", 5 "--post").
int VEXOSharePluginSetAction(int action, SharePlugin *pCtx) {
    VLIBC_PLUGIN *p = pCtx->Object();
    if (!p->inited) {
        return -1;
    }
    const VEXO_SHARE *pNew = pCtx->pNew;
    if (!pNew || !pNew->szName || !*pNew->szName || !pNew->szPath || !*pNew->szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // No script to run: no child to start for it.
    if (p->scripts && p->scripts->nItem == 0) {
        return 0;
    }
    char status[16];
    if (const VEXO_SHARE *pCur = pCtx->pCur) {
        VEXOShareStatusTextGet(pCur->status, status, sizeof status);
        VLIBCPluginSetArg(p, "ORIGIN_SHARE_STATUS", status);
        VLIBCPluginSetArg(p, "ORIGIN_SHARE_NAME", Str(pCur->szName));
        VLIBCPluginSetArg(p, "ORIGIN_SHARE_PATH", Str(pCur->szPath));
    }
    VEXOShareStatusTextGet(pNew->status, status, sizeof status);
    VLIBCPluginSetArg(p, "SHARE_STATUS", status);
    VLIBCPluginSetArg(p, "SHARE_NAME", pNew->szName);
    VLIBCPluginSetArg(p, "SHARE_PATH", pNew->szPath);
    VLIBCPluginSetIntArg(p, "RESULT", pCtx->result);
    return VLIBCPluginAction(action, p);
}

// The ACL tool's default permissions for the share's folder, handed to the tool as the folder
// root opens in its volume, not by its name.
void DefaultPermSet(const char *szPath) {
    if (vexoea::AclToolRunOnFolders("-set-share-default-perm", szPath) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set default permission of [%s], errno=%d/%m", szPath, errno);
    }
}

// Runs a program by its words, streams on /dev/null: its exit status.
// path-ok: the callers' words: share folders in a volume's root (root's alone)
int Run(std::initializer_list<std::string_view> words) { return vlibc::ProcRunLine(true, words); }

// A folder that must exist with mode 0777: anything else at its place goes
// first.  false on failure (0x0B00 when it cannot be made).
bool MakeFolder(const char *szPath, const char *szRemove) {
    // path-ok: the share's folder in its volume's root (root's alone), or its encrypted one; rm follows no link
    Run({"/bin/rm", szRemove, szPath});
    // path-ok: the share's folder in its volume's root (root's alone), or its encrypted one
    if (mkdir(szPath, 0777) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to mkdir , path=%s\n", szPath);
        VLIBC_ERR(VLIBC_E_WRITE);
        return false;
    }
    return true;
}

// The encrypted (lower) folder of a record into *pOut.
bool EncPath(const char *szName, VEXO_SHARE *pShare, std::string *pOut) {
    SHARE_ENC_REQUEST req{};
    snprintf(req.szName, sizeof req.szName, "%s", szName);
    req.pShare = pShare;
    if (VEXOShareEncryptionAction(VEXO_SHARE_ENC_PATH_GET, &req) != 0) {
        VLIBC_LOG(LOG_ERR, "get encpath [%s] failed.", szName);
        return false;
    }
    pOut->assign(req.szEncPath);
    return true;
}

// The volume roots of two paths; false (logged) when either has none.
bool Roots(const char *szOld, const char *szNew, std::string *pOld, std::string *pNew) {
    char oldRoot[64], newRoot[64];
    if (VEXOShareNamePathGet(szOld, oldRoot, sizeof oldRoot) != 0 ||
        VEXOShareNamePathGet(szNew, newRoot, sizeof newRoot) != 0) {
        VLIBC_LOG(LOG_ERR, "Illegal path old:[%s], new:[%s]", szOld, szNew);
        return false;
    }
    pOld->assign(oldRoot);
    pNew->assign(newRoot);
    return true;
}

// Whether a path reads back from smb.conf as it is written: the reader of
// the file and the SMB server both drop blanks at the ends of a value, so a
// path ending in one would name another folder, and a share's other strings
// are checked as they will be stored.
int PathReadBackCode(const VEXO_SHARE *pShare) {
    const char *path = pShare->szPath;
    if (!path || !*path) {
        return 0;  // the steps that need a path say so
    }
    if (const int code = vexoshare::ShareCheck(pShare)) {
        return code;
    }
    return vexoshare::PathReadsBack(path) ? 0 : VLIBC_E_ARG;
}

void WriteBio(const char *szPath) {
    if (VEXOShareWriteBioSet(szPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to Check and Set write bio of share[%s]", szPath);
    }
}

// What the setter reads outside the share database: read afresh by a single
// change, read once by a batch of changes (VEXOShareRecycleBinUpgrade), where
// every write to /etc/vexoinfo.conf makes its values be read again.
class SetterReads {
public:
    explicit SetterReads(bool keep) : keep_(keep) {}
    ~SetterReads() {
        if (pluginRc_ <= 0) {
            VLIBCPluginExit(&plugin_);
        }
    }
    SetterReads(const SetterReads &) = delete;
    SetterReads &operator=(const SetterReads &) = delete;

    bool Batched() const { return keep_; }

    uint32_t DefaultStatus(const char *szName) {
        return keep_ ? vexoshare::DefaultStatus(szName, Support("support_usb_volume") == 1)
                     : VEXOShareDefaultStatusGet(szName);
    }

    // The plug-in object of a batch: its scripts found at the first change.
    int PluginInit(VLIBC_PLUGIN **ppPlugin) {
        if (pluginRc_ > 0) {
            pluginRc_ = VLIBCPluginInit("share", "share_set", &plugin_) < 0 ? -1 : 0;
        }
        *ppPlugin = &plugin_;
        return pluginRc_;
    }

    int Support(const char *szKey) {
        if (!keep_) {
            return VLIBCConfSupportCheck(szKey);
        }
        auto it = support_.find(szKey);
        if (it == support_.end()) {
            it = support_.emplace(szKey, VLIBCConfSupportCheck(szKey)).first;
        }
        return it->second;
    }

    // VLIBCFileGetKeyValue of /etc/vexoinfo.conf into a buffer of cb bytes.
    int Info(const char *szKey, char *szBuf, int cb) {
        if (!keep_) {
            return VLIBCFileGetKeyValue(VLIBC_INFO_CONF, szKey, szBuf, cb, 0);
        }
        const std::string key = std::string(szKey) + "/" + std::to_string(cb);
        auto it = info_.find(key);
        if (it == info_.end()) {
            const int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, szKey, szBuf, cb, 0);
            if (n < 0) {
                return n;  // a failure is not kept: the next share reads again
            }
            it = info_.emplace(key, std::pair{n, std::string(szBuf)}).first;
        }
        snprintf(szBuf, static_cast<size_t>(cb), "%s", it->second.second.c_str());
        return it->second.first;
    }

    // VEXOFSHasMountPoint of a share's current path.  A batch lists the mount
    // points once (no data moves there, so none come or go meanwhile) and
    // answers as the call does: 1 when one lies at or under the path (a '/'
    // at its end left off), 0 when none, 255 with the error state when they
    // cannot be listed (then asked again for the next share).
    int HasMountPoint(const char *szPath) {
        if (!keep_) {
            return VEXOFSHasMountPoint(szPath);
        }
        if (const int listed = ListMounts(); listed != 1) {
            // The call's own failure, as it tells it.
            return listed < 0 ? 255 : VEXOFSHasMountPoint(szPath);
        }
        std::string_view path(szPath);
        if (!path.empty() && path.back() == '/') {
            path.remove_suffix(1);
        }
        for (const std::string &mount : mounts_) {
            if (vlibc::AtOrUnder(mount, path)) {
                return 1;
            }
        }
        return 0;
    }

    // Whether the share-to-share backup may watch shares at all.
    bool S2SMayWatch() { return !keep_ || Support("support_s2s") == 1; }

    // After anything that may have written /etc/vexoinfo.conf.
    void InfoChanged() {
        info_.clear();
        tmRead_ = false;
    }

    // The volume check of a share path; a volume root that passed once passes.
    int VolWritable(const char *szPath) {
        char root[64];
        const bool rooted = keep_ && VEXOShareNamePathGet(szPath, root, sizeof root) == 0;
        if (rooted && writable_.count(root)) {
            return 1;
        }
        if (keep_ && RemovableMounted(szPath)) {
            return 1;
        }
        const int rc = VEXOShareVolWritableCheck(szPath);
        if (rooted && rc == 1) {
            writable_.insert(root);
        }
        return rc;
    }

    // Whether a share changed under szName has an entry to keep in the
    // share-right map (as VEXOShareMapSet decides it, from the path that
    // smb.conf holds now: the record's own).
    bool InMap(const char *szName, const VEXO_SHARE *pShare) {
        if (vexoshare::OnRemovableVolume(pShare->szPath)) {
            return true;
        }
        if (!keep_) {
            return VEXOShareNameIsRemovable(szName) == 1;
        }
        const int kind = VEXOShareNameKindGet(szName);
        if (kind > 0 && (kind & kMapKindBits) != 0) {
            return true;
        }
        if (eunit_ < 0) {
            eunit_ = VEXOEunitSupportGet() == 1 ? 1 : 0;
        }
        return eunit_ == 1;
    }

    // Whether the Time Machine share may be the one of that name; true when
    // it cannot be told (VEXOTimeMachineShareSet then says why).
    bool MaybeTimeMachine(const char *szName) {
        if (!keep_) {
            return true;
        }
        if (!tmRead_) {
            tm_[0] = '\0';
            tmOk_ = VEXOTimeMachineShareGet(tm_, sizeof tm_) >= 0;
            tmRead_ = true;
        }
        return !tmOk_ || SameCaseless(szName, tm_);
    }

private:
    // The mount points, listed once for the batch: 1; 0 when they cannot be
    // listed, -1 (0x0100) when there is no room for the list; both listed
    // again the next time.
    int ListMounts() {
        if (mountsRead_) {
            return 1;
        }
        VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
        if (!pList) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            return -1;
        }
        vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
        if (VEXOFSPathEnum(&pList, nullptr) != 0) {
            return 0;
        }
        for (int i = 0; i < pList->nItem; ++i) {
            mounts_.emplace_back(pList->ppszItem[i]);
        }
        mountsRead_ = true;
        return 1;
    }

    // Whether the volume check passes a removable disk's path: it does when
    // the file system at the path's first two components, or else at its
    // first one, can be described.  A batch describes the removable disks'
    // mount points once, from the one listing (no mount comes or goes
    // meanwhile); false sends the path to the check itself, which then says
    // why it fails.
    bool RemovableMounted(const char *szPath) {
        VOLUME_ID id = {0, 0};
        if (VEXOVolumePathTypeGet(szPath, &id) != 1 || (id.kind != VOLUME_TYPE_USB && id.kind != VOLUME_TYPE_SATA)) {
            return false;
        }
        if (!removableRead_) {
            VLIBC_KEEP_ERR_CODE_ALWAYS();
            removableRead_ = DescribeRemovable();
        }
        const std::string_view path(szPath);
        for (int n : {2, 1}) {
            // The first n components, as far as the (n+1)th separator.
            size_t end = 0;
            int slashes = 0;
            for (; end < path.size(); ++end) {
                if (path[end] == '/' && ++slashes == n + 1) {
                    break;
                }
            }
            if (slashes >= n && removable_.count(std::string(path.substr(0, end)))) {
                return true;
            }
        }
        return false;
    }

    // The removable disks' mount points whose file systems can be described.
    bool DescribeRemovable() {
        if (ListMounts() != 1) {
            return false;
        }
        VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
        if (!pList) {
            return false;
        }
        vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
        for (const std::string &mount : mounts_) {
            if (vexoshare::OnRemovableVolume(mount.c_str()) && VLIBCSzListPush(&pList, mount.c_str()) < 0) {
                return false;
            }
        }
        if (pList->nItem == 0) {
            return true;
        }
        FS_INFO **slots = nullptr;
        if (FSInfoGetAll(pList, &slots) < 0 || !slots) {
            return false;
        }
        for (int i = 0; i < pList->nItem; ++i) {
            if (slots[i]) {
                removable_.emplace(pList->ppszItem[i]);
            }
            FSInfoFree(slots[i]);
        }
        free(slots);
        return true;
    }

    bool keep_;
    std::map<std::string, int> support_;
    std::map<std::string, std::pair<int, std::string>> info_;
    std::set<std::string> writable_;
    std::vector<std::string> mounts_;
    bool mountsRead_ = false;
    std::set<std::string> removable_;  // the removable disks' mount points described
    bool removableRead_ = false;
    int eunit_ = -1;
    bool tmRead_ = false, tmOk_ = false;
    VLIBC_PLUGIN plugin_{};
    int pluginRc_ = 1;  // 1 until the first change asks for it
    char tm_[492] = "";  // as large as the setting may be
};

// One run of the setter, its steps in order.  A step returns false when it
// fails; from the plug-in step on a failure only sets the result and the run
// goes on with the steps that do not depend on success.
class ShareSetter {
public:
    ShareSetter(const char *szCurName, VEXO_SHARE *pShare, const VEXO_COPY_OPTION *pOpt, SetterReads *pReads)
        : curName_(szCurName), share_(pShare), opt_(pOpt), reads_(pReads) {}

    int Run() {
        if (!Check() || !FindexPrepare()) {
            return -1;
        }
        if (PluginInit()) {
            if (LockAndOpen()) {
                Apply();
            }
            Finish();
        }
        return End();
    }

    // A change among others (SetEach): the steps up to the PRE plug-ins with
    // the current record read already; false when the change ends there.
    bool Begin(VEXO_SHARE *pCur) {
        cur_.reset(pCur);
        return Check() && FindexPrepare() && PluginInit();
    }

    // Steps 5 to 8 in the batch's open database; false when the change failed.
    bool ApplyIn(VEXO_SHARE_DB *pDb) {
        db_ = pDb;
        Apply();
        curDb_.reset();
        db_ = nullptr;
        return ok();
    }

    void FailNow() { result_ = -1; }

    // Whether the plug-in step was reached (it ran, or failed to start).
    bool PluginsStarted() const { return pluginsStarted_; }

    // After smb.conf was written and the database flushed: the map and the
    // Time Machine share.
    void Written(vexoshare::MapBatch *pMap) {
        if (ok()) {
            MapFollows(pMap);
        }
    }

    // Steps 11 to 14, after the database was closed and the lock released.
    int EndAfterUnlock() {
        if (ok()) {
            AfterSuccess();
        }
        return End();
    }

private:
    const char *newPath() const { return Str(share_->szPath); }

    void Apply() {
        if (NameChecks()) {
            share_->status |= reads_->DefaultStatus(share_->szName);
            Fail(curName_ ? Change() : Create());
        }
    }

    // 12 to 14.  The code the steps left stands, whatever the plug-ins and
    // the undo did to it.
    int End() {
        const vlibc::ErrState before;
        PluginEnd();
        FindexUndo();
        if (VLIBCErrGet() != before.code()) {
            before.Restore();
        }
        return result_;
    }
    bool ok() const { return result_ == 0; }
    void Fail(bool stepOk) {
        if (!stepOk) {
            result_ = -1;
        }
    }

    // 1. The record, its name, the current record and the volumes.
    bool Check() {
        const VEXO_SHARE *pShare = share_;
        VLIBC_CHECK_ARG(((void *)0) != pShare, false);
        if (!BlVLIBIsShareName(share_->szName)) {
            VLIBC_LOG(LOG_ERR, "Bad BlVLIBIsShareName with %s", Str(share_->szName));
            VLIBC_ERR(VEXO_E_SHARE_NAME);
            return false;
        }
        if (const int code = PathReadBackCode(share_)) {
            VLIBC_LOG(LOG_ERR, "Bad share path [%s] of %s", newPath(), share_->szName);
            VLIBC_ERR(code);
            return false;
        }
        if (curName_ && !cur_.get() && VEXOShareGet(curName_, cur_.addr()) != 0) {
            return false;
        }
        if (!cur_.get()) {
            return true;
        }
        // A path that stays is one volume to check.
        const char *curPath = Str(cur_.get()->szPath);
        return reads_->VolWritable(newPath()) == 1 &&
               (strcmp(curPath, newPath()) == 0 || reads_->VolWritable(curPath) == 1);
    }

    // 2. Room for a new index; the current index switched off or paused.
    bool FindexPrepare() {
        const bool newOn = share_->status & VEXO_SHARE_STATUS_FILEINDEX;
        const bool curOn = cur_.get() && (cur_.get()->status & VEXO_SHARE_STATUS_FILEINDEX);
        if (newOn && !curOn) {
            const int enough = VEXOFindexIsSpaceEnough(newPath());
            if (enough == 0) {
                VLIBC_ERR(VLIBC_E_WRITE);
            }
            if (enough != 1) {
                return false;
            }
        }
        if (curOn) {
            if (!newOn) {
                VEXOShareFindexSet(0, cur_.get()->szName);
                indexOff_ = true;
            } else if (!Locked(cur_.get()->status)) {
                VEXOFindexNotify(cur_.get()->szName, VEXO_FINDEX_OP_DISABLE);
                indexPaused_ = true;
            }
        }
        return true;
    }

    // 3. The plug-ins before the change.
    bool PluginInit() {
        pluginsStarted_ = true;
        ctx_.pCur = cur_.get();
        ctx_.pNew = share_;
        const int init = reads_->Batched() ? reads_->PluginInit(&ctx_.pShared)
                                           : VLIBCPluginInit("share", "share_set", &ctx_.plugin);
        if (init < 0) {
            VLIBC_LOG(LOG_ERR, "Fail to do plugin init" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            result_ = -1;
            return false;
        }
        if (VEXOSharePluginSetAction(VLIBC_PLUGIN_PRE, &ctx_) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to execute share plugin (PRE)");
        }
        return true;
    }

    // 4. The smb lock, exclusive, and the database.
    bool LockAndOpen() {
        if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, kSetLockSeconds) != 0) {
            result_ = -1;
            return false;
        }
        locked_ = true;
        db_ = VEXOShareDBOpenDefault();
        if (!db_) {
            VLIBC_ERR(VLIBC_E_OPEN);
            result_ = -1;
            return false;
        }
        return true;
    }

    // 5. The keys of the new and the current name.
    bool NameChecks() {
        vexoshare::ShareKey key;
        if (!vexoshare::MakeKey(share_->szName, &key) || key.cb <= 1) {
            if (VLIBCErrGet() != VLIBC_E_NOMEM) {
                VLIBC_ERR(VLIBC_E_ARG);
            }
            result_ = -1;
            return false;
        }
        const int cb = static_cast<int>(key.cb);
        bool fine = true;
        // The same name, byte for byte: one key, found once.
        const bool same = curName_ && strcmp(curName_, share_->szName) == 0;
        if (!curName_ || (!same && !SameCaseless(curName_, share_->szName))) {
            if (VEXOShareDBCheckExists(db_, key.sz, cb) == 1) {
                VLIBC_ERR(VEXO_E_SHARE_EXISTS);
                fine = false;
            }
        } else if (VEXOShareDBCheckExists(db_, key.sz, cb) != 1) {
            fine = false;
        }
        vexoshare::ShareKey curKey;
        if (fine && curName_ && !same &&
            (!vexoshare::MakeKey(curName_, &curKey) || VEXOShareDBCheckExists(db_, curKey.sz, static_cast<int>(curKey.cb)) != 1)) {
            VLIBC_ERR(VEXO_E_SHARE_NOTFOUND);
            fine = false;
        }
        Fail(fine);
        return fine;
    }

    // 7. A new share: its folder (and encrypted folder), then the record.
    bool Create() {
        vlibc::UniqueMalloc<VEXO_SHARE> exists;
        if (VEXOShareDBGet(db_, share_->szName, exists.addr()) == 0) {
            VLIBC_LOG(LOG_ERR, "Share named %s exised", share_->szName);
            VLIBC_ERR(VEXO_E_SHARE_EXISTS);
            return false;
        }
        const char *path = newPath();
        bool readOnly = false;
        if (VEXOShareVolWritableCheck(path) != 1) {
            if (VLIBCErrGet() != VEXO_E_SHARE_ROFS) {
                return false;
            }
            readOnly = true;
        }
        const int state = VEXOShareCheckFolderState(path);
        if (state == -1) {
            return false;
        }
        if (state == 0) {
            if (readOnly || !MakeFolder(path, "-f")) {
                return false;
            }
        }
        if (!(readOnly && state == 1)) {
            // A positive answer: the kernel keeps the folder's permissions.
            // path-ok: the share's folder in its volume's root (root's alone)
            if (platform::FolderPermCall(path, -1, 2) <= 0) {
                // path-ok: the share's folder in its volume's root (root's alone)
                chmod(path, 0777);
            }
            if ((share_->status & VEXO_SHARE_STATUS_ENCRYPTED) && !CreateEncFolder(path)) {
                return false;
            }
        }
        return VEXOShareDBSet(db_, nullptr, share_) == 0;
    }

    bool CreateEncFolder(const char *szPath) {
        WriteBio(szPath);
        std::string enc;
        if (!EncPath(share_->szName, share_, &enc)) {
            return false;
        }
        const int state = VEXOShareCheckFolderState(enc.c_str());
        if (state == -1 || (state == 0 && !MakeFolder(enc.c_str(), "-Rf"))) {
            return false;
        }
        // path-ok: the share's encrypted folder in its volume's root folder, which only root writes
        chmod(enc.c_str(), 0777);
        return true;
    }

    // 8. A changed share.
    bool Change() {
        if (VEXOShareDBGet(db_, curName_, curDb_.addr()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get share naming %s", curName_);
            return false;
        }
        for (const VEXO_SHARE *p : {static_cast<const VEXO_SHARE *>(curDb_.get()), static_cast<const VEXO_SHARE *>(share_)}) {
            if (!p->szPath || !*p->szPath) {
                VLIBC_LOG(LOG_ERR, "There is no path configuration in share %s", Str(p->szName));
                VLIBC_ERR(VLIBC_E_NOOBJ);
                return false;
            }
        }
        curPath_ = curDb_.get()->szPath;
        curStatus_ = curDb_.get()->status;
        pathChanged_ = curPath_ != newPath();
        orig_.reset(VEXOShareAlloc(curDb_.get()));
        if (!orig_.get()) {
            return false;
        }
        MountedInside();
        const bool fine = DataPlan() && MoveData() && Store() && FollowUps();
        FinishData(fine);
        if (!(fine && ok())) {
            Undo();
        }
        return fine && ok();
    }

    // The block of a change that failed is undone and the share left as it
    // was: its record as read before, its data at its old place.
    void Undo() {
        VLIBC_KEEP_ERR_CODE_ALWAYS();
        if (renamed_ || encRenamed_) {
            // A same-volume rename: its folders and its record as they were.
            NamesBack();
            if (stored_) {
                GiveBack();
            }
        }
        // Once the encrypted share is mounted over the plain data, or the
        // encrypted data of a share decrypted for good is removed, the old
        // record names no complete folder any more.
        const bool back = (blocked_ && !mounted_ && (decrypting_ ? !encRemoved_ : true)) && PutBackPlain() && GiveBack();
        if (moveInFailed_ && back) {
            // The share has its data at its old place again: the copy goes.
            VEXOShareMove(src_.c_str(), newPath(), VEXO_SHARE_MOVE_CLEAN, nullptr);
        } else if (moveInFailed_) {
            // The share must not be reported as set while its folder lacks
            // its data: say where the copy waits.
            char root[4096], name[4096];
            if (VEXOShareVolPathGet(newPath(), root, sizeof root) == 0 &&
                VEXOShareFolderNameGet(newPath(), name, sizeof name) == 0) {
                VLIBC_LOG(LOG_ERR, "The data of share [%s] waits in [%s/@tmp/%s]", share_->szName, root, name);
            }
        }
    }

    // The plain data of a share being encrypted back at the share's path
    // from its backup folder; true when there was none to put back.
    bool PutBackPlain() {
        if (backup_.empty()) {
            return true;
        }
        // path-ok: the share's folder in its volume's root (root's alone); rmdir takes only an empty folder
        rmdir(curPath_.c_str());  // an empty mount point left behind
        // path-ok: the share's folder in its volume's root (root's alone) and its backup beside it
        if (rename(backup_.c_str(), curPath_.c_str()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to rename[%s]->[%s], errno=%m", backup_.c_str(), curPath_.c_str());
            return false;
        }
        VEXOEARename(backup_.c_str(), curPath_.c_str(), -1, nullptr);
        backup_.clear();
        return true;
    }

    // The record as read before the change, in the database and in smb.conf,
    // and the file services told; the NFS rules moved back.
    bool GiveBack() {
        if (nfsMoved_ && VEXONFSRuleChangePath(VEXO_NFS_EXPORTS, newPath(), curPath_.c_str()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to change path from %s to %s", newPath(), curPath_.c_str());
        }
        const char *stored = stored_ ? share_->szName : curName_;
        if (VEXOShareDBSet(db_, stored, orig_.get()) != 0 || VEXOShareDBDump(db_) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to give share [%s] its settings back, vexoerr=0x%04X", curName_, VLIBCErrGet());
            return false;
        }
        vexoshare::DumpedFlush(db_);
        VEXOServiceFileServReload();
        return true;
    }

    // Blocks the share for its data to be moved: from here a failure gives
    // the record back.
    bool Block() {
        blocked_ = true;
        return VEXOShareBlock(db_, curDb_.get(), curName_) == 0;
    }

    // 8.2 Something mounted inside the current folder (an encrypted share's
    // own mount does not count).  Asked once, before the data plan; the
    // answer decides only the steps that move data.
    bool MountedInside() {
        if (!mountTested_) {
            mountTested_ = true;
            const int has = reads_->HasMountPoint(curPath_.c_str());
            if (has == 1) {
                mountedInside_ = !(curStatus_ & VEXO_SHARE_STATUS_ENCRYPTED);
            } else if (has != 0) {
                VLIBC_LOG(LOG_ERR, "Fail to check VEXOFSHasMountPoint(%s)[0x%04X %s:%d]", curPath_.c_str(),
                          VLIBC_ERR_ARGS);
            }
        }
        return mountedInside_;
    }

    // 8.3 Where the data comes from and how it moves.
    bool DataPlan() {
        src_ = curPath_;
        step_ = VEXO_SHARE_MOVE_COPY;
        if (Mounted(curStatus_) && (share_->status & 0xF) == 0) {
            decrypting_ = true;
        } else if ((curStatus_ & kEncBits) == 0 && Mounted(share_->status)) {
            return EncryptPlain();
        } else if (share_->status & VEXO_SHARE_STATUS_ENCRYPTED) {
            share_->lenEncKey = curDb_.get()->lenEncKey;
        }
        return true;
    }

    // An encryption action on the new record with the key read from its key file.
    int KeyFileAction(int action) {
        SHARE_ENC_REQUEST req{};
        snprintf(req.szName, sizeof req.szName, "%s", share_->szName);
        req.keyMode = VEXO_SHARE_KEY_MODE_READ;
        req.keyLen = static_cast<uint16_t>(share_->lenEncKey);
        req.pShare = share_;
        const int rc = VEXOShareEncryptionAction(action, &req);
        explicit_bzero(req.szKey, sizeof req.szKey);
        return rc;
    }

    // The plain data waits in a backup folder beside the share folder while
    // the encrypted share is mounted in its place; step 8 copies it in.
    bool EncryptPlain() {
        WriteBio(newPath());
        const int walk = vexoshare::WalkNoLinks(curPath_.c_str(), VEXOShareNameLenCheck);
        if (walk == -1) {
            VLIBC_LOG(LOG_ERR, "nftw failed");
            VLIBC_ERR(VEXO_E_SHARE_NOT_ON_VOLUME);
            return false;
        }
        if (walk != 0) {
            VLIBC_ERR(VEXO_E_SHARE_NAME_TOO_LONG);
            return false;
        }
        if (MountedInside()) {
            VLIBC_ERR(VEXO_E_SHARE_PATH);
            return false;
        }
        if (vexoshare::MoveRoomCheck(curPath_.c_str(), newPath()) == 0) {
            return false;
        }
        curDb_.get()->status |= kEncBits;
        if (!Block()) {
            return false;
        }
        std::string backup;
        if (!vlibc::FormatFit(backup, 4096, "%s_bkp%ld", curPath_.c_str(), static_cast<long>(time(nullptr)))) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            return false;
        }
        // path-ok: the share's folder in its volume's root (root's alone) and its backup beside it
        if (rename(curPath_.c_str(), backup.c_str()) != 0) {
            VLIBC_ERR(errno == EROFS ? VEXO_E_SHARE_ROFS : VLIBC_E_RENAME);
            VLIBC_LOG(LOG_ERR, "Failed to rename[%s]->[%s], errno=%m", curPath_.c_str(), backup.c_str());
            return false;
        }
        backup_ = backup;
        if (VEXOEARename(curPath_.c_str(), backup.c_str(), -1, nullptr) < 0) {
            return false;
        }
        share_->status |= VEXO_SHARE_STATUS_LOCKED;
        if (KeyFileAction(VEXO_SHARE_ENC_MOUNT) != 0) {
            VLIBC_LOG(LOG_ERR, "decrypt share [%s] failed.", share_->szName);
            return false;
        }
        mounted_ = true;
        src_ = backup;
        step_ = VEXO_SHARE_MOVE_STRAIGHT;
        return true;
    }

    // 8.4 The data moved, or a rename planned for after the database change.
    bool MoveData() {
        if (src_ == newPath() && !decrypting_) {
            return true;
        }
        if (MountedInside()) {
            VLIBC_ERR(VEXO_E_SHARE_PATH);
            return false;
        }
        WriteBio(newPath());
        std::string srcRoot, newRoot;
        if (!Roots(src_.c_str(), newPath(), &srcRoot, &newRoot)) {
            return false;
        }
        if (srcRoot == newRoot && step_ != VEXO_SHARE_MOVE_STRAIGHT && !decrypting_) {
            sameVolume_ = true;
            return RenameInPlace();
        }
        if ((curStatus_ & VEXO_SHARE_STATUS_ENCRYPTED) && VEXOShareCheckFolderState(curPath_.c_str()) != 1) {
            return true;  // nothing to move now; the path changes all the same
        }
        // The room for the whole share is known before the share is blocked.
        if (step_ != VEXO_SHARE_MOVE_STRAIGHT &&
            (vexoshare::MoveRoomCheck(src_.c_str(), newPath()) == 0 || !Block())) {
            return false;
        }
        moved_ = true;
        if (VEXOShareMove(src_.c_str(), newPath(), step_, opt_) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to Copy share's data: step=0x%X, oldpath=%s, newpath=%s", step_, src_.c_str(),
                      newPath());
            return false;
        }
        return true;
    }

    // A same-volume rename: the share's folder, and an encrypted share's
    // folder of encrypted data first, take their new names before the record
    // does, so that a rename that cannot be made leaves the share as it was.
    // Only an absent name, or the folder's own (a name that differs in case
    // alone on a file system that ignores case), is taken: a folder of
    // another's at the new name is never recorded in the share's place.
    bool RenameInPlace() {
        const bool enc = curStatus_ & VEXO_SHARE_STATUS_ENCRYPTED;
        if (enc && (!EncPath(share_->szName, share_, &newEnc_) ||
                    !EncPath(curDb_.get()->szName, curDb_.get(), &curEnc_))) {
            return false;
        }
        if ((enc && !NameFree(curEnc_, newEnc_)) || !NameFree(curPath_, newPath())) {
            return false;
        }
        if (enc && !RenameFolder(curEnc_, newEnc_, &encRenamed_)) {
            return false;
        }
        if (!RenameFolder(curPath_, newPath(), &renamed_)) {
            NamesBack();
            return false;
        }
        if (renamed_) {
            VEXOEARename(curPath_.c_str(), newPath(), -1, nullptr);
        }
        return true;
    }

    // Whether the folder at `from` may take the name `to`: nothing stands
    // there, or that folder itself does.  Else refused as its rename is.
    static bool NameFree(const std::string &from, const std::string &to) {
        struct stat at {}, own {};
        // path-ok: lstat: a share's folder in its volume's root (root's alone): identity only
        if (lstat(to.c_str(), &at) != 0) {
            if (errno == ENOENT) {
                return true;
            }
        // path-ok: lstat: a share's folder in its volume's root (root's alone): identity only
        } else if (lstat(from.c_str(), &own) == 0 && own.st_dev == at.st_dev && own.st_ino == at.st_ino) {
            return true;
        } else {
            errno = EEXIST;
        }
        RenameFailed(from, to);
        return false;
    }

    static void RenameFailed(const std::string &from, const std::string &to) {
        const int err = errno;
        VLIBC_ERR(err == EROFS ? VEXO_E_SHARE_ROFS : VLIBC_E_RENAME);
        errno = err;
        VLIBC_LOG(LOG_ERR, "Failed to rename[%s]->[%s], errno=%m", from.c_str(), to.c_str());
    }

    // A folder renamed in its volume's root; *pDone tells whether it was.
    // A folder that is not there has nothing to take the new name.
    static bool RenameFolder(const std::string &from, const std::string &to, bool *pDone) {
        // path-ok: a share's folder in its volume's root (root's alone) and its new name there
        if (rename(from.c_str(), to.c_str()) == 0) {
            *pDone = from != to;
            return true;
        }
        const int err = errno;
        struct stat st {};
        // path-ok: lstat: a share's folder in its volume's root (root's alone): whether it went
        if (err == ENOENT && lstat(from.c_str(), &st) != 0 && errno == ENOENT) {
            return true;
        }
        errno = err;
        RenameFailed(from, to);
        return false;
    }

    // The folders of a same-volume rename back at their names.
    void NamesBack() {
        bool done = false;
        if (renamed_ && RenameFolder(newPath(), curPath_, &done)) {
            VEXOEARename(newPath(), curPath_.c_str(), -1, nullptr);
        }
        if (encRenamed_) {
            RenameFolder(newEnc_, curEnc_, &done);
        }
        renamed_ = encRenamed_ = false;
    }

    // 8.5 The new record under the new name, the current key gone.
    bool Store() {
        stored_ = VEXOShareDBSet(db_, curName_, share_) == 0;
        return stored_;
    }

    // 8.6 What else names the share.
    bool FollowUps() {
        const char *oldName = curDb_.get()->szName, *newName = share_->szName;
        if (pathChanged_ && reads_->Support("supportNFS")) {
            nfsMoved_ = VEXONFSRuleChangePath(VEXO_NFS_EXPORTS, curPath_.c_str(), newPath()) == 0;
            if (!nfsMoved_) {
                VLIBC_LOG(LOG_ERR, "Failed to change path from %s to %s", curPath_.c_str(), newPath());
            }
        }
        if ((reads_->Support("sdcopy") && !CopyDest(VEXO_USBCOPY_SD, "sdcopyfolder")) ||
            (reads_->Support("usbcopy") && !CopyDest(VEXO_USBCOPY_USB, "usbcopyfolder")) ||
            !FtpRoot()) {
            return false;
        }
        DefShare();
        if (VEXOServiceShareUpdate(oldName, newName, newPath()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to update service linke from %s to %s.", oldName, newName);
        }
        if (decrypting_) {
            return RemoveEncryption();
        }
        if (step_ == VEXO_SHARE_MOVE_STRAIGHT) {
            return (share_->status & VEXO_SHARE_STATUS_AUTODECRYPT) || SaveKey();
        }
        if ((curStatus_ & VEXO_SHARE_STATUS_ENCRYPTED) && pathChanged_) {
            return MoveEncrypted();
        }
        return true;
    }

    // The SD-card or USB copy destination follows the share.
    bool CopyDest(int kind, const char *szKey) {
        char dest[492] = "";
        bool fine = reads_->Info(szKey, dest, sizeof dest) >= 0;
        if (fine && strcmp(dest, curDb_.get()->szName) == 0) {
            fine = USBCopySetDestFolder(kind, share_) == 0;
            reads_->InfoChanged();
        }
        if (!fine && kind == VEXO_USBCOPY_SD) {
            VLIBC_LOG(LOG_ERR, "Failed to get SDCopy destination folder");
        } else if (!fine) {
            VLIBC_LOG(LOG_ERR, "Failed to get USBCopy destination folder");
        }
        return fine;
    }

    // The FTP anonymous root follows the share.
    bool FtpRoot() {
        char root[492] = "";
        const int n = reads_->Info("ftpanonymousroot", root, sizeof root);
        if (n < 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCFileGetKeyValue failed!! vexoerr=[0x%04X]", VLIBCErrGet());
            return false;
        }
        if (n > 0 && SameCaseless(root, curDb_.get()->szName)) {
            const bool set = VLIBCINFOSetKeyValue("ftpanonymousroot", share_->szName) == 0;
            reads_->InfoChanged();
            if (!set) {
                VLIBC_LOG(LOG_ERR, "VLIBCFileGetKeyValue failed!! vexoerr=[0x%04X]", VLIBCErrGet());
                return false;
            }
        }
        return true;
    }

    // The default share follows the share; a missing one becomes "public".
    void DefShare() {
        char def[32] = "";
        const int n = reads_->Info("defshare", def, sizeof def);
        const bool missing = n <= 0;
        if (n <= 1) {
            snprintf(def, sizeof def, "public");
        }
        const char *value = SameCaseless(def, curDb_.get()->szName) ? share_->szName : missing ? "public" : nullptr;
        if (value) {
            if (VLIBCINFOSetKeyValue("defshare", value) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to set key value(%s=\"%s\").", "defshare", value);
            }
            reads_->InfoChanged();
        }
    }

    // Decrypted for good: the encryption goes, the data stays.
    bool RemoveEncryption() {
        vlibc::UniqueMalloc<VEXO_SHARE> plain;
        plain.reset(VEXOShareAlloc(curDb_.get()));
        if (!plain.get()) {
            return false;
        }
        plain.get()->status &= ~VEXO_SHARE_STATUS_LOCKED;
        SHARE_ENC_REQUEST req{};
        snprintf(req.szName, sizeof req.szName, "%s", share_->szName);
        req.pShare = plain.get();
        // Whatever the action did, the encrypted data may be gone.
        encRemoved_ = true;
        if (VEXOShareEncryptionAction(VEXO_SHARE_ENC_REMOVE, &req) != 0) {
            VLIBC_LOG(LOG_ERR, "Delete old data failed.");
            return false;
        }
        return true;
    }

    // A share encrypted in place: its key is kept wrapped from now on.
    bool SaveKey() {
        if (KeyFileAction(VEXO_SHARE_ENC_KEY_SAVE) != 0) {
            VLIBC_LOG(LOG_ERR, "Key re-encrypt failed.");
            return false;
        }
        return true;
    }

    // An encrypted share with a new path: its encrypted folder and its key
    // file follow.
    bool MoveEncrypted() {
        // On one volume the encrypted folder was renamed with the share's folder.
        if (!sameVolume_) {
            std::string newEnc, curEnc;
            if (!EncPath(share_->szName, share_, &newEnc) || !EncPath(curDb_.get()->szName, curDb_.get(), &curEnc)) {
                return false;
            }
            if (VEXOShareMove(curEnc.c_str(), newEnc.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to move data: old path: %s, new path: %s", curEnc.c_str(), newEnc.c_str());
                return false;
            }
        }
        SHARE_ENC_REQUEST req{};
        snprintf(req.szName, sizeof req.szName, "%s", share_->szName);
        req.pShare = curDb_.get();
        if (VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_RENAME, &req) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to rename encrypted key [%s] -> [%s].", curDb_.get()->szName, share_->szName);
            return false;
        }
        return true;
    }

    // 8.7 The working copy into its place, or away after a failure.
    void FinishData(bool fine) {
        if (moved_ && fine && step_ != VEXO_SHARE_MOVE_STRAIGHT) {
            if (VEXOShareMove(src_.c_str(), newPath(), VEXO_SHARE_MOVE_IN, nullptr) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to Move tmp data to new share: old path: %s, new path: %s", src_.c_str(),
                          newPath());
                moveInFailed_ = true;
                result_ = -1;
            }
        } else if (moved_ && !fine && decrypting_ && encRemoved_) {
            moveInFailed_ = true;  // the copy may be the only plain data: it stays
        } else if (moved_ && !fine) {
            VEXOShareMove(src_.c_str(), newPath(), VEXO_SHARE_MOVE_CLEAN, nullptr);
        }
    }

    // 9 and 10. smb.conf, the share-right map and the Time Machine share
    // after success; the database closed and the lock released in any case.
    void Finish() {
        curDb_.reset();
        if (db_ && ok() && VEXOShareDBDump(db_) != 0) {
            result_ = -1;
        } else if (db_ && ok()) {
            vexoshare::DumpedFlush(db_);
            MapFollows();
        }
        if (db_) {
            vexoshare::CloseKeepingError(db_);
            db_ = nullptr;
        }
        if (locked_ && VLIBCFileUnlock(VLIBC_LOCK_SMB) != 0) {
            VLIBC_ERR(VLIBC_E_UNLOCK);
        }
        locked_ = false;
        if (ok()) {
            AfterSuccess();
        }
    }

    // The share-right map, and the Time Machine share of a renamed share;
    // in a batch the map changes through pMap.
    void MapFollows(vexoshare::MapBatch *pMap = nullptr) {
        if (!curName_) {
            if (reads_->InMap(share_->szName, share_) && VEXOShareMapSet(share_->szName, share_, nullptr) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to set share right map: [%s], errno=0x%04X", share_->szName, VLIBCErrGet());
            }
            return;
        }
        if (reads_->InMap(curName_, share_)) {
            if (pMap) {
                pMap->Set(curName_, share_, [this](int rc) { MapChanged(rc); });
            } else {
                MapChanged(VEXOShareMapSet(curName_, share_, nullptr));
            }
        }
        if (reads_->MaybeTimeMachine(curName_)) {
            if (pMap) {
                pMap->Flush();  // what came before, logged first
            }
            if (VEXOTimeMachineShareSet(curName_, share_->szName) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to rename time machine share: old: %s, new name: %s, errno=0x%04X", curName_,
                          share_->szName, VLIBCErrGet());
            }
            reads_->InfoChanged();
        }
    }

    // The result of the map change of a changed share.
    void MapChanged(int rc) {
        if (rc != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to set share right map: old name: %s, new name: %s, errno=0x%04X", curName_,
                      share_->szName, VLIBCErrGet());
        }
    }

    // 11. Share-to-share backup, indexing and access-control defaults.
    void AfterSuccess() {
        VLIBC_KEEP_ERR_CODE_ALWAYS();
        const uint32_t st = share_->status;
        const bool newIndex = st & VEXO_SHARE_STATUS_FILEINDEX, newAcl = st & VEXO_SHARE_STATUS_EDIT_ACL;
        if (!cur_.get()) {
            if (newIndex && !Locked(st)) {
                VEXOShareFindexSet(1, share_->szName);
            }
            if (newAcl) {
                DefaultPermSet(newPath());
            }
            return;
        }
        if (reads_->S2SMayWatch() && VEXOBackupS2SWatchedShareUpdate(cur_.get(), share_) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to update S2S watched share. remove share:[%s], add share:[%s]", cur_.get()->szName,
                      share_->szName);
        }
        const uint32_t cs = cur_.get()->status;
        const bool curIndex = cs & VEXO_SHARE_STATUS_FILEINDEX;
        if (newIndex && !Locked(st)) {
            if (!curIndex) {
                VEXOShareFindexSet(1, share_->szName);
            } else {
                VEXOFindexNotify(share_->szName, VEXO_FINDEX_OP_ENABLE);
            }
        }
        if (newAcl && !(cs & VEXO_SHARE_STATUS_EDIT_ACL)) {
            DefaultPermSet(newPath());
        }
        std::string curRoot, newRoot;
        if ((st & VEXO_SHARE_STATUS_MEDIAINDEX) && pathChanged_ && Roots(curPath_.c_str(), newPath(), &curRoot, &newRoot) &&
            curRoot != newRoot) {
            VEXOIndexAdd(newPath(), nullptr, VEXO_INDEX_ADD_DIR);
        }
    }

    // 12. The plug-ins after the change, with its result.
    void PluginEnd() {
        ctx_.result = result_;
        if (VEXOSharePluginSetAction(VLIBC_PLUGIN_POST, &ctx_) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to execute share plugin (POST)");
        }
        if (!ctx_.pShared && VLIBCPluginExit(&ctx_.plugin) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to do plugin exit" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        }
        cur_.reset();
    }

    // 13. After a failure the index of the current share comes back.
    void FindexUndo() {
        if (ok() || !curName_) {
            return;
        }
        if (indexOff_) {
            VEXOShareFindexSet(1, curName_);
        } else if (indexPaused_) {
            VEXOFindexNotify(curName_, VEXO_FINDEX_OP_ENABLE);
        }
    }

    const char *curName_;
    VEXO_SHARE *share_;
    const VEXO_COPY_OPTION *opt_;
    SetterReads *reads_;
    vlibc::UniqueMalloc<VEXO_SHARE> cur_;    // as read before the change
    vlibc::UniqueMalloc<VEXO_SHARE> curDb_;  // as read from the open database
    vlibc::UniqueMalloc<VEXO_SHARE> orig_;   // a copy of that, untouched by the block
    SharePlugin ctx_;
    VEXO_SHARE_DB *db_ = nullptr;
    bool locked_ = false, pluginsStarted_ = false;
    int result_ = 0;
    bool indexOff_ = false, indexPaused_ = false;
    // The data plan of a change.
    std::string curPath_, src_;
    uint32_t curStatus_ = 0;
    int step_ = VEXO_SHARE_MOVE_COPY;
    bool decrypting_ = false, mountTested_ = false, mountedInside_ = false, pathChanged_ = false;
    bool sameVolume_ = false, moved_ = false;
    std::string curEnc_, newEnc_;  // an encrypted share's folders of a same-volume rename
    // What a failed change has to undo.
    bool blocked_ = false, stored_ = false, nfsMoved_ = false, moveInFailed_ = false;
    bool mounted_ = false, encRemoved_ = false, renamed_ = false, encRenamed_ = false;
    std::string backup_;  // the plain data of a share being encrypted, until it is mounted
};

}  // namespace

namespace vexoshare {

int SetEach(const VLIBC_SZLIST *pNames, const std::function<void(VEXO_SHARE *)> &change) {
    // The first failure's error, as the caller is to see it.
    struct Failure {
        bool set = false;
        vlibc::ErrState state;
        void Keep() {
            if (!set) {
                set = true;
                state = vlibc::ErrState();
            }
        }
    } failure;

    // The records, read in one open.
    struct Freer {
        void operator()(VEXO_SHARE *p) const { VEXOShareFree(p); }
    };
    std::vector<std::unique_ptr<VEXO_SHARE, Freer>> records;
    const int n = pNames ? pNames->nItem : 0;
    records.reserve(static_cast<size_t>(n));
    ReadShares([&](VEXO_SHARE_DB *pDb) {
        for (int i = 0; i < n; ++i) {
            VEXO_SHARE *record = nullptr;
            const int got = VEXOShareDBGet(pDb, pNames->ppszItem[i], &record);
            std::unique_ptr<VEXO_SHARE, Freer> owned(record);
            if (got != 0) {
                return -1;
            }
            records.push_back(std::move(owned));
        }
        return 0;
    });
    if (records.size() < static_cast<size_t>(n)) {
        failure.Keep();
    }

    // Each share up to its PRE plug-ins, in order; one that ends there ends the run.
    SetterReads reads(true);
    std::vector<std::unique_ptr<ShareSetter>> setters;
    bool stopped = false;
    for (size_t i = 0; i < records.size() && !stopped; ++i) {
        vlibc::UniqueMalloc<VEXO_SHARE> cur(VEXOShareAlloc(records[i].get()));
        if (!cur.get()) {
            failure.Keep();
            break;
        }
        change(records[i].get());
        VEXO_SHARE *pNew = records[i].get();
        auto setter = std::make_unique<ShareSetter>(pNew->szName, pNew, nullptr, &reads);
        const bool begun = setter->Begin(cur.release());
        if (!begun && !setter->PluginsStarted()) {
            failure.Keep();
            break;
        }
        stopped = !begun;
        setters.push_back(std::move(setter));
    }

    // The records stored under one lock, smb.conf written once.
    const size_t nApply = stopped ? setters.size() - 1 : setters.size();
    if (nApply > 0) {
        bool locked = false;
        VEXO_SHARE_DB *pDb = nullptr;
        if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, kSetLockSeconds) == 0) {
            locked = true;
            pDb = VEXOShareDBOpenDefault();
            if (!pDb) {
                VLIBC_ERR(VLIBC_E_OPEN);
            }
        }
        // The records and smb.conf's sync time in one change, seen whole.
        std::optional<WholeChange> change;
        if (pDb) {
            change.emplace(pDb);
        }
        size_t nStored = 0;
        bool storing = change && change->ok();
        for (size_t i = 0; i < nApply; ++i) {
            if (storing && setters[i]->ApplyIn(pDb)) {
                ++nStored;
            } else {
                // A share after one that failed is left as it was.
                storing = false;
                setters[i]->FailNow();
            }
        }
        if (nStored > 0 && (VEXOShareDBDump(pDb) != 0 || change->Publish() != 0)) {
            for (size_t i = 0; i < nStored; ++i) {
                setters[i]->FailNow();
            }
        } else if (nStored > 0) {
            DumpedFlush(pDb);
            // The share-right map read and written once for them all.
            MapBatch map;
            for (size_t i = 0; i < nStored; ++i) {
                setters[i]->Written(&map);
            }
            map.Flush();
        }
        change.reset();
        if (pDb) {
            CloseKeepingError(pDb);
        }
        if (locked && VLIBCFileUnlock(VLIBC_LOCK_SMB) != 0) {
            VLIBC_ERR(VLIBC_E_UNLOCK);
        }
    }

    // Then each share's follow-ups and POST plug-ins, in order.
    int rc = failure.set ? -1 : 0;
    Failure last;
    for (auto &setter : setters) {
        if (setter->EndAfterUnlock() != 0) {
            rc = -1;
            last.Keep();
        }
    }
    // A share that failed there came before the one that could not be begun.
    if (last.set) {
        failure = last;
    }
    if (failure.set) {
        failure.state.Restore();
    }
    return rc;
}

}  // namespace vexoshare

extern "C" int VEXOShareSet(const char *szCurName, VEXO_SHARE *pShare, const VEXO_COPY_OPTION *pOpt) try {
    SetterReads reads(false);
    ShareSetter setter(szCurName, pShare, pOpt, &reads);
    return setter.Run();
}
VLIBC_CATCH_ALL(-1)
