// A share record from the key/value pairs of an smb.conf section.
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "share_internal.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

// Turns the key/value pairs of a configuration section into a share record. ValuesOf collects the
// values of the known keys into an array indexed by ConfKey, TemplateFromConf fills a template
// from them, and VEXOShareAlloc checks that template and copies it into one heap block. The
// template only borrows its strings from the name, the values and the ConfContext, so all three
// must live until the copy is made. The context also holds the open user and group databases and
// the user lists already filtered, which lets one context serve several shares.
VLIBC_UNIT("share_alloc_from_conf");

namespace {

using vexoshare::ConfKey;

// The names of the keys, by ConfKey.
constexpr std::string_view kKeyNames[vexoshare::kConfKeys] = {
    "comment",          "path",           "invalid users",        "forbidden",   "write list",
    "read list",        "guest ok",       "writeable",            "browseable",  "encryption",
    "autodecrypt",      "lenEncKey",      "fileindex",            "mediaindex",  "edit vexoacl",
    "enable recycle bin", "recycle bin admin only", "hide unreadable", "ftp disable list",
    "ftp disable modify", "ftp disable download",
};

// The status bits that a key reading "yes" adds.
struct YesBit {
    ConfKey key;
    uint32_t bit;
};
constexpr YesBit kStatusKeys[] = {
    {vexoshare::kKeyFileindex, VEXO_SHARE_STATUS_FILEINDEX},
    {vexoshare::kKeyMediaindex, VEXO_SHARE_STATUS_MEDIAINDEX},
    {vexoshare::kKeyEditAcl, VEXO_SHARE_STATUS_EDIT_ACL},
    {vexoshare::kKeyRecycleBin, VEXO_SHARE_STATUS_RECYCLE_BIN},
    {vexoshare::kKeyRecycleAdminOnly, VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY},
    {vexoshare::kKeyHideUnreadable, VEXO_SHARE_STATUS_HIDE_UNREADABLE},
};
// These bits go into fFtpDisable, not into status.
constexpr YesBit kFtpKeys[] = {
    {vexoshare::kKeyFtpList, VEXO_SHARE_FTP_NO_LIST},
    {vexoshare::kKeyFtpModify, VEXO_SHARE_FTP_NO_MODIFY},
    {vexoshare::kKeyFtpDownload, VEXO_SHARE_FTP_NO_DOWNLOAD},
};

// The values of "encryption": the state bits and the visibility they carry.
struct Encryption {
    const char *value;
    uint32_t bits;
    int browseable;
};
// Each row sets the encrypted bit, even "no", which stands for a locked and hidden share. A value
// without a row changes neither the status nor the visibility.
constexpr Encryption kEncryption[] = {
    {"yes", VEXO_SHARE_STATUS_ENCRYPTED, 1},
    {"hide", VEXO_SHARE_STATUS_ENCRYPTED, 0},
    {"show", VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED, 1},
    {"no", VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED, 0},
};

constexpr const char kUsersGroup[] = "@users";

}  // namespace

namespace vexoshare {

// Returns the index of a key, or -1 for an unknown or empty one. Collisions are resolved by
// stepping to the next slot, wrapping at the end.
int ConfKeyOf(std::string_view key) {
    // Every line of a section is looked up: an open table by length and three
    // of the key's bytes, each slot holding a key's index + 1.
    constexpr size_t kSlots = 128;
    // Over half of the slots stay empty, so both probing loops are sure to end; it also keeps
    // index + 1 below 64, which fits the byte.
    static_assert(kSlots > 2 * kConfKeys);
    // For "path": 4 * 37 + 112 * 5 + 116 * 3 + 104 = 1160, and 1160 % 128 gives slot 8. The key
    // must not be empty, as its first and last bytes are read.
    auto slotOf = [](std::string_view k) {
        const size_t n = k.size();
        return (n * 37 + static_cast<unsigned char>(k[0]) * 5 + static_cast<unsigned char>(k[n / 2]) * 3 +
                static_cast<unsigned char>(k[n - 1])) % kSlots;
    };
    // Built once, on the first call, with the same hash and stepping that the lookup uses; the two
    // must stay alike.
    static const auto table = [&] {
        std::array<uint8_t, kSlots> t{};
        for (int i = 0; i < kConfKeys; ++i) {
            size_t slot = slotOf(kKeyNames[i]);
            while (t[slot]) {
                slot = (slot + 1) % kSlots;
            }
            t[slot] = static_cast<uint8_t>(i + 1);
        }
        return t;
    }();
    if (key.empty()) {
        return -1;
    }
    // An empty slot ends the search: the key would have been placed there at the latest.
    for (size_t slot = slotOf(key); table[slot]; slot = (slot + 1) % kSlots) {
        const int i = table[slot] - 1;
        if (ConfKeyIs(i, key)) {
            return i;
        }
    }
    return -1;
}

bool ConfKeyIs(int k, std::string_view key) {
    return kKeyNames[k].size() == key.size() && SameBytes(kKeyNames[k].data(), key.data(), key.size());
}

std::string_view ConfKeyName(int k) { return kKeyNames[k]; }

ConfValues ValuesOf(const VLIBC_SZHASH *pHash) {
    ConfValues values;
    for (int i = 0; i < kConfKeys; ++i) {
        // Passing data() as a C string works only because the names are made from literals, which
        // end in a NUL.
        values.v[i] = VLIBCSzHashGetValue(pHash, kKeyNames[i].data());
    }
    return values;
}

// A failed open is not reported here; TemplateFromConf tests both handles and sets VLIBC_E_OPEN.
ConfContext::ConfContext() {
    group_ = VEXOGroupDBOpen();
    user_ = VEXOUserDBOpen();
    domain_ = vexouser::ValidListDomain(group_, user_);
    usbVolume_ = VLIBCConfSupportCheck("support_usb_volume") == 1;
}

ConfContext::~ConfContext() {
    VEXOGroupDBClose(group_);
    VEXOUserDBClose(user_);
    // The buffer is grown by the code that receives listBuf(), which therefore has to use the
    // malloc family.
    free(listBuf_);
}

// Stores the filtered text under the raw list; an entry already there is kept. The returned
// pointer and last_ point into lists_, so its elements must not move when others are added.
const ConfContext::FilteredList *ConfContext::KeepFiltered(int place, std::string_view list, std::string_view valid) {
    auto it = lists_.emplace(std::string(list), FilteredList{std::string(valid), false}).first;
    // Looks at the filtered text, so a group that the filter dropped does not count.
    it->second.users = it->second.valid.find(kUsersGroup) != std::string::npos;
    last_[place] = &*it;
    return &it->second;
}

// Returns false only when a database is not open. Other bad input, such as a missing path, is left
// for VEXOShareAlloc to refuse.
bool TemplateFromConf(const char *szName, const ConfValues &values, ConfContext &ctx, VEXO_SHARE *pTemplate) {
    if (!ctx.groupDb() || !ctx.userDb()) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    auto value = [&](ConfKey key) { return values.v[key]; };
    const char *deny = value(kKeyInvalidUsers);
    // When both keys are present, "forbidden" replaces "invalid users"; the two are not merged.
    if (const char *forbidden = value(kKeyForbidden)) {
        deny = forbidden;
    }
    // Deny, write and read list, each kept only with the users and groups that exist.
    const char *lists[3] = {deny, value(kKeyWriteList), value(kKeyReadList)};
    const ConfContext::FilteredList *valid[3] = {};
    std::string text;
    std::vector<const char *> names;
    for (int i = 0; i < 3; ++i) {
        if (lists[i]) {
            // Shares that name the same users have the same lists: each is filtered once.
            if ((valid[i] = ctx.Filtered(i, lists[i]))) {
                continue;
            }
            vexouser::CutList(lists[i], &text, &names);
            if (vexouser::UserGetValidUserList(names, &ctx.listBuf(), &ctx.listCb(), ctx.groupDb(), ctx.userDb(),
                                               &ctx.domain(), &ctx.names()) == 0) {
                // The list buffer is reused for the next list, so the result is copied into the
                // context first.
                valid[i] = ctx.KeepFiltered(i, lists[i], ctx.listBuf());
                continue;
            }
        }
        // Reached for an absent key as well as a failed filter; valid[i] stays null in both cases.
        VLIBC_LOG(LOG_NOTICE, "VEXOUserGetValidUserList2 error. sz[%d]=[%s]", i, lists[i] ? lists[i] : "(null)");
    }

    VEXO_SHARE &t = *pTemplate;
    t = VEXO_SHARE{};
    // The users group in a list decides the guest kind.
    constexpr int kGuestOfList[3] = {VEXO_SHARE_GUEST_NONE, VEXO_SHARE_GUEST_WRITE, VEXO_SHARE_GUEST_READ};
    // Stops at the first nonzero kind, so deny is looked at before write and write before read.
    for (int i = 0; i < 3 && !t.fType; ++i) {
        if (valid[i] && valid[i]->users) {
            t.fType = kGuestOfList[i];
        }
    }
    if (!t.fType) {
        const char *guestOk = value(kKeyGuestOk), *writeable = value(kKeyWriteable);
        t.fType = ShareFTypeGetFromConf(guestOk, writeable);
        // ShareCheck refuses a negative fType, so without this fallback the whole record would be
        // rejected.
        if (t.fType < 0) {
            VLIBC_LOG(LOG_ERR, "errno=%d unknown error!! guest ok = %s, writeable = %s", VLIBCErrGet(),
                      guestOk ? guestOk : "NULL", writeable ? writeable : "NULL");
            t.fType = VEXO_SHARE_GUEST_READ;
        }
    }
    t.fBrowseable = IsWord(value(kKeyBrowseable), "no") ? 0 : 1;

    t.status = DefaultStatus(szName, ctx.usbVolume());
    t.lenEncKey = 32;
    // A service share skips the encryption keys and keeps the key length of 32.
    if (!(t.status & VEXO_SHARE_STATUS_SERVICE)) {
        if (const char *enc = value(kKeyEncryption)) {
            for (const Encryption &e : kEncryption) {
                // The match is exact, so "Yes" finds no row.
                if (strcmp(enc, e.value) == 0) {
                    t.status |= e.bits;
                    // Overrides the "browseable" key: "hide" gives 0 even where that key says
                    // "yes".
                    t.fBrowseable = e.browseable;
                    break;
                }
            }
            // This key and the key length are read only when "encryption" is present; any length
            // other than 16 becomes 32.
            if (IsWord(value(kKeyAutodecrypt), "yes")) {
                t.status |= VEXO_SHARE_STATUS_AUTODECRYPT;
            }
            t.lenEncKey = IsWord(value(kKeyLenEncKey), "16") ? 16 : 32;
        }
    }
    // Unlike the encryption keys, these apply to service shares too.
    for (const YesBit &k : kStatusKeys) {
        if (IsWord(value(k.key), "yes")) {
            t.status |= k.bit;
        }
    }
    for (const YesBit &k : kFtpKeys) {
        if (IsWord(value(k.key), "yes")) {
            t.fFtpDisable |= static_cast<int32_t>(k.bit);
        }
    }
    // The casts only fit the record's field types; VEXOShareAlloc reads these strings and copies
    // them. It takes a null comment as empty but refuses a null path with VLIBC_E_ARG.
    t.szName = const_cast<char *>(szName);
    t.szComment = const_cast<char *>(value(kKeyComment));
    t.szPath = const_cast<char *>(value(kKeyPath));
    // A list that is not there is empty.
    auto listText = [](const ConfContext::FilteredList *list) {
        return const_cast<char *>(list ? list->valid.c_str() : "");
    };
    t.szDenyList = listText(valid[0]);
    t.szWriteList = listText(valid[1]);
    t.szReadList = listText(valid[2]);
    return true;
}

VEXO_SHARE *AllocFromConf(const char *szName, const ConfValues &values, ConfContext &ctx) {
    if (!szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    VEXO_SHARE t;
    return TemplateFromConf(szName, values, ctx, &t) ? VEXOShareAlloc(&t) : nullptr;
}

}  // namespace vexoshare

extern "C" VEXO_SHARE *ShareAllocFromConf(const char *szSectionName, VLIBC_SZHASH *pValues) try {
    if (!szSectionName || !pValues || pValues->nItem < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    // Opens the databases for this one share and closes them on return, after the record has been
    // copied out of the context.
    vexoshare::ConfContext ctx;
    return vexoshare::AllocFromConf(szSectionName, vexoshare::ValuesOf(pValues), ctx);
} VLIBC_CATCH_ALL(nullptr)
