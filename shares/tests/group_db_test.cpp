// The group database: what a build stores, the group lookup and when the live
// files are rebuilt.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "vexo/group.h"
#include "vexo/user.h"
#include "vlibc/err.h"

using accounttest::GroupTables;
using accounttest::Inodes;
using accounttest::Table;
using accounttest::Touch;
using coretest::Child;
using coretest::WriteText;

namespace {

// Path prefix of the live tables. A suffix is added to it, as in "/tmp/.db.group.desc.3827"; the
// build tests pass prefixes of their own instead, so they don't touch these files.
constexpr char kLive[] = "/tmp/.db.group";

// Entries are kept with their terminating NUL and the comparison counts it: "empty:x:102:" is 12
// characters but 13 stored bytes.
std::string Stored(const std::string &text) { return text + std::string(1, '\0'); }

// The handle is closed whatever the open returned, and the open's own result is handed back: 1 for
// a build, -1 for a failure in the cases below.
int BuildAt(const std::string &prefix) {
    VEXO_GROUP_DB *db = nullptr;
    int rc = VEXOGroupDBOpenFile(&db, prefix.c_str());
    VEXOGroupDBClose(db);
    return rc;
}

// Reads the counter as four raw bytes in host order. The length 12 leaves the NUL out of the key.
// A missing record or one of another size gives 0, which no successful case expects.
uint32_t NextGid(const std::string &prefix) {
    std::optional<std::string> v = Table(prefix + ".id.3827", 1).Get("#CURRENT_GID", 12);
    uint32_t n = 0;
    if (v && v->size() == 4) {
        memcpy(&n, v->data(), 4);
    }
    return n;
}

// ADMIN and admin fold into one member, spelled "Admin", while nobody and ghost are dropped. Keys
// are the upper-cased names, but the entry keeps the group's own spelling.
TEST(GroupDbBuild, MembersAreTheValidUsersAsStored) {
    ACCOUNT_SANDBOX_BODY({{"/etc/group", "#$_@GID__INDEX@_$70000$\n"
                                         "administrators:x:101:ADMIN,alice,admin\n"
                                         "users:x:100:alice,nobody,ghost\n"
                                         "empty:x:102:\n"
                                         "bad line\n"},
                          {"/etc/group_desc", "administrators:System default admin group\nno colon\n"},
                          {"/etc/vexoinfo.conf", "ldapbinded=yes\n"},
                          {"/usr/vexo/etc/private/ldap_group", "Eng:1\nops:x:y\nnone\n"},
                          {"/usr/vexo/etc/private/ldap_user", ""}});
    ASSERT_EQ(1, BuildAt("/tmp/g"));
    Table name("/tmp/g.name.3827", 0);
    EXPECT_EQ(Stored("administrators:x:101:Admin,alice"), name.Get("ADMINISTRATORS"));
    EXPECT_EQ(Stored("users:x:100:alice"), name.Get("USERS"));
    EXPECT_EQ(Stored("empty:x:102:"), name.Get("EMPTY"));
    // LDAP groups get gid -1 and no members, whatever follows the colon in the list. The name ends
    // at the last colon, so "ops:x:y" becomes the group "ops:x".
    EXPECT_EQ(Stored("Eng:x:-1:"), name.Get("ENG"));
    EXPECT_EQ(Stored("ops:x:x:-1:"), name.Get("OPS:X"));
    // A line without a colon leaves no entry, yet the build still returned 1.
    EXPECT_FALSE(name.Get("BAD LINE").has_value());
    Table id("/tmp/g.id.3827", 1);
    // The id key is the decimal gid padded with zeros to 16 digits. Its value is the upper-cased
    // name, which is the key into the name table.
    EXPECT_EQ(Stored("USERS"), id.Get("0000000000000100"));
    // The index line gives 70000 although the highest gid in the file is 102.
    EXPECT_EQ(70000u, NextGid("/tmp/g"));
    Table desc("/tmp/g.desc.3827", 0);
    EXPECT_EQ(Stored("administrators:System default admin group"), desc.Get("ADMINISTRATORS"));
    EXPECT_TRUE(sb.SyslogHas("/etc/group_desc format error, group name = no colon"));
    // Each table must count as current against the modification time of its own source; the
    // description table follows /etc/group_desc, the other two /etc/group.
    for (const auto &[suffix, source] : {std::pair{".name.3827", "/etc/group"}, std::pair{".id.3827", "/etc/group"},
                                         std::pair{".desc.3827", "/etc/group_desc"}}) {
        struct stat st;
        ASSERT_EQ(0, stat(source, &st));
        Table t(std::string("/tmp/g") + suffix, strcmp(suffix, ".id.3827") == 0);
        EXPECT_EQ(0, VLIBCBdbIsNeedToRebuild(t.h, st.st_mtime)) << suffix;
    }
    EXPECT_EQ("", accounttest::LogsetCalls());
}

// The index line counts from 65536 to 95536, both ends included. One step outside, at 65535 or
// 95537, it is ignored and the next gid is 101.
TEST(GroupDbBuild, NextGidGroupMembersAndFailures) {
    ACCOUNT_SANDBOX_BODY({{"/etc/vexoinfo.conf", "ldapbinded=yes\n"}});
    const std::string groups = accounttest::kGroup;
    // The error code is compared for failing builds and the next gid for successful ones, so the
    // other field of a row has no effect.
    struct Case {
        std::string group;
        int rc;
        int code;
        uint32_t next;
    } cases[] = {
        {"#$_@GID__INDEX@_$65535$\n" + groups, 1, 0, 101},
        {"#$_@GID__INDEX@_$95537$\n" + groups, 1, 0, 101},
        {"#$_@GID__INDEX@_$65536$\n" + groups, 1, 0, 65536},
        {"#$_@GID__INDEX@_$95536$\n" + groups, 1, 0, 95536},
        {groups + "wheel:x:10:alice,@users\n", -1, 0x4000, 0},  // a group among the members
        {groups + "wheel:x:ten:alice\n", -1, 0x4000, 0},
    };
    // Numbers the prefixes so that every build starts on new files and NextGid cannot read a
    // counter from an earlier case. The missing-source loop goes on counting.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        WriteText("/etc/group", c.group);
        const std::string prefix = "/tmp/n" + std::to_string(n++);
        // Cleared first, so that a code left by the previous case cannot pass for this one's.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, BuildAt(prefix));
        if (c.rc < 0) {
            EXPECT_EQ(c.code, VLIBCErrGet());
        } else {
            EXPECT_EQ(c.next, NextGid(prefix));
        }
    }
    EXPECT_TRUE(sb.SyslogHas("VEXOUserGetValidUserList2() failed! vexoerr=0x4000"));
    // The missing LDAP group list was reported, and the builds went on.
    EXPECT_NE(std::string::npos, accounttest::LogsetCalls().find("sys err 0x1180050A\n"));
    EXPECT_TRUE(sb.SyslogHas("fopen(/usr/vexo/etc/private/ldap_group) failed. errno=No such file or directory"));
    // Missing sources.
    for (const char *source : {"/etc/group", "/etc/group_desc"}) {
        SCOPED_TRACE(source);
        // The last case left a gid of "ten" in /etc/group; without good text here the build could
        // fail for that instead of the missing file.
        WriteText("/etc/group", groups);
        ASSERT_EQ(0, rename(source, "/tmp/away"));
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, BuildAt("/tmp/n" + std::to_string(n++)));
        EXPECT_EQ(0x0900, VLIBCErrGet());
        // Put back so that the next round lacks just its own source.
        ASSERT_EQ(0, rename("/tmp/away", source));
    }
}

TEST(GroupDbLookup, ExistsAndTheStoredName) {
    ACCOUNT_SANDBOX_BODY({{"/etc/group", std::string(accounttest::kGroup) + "Staff:x:102:\n"}});
    VEXO_GROUP_DB *db = VEXOGroupDBOpen();
    ASSERT_NE(nullptr, db);
    // Entries no build stores: without ':', short and long, and names longer
    // than their keys (only the start of an entry is read when the name ends
    // there).
    ASSERT_EQ(0, VLIBCBdbSet(db->pName, "ODD", 4, "odd", 4));
    const std::string noColon(40, 'o');
    ASSERT_EQ(0, VLIBCBdbSet(db->pName, "LONGODD", 8, noColon.c_str(), noColon.size() + 1));
    // The value is 17 characters and a NUL. Its name is longer than the key "LONG", so a buffer
    // sized from the key would be too short.
    ASSERT_EQ(0, VLIBCBdbSet(db->pName, "LONG", 5, "LongerName:x:103:", 18));
    struct Case {
        const char *upper;
        int cbOut;  // -1: no buffer
        int rc;
        // nullptr means the buffer must stay untouched; "" means it must have been emptied.
        const char *out;
        int code;
    } cases[] = {
        {"STAFF", 64, 1, "Staff", 0},
        {"STAFF", 6, 1, "Staff", 0},
        {"STAFF", 5, 0, "", 0},  // no room for the name and its NUL
        {"STAFF", -1, 1, nullptr, 0},
        {"staff", 64, 0, nullptr, 0x1800},  // keys are upper-cased names
        {"ODD", 64, 0, "", 0x4000},
        {"LONGODD", 64, 0, "", 0x4000},
        {"LONGODD", 8, 0, "", 0x4000},
        {"LONG", 64, 1, "LongerName", 0},
        {"LONG", 11, 1, "LongerName", 0},
        {"LONG", 10, 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.upper) + " " + std::to_string(c.cbOut));
        char out[64];
        // The fill makes an untouched buffer recognisable as 63 Z's, and the NUL in the last byte
        // keeps it a valid string to compare.
        memset(out, 'Z', sizeof out);
        out[63] = '\0';
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, GroupDBCheckExists(db, c.upper, static_cast<int>(strlen(c.upper)), c.cbOut < 0 ? nullptr : out,
                                           c.cbOut < 0 ? 0 : c.cbOut));
        // "Staff" fits in 6 bytes but not in 5. Too small a buffer gives 0 and an empty string
        // with no error code, unlike an unknown key, which sets 0x1800.
        EXPECT_EQ(c.out ? std::string(c.out) : std::string(63, 'Z'), std::string(out));
        EXPECT_EQ(c.code, VLIBCErrGet());
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, GroupDBCheckExists(nullptr, "STAFF", 5, nullptr, 0));
    // A null buffer goes with size 0, as in the -1 row above; with a size of 5 it is refused.
    EXPECT_EQ(0, GroupDBCheckExists(db, "STAFF", 5, nullptr, 5));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VEXOGroupDBClose(db);
}

TEST(GroupDbCache, RebuiltForItsOwnSourcesAsRoot) {
    ACCOUNT_SANDBOX_BODY();
    // Tells whether one open rebuilt the tables by comparing their inode numbers before and after
    // it, so a rebuild has to replace the files to be noticed.
    auto opens = [] {
        std::vector<ino_t> before = Inodes(kLive, GroupTables());
        VEXO_GROUP_DB *db = VEXOGroupDBOpen();
        EXPECT_NE(nullptr, db);
        VEXOGroupDBClose(db);
        return before != Inodes(kLive, GroupTables());
    };
    // Made by a caller of another effective uid: root's files all the same.
    Child switched([](Child &) {
        if (seteuid(1000) != 0) {
            return 10;
        }
        VEXO_GROUP_DB *db = VEXOGroupDBOpen();
        VEXOGroupDBClose(db);
        // The open must leave the caller's effective uid at 1000, even though the files checked
        // below belong to root. Exit code 10 is kept for a failed switch.
        return db && geteuid() == 1000 ? 0 : 1;
    });
    ASSERT_EQ(0, switched.Join());
    for (const std::string &s : GroupTables()) {
        struct stat st;
        ASSERT_EQ(0, stat((kLive + s).c_str(), &st));
        EXPECT_EQ(0u, st.st_uid) << s;
        EXPECT_EQ(0644u, st.st_mode & 07777) << s;
    }
    // The tables built under the other uid are reused, so the triggers below start from current
    // files.
    EXPECT_FALSE(opens());
    // Starts ahead of the clock and grows before each touch, so every source gets a time that no
    // earlier build has seen.
    time_t t = time(nullptr) + 100;
    struct Trigger {
        const char *source;
        bool rebuilds;
    } triggers[] = {
        {"/etc/group", true},
        {"/etc/group_desc", true},
        {"/etc/passwd", false},  // the user database changes alone
        {"/etc/shadow", false},
    };
    for (const Trigger &tr : triggers) {
        SCOPED_TRACE(tr.source);
        Touch(tr.source, ++t);
        EXPECT_EQ(tr.rebuilds, opens());
        // A second open must find the tables current, even though the source's time still lies in
        // the future.
        EXPECT_FALSE(opens());
    }
    // One lost table is enough for the next open to build again, with no source changed.
    ASSERT_EQ(0, unlink("/tmp/.db.group.desc.3827"));
    EXPECT_TRUE(opens());
}

}  // namespace
