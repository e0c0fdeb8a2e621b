// A share record from the key/value pairs of an smb.conf section.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "share_internal.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_alloc_from_conf");

namespace {

bool Is(const char *szValue, const char *szWord) { return szValue && strcmp(szValue, szWord) == 0; }

// The status bits that a key reading "yes" adds.
struct YesBit {
    const char *key;
    uint32_t bit;
};
constexpr YesBit kStatusKeys[] = {
    {"fileindex", VEXO_SHARE_STATUS_FILEINDEX},
    {"mediaindex", VEXO_SHARE_STATUS_MEDIAINDEX},
    {"edit vexoacl", VEXO_SHARE_STATUS_EDIT_ACL},
    {"enable recycle bin", VEXO_SHARE_STATUS_RECYCLE_BIN},
    {"recycle bin admin only", VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY},
    {"hide unreadable", VEXO_SHARE_STATUS_HIDE_UNREADABLE},
};
constexpr YesBit kFtpKeys[] = {
    {"ftp disable list", VEXO_SHARE_FTP_NO_LIST},
    {"ftp disable modify", VEXO_SHARE_FTP_NO_MODIFY},
    {"ftp disable download", VEXO_SHARE_FTP_NO_DOWNLOAD},
};

// The values of "encryption": the state bits and the visibility they carry.
struct Encryption {
    const char *value;
    uint32_t bits;
    int browseable;
};
constexpr Encryption kEncryption[] = {
    {"yes", VEXO_SHARE_STATUS_ENCRYPTED, 1},
    {"hide", VEXO_SHARE_STATUS_ENCRYPTED, 0},
    {"show", VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED, 1},
    {"no", VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED, 0},
};

constexpr const char kUsersGroup[] = "@users";

}  // namespace

namespace vexoshare {

ConfContext::ConfContext() {
    group_ = VEXOGroupDBOpen();
    user_ = VEXOUserDBOpen();
    if (group_ && user_) {
        domain_ = vexouser::ValidListDomainGet(group_, user_);
    }
    usbVolume_ = VLIBCConfSupportCheck("support_usb_volume") == 1;
}

ConfContext::~ConfContext() {
    VEXOGroupDBClose(group_);
    VEXOUserDBClose(user_);
    free(listBuf_);
}

VEXO_SHARE *AllocFromConf(const char *szName, const VLIBC_SZHASH *pValues, ConfContext &ctx) {
    if (!szName || !pValues || pValues->nItem < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    if (!ctx.groupDb() || !ctx.userDb()) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    auto value = [&](const char *szKey) { return VLIBCSzHashGetValue(pValues, szKey); };
    const char *deny = value("invalid users");
    if (const char *forbidden = value("forbidden")) {
        deny = forbidden;
    }
    // Deny, write and read list, each kept only with the users and groups that exist.
    const char *lists[3] = {deny, value("write list"), value("read list")};
    std::string valid[3];
    std::vector<std::string_view> names;
    for (int i = 0; i < 3; ++i) {
        if (lists[i]) {
            vexoacct::SplitFields(lists[i], ',', &names);
            if (vexouser::UserGetValidUserList(names, &ctx.listBuf(), &ctx.listCb(), ctx.groupDb(), ctx.userDb(),
                                               &ctx.domain()) == 0) {
                valid[i] = ctx.listBuf();
                continue;
            }
        }
        VLIBC_LOG(LOG_NOTICE, "VEXOUserGetValidUserList2 error. sz[%d]=[%s]", i, lists[i] ? lists[i] : "(null)");
    }

    VEXO_SHARE t{};
    // The users group in a list decides the guest kind.
    constexpr int kGuestOfList[3] = {VEXO_SHARE_GUEST_NONE, VEXO_SHARE_GUEST_WRITE, VEXO_SHARE_GUEST_READ};
    for (int i = 0; i < 3 && !t.fType; ++i) {
        if (valid[i].find(kUsersGroup) != std::string::npos) {
            t.fType = kGuestOfList[i];
        }
    }
    if (!t.fType) {
        const char *guestOk = value("guest ok"), *writeable = value("writeable");
        t.fType = ShareFTypeGetFromConf(guestOk, writeable);
        if (t.fType < 0) {
            VLIBC_LOG(LOG_ERR, "errno=%d unknown error!! guest ok = %s, writeable = %s", VLIBCErrGet(),
                      guestOk ? guestOk : "NULL", writeable ? writeable : "NULL");
            t.fType = VEXO_SHARE_GUEST_READ;
        }
    }
    t.fBrowseable = Is(value("browseable"), "no") ? 0 : 1;

    t.status = DefaultStatus(szName, ctx.usbVolume());
    t.lenEncKey = 32;
    if (!(t.status & VEXO_SHARE_STATUS_SERVICE)) {
        if (const char *enc = value("encryption")) {
            for (const Encryption &e : kEncryption) {
                if (strcmp(enc, e.value) == 0) {
                    t.status |= e.bits;
                    t.fBrowseable = e.browseable;
                    break;
                }
            }
            if (Is(value("autodecrypt"), "yes")) {
                t.status |= VEXO_SHARE_STATUS_AUTODECRYPT;
            }
            t.lenEncKey = Is(value("lenEncKey"), "16") ? 16 : 32;
        }
    }
    for (const YesBit &k : kStatusKeys) {
        if (Is(value(k.key), "yes")) {
            t.status |= k.bit;
        }
    }
    for (const YesBit &k : kFtpKeys) {
        if (Is(value(k.key), "yes")) {
            t.fFtpDisable |= static_cast<int32_t>(k.bit);
        }
    }
    t.szName = const_cast<char *>(szName);
    t.szComment = const_cast<char *>(value("comment"));
    t.szPath = const_cast<char *>(value("path"));
    t.szDenyList = valid[0].data();
    t.szWriteList = valid[1].data();
    t.szReadList = valid[2].data();
    return VEXOShareAlloc(&t);
}

}  // namespace vexoshare

extern "C" VEXO_SHARE *ShareAllocFromConf(const char *szSectionName, VLIBC_SZHASH *pValues) {
    if (!szSectionName || !pValues || pValues->nItem < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    vexoshare::ConfContext ctx;
    return vexoshare::AllocFromConf(szSectionName, pValues, ctx);
}
