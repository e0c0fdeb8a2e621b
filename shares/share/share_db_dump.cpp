// Writing smb.conf from the share database.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vlibc/szhash.h"
#include "share_internal.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("share_db_dump");

namespace {

constexpr char kDumpUsersGroup[] = "users";
constexpr mode_t kConfMode = 0644;

// Appends a line format with each "%s" replaced by the next text (a format
// of the file's own, never outside text).
void Line(std::string &out, std::string_view fmt, std::initializer_list<std::string_view> texts) {
    auto text = texts.begin();
    for (size_t at = 0;;) {
        const size_t conv = fmt.find("%s", at);
        if (conv == std::string_view::npos || text == texts.end()) {
            out.append(fmt.substr(at));
            return;
        }
        out.append(fmt.substr(at, conv - at)).append(*text++);
        at = conv + 2;
    }
}

std::string_view YesNo(bool b) { return b ? "yes" : "no"; }

// The separator after a list: "," when it is not empty.
std::string_view Sep(std::string_view list) { return list.empty() ? "" : ","; }

// The status keys in their order of writing, each line for its bit set and clear.
struct StatusLine {
    std::string_view yes, no;
    uint32_t bit;
};
constexpr StatusLine kStatusLines[] = {
    {"\tfileindex=yes\n", "\tfileindex=no\n", VEXO_SHARE_STATUS_FILEINDEX},
    {"\tmediaindex=yes\n", "\tmediaindex=no\n", VEXO_SHARE_STATUS_MEDIAINDEX},
    {"\tedit vexoacl=yes\n", "\tedit vexoacl=no\n", VEXO_SHARE_STATUS_EDIT_ACL},
    {"\tenable recycle bin=yes\n", "\tenable recycle bin=no\n", VEXO_SHARE_STATUS_RECYCLE_BIN},
    {"\trecycle bin admin only=yes\n", "\trecycle bin admin only=no\n", VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY},
    {"\thide unreadable=yes\n", "\thide unreadable=no\n", VEXO_SHARE_STATUS_HIDE_UNREADABLE},
};
struct FtpLine {
    std::string_view fmt;
    int bit;
};
constexpr FtpLine kFtpLines[] = {
    {"\tftp disable list=%s\n", VEXO_SHARE_FTP_NO_LIST},
    {"\tftp disable modify=%s\n", VEXO_SHARE_FTP_NO_MODIFY},
    {"\tftp disable download=%s\n", VEXO_SHARE_FTP_NO_DOWNLOAD},
};

// The read and the write list joined, each name once.  Shares that name the
// same users have the same list: each pair of lists is joined once a dump.
class ValidUsers {
public:
    const std::string *Of(const VEXO_SHARE &s) {
        const char *read = vexoshare::Str(s.szReadList), *write = vexoshare::Str(s.szWriteList);
        key_.assign(read).append(1, '\0').append(write);
        auto it = known_.find(key_);
        if (it != known_.end()) {
            return &it->second;
        }
        std::string valid = read;
        if (*read && *write) {
            valid += ',';
        }
        valid.append(write);
        if (RemoveSameUsers(valid.data()) < 0) {
            VLIBC_LOG(LOG_ERR, "RemoveSameUsers() failed! vexoerr=0x%04X, szUserList=[%s]", VLIBCErrGet(),
                      valid.c_str());
            return nullptr;
        }
        valid.resize(strlen(valid.c_str()));
        return &known_.emplace(key_, std::move(valid)).first->second;
    }

private:
    std::string key_;
    std::unordered_map<std::string, std::string> known_;
};

// One share's section into out.
bool GeneralSection(const void *pValue, size_t cbValue, VEXO_SHARE **ppShare, ValidUsers &validUsers,
                    std::string &out) {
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
    const std::string *valid = validUsers.Of(s);
    if (!valid) {
        return false;
    }
    char guestOk[4], writeable[4];
    if (ShareFTypeSetToConf(s.fType, guestOk, writeable, sizeof guestOk, sizeof writeable) != 0) {
        VLIBC_LOG(LOG_ERR, "ShareFTypeSetToConf() failed! vexoerror=0x%04X, session[%s], fType=%d", VLIBCErrGet(),
                  s.szName, s.fType);
        return false;
    }
    const uint32_t st = s.status;
    const std::string_view deny = vexoshare::Str(s.szDenyList);
    const std::string_view read = vexoshare::Str(s.szReadList), write = vexoshare::Str(s.szWriteList);
    Line(out, "[%s]\n", {s.szName});
    if (st & VEXO_SHARE_STATUS_FORBIDDEN) {
        Line(out, "\tforbidden=nobody,%s%snobody\n", {deny, Sep(deny)});
        Line(out, "\tinvalid users=nobody,@%s,nobody\n", {kDumpUsersGroup});
    } else {
        Line(out, "\tinvalid users=nobody,%s%snobody\n", {deny, Sep(deny)});
    }
    Line(out, "\tvalid users=nobody,%s%snobody\n", {*valid, Sep(*valid)});
    Line(out, "\tcomment=\"%s\"\n", {vexoshare::Str(s.szComment)});
    Line(out, "\tpath=%s\n", {s.szPath});
    Line(out, "\tguest ok=%s\n", {guestOk});
    if (!(st & VEXO_SHARE_STATUS_ENCRYPTED)) {
        Line(out, "\tbrowseable=%s\n", {YesNo(s.fBrowseable)});
    } else {
        // A locked share is never listed; its wanted visibility travels in "encryption".
        if (st & VEXO_SHARE_STATUS_LOCKED) {
            Line(out, "\tbrowseable=no\n", {});
            Line(out, "\tencryption=%s\n", {s.fBrowseable ? "show" : "no"});
        } else {
            Line(out, "\tbrowseable=%s\n", {YesNo(s.fBrowseable)});
            Line(out, "\tencryption=%s\n", {s.fBrowseable ? "yes" : "hide"});
        }
        if (st & VEXO_SHARE_STATUS_AUTODECRYPT) {
            Line(out, "\tautodecrypt=yes\n", {});
        }
        Line(out, s.lenEncKey == 16 ? "\tlenEncKey=16\n" : "\tlenEncKey=32\n", {});
    }
    for (const StatusLine &l : kStatusLines) {
        out.append(st & l.bit ? l.yes : l.no);
    }
    for (const FtpLine &l : kFtpLines) {
        Line(out, l.fmt, {YesNo(s.fFtpDisable & l.bit)});
    }
    Line(out, "\tread list=nobody,%s%snobody\n", {read, Sep(read)});
    Line(out, "\twrite list=nobody,%s%snobody\n", {write, Sep(write)});
    Line(out, "\twriteable=%s\n", {writeable});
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
        Line(out, i == 0 ? "[%s]\n" : "\t%s\n", {list->ppszItem[i]});
    }
    VLIBCSzListFree(list);
    return true;
}

// Every section, in key order, into fp; true when the walk reached the end.
bool WalkShares(VEXO_SHARE_DB *pDb, FILE *fp) {
    if (VLIBCBdbCursorSetType(pDb->pBdb, VLIBC_BDB_CURSOR_FIRST) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCBdbCursorSetType() failed, vexoerr=0x%04X", VLIBCErrGet());
        return false;
    }
    vexoacct::ValueBuffer key, value;
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    ValidUsers validUsers;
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
        } else if (!GeneralSection(value.p, value.cb, share.addr(), validUsers, out)) {
            VLIBC_LOG(LOG_ERR, "GeneralSectionDump() failed!! key=%s, vexoerr=0x%04X", name.c_str(), VLIBCErrGet());
            return false;
        }
        if (fwrite(out.data(), 1, out.size(), fp) != out.size()) {
            // Reported by the flush.
            return true;
        }
    }
}

// The fixed temporary file, made anew (whatever was at its name goes: a link
// is never followed and a FIFO never waits for a reader); root's and never
// writable by others, whatever the caller's umask.
FILE *OpenTemp() {
    vlibc::UniqueFd fd = vlibc::OpenFixedName(VEXO_SHARE_SMB_CONF_TMP, O_WRONLY, vlibc::FixedName::kFresh);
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

extern "C" int VEXOShareDBDump(VEXO_SHARE_DB *pDb) try {
    if (!pDb || !pDb->pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFile fp(OpenTemp());
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    bool ok = WalkShares(pDb, fp.get());
    if (ok && (fflush(fp.get()) != 0 || ferror(fp.get()) || fsync(fileno(fp.get())) != 0)) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "fflush failed!! errno=%d/%m", e);
        VLIBC_ERR(VLIBC_E_WRITE);
        ok = false;
    }
    if (ok && rename(VEXO_SHARE_SMB_CONF_TMP, VEXO_SHARE_SMB_CONF) != 0) {  // path-ok: root's own /usr/vexo/etc
        int e = errno;
        VLIBC_LOG(LOG_ERR, "rename(%s, %s) failed, errno=%d/%m", VEXO_SHARE_SMB_CONF_TMP, VEXO_SHARE_SMB_CONF, e);
        VLIBC_ERR(e == EACCES ? VLIBC_E_ACCESS : VLIBC_E_RENAME);
        ok = false;
    }
    if (!ok) {
        if (unlink(VEXO_SHARE_SMB_CONF_TMP) != 0) {  // path-ok: root's own /usr/vexo/etc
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
    } else {
        vexoshare::WholeChange change(pDb);
        if (change.ok() && VLIBCBdbConfSyncTimeSet(pDb->pBdb, st.st_mtime) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCBdbConfSyncTimeSet() failed!! vexoerr=0x%04X", VLIBCErrGet());
        } else if (change.ok()) {
            synced = change.Publish() == 0;
        }
    }
    if (!synced) {
        VLIBC_LOG(LOG_ERR, "ShareDbConfSyncTimeSet() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
