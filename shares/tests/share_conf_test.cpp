// smb.conf sections turned into share records: every status key, the guest
// kinds, the user lists and the default status bits of names.
#include <syslog.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share_fixture.h"
#include "vlibc/err.h"
#include "vlibc/szhash.h"

using sharetest::Pairs;
using sharetest::Share;

namespace {

// Owns one hash table for the length of a scope: the constructor fills it from the pairs, the
// destructor frees it. Code that takes p must be done with it before the Hash goes away.
struct Hash {
    VLIBC_SZHASH *p = VLIBCSzHashAlloc(1024);
    // A copy would hold the same p, and both destructors would free it.
    Hash(const Hash &) = delete;
    explicit Hash(const Pairs &pairs) {
        for (const auto &[k, v] : pairs) {
            // The setter gets the address of p, so it can change the pointer; read p only once the
            // constructor is done. EXPECT is used because gtest's ASSERT macros return from the
            // function, which a constructor does not allow.
            EXPECT_LE(0, VLIBCSzHashSetValue(&p, k.c_str(), v.c_str()));
        }
    }
    ~Hash() { VLIBCSzHashFree(p); }
};

// The record of a section with a path and the given pairs.
bool FromConf(const char *name, Pairs pairs, Share *pShare) {
    // Since pairs is a by-value copy, the caller's table stays as it was. A section without a
    // path, or with another one, has to be built with Hash directly.
    pairs.emplace_back("path", "/volume1/s");
    Hash h(pairs);
    // The table is freed on return while callers go on reading the record, so the record must hold
    // its own strings. The old p is overwritten here: pass a Share that holds no record yet.
    pShare->p = ShareAllocFromConf(name, h.p);
    return pShare->p != nullptr;
}

// Each row is one section and the full record values expected from it, so a stray bit fails too.
// Bits add up: "encryption" = "yes" gives 0x2 and "autodecrypt" adds 0x4, hence 0x6; a locked
// share has 0x2 and 0x1, hence 0x3. Likewise fFtpDisable is 5 for list and download together and 2
// for modify. A key length of 24 is not taken over and leaves 32.
TEST(ShareFromConf, EveryStatusKey) {
    SHARE_SANDBOX_BODY(sharetest::kGlobal);
    struct Case {
        const char *what;
        Pairs pairs;
        uint32_t status;
        int browseable;
        int lenEncKey;
        int ftp;
    } cases[] = {
        {"nothing set", {}, 0, 1, 32, 0},
        {"fileindex", {{"fileindex", "yes"}}, 0x40, 1, 32, 0},
        {"mediaindex", {{"mediaindex", "yes"}}, 0x20, 1, 32, 0},
        {"edit vexoacl", {{"edit vexoacl", "yes"}}, 0x80, 1, 32, 0},
        {"recycle bin", {{"enable recycle bin", "yes"}}, 0x100, 1, 32, 0},
        {"admin only", {{"recycle bin admin only", "yes"}}, 0x200, 1, 32, 0},
        {"hide unreadable", {{"hide unreadable", "yes"}}, 0x400, 1, 32, 0},
        {"every key no", {{"fileindex", "no"}, {"mediaindex", "no"}, {"hide unreadable", "no"}}, 0, 1, 32, 0},
        {"values are exact", {{"fileindex", "Yes"}, {"mediaindex", "YES"}, {"browseable", "No"}}, 0, 1, 32, 0},
        {"hidden", {{"browseable", "no"}}, 0, 0, 32, 0},
        {"ftp", {{"ftp disable list", "yes"}, {"ftp disable download", "yes"}}, 0, 1, 32, 5},
        {"ftp modify", {{"ftp disable modify", "yes"}, {"ftp disable list", "no"}}, 0, 1, 32, 2},
        // The four encryption values carry the lock state and the visibility.
        {"encrypted, mounted", {{"encryption", "yes"}, {"browseable", "no"}}, 0x2, 1, 32, 0},
        {"encrypted, mounted, hidden", {{"encryption", "hide"}}, 0x2, 0, 32, 0},
        {"encrypted, locked, visible", {{"encryption", "show"}, {"browseable", "no"}}, 0x3, 1, 32, 0},
        {"encrypted, locked, hidden", {{"encryption", "no"}}, 0x3, 0, 32, 0},
        {"auto-decrypt, short key", {{"encryption", "yes"}, {"autodecrypt", "yes"}, {"lenEncKey", "16"}}, 0x6, 1, 16, 0},
        {"other key length", {{"encryption", "no"}, {"lenEncKey", "24"}}, 0x3, 0, 32, 0},
        // Without "encryption" neither of its companions counts.
        {"unknown encryption", {{"encryption", "maybe"}, {"autodecrypt", "yes"}, {"lenEncKey", "16"}}, 0x4, 1, 16, 0},
        {"no encryption key", {{"autodecrypt", "yes"}, {"lenEncKey", "16"}}, 0, 1, 32, 0},
        // The reader never sets the forbidden bit.
        {"forbidden", {{"forbidden", "nobody,nobody"}}, 0, 1, 32, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Share s;
        // ASSERT, because the lines below dereference s.p.
        ASSERT_TRUE(FromConf("data", c.pairs, &s));
        EXPECT_EQ(c.status, s.p->status);
        EXPECT_EQ(c.browseable, s.p->fBrowseable);
        EXPECT_EQ(c.lenEncKey, s.p->lenEncKey);
        EXPECT_EQ(c.ftp, s.p->fFtpDisable);
        EXPECT_STREQ("data", s.p->szName);
        EXPECT_STREQ("/volume1/s", s.p->szPath);
    }

    Share s;
    ASSERT_TRUE(FromConf("data", {{"comment", "Our files"}}, &s));
    EXPECT_STREQ("Our files", s.p->szComment);
    // A missing list is logged at notice priority and stays empty.
    bool logged = false;
    // The text must match in full once the prefix is stripped. If several lines match, the last
    // one decides, so a later one at another priority would turn the result to false.
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        if (vexotest::StripUnitPrefix(l.text) == "VEXOUserGetValidUserList2 error. sz[2]=[(null)]") {
            logged = l.severity() == LOG_NOTICE;
        }
    }
    EXPECT_TRUE(logged);
    EXPECT_STREQ("", s.p->szReadList);
    // The record and its strings are one block of cbAlloc bytes. With an empty read list,
    // szReadList points at its terminator, which has to be the block's very last byte: the size
    // leaves no slack and nothing follows this list.
    const char *last = reinterpret_cast<const char *>(s.p) + s.p->cbAlloc - 1;
    EXPECT_EQ(last, s.p->szReadList);
}

TEST(ShareFromConf, DefaultStatusOfNames) {
    SHARE_SANDBOX_BODY(sharetest::kGlobal);
    const std::string base = accounttest::kFactory;
    struct Case {
        std::string factory;
        const char *name;
        Pairs pairs;
        uint32_t status;
        int lenEncKey;
    } cases[] = {
        {base, "Music", {}, 0x20, 32},
        {base, "HOMES", {}, 0x20, 32},
        {base, "photos", {}, 0, 32},
        // A supported service's folder: the encryption keys are not read.
        {base + "supportphoto=\"yes\"\n", "photo", {{"encryption", "no"}, {"lenEncKey", "16"}}, 0x30, 32},
        {base + "supportweb=\"yes\"\n", "Web", {{"encryption", "yes"}}, 0x10, 32},
        {base + "supportweb=\"no\"\n", "web", {{"encryption", "yes"}}, 0x2, 32},
        // USB volumes: every share may have its access lists edited.
        {base + "support_usb_volume=\"yes\"\n", "data", {{"edit vexoacl", "no"}}, 0x80, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.factory);
        // Written before both calls below, and whole for every row, so that no setting of the row
        // before stays in force.
        coretest::WriteText("/etc.defaults/vexoinfo.conf", c.factory);
        // Only bits 0x10 to 0x80 can come from the name and the factory settings. For "web" with
        // the service off, 0x2 & 0xF0 is 0: that bit comes from the section's "encryption" key and
        // shows up only in the record.
        EXPECT_EQ(c.status & 0xF0, VEXOShareDefaultStatusGet(c.name));
        Share s;
        ASSERT_TRUE(FromConf(c.name, c.pairs, &s));
        EXPECT_EQ(c.status, s.p->status);
        EXPECT_EQ(c.lenEncKey, s.p->lenEncKey);
    }
}

// The rows fix an order of precedence for fType. @users in the deny list gives 4 even when the
// write list has it too; then the write list gives 2, then the read list 1. Only when none of them
// names @users do "guest ok" and "writeable" decide, as in the row where alice alone is denied and
// yes/yes gives 2.
TEST(ShareFromConf, GuestKindsAndUserLists) {
    SHARE_SANDBOX_BODY(sharetest::kGlobal);
    struct Case {
        const char *what;
        Pairs pairs;
        int fType;
        const char *deny, *write, *read;
    } cases[] = {
        {"forbidden with the users group", {{"forbidden", "nobody,@users,nobody"}, {"guest ok", "yes"}, {"writeable", "yes"}},
         4, "@users", "", ""},
        // "forbidden" stands for "invalid users".
        {"forbidden over invalid users", {{"invalid users", "@users"}, {"forbidden", "alice"}, {"guest ok", "yes"},
                                          {"writeable", "yes"}},
         2, "alice", "", ""},
        {"denied users", {{"invalid users", "nobody,@users,nobody"}, {"write list", "@users"}}, 4, "@users", "@users", ""},
        {"users write", {{"write list", "nobody,@users,nobody"}, {"read list", "@users"}}, 2, "", "@users", "@users"},
        {"users read", {{"read list", "nobody,@users,nobody"}, {"guest ok", "no"}, {"writeable", "no"}}, 1, "", "",
         "@users"},
        {"yes and yes", {{"guest ok", "yes"}, {"writeable", "yes"}}, 2, "", "", ""},
        {"yes and no", {{"guest ok", "yes"}, {"writeable", "no"}}, 1, "", "", ""},
        {"no and no", {{"guest ok", "no"}, {"writeable", "no"}}, 4, "", "", ""},
        {"no and yes", {{"guest ok", "no"}, {"writeable", "yes"}}, 1, "", "", ""},
        {"no guest values", {{"writeable", "yes"}}, 1, "", "", ""},
        // Lists keep the names that exist, as stored, once each; groups keep their "@".
        {"lists filtered", {{"write list", "nobody,ALICE,ghost,admin,alice,@Administrators,@nogroup,nobody"},
                            {"read list", "nobody,DOM\\alice,bob@corp,nobody"}, {"guest ok", "no"}, {"writeable", "no"}},
         4, "", "alice,Admin,@administrators", "bob@corp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Share s;
        ASSERT_TRUE(FromConf("data", c.pairs, &s));
        EXPECT_EQ(c.fType, s.p->fType);
        EXPECT_STREQ(c.deny, s.p->szDenyList);
        EXPECT_STREQ(c.write, s.p->szWriteList);
        EXPECT_STREQ(c.read, s.p->szReadList);
    }
    // Both odd combinations still yield a record with fType 1, and the log line is their only
    // other trace. The codes are decimal here: 3328 is 0x0D00, the code a missing key also gives
    // in the next test.
    EXPECT_TRUE(sb.SyslogHas("errno=32768 unknown error!! guest ok = no, writeable = yes"));
    EXPECT_TRUE(sb.SyslogHas("errno=3328 unknown error!! guest ok = NULL, writeable = yes"));
}

TEST(ShareFromConf, SectionsThatGiveNoRecord) {
    SHARE_SANDBOX_BODY(sharetest::kGlobal);
    Hash noPath(Pairs{{"comment", "x"}});
    // Cleared first, so that the code read below is set by this call.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, ShareAllocFromConf("data", noPath.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    Hash empty(Pairs{});
    EXPECT_EQ(nullptr, ShareAllocFromConf("data", empty.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(nullptr, ShareAllocFromConf(nullptr, noPath.p));
    Share s;
    // The path is valid here, so it is the leading dash in the name that is refused.
    EXPECT_FALSE(FromConf("-data", {}, &s));
    EXPECT_EQ(0x1200, VLIBCErrGet());
    // Built directly, since FromConf would add an absolute path of its own.
    Hash relative(Pairs{{"path", "volume1/s"}});
    EXPECT_EQ(nullptr, ShareAllocFromConf("data", relative.p));
    EXPECT_EQ(0x9A00, VLIBCErrGet());
    // Without the account databases nothing is converted.
    ASSERT_EQ(0, rename("/etc/passwd", "/etc/passwd.away"));
    unlink("/tmp/.db.user.name.3827");
    // This name and path give a record in the tests above, so the failure comes from the accounts.
    // Reusing s loses nothing, as the failed call before left its p null.
    EXPECT_FALSE(FromConf("data", {}, &s));
    EXPECT_EQ(0x0900, VLIBCErrGet());
}

}  // namespace
