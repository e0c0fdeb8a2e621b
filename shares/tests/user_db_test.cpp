// The user database: what a build stores, when the live files are rebuilt or
// reopened, and who may make them.
#include <db_185.h>
#include <fcntl.h>
#include <glob.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "tools/planted_entry.h"
#include "vexo/user.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

using accounttest::Inodes;
using accounttest::Table;
using accounttest::Touch;
using accounttest::UserTables;
using coretest::Child;
using coretest::ReadText;
using coretest::WriteText;

namespace {

// A path prefix, not a file: each suffix from UserTables(), such as ".name.3827", is appended to
// it to name one live table.
constexpr char kLive[] = "/tmp/.db.user";

// Owns the handle, so an ASSERT that returns early from a test still closes it. Checks of a failed
// open leave p null, and the destructor then passes null to the close. Do not copy a Db: both
// copies would close the same handle.
struct Db {
    VEXO_USER_DB *p = nullptr;
    ~Db() { VEXOUserDBClose(p); }
};

struct UserPtr {
    VEXO_USER *p = nullptr;
    ~UserPtr() { VEXOUserFree(p); }
};

// One inode number per table, in the order of UserTables(), so two results can be compared
// position by position.
std::vector<ino_t> LiveInodes() { return Inodes(kLive, UserTables()); }

// Opens the live database once and says whether that replaced its files.
bool OpenRebuilds() {
    // Must be taken before the open, since the open itself may replace the files.
    std::vector<ino_t> before = LiveInodes();
    Db db;
    db.p = VEXOUserDBOpen();
    EXPECT_NE(nullptr, db.p);
    std::vector<ino_t> after = LiveInodes();
    // An inode of 0 stands for a table that is not there; after a successful open the full set has
    // to exist, whether or not it was rebuilt.
    EXPECT_EQ(0, std::count(after.begin(), after.end(), ino_t{0}));
    // A rebuild is recognised by new inodes, so one replaced table is enough to count. Rewriting a
    // table in place would not show here.
    return before != after;
}

// The lookup goes through the live database and can itself create or rebuild the files, so calling
// this is not a passive check. Tests also use it as the step that first makes the tables.
bool Readable(const char *name) {
    UserPtr u;
    return VEXOUserGet(name, &u.p) == 0;
}

// No match and a failed scan both give an empty vector. A wildcard does not match a leading dot in
// a file name, so patterns for the live files have to spell out the "." of ".db.user".
std::vector<std::string> Glob(const std::string &pattern) {
    glob_t g{};
    std::vector<std::string> out;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        out.assign(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    }
    // Needed on the failure path too, as glob may have allocated before it gave up.
    globfree(&g);
    return out;
}

// Every record of a table, keys without their NUL, in key order.
std::vector<std::pair<std::string, std::string>> Records(const std::string &path, int fDup) {
    // fDup has to suit the table: the tests pass 1 for the uid table, which holds several records
    // under one key, and 0 for the others.
    Table t(path, fDup);
    std::vector<std::pair<std::string, std::string>> out;
    // A table that cannot be opened and one without a first record both come back as an empty
    // vector, so callers must compare against expected content.
    if (!t.h || VLIBCBdbCursorSetType(t.h, VLIBC_BDB_CURSOR_FIRST) != 0) {
        return out;
    }
    // Both pointers start null, are handed to every read by address and are freed once after the
    // loop, so the loop body copies the bytes out and frees nothing.
    void *key = nullptr, *value = nullptr;
    size_t cbKey = 0, cbValue = 0;
    while (VLIBCBdbCursorGet(t.h, 1, &key, &cbKey, &value, &cbValue) == 0) {
        // The key size counts the NUL, which is dropped here; an empty key is guarded because 0 -
        // 1 would wrap to a huge size_t. The value keeps its NUL, which is why expectations go
        // through Stored().
        out.emplace_back(std::string(static_cast<char *>(key), cbKey ? cbKey - 1 : 0),
                         std::string(static_cast<char *>(value), cbValue));
        // The cursor was set to FIRST before the loop; from the second read on it has to step with
        // NEXT.
        t.h->cursorType = VLIBC_BDB_CURSOR_NEXT;
    }
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(value);
    return out;
}

// Builds a database under a prefix of its own; the result of the open.
int BuildAt(const std::string &prefix) {
    // The handle is closed on return, so callers examine the tables through Table objects of their
    // own. The tests expect 1 for a finished build and -1 for a failed one.
    Db db;
    return VEXOUserDBOpenFile(&db.p, prefix.c_str());
}

// A stored line: its text and the NUL stored with it.
std::string Stored(const std::string &text) { return text + std::string(1, '\0'); }

// Sets a table's deprecated flag, as a rebuilder does on the files it replaced.
void SetDeprecated(const std::string &path, int fDup, mode_t mode, int flag) {
    VLIBC_BDB *h = VLIBCBdbOpenMode(path.c_str(), O_RDWR, fDup, mode);
    // A fatal assertion in a helper returns from the helper only; the calling test carries on.
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, VLIBCBdbDeprecatedSet(h, flag));
    EXPECT_EQ(0, VLIBCBdbClose(h));
}

// Reads the next free uid from the uid table, where it is stored as four raw bytes in host byte
// order. A missing record or another size fails the test and yields 0. The 12 is the length of
// "#CURRENT_UID" without a NUL.
uint32_t NextUid(const std::string &prefix) {
    std::optional<std::string> v = Table(prefix + ".uid.3827", 1).Get("#CURRENT_UID", 12);
    EXPECT_TRUE(v && v->size() == 4);
    uint32_t n = 0;
    if (v && v->size() == 4) {
        memcpy(&n, v->data(), 4);
    }
    return n;
}

// One build over a rich set of sources, then each table is opened directly and checked. The added
// user "twin" shares uid 1025 with alice, has a comment of 10000 bytes and ends the file without a
// newline, so a single line covers duplicate uids, long lines and the missing newline.
TEST(UserDbBuild, WhatTheTablesHold) {
    const std::string longComment(10000, 'c');
    std::string passwd = std::string(accounttest::kPasswd) + "twin:x:1025:100:" + longComment + ":/home/twin:/bin/sh";
    // The LDAP step runs only because of ldapbinded. Its source mixes a line with two colons, one
    // with none and one whose name holds capitals and '@'.
    ACCOUNT_SANDBOX_BODY({{"/etc/passwd", passwd},
                          {"/etc/vexoinfo.conf", "ldapbinded=yes\n"},
                          {"/usr/vexo/etc/private/ldap_user", "a:b:c\nno colon here\nDan@Corp:x\n"}});
    ASSERT_EQ(1, BuildAt("/tmp/b"));

    Table name("/tmp/b.name.3827", 0);
    // Lines are stored whole with their NUL, the last one too though it has no newline.
    EXPECT_EQ(Stored("twin:x:1025:100:" + longComment + ":/home/twin:/bin/sh"), name.Get("TWIN"));
    EXPECT_EQ(Stored("alice:x:1025:100:Alice:/var/services/homes/alice:/bin/sh"), name.Get("ALICE"));
    // LDAP users are cut at the last ':'.
    EXPECT_EQ(Stored("a:b:x:-1:-1:::"), name.Get("A:B"));
    EXPECT_EQ(Stored("Dan@Corp:x:-1:-1:::"), name.Get("DAN@CORP"));
    // The LDAP source has its sync time under a key of its own in the name table, next to the user
    // records.
    EXPECT_TRUE(name.Get("#VEXO@SYNC@TIME@/usr/vexo/etc/private/ldap_user").has_value());

    // Both users of uid 1025 are in the uid table.
    std::vector<std::string> named1025;
    // Keys of the uid table are decimal uids padded with leading zeros, and the values are
    // upper-cased names, which lead back to the records of the name table.
    for (const auto &[k, v] : Records("/tmp/b.uid.3827", 1)) {
        if (k == "0000000000001025") {
            named1025.push_back(v);
        }
    }
    EXPECT_EQ((std::vector<std::string>{Stored("ALICE"), Stored("TWIN")}), named1025);
    EXPECT_EQ(1030u, NextUid("/tmp/b"));

    EXPECT_EQ(Stored("root:$1$r$rootroot:19000:0:99999:7:::"), Table("/tmp/b.shadow.3827", 0).Get("ROOT"));
    EXPECT_EQ(Stored("alice:7:abc"), Table("/tmp/b.misc.3827", 0).Get("ALICE"));
    // The line that carries the uid marker feeds the next uid, 1030 as checked above, and must not
    // turn up as a user record in this table.
    EXPECT_FALSE(Table("/tmp/b.misc.3827", 0).Get("#$_@UID__INDEX@_$1030$").has_value());
    EXPECT_EQ(Stored("guest:1026:broken"), Table("/tmp/b.smb.3827", 0).Get("GUEST"));

    // Privileges: decoded, sorted byte-wise, under the upper-cased name.
    Table priv("/tmp/b.appprivilege.3827", 0);
    std::optional<std::string> packed = priv.Get("ALICE");
    ASSERT_TRUE(packed.has_value());
    // The unpacked list is separate memory: its items are copied into strings before it is freed.
    VLIBC_SZLIST *list = VLIBCListDBUnpack(packed->data(), static_cast<int>(packed->size()));
    ASSERT_NE(nullptr, list);
    std::vector<std::string> items(list->ppszItem, list->ppszItem + list->nItem);
    VLIBCSzListFree(list);
    // Byte order puts capitals before small letters, hence "VEXO.App:1" ahead of "alpha".
    EXPECT_EQ((std::vector<std::string>{"VEXO.App:1", "alpha", "zeta"}), items);
    EXPECT_FALSE(priv.Get("#COMMENT").has_value());
    // A name that grows when upper-cased cannot be keyed there: its line alone is dropped.
    EXPECT_TRUE(sb.SyslogHas("VLIBCUnicodeUTF8StrUpper failed [\xc5\x89" "ame]"));
    EXPECT_TRUE(priv.Get("ADMIN").has_value());

    // Each table's sync time is its source's modification time.
    const std::pair<const char *, const char *> synced[] = {
        {".name.3827", "/etc/passwd"},          {".uid.3827", "/etc/passwd"},
        {".shadow.3827", "/etc/shadow"},        {".misc.3827", "/etc/vexouser.conf"},
        {".smb.3827", "/usr/vexo/etc/private/smbpasswd"}, {".appprivilege.3827", "/etc/vexoappprivilege.conf"},
    };
    for (const auto &[suffix, source] : synced) {
        SCOPED_TRACE(suffix);
        struct stat st;
        ASSERT_EQ(0, stat(source, &st));
        Table t(std::string("/tmp/b") + suffix, strcmp(suffix, ".uid.3827") == 0);
        // 0 means the stored sync time equals the source's modification time, so an open right
        // after the build finds nothing to redo.
        EXPECT_EQ(0, VLIBCBdbIsNeedToRebuild(t.h, st.st_mtime));
        EXPECT_EQ(0, VLIBCBdbDeprecatedGet(t.h));
    }
    // The log tool is called when the LDAP step fails, so an empty log shows that the step went
    // through.
    EXPECT_EQ("", accounttest::LogsetCalls());
}

// Each case adds one line to /etc/passwd and replaces /etc/vexouser.conf. A uid field that is
// empty, negative, not a number or beyond 32 bits (4294967296 is 2^32) fails the whole build,
// while lines starting with '#' or with too few colons are skipped.
TEST(UserDbBuild, UidFieldsAndTheNextUid) {
    ACCOUNT_SANDBOX_BODY();
    const std::string base = accounttest::kPasswd;
    // code counts only when rc is -1 and next only when it is 1. The marker's number is taken from
    // 1024 to 5120 inclusive; 1023, 5121 or no marker give 65534. In the three-marker case 2000 is
    // read but 'x' follows it, so the scan goes on; 3000 is followed by '$' and ends it, and 4000
    // is never reached.
    struct Case {
        const char *line;  // added to /etc/passwd
        const char *userConf;
        int rc;
        int code;
        uint32_t next;
    } cases[] = {
        {"x:x:abc:1:::", "", -1, 0x4000, 0},
        {"x:x::1:::", "", -1, 0x4000, 0},
        {"x:x:-5:1:::", "", -1, 0x4000, 0},
        {"x:x:4294967296:1:::", "", -1, 0x4000, 0},
        {"x:x:0:1:::", "#$_@UID__INDEX@_$1024$\n", 1, 0, 1024},
        {"x:x:12:1:::", "#$_@UID__INDEX@_$5120$\n", 1, 0, 5120},
        {"x:x:12:1:::", "#$_@UID__INDEX@_$5121$\n", 1, 0, 65534},
        {"x:x:12:1:::", "#$_@UID__INDEX@_$1023$\n", 1, 0, 65534},
        {"x:x:12:1:::", "no marker\n", 1, 0, 65534},
        // The last number read counts; the first one followed by '$' ends the scan.
        {"x:x:12:1:::", "#$_@UID__INDEX@_$2000x\nAdmin:7 #$_@UID__INDEX@_$3000$\n#$_@UID__INDEX@_$4000$\n", 1, 0, 3000},
        {"x:x:12:1:::", "#$_@UID__INDEX@_$2000x\n", 1, 0, 2000},
        {"ignored", "", 1, 0, 65534},  // fewer than three ':'
        {"#x:x:abc:1:::", "", 1, 0, 65534},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        WriteText("/etc/passwd", base + c.line + "\n");
        WriteText("/etc/vexouser.conf", c.userConf);
        // A prefix per case keeps NextUid() from reading a table that an earlier case built.
        const std::string prefix = "/tmp/c" + std::to_string(n++);
        // Reset so that a 0x4000 left by the previous case cannot satisfy the check below.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, BuildAt(prefix));
        if (c.rc < 0) {
            EXPECT_EQ(c.code, VLIBCErrGet());
            EXPECT_TRUE(sb.SyslogHas("UserDBPasswdBuild() failed! vexoerr=0x4000"));
        } else {
            EXPECT_EQ(c.next, NextUid(prefix));
        }
    }
}

TEST(UserDbBuild, FailuresOfTheSteps) {
    // The value is accepted with quotes and a capital letter: the messages checked below come from
    // the LDAP step, so it was switched on.
    ACCOUNT_SANDBOX_BODY({{"/etc/vexoinfo.conf", "ldapbinded=\"Yes\"\n"}});
    // A failed LDAP step is reported to the log tool and the build goes on.
    ASSERT_EQ(1, BuildAt("/tmp/l"));
    EXPECT_EQ("sys err 0x1180050A\n", accounttest::LogsetCalls());
    EXPECT_TRUE(sb.SyslogHas("fopen(/usr/vexo/etc/private/ldap_user) failed. No such file or directory"));

    // A missing source fails the build, and nothing is left under the prefix.
    struct Case {
        const char *source;
        const char *message;
    } cases[] = {
        {"/etc/passwd", "UserDBPasswdBuild() failed! vexoerr=0x0900"},
        {"/etc/vexouser.conf", "UserDBNextUidBuild() failed! vexoerr=0x0900"},
        {"/etc/shadow", "UserDBGetLineBuild() failed! vexoerr=0x0900"},
        {"/usr/vexo/etc/private/smbpasswd", "UserDBGetLineBuild() failed! vexoerr=0x0900"},
        {"/etc/vexoappprivilege.conf", "UserDBAppPrivBuild() failed! vexoerr=0x0900"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // Kept and written back at the end of the round, so that exactly one source is missing in
        // each case and the message names the right step.
        const std::string saved = ReadText(c.source);
        ASSERT_EQ(0, unlink(c.source));
        const std::string prefix = "/tmp/f" + std::to_string(n++);
        VLIBCErrCodeSet(0);
        Db db;
        EXPECT_EQ(-1, VEXOUserDBOpenFile(&db.p, prefix.c_str()));
        EXPECT_EQ(nullptr, db.p);
        EXPECT_EQ(0x0900, VLIBCErrGet());
        EXPECT_TRUE(sb.SyslogHas(c.message));
        // A rebuild removes its own work files on failure.
        EXPECT_EQ(-1, VEXOUserDBRebuild());
        // The pattern covers live tables as well as work files. No rebuild has succeeded yet in
        // this test, so neither kind may exist.
        EXPECT_TRUE(Glob("/tmp/.db.user*").empty());
        WriteText(c.source, saved);
    }
    EXPECT_EQ(0, VEXOUserDBRebuild());
    // With all sources back there is one file for each of the six tables. The pattern would also
    // match work files, so the count shows that none stayed behind.
    EXPECT_EQ(6u, Glob("/tmp/.db.user.*").size());
    EXPECT_EQ(-1, VEXOUserDBBuild(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(UserDbCache, LiveFilesAreRootsAtTheirModes) {
    ACCOUNT_SANDBOX_BODY();
    // With no umask the permissions seen below are exactly those the code asked for; a usual 022
    // would hide a table created as 0666.
    umask(0);
    ASSERT_TRUE(Readable("alice"));
    for (const std::string &s : UserTables()) {
        SCOPED_TRACE(s);
        struct stat st;
        ASSERT_EQ(0, stat((kLive + s).c_str(), &st));
        EXPECT_EQ(0u, st.st_uid);
        const bool secret = s == ".shadow.3827" || s == ".smb.3827";
        // The shadow and smb tables hold password hashes and are for root alone. The mask 07777
        // also brings in the set-id and sticky bits, which must be clear.
        EXPECT_EQ(secret ? 0600u : 0644u, st.st_mode & 07777);
    }
    EXPECT_TRUE(Glob("/tmp/.db.user.tmp*").empty());
    // Reads change neither mode nor change time.
    struct stat before, after;
    ASSERT_EQ(0, stat("/tmp/.db.user.name.3827", &before));
    // Puts a clear second between the two stats, so a change of the inode shows even where
    // timestamps are coarse.
    sleep(1);
    ASSERT_TRUE(Readable("alice"));
    ASSERT_EQ(0, stat("/tmp/.db.user.name.3827", &after));
    EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
}

// A valid table file of 1024 bytes: small pages.
void PlaceSmallTable(const std::string &path, const char *source) {
    unlink(path.c_str());
    BTREEINFO info{};
    // The smallest page size used here: the file comes to two pages of 512 bytes, the 1024 bytes
    // that the trigger test expects in the log.
    info.psize = 512;
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
    ASSERT_NE(nullptr, db);
    db->close(db);
    VLIBC_BDB *h = VLIBCBdbOpenMode(path.c_str(), O_RDWR, 0, 0644);
    ASSERT_NE(nullptr, h);
    struct stat st;
    ASSERT_EQ(0, stat(source, &st));
    // The sync time matches the source and the flag below is cleared, so the file's size is the
    // only thing left that can cause a rebuild.
    EXPECT_EQ(0, VLIBCBdbConfSyncTimeSet(h, st.st_mtime));
    EXPECT_EQ(0, VLIBCBdbDeprecatedSet(h, 0));
    EXPECT_EQ(0, VLIBCBdbClose(h));
}

// Each trigger starts from a current database, changes one thing and opens twice: the first open
// must rebuild or not as listed, the second must never rebuild. That second open also proves the
// state is settled before the next trigger.
TEST(UserDbCache, EachRebuildTriggerAlone) {
    ACCOUNT_SANDBOX_BODY();
    ASSERT_TRUE(OpenRebuilds());  // none yet
    EXPECT_FALSE(OpenRebuilds());
    // A table of 8192 bytes is sound.
    struct stat st;
    ASSERT_EQ(0, stat("/tmp/.db.user.misc.3827", &st));
    EXPECT_EQ(8192, st.st_size);

    // Starts in the future and grows with every use, so each touch gives a modification time that
    // no earlier build can have recorded.
    time_t t = time(nullptr) + 100;
    struct Trigger {
        const char *what;
        std::function<void()> act;
        bool rebuilds;
    } triggers[] = {
        {"a table missing", [] { unlink("/tmp/.db.user.smb.3827"); }, true},
        {"a table of 1024 bytes", [] { PlaceSmallTable("/tmp/.db.user.misc.3827", "/etc/vexouser.conf"); }, true},
        {"a table others may write", [] { chmod("/tmp/.db.user.appprivilege.3827", 0666); }, true},
        {"a table of another owner", [] { ASSERT_EQ(0, chown("/tmp/.db.user.uid.3827", 1000, 0)); }, true},
        {"/etc/passwd touched", [&] { Touch("/etc/passwd", ++t); }, true},
        {"/etc/vexouser.conf touched", [&] { Touch("/etc/vexouser.conf", ++t); }, true},
        {"/etc/shadow touched", [&] { Touch("/etc/shadow", ++t); }, true},
        {"/etc/vexoappprivilege.conf touched", [&] { Touch("/etc/vexoappprivilege.conf", ++t); }, true},
        {"smbpasswd touched", [&] { Touch("/usr/vexo/etc/private/smbpasswd", ++t); }, false},
        {"the group files touched", [&] {
             // The user tables are not built from the group files, so changing these must leave
             // them alone.
             Touch("/etc/group", ++t);
             Touch("/etc/group_desc", ++t);
         }, false},
    };
    for (const Trigger &tr : triggers) {
        SCOPED_TRACE(tr.what);
        tr.act();
        EXPECT_EQ(tr.rebuilds, OpenRebuilds());
        EXPECT_FALSE(OpenRebuilds());
        EXPECT_TRUE(Readable("alice"));
    }
    EXPECT_TRUE(sb.SyslogHas("st_size(/tmp/.db.user.misc.3827)=1024, so rebuild db."));

    // A source that cannot be examined: the database opens as it is.
    ASSERT_EQ(0, rename("/etc/vexoappprivilege.conf", "/etc/vexoappprivilege.conf.away"));
    // Without a modification time to compare, the open keeps the existing tables instead of
    // starting a build that would fail on the missing source.
    EXPECT_FALSE(OpenRebuilds());
    EXPECT_TRUE(Readable("alice"));
}

TEST(UserDbCache, DeprecatedFilesAreReopenedAndFlaggedForTheirHolders) {
    ACCOUNT_SANDBOX_BODY();
    ASSERT_TRUE(Readable("alice"));
    // A live file flagged deprecated is only reopened.
    SetDeprecated("/tmp/.db.user.shadow.3827", 0, 0600, 1);
    // The inodes stay the same: the flag tells a holder that its files were replaced, not that the
    // files under the live names are out of date.
    EXPECT_FALSE(OpenRebuilds());
    EXPECT_TRUE(Readable("alice"));
    // Cleared again so that the holder starts with unflagged tables and the count of six below can
    // come only from the rebuild.
    SetDeprecated("/tmp/.db.user.shadow.3827", 0, 0600, 0);

    // A second process holds the old files while this one rebuilds.
    Child holder([](Child &self) {
        VEXO_USER_DB *db = VEXOUserDBOpen();
        if (!db) {
            return 1;
        }
        // Reports that the tables are open, then waits, so the parent's rebuild is certain to
        // happen while the old files are held.
        self.Tell('o');
        self.Hear();
        // The files this process still holds are the replaced ones, flagged.
        int flagged = 0;
        for (VLIBC_BDB *t : {db->pName, db->pUid, db->pSmb, db->pMisc, db->pShadow, db->pAppPrivilege}) {
            // The live names lead to the new files by now; /proc/self/fd is the way back to the
            // replaced ones. A second handle reads the flag from the file itself and not from what
            // the first handle has in memory.
            const std::string fd = "/proc/self/fd/" + std::to_string(t->db->fd(t->db));
            VLIBC_BDB *again = VLIBCBdbOpenMode(fd.c_str(), O_RDONLY, t == db->pUid, 0);
            flagged += again && VLIBCBdbDeprecatedGet(again) == 1;
            if (again) {
                VLIBCBdbClose(again);
            }
        }
        VEXOUserDBClose(db);
        // Exit code 1 means the open failed, 2 that at least one of the six old tables was not
        // flagged.
        return flagged == 6 ? 0 : 2;
    });
    ASSERT_EQ('o', holder.Hear());
    Touch("/etc/passwd", time(nullptr) + 50);
    EXPECT_TRUE(OpenRebuilds());
    holder.Tell('c');
    EXPECT_EQ(0, holder.Join());
}

TEST(UserDbCache, TwoRebuildersAtOnce) {
    ACCOUNT_SANDBOX_BODY();
    std::vector<std::unique_ptr<Child>> rebuilders;
    for (int i = 0; i < 2; ++i) {
        rebuilders.push_back(std::make_unique<Child>([](Child &self) {
            // Both children wait here until the parent has created the pair, so their rebuilds
            // overlap.
            self.Hear();
            for (int n = 0; n < 10; ++n) {
                if (VEXOUserDBRebuild() != 0) {
                    return 1;
                }
                UserPtr u;
                if (VEXOUserGet("alice", &u.p) != 0) {
                    return 2;
                }
            }
            return 0;
        }));
    }
    for (auto &r : rebuilders) {
        r->Tell('g');
    }
    for (auto &r : rebuilders) {
        EXPECT_EQ(0, r->Join());
    }
    EXPECT_TRUE(Glob("/tmp/.db.user.tmp*").empty());
    // Whichever rebuilder finished last, the tables must form a complete and current set that
    // needs no further rebuild.
    EXPECT_FALSE(OpenRebuilds());
    EXPECT_TRUE(Readable("Admin"));
}

TEST(UserDbCache, RebuiltAsRootForACallerOfAnotherEffectiveUid) {
    ACCOUNT_SANDBOX_BODY();
    umask(0);
    // Saved uid 0: the rebuild runs as root and the caller ends as it began.
    Child switched([](Child &) {
        // Only the effective uid changes; the real and saved ids stay 0, so the library can switch
        // back to root. No live files exist yet, so the lookup below has to build them.
        if (seteuid(1000) != 0) {
            return 10;
        }
        UserPtr u;
        int rc = VEXOUserGet("alice", &u.p);
        char lm[33], nt[33];
        // The smb table is readable by root alone, so this needs the switch for reading too. Each
        // buffer takes 32 hex digits and a NUL.
        int hashes = VEXOUserSmbHashGet("Admin", lm, 33, nt, 33);
        // The exit code names the first check that failed; 3 means the caller did not get its
        // effective uid back.
        return rc != 0 ? 1 : hashes != 0 ? 2 : geteuid() != 1000 ? 3 : 0;
    });
    EXPECT_EQ(0, switched.Join());
    for (const std::string &s : UserTables()) {
        struct stat st;
        ASSERT_EQ(0, stat((kLive + s).c_str(), &st));
        EXPECT_EQ(0u, st.st_uid) << s;
        EXPECT_EQ(0u, st.st_mode & 022) << s;
    }
    // A process that cannot become root never makes or replaces the files.
    ASSERT_EQ(0, chmod("/dev/log", 0666));
    // Makes the database outdated, so the child's lookup calls for a rebuild that it has no right
    // to do.
    Touch("/etc/passwd", time(nullptr) + 60);
    const std::vector<ino_t> before = LiveInodes();
    Child unprivileged([](Child &) {
        // The group goes first, because after setuid the process may no longer change it. Called
        // by root, setuid sets the real, effective and saved ids, so there is no way back.
        if (setgid(100) != 0 || setuid(1000) != 0) {
            return 10;
        }
        UserPtr u;
        int rc = VEXOUserGet("alice", &u.p);
        // The operands run in order, so the error code read last is the one left by the rebuild,
        // not by the lookup.
        return rc == -1 && VEXOUserDBRebuild() == -1 && VLIBCErrGet() == 0x0300 ? 0 : 1;
    });
    EXPECT_EQ(0, unprivileged.Join());
    EXPECT_EQ(before, LiveInodes());
    EXPECT_TRUE(sb.SyslogHas("Fail to seteuid(0)."));
    EXPECT_TRUE(Glob("/tmp/.db.user.tmp*").empty());
}

TEST(UserDbCache, WorkFilesFoundUnderARebuildersNameAreNeverUsed) {
    ACCOUNT_SANDBOX_BODY();
    // Complete tables that know a user of their own.
    const std::string passwd = ReadText("/etc/passwd"), shadow = ReadText("/etc/shadow");
    WriteText("/etc/passwd", passwd + "mallory:x:0:0::/root:/bin/sh\n");
    WriteText("/etc/shadow", shadow + "mallory::19000:0:99999:7:::\n");
    // Built while mallory is in both sources, which are then restored: from here on only the
    // planted tables know that user.
    ASSERT_EQ(1, BuildAt("/tmp/planted"));
    WriteText("/etc/passwd", passwd);
    WriteText("/etc/shadow", shadow);

    // The child waits before rebuilding because the work files carry its pid, which the parent
    // learns only once the child exists.
    Child rebuilder([](Child &self) {
        self.Hear();
        return VEXOUserDBRebuild() == 0 ? 0 : 1;
    });
    const std::string work = "/tmp/.db.user.tmp." + std::to_string(rebuilder.pid());
    for (const std::string &s : UserTables()) {
        if (s == ".misc.3827") {
            // A link to a file that does not exist: creating the work file through it would make
            // /tmp/victim, which is checked below.
            ASSERT_EQ(0, symlink("/tmp/victim", (work + s).c_str()));
        } else {
            ASSERT_EQ(0, rename(("/tmp/planted" + s).c_str(), (work + s).c_str()));
        }
    }
    rebuilder.Tell('g');
    EXPECT_EQ(0, rebuilder.Join());
    EXPECT_NE(0, access("/tmp/victim", F_OK));
    EXPECT_TRUE(Glob(work + "*").empty());
    EXPECT_FALSE(Readable("mallory"));
    EXPECT_TRUE(Readable("alice"));
}

TEST(UserDbCache, EntriesPlantedAtTheLiveNamesAreNeverFollowedOrWaitedFor) {
    ACCOUNT_SANDBOX_BODY();
    // Root's own complete tables elsewhere, which links at the live names lead to.
    ASSERT_EQ(0, mkdir("/srv", 0755));
    ASSERT_EQ(0, mkdir("/srv/db", 0755));
    ASSERT_EQ(1, BuildAt("/srv/db/t"));
    std::vector<std::string> before;
    for (const std::string &s : UserTables()) {
        // Digests of the link targets, compared after every round to show that nothing wrote
        // through a link.
        before.push_back(vexotest::FileDigest("/srv/db/t" + s));
    }
    for (vexotest::Planted p : vexotest::AllPlanted()) {
        SCOPED_TRACE(vexotest::PlantedName(p));
        for (const std::string &s : UserTables()) {
            const std::string live = kLive + s;
            vexotest::ClearEntry(live);
            if (p == vexotest::Planted::kLinkToRoot || p == vexotest::Planted::kLinkToOther) {
                ASSERT_EQ(0, symlink(("/srv/db/t" + s).c_str(), live.c_str()));
                // lchown changes the link itself; chown would follow it and give away the table it
                // points to.
                ASSERT_EQ(0, lchown(live.c_str(), vexotest::kOtherUid, vexotest::kOtherUid));
            } else {
                vexotest::Plant(live, p, "planted\n");
            }
        }
        // Bounded in time because some planted entries, such as a pipe, can block an open forever;
        // -1 stands for a call that did not return.
        const int rc = vexotest::CallBounded([] {
            UserPtr u;
            return VEXOUserGet("alice", &u.p) == 0 ? 0 : 1;
        });
        EXPECT_NE(-1, rc) << "did not come back";
        // Replaced by fresh tables, except where a directory stands.
        EXPECT_EQ(p == vexotest::Planted::kDirectory ? 1 : 0, rc);
        for (size_t i = 0; i < UserTables().size(); ++i) {
            EXPECT_EQ(before[i], vexotest::FileDigest("/srv/db/t" + UserTables()[i])) << UserTables()[i];
            vexotest::ClearEntry(kLive + UserTables()[i]);
        }
    }
    EXPECT_TRUE(Readable("alice"));
}

TEST(UserDbCache, ASourceEditedDuringABuildIsSeenAtTheNextOpen) {
    // The log tool runs in the middle of the build (the LDAP step fails): it adds a
    // user to /etc/passwd, which the build has read already.
    VEXO_REQUIRE_SANDBOX();
    // The sandbox is set up step by step here because the replacement log tool has to be in place
    // before the body starts.
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(sb, {{"/etc/vexoinfo.conf", "ldapbinded=yes\n"}});
    // The script gives /etc/passwd a fixed, far-off modification time. The next open notices the
    // edit only if the build stored the time that belongs to the content it read, not the time
    // found at its end.
    sb.PlaceProgram("/usr/vexo/bin/vexologset1",
                    "#!/bin/sh\n"
                    "echo 'dave:x:1031:100::/home/dave:/bin/sh' >> /etc/passwd\n"
                    "echo 'dave:*:19000:0:99999:7:::' >> /etc/shadow\n"
                    "touch -d @1900000000 /etc/passwd\n"
                    "echo edited >> /tmp/vexologset1.log\n");
    VEXO_SANDBOX_BODY(sb);
    {
        // The scope closes this handle before the files are opened again below.
        Db db;
        db.p = VEXOUserDBOpen();
        ASSERT_NE(nullptr, db.p);
    }
    // One line means the script ran exactly once, so the edit did fall within this build.
    ASSERT_EQ("edited\n", accounttest::LogsetCalls());
    unlink(accounttest::kLogsetLog);
    EXPECT_TRUE(OpenRebuilds());
    EXPECT_TRUE(Readable("dave"));
}

TEST(UserDbCache, AnOpenFileOfTheLivePrefixNeverBuildsIntoTheLiveFiles) {
    ACCOUNT_SANDBOX_BODY();
    ASSERT_TRUE(Readable("alice"));
    // With one table gone the set is incomplete, the state in which an open by prefix would
    // otherwise build. The remaining tables must stay exactly as they are.
    ASSERT_EQ(0, unlink("/tmp/.db.user.misc.3827"));
    struct stat before, after;
    ASSERT_EQ(0, stat("/tmp/.db.user.uid.3827", &before));
    Db db;
    EXPECT_EQ(-1, VEXOUserDBOpenFile(&db.p, kLive));
    EXPECT_EQ(nullptr, db.p);
    ASSERT_EQ(0, stat("/tmp/.db.user.uid.3827", &after));
    // Size and modification time together show that the existing table was neither truncated nor
    // written to.
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_NE(0, access("/tmp/.db.user.misc.3827", F_OK));
    // The live database itself rebuilds what is missing.
    EXPECT_TRUE(OpenRebuilds());
}

}  // namespace
