// Writing smb.conf from the share database.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "file_internal.h"
#include "share_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_db_dump");

namespace {

constexpr char kUsersGroup[] = "users";
constexpr mode_t kConfMode = 0644;

const char *YesNo(bool b) { return b ? "yes" : "no"; }

// "\t<key>=nobody,<list>,nobody\n", or with an empty list "\t<key>=nobody,nobody\n".
void NobodyList(std::string &out, const char *szKey, const char *szList) {
    out.append("\t").append(szKey).append("=nobody,").append(szList);
    if (*szList) {
        out += ',';
    }
    out.append("nobody\n");
}

void Pair(std::string &out, const char *szKey, const char *szValue) {
    out.append("\t").append(szKey).append("=").append(szValue).append("\n");
}

// The status keys in their order of writing.
struct StatusKey {
    const char *key;
    uint32_t bit;
};
constexpr StatusKey kStatusKeys[] = {
    {"fileindex", VEXO_SHARE_STATUS_FILEINDEX},
    {"mediaindex", VEXO_SHARE_STATUS_MEDIAINDEX},
    {"edit vexoacl", VEXO_SHARE_STATUS_EDIT_ACL},
    {"enable recycle bin", VEXO_SHARE_STATUS_RECYCLE_BIN},
    {"recycle bin admin only", VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY},
    {"hide unreadable", VEXO_SHARE_STATUS_HIDE_UNREADABLE},
};
constexpr StatusKey kFtpKeys[] = {
    {"ftp disable list", VEXO_SHARE_FTP_NO_LIST},
    {"ftp disable modify", VEXO_SHARE_FTP_NO_MODIFY},
    {"ftp disable download", VEXO_SHARE_FTP_NO_DOWNLOAD},
};

// The read and the write list joined, each name once.
bool ValidUsers(const VEXO_SHARE &s, std::string *pValid) {
    const char *read = vexoshare::Str(s.szReadList), *write = vexoshare::Str(s.szWriteList);
    pValid->assign(read);
    if (*read && *write) {
        *pValid += ',';
    }
    pValid->append(write);
    if (RemoveSameUsers(pValid->data()) < 0) {
        VLIBC_LOG(LOG_ERR, "RemoveSameUsers() failed! vexoerr=0x%04X, szUserList=[%s]", VLIBCErrGet(),
                  pValid->c_str());
        return false;
    }
    pValid->resize(strlen(pValid->c_str()));
    return true;
}

// One share's section into out.
bool GeneralSection(const void *pValue, size_t cbValue, VEXO_SHARE **ppShare, std::string &out) {
    if (!pValue || cbValue == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    if (cbValue > INT32_MAX || VEXOShareDBUnPack(pValue, static_cast<int>(cbValue), ppShare) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXOShareDBUnPack() failed!! vexoerr=0x%04X", VLIBCErrGet());
        return false;
    }
    const VEXO_SHARE &s = **ppShare;
    // A record that would not stay one section of its own lines is never written.
    if (int code = vexoshare::ShareCheck(&s)) {
        VLIBC_ERR(code);
        VLIBC_LOG(LOG_ERR, "share [%s] cannot be written to smb.conf. vexoerr=0x%04X", s.szName, code);
        return false;
    }
    std::string valid;
    if (!ValidUsers(s, &valid)) {
        return false;
    }
    char guestOk[4], writeable[4];
    if (ShareFTypeSetToConf(s.fType, guestOk, writeable, sizeof guestOk, sizeof writeable) != 0) {
        VLIBC_LOG(LOG_ERR, "ShareFTypeSetToConf() failed! vexoerror=0x%04X, session[%s], fType=%d", VLIBCErrGet(),
                  s.szName, s.fType);
        return false;
    }
    const uint32_t st = s.status;
    out.append("[").append(s.szName).append("]\n");
    if (st & VEXO_SHARE_STATUS_FORBIDDEN) {
        NobodyList(out, "forbidden", vexoshare::Str(s.szDenyList));
        out.append("\tinvalid users=nobody,@").append(kUsersGroup).append(",nobody\n");
    } else {
        NobodyList(out, "invalid users", vexoshare::Str(s.szDenyList));
    }
    NobodyList(out, "valid users", valid.c_str());
    out.append("\tcomment=\"").append(vexoshare::Str(s.szComment)).append("\"\n");
    Pair(out, "path", s.szPath);
    Pair(out, "guest ok", guestOk);
    if (!(st & VEXO_SHARE_STATUS_ENCRYPTED)) {
        Pair(out, "browseable", YesNo(s.fBrowseable));
    } else {
        // A locked share is never listed; its wanted visibility travels in "encryption".
        if (st & VEXO_SHARE_STATUS_LOCKED) {
            Pair(out, "browseable", "no");
            Pair(out, "encryption", s.fBrowseable ? "show" : "no");
        } else {
            Pair(out, "browseable", YesNo(s.fBrowseable));
            Pair(out, "encryption", s.fBrowseable ? "yes" : "hide");
        }
        if (st & VEXO_SHARE_STATUS_AUTODECRYPT) {
            Pair(out, "autodecrypt", "yes");
        }
        Pair(out, "lenEncKey", s.lenEncKey == 16 ? "16" : "32");
    }
    for (const StatusKey &k : kStatusKeys) {
        Pair(out, k.key, YesNo(st & k.bit));
    }
    for (const StatusKey &k : kFtpKeys) {
        Pair(out, k.key, YesNo(static_cast<uint32_t>(s.fFtpDisable) & k.bit));
    }
    NobodyList(out, "read list", vexoshare::Str(s.szReadList));
    NobodyList(out, "write list", vexoshare::Str(s.szWriteList));
    Pair(out, "writeable", writeable);
    return true;
}

// A reserved section as it was read: its name, then its lines.
bool ReservedSection(const void *pValue, size_t cbValue, std::string &out) {
    if (!pValue || cbValue == 0 || cbValue > INT32_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    VLIBC_SZLIST *list = VLIBCListDBUnpack(pValue, static_cast<int>(cbValue));
    if (!list) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d VLIBCListDBUnpack() failed!!", e);
        return false;
    }
    for (int i = 0; i < list->nItem; ++i) {
        if (i == 0) {
            out.append("[").append(list->ppszItem[0]).append("]\n");
        } else {
            out.append("\t").append(list->ppszItem[i]).append("\n");
        }
    }
    VLIBCSzListFree(list);
    return true;
}

// Every section, in key order, into fp; true when the walk reached the end.
bool Walk(VEXO_SHARE_DB *pDb, FILE *fp) {
    if (VLIBCBdbCursorSetType(pDb->pBdb, VLIBC_BDB_CURSOR_FIRST) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCBdbCursorSetType() failed, vexoerr=0x%04X", VLIBCErrGet());
        return false;
    }
    vexoacct::ValueBuffer key, value;
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    std::string out;
    for (;;) {
        if (VLIBCBdbCursorGet(pDb->pBdb, 0, &key.p, &key.cb, &value.p, &value.cb) != 0) {
            return VLIBCErrGet() == VLIBC_E_BDB_END;
        }
        pDb->pBdb->cursorType = VLIBC_BDB_CURSOR_NEXT;
        if (!key.p || key.cb == 0) {
            VLIBC_LOG(LOG_WARNING, "VLIBCBdbCursorGet() get a NULL key!");
            continue;
        }
        const std::string name = std::string(vlibc::CText({static_cast<char *>(key.p), key.cb}));
        out.clear();
        if (name[0] == '#') {
            // The library's own keys are no sections.
            if (VEXOShareSectionTypeGet(name.c_str() + 1) != VEXO_SHARE_SECTION_RESERVED) {
                continue;
            }
            if (!ReservedSection(value.p, value.cb, out)) {
                VLIBC_LOG(LOG_ERR, "ReservedSectionDump() failed! key=%s, vexoerr=0x%04X", name.c_str(),
                          VLIBCErrGet());
                return false;
            }
        } else if (!GeneralSection(value.p, value.cb, share.addr(), out)) {
            VLIBC_LOG(LOG_ERR, "GeneralSectionDump() failed!! key=%s, vexoerr=0x%04X", name.c_str(), VLIBCErrGet());
            return false;
        }
        if (fwrite(out.data(), 1, out.size(), fp) != out.size()) {
            // Reported by the flush.
            return true;
        }
    }
}

// The fixed temporary file, emptied; root's and never writable by others,
// whatever the caller's umask.
FILE *OpenTemp() {
    vlibc::UniqueFd fd(open(VEXO_SHARE_SMB_CONF_TMP, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kConfMode));
    if (!fd || fchmod(fd.get(), kConfMode) != 0) {
        return nullptr;
    }
    FILE *fp = fdopen(fd.get(), "w");
    if (fp) {
        fd.release();
    }
    return fp;
}

}  // namespace

extern "C" int VEXOShareDBDump(VEXO_SHARE_DB *pDb) {
    if (!pDb || !pDb->pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFile fp(OpenTemp());
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    bool ok = Walk(pDb, fp.get());
    if (ok && (fflush(fp.get()) != 0 || ferror(fp.get()) || fsync(fileno(fp.get())) != 0)) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "fflush failed!! errno=%d/%m", e);
        VLIBC_ERR(VLIBC_E_WRITE);
        ok = false;
    }
    if (ok && rename(VEXO_SHARE_SMB_CONF_TMP, VEXO_SHARE_SMB_CONF) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "rename(%s, %s) failed, errno=%d/%m", VEXO_SHARE_SMB_CONF_TMP, VEXO_SHARE_SMB_CONF, e);
        VLIBC_ERR(e == EACCES ? VLIBC_E_ACCESS : VLIBC_E_RENAME);
        ok = false;
    }
    if (!ok) {
        if (unlink(VEXO_SHARE_SMB_CONF_TMP) != 0) {
            VLIBC_ERR(VEXO_E_SHARE_REMOVE);
        }
        return -1;
    }
    // The new name survives a power loss.
    vlibc::SyncParentDir(VEXO_SHARE_SMB_CONF);
    // The database now mirrors the file just written: no rebuild from it.
    struct stat st;
    bool synced = false;
    if (fstat(fileno(fp.get()), &st) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "stat() [%s] failed, errno=%d/%m", VEXO_SHARE_SMB_CONF, e);
        VLIBC_ERR(VLIBC_E_STAT);
    } else if (VLIBCBdbConfSyncTimeSet(pDb->pBdb, st.st_mtime) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCBdbConfSyncTimeSet() failed!! vexoerr=0x%04X", VLIBCErrGet());
    } else {
        synced = true;
    }
    if (!synced) {
        VLIBC_LOG(LOG_ERR, "ShareDbConfSyncTimeSet() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
}
