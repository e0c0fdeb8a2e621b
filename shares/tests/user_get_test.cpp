// Users by name and by uid, their SMB hashes, expiry, stored names and the
// acting user's name.
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "vexo/user.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

using coretest::Child;

namespace {

// Exercises account lookups inside a sandbox that each test fills with its own account files.
// UserPtr owns the record a lookup hands back and frees it at the end of its scope, even when an
// ASSERT leaves the test early. Many failure checks set the library's error code to 0 first, so
// that the code read afterwards comes from the call under test. A held lock or another effective
// user is set up in a Child, which leaves the test's own process as it was. Several tests build on
// files that earlier steps created or left absent, so their steps can't be reordered.
struct UserPtr {
    VEXO_USER *p = nullptr;
    ~UserPtr() { VEXOUserFree(p); }
};

// Looks for the file itself, without going through the library, since opening the database that
// way could create what is being looked for.
bool UserDbExists() { return access("/tmp/.db.user.name.3827", F_OK) == 0; }

TEST(UserGet, LocalUsersComeFromTheDatabaseAndOthersFromTheNameService) {
    ACCOUNT_SANDBOX_BODY();

    // Domain and LDAP names never open the user database.
    struct NssCase {
        const char *name;
        uint32_t uid;
        const char *password;
        int expireDay;
        int aged;
        int kind;
    } nss[] = {
        {"DOM\\alice", 1500, "$1$d$domalice", 21000, 0, VEXO_USER_NAME_DOMAIN},
        {"bob@corp", 1600, "$1$e$bobbob", -1, 1, VEXO_USER_NAME_LDAP},  // changed 19000, minimum 10 days: aged
    };
    // These lookups have to come before the first local one below: once "ADMIN" has been read the
    // database file exists, and its absence would no longer prove anything.
    for (const NssCase &c : nss) {
        SCOPED_TRACE(c.name);
        UserPtr u;
        ASSERT_EQ(0, VEXOUserGet(c.name, &u.p));
        EXPECT_STREQ(c.name, u.p->szName);
        EXPECT_EQ(c.uid, u.p->uid);
        EXPECT_STREQ(c.password, u.p->szPassword);
        EXPECT_EQ(c.expireDay, u.p->expireDay);
        EXPECT_EQ(c.kind, u.p->nameType);
        EXPECT_STREQ("", u.p->szExtra);
        EXPECT_FALSE(UserDbExists());
    }
    VLIBCErrCodeSet(0);
    UserPtr none;
    EXPECT_EQ(-1, VEXOUserGet("DOM\\nobody-here", &none.p));
    EXPECT_EQ(0x1D00, VLIBCErrGet());
    EXPECT_FALSE(UserDbExists());

    // A local user: the shadow fields, the decoded comment, the extra settings.
    UserPtr u;
    // The name is matched without regard to case, and the record carries the stored spelling:
    // "ADMIN" is asked for and szName is "Admin".
    ASSERT_EQ(0, VEXOUserGet("ADMIN", &u.p));
    EXPECT_TRUE(UserDbExists());
    EXPECT_STREQ("Admin", u.p->szName);
    EXPECT_STREQ("$1$a$adminadmin", u.p->szPassword);
    EXPECT_EQ(1024u, u.p->uid);
    EXPECT_EQ(100u, u.p->gid);
    EXPECT_STREQ("System default user: admin;", u.p->szDescription);
    EXPECT_STREQ("/var/services/homes/admin", u.p->szHome);
    EXPECT_STREQ("/bin/sh", u.p->szShell);
    EXPECT_EQ(-1, u.p->expireDay);
    EXPECT_EQ(0, u.p->bPasswordAged);  // minimum 0 < maximum 99999
    EXPECT_EQ(7, u.p->extraNumber);
    EXPECT_STREQ("", u.p->szExtra);
    EXPECT_EQ(VEXO_USER_NAME_LOCAL, u.p->nameType);

    // Refilled in place when it fits; the other user's fields replace all of the first's.
    VEXO_USER *before = u.p;
    // Passing the pointer that still holds Admin's record asks for a refill, so the caller keeps a
    // single block to free. Each field must be rewritten: extraNumber is 7 for both users, but
    // szExtra goes from empty to "abc" and expireDay from -1 to 20000.
    ASSERT_EQ(0, VEXOUserGet("alice", &u.p));
    EXPECT_EQ(before, u.p);
    EXPECT_STREQ("alice", u.p->szName);
    EXPECT_EQ(20000, u.p->expireDay);
    EXPECT_EQ(1, u.p->bPasswordAged);  // minimum 5 >= maximum 3
    EXPECT_EQ(7, u.p->extraNumber);
    EXPECT_STREQ("abc", u.p->szExtra);

    // An unknown name sets 0x1D00, while an empty name fails and leaves the code at 0. A caller
    // must therefore go by the return value, not by the code.
    struct Failure {
        const char *name;
        int code;
    } failures[] = {{"ghost", 0x1D00}, {"", 0}};
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        VLIBCErrCodeSet(0);
        UserPtr v;
        EXPECT_EQ(-1, VEXOUserGet(f.name, &v.p));
        EXPECT_EQ(f.code, VLIBCErrGet());
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUserGet(nullptr, &u.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szUserName)=[0]"));
    EXPECT_EQ(-1, VEXOUserGet("alice", nullptr));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (NULL != ppUser)=[0]"));
}

// Carol is in the passwd file only. The lookup fails as a whole instead of returning a record
// without a password, and the same UserPtr still serves for alice afterwards.
TEST(UserGet, AUserWithoutAShadowLineCannotBeRead) {
    std::string passwd = std::string(accounttest::kPasswd) + "carol:x:1027:100:Carol:/home/carol:/bin/sh\n";
    ACCOUNT_SANDBOX_BODY({{"/etc/passwd", passwd}});
    VLIBCErrCodeSet(0);
    UserPtr u;
    EXPECT_EQ(-1, VEXOUserGet("carol", &u.p));
    EXPECT_EQ(0x2000, VLIBCErrGet());  // the shadow table's own code
    EXPECT_EQ(0, VEXOUserGet("alice", &u.p));
}

// Only the first two colons separate fields: "alice:7:abc:def" gives the number 7 and the text
// "abc:def", and "Admin:7" gives 7 with an empty text. Having no settings is no error; the user
// then reads as 0 and "".
TEST(UserGet, ExtraSettingsOfTheMiscTable) {
    ACCOUNT_SANDBOX_BODY({{"/etc/vexouser.conf", "Admin:7\nalice:7:abc:def\nguest\n"}});
    struct Case {
        const char *name;
        int rc;
        int number;
        const char *text;
    } cases[] = {
        {"Admin", 0, 7, ""},
        {"alice", 0, 7, "abc:def"},  // everything after the second ':'
        {"root", 0, 0, ""},          // no line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserPtr u;
        ASSERT_EQ(c.rc, VEXOUserGet(c.name, &u.p));
        EXPECT_EQ(c.number, u.p->extraNumber);
        EXPECT_STREQ(c.text, u.p->szExtra);
    }
    // A line without ':' is not stored, so the user reads as having none.
    UserPtr g;
    ASSERT_EQ(0, VEXOUserGet("guest", &g.p));
    EXPECT_EQ(0, g.p->extraNumber);
    EXPECT_TRUE(sb.SyslogHas("/etc/vexouser.conf format error, user name = guest"));
}

TEST(UserGet, ByUidFromTheDatabaseThenTheNameService) {
    ACCOUNT_SANDBOX_BODY();
    struct Case {
        uid_t uid;
        const char *name;
        const char *password;
    } cases[] = {
        {0, "root", "$1$r$rootroot"},
        {1025, "alice", "$1$b$alicealice"},
        {1500, "DOM\\alice", "$1$d$domalice"},  // stored, but not a local name: the name service
    };
    // Uid 1500 must come back with the same hash that the lookup of "DOM\alice" by name returns,
    // which shows that the record was filled by the name service.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserPtr u;
        ASSERT_EQ(0, VEXOUserGetByUid(c.uid, &u.p));
        EXPECT_STREQ(c.name, u.p->szName);
        EXPECT_STREQ(c.password, u.p->szPassword);
    }
    VLIBCErrCodeSet(0);
    UserPtr u;
    EXPECT_EQ(-1, VEXOUserGetByUid(4242, &u.p));
    EXPECT_EQ(0x1D00, VLIBCErrGet());
    // Uid 0 is a valid user, so only the null pointer can be the cause of this failure.
    EXPECT_EQ(-1, VEXOUserGetByUid(0, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != ppUser)=[0]"));
}

TEST(UserGet, SmbHashes) {
    ACCOUNT_SANDBOX_BODY();
    // A hash is 32 hexadecimal digits, so 33 bytes hold it with its terminator.
    char lm[33], nt[33];
    ASSERT_EQ(0, VEXOUserSmbHashGet("admin", lm, 33, nt, 33));
    EXPECT_STREQ("0123456789ABCDEF0123456789ABCDEF", lm);
    EXPECT_STREQ("FEDCBA9876543210FEDCBA9876543210", nt);
    struct Case {
        const char *name;
        int cbLM, cbNT;
        int code;
    } cases[] = {
        {"admin", 32, 33, 0x0D00}, {"admin", 33, 34, 0x0D00},
        {"ghost", 33, 33, 0x1D00}, {"guest", 33, 33, 0x4000},  // a line of three fields
    };
    // The sizes are not just minimums: 32 is too short for the LM buffer, yet 34 for the NT buffer
    // is refused as well. The last two cases pass correct sizes, so their codes come from the
    // lookup: no such user, and a line with too few fields.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOUserSmbHashGet(c.name, lm, c.cbLM, nt, c.cbNT));
        EXPECT_EQ(c.code, VLIBCErrGet());
    }
}

TEST(UserGet, LookupsWaitForTheAccountLockAndGiveUp) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(sb);
    // The five seconds of waiting pass at once.
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    // AddressSanitizer stops a program when another preloaded library comes ahead of its runtime,
    // which the shim does; this option turns that check off. Options already set are kept: "a=1"
    // becomes "a=1:verify_asan_link_order=0", and an unset or empty variable gives the option
    // alone, without a leading colon. Both variables are read at program start, so they are set
    // before the sandbox body begins.
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);

    // The child reports 'h' only once it has the exclusive lock, then blocks in Hear() until the
    // parent writes. It returns 1 if the lock could not be taken, which Join() would show.
    Child holder([](Child &self) {
        if (VLIBCFileLock(VLIBC_LOCK_PW | VLIBC_LOCK_EX, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    });
    // Without this wait the lookups could run before the lock is held, and succeed.
    ASSERT_EQ('h', holder.Hear());
    UserPtr u;
    char buf[64], lm[33], nt[33];
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUserGet("alice", &u.p));
    EXPECT_EQ(0x0400, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUserSmbHashGet("alice", lm, 33, nt, 33));
    EXPECT_EQ(0x0400, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, USERGetRealUsername("alice", buf, sizeof buf));
    EXPECT_EQ(0x0400, VLIBCErrGet());
    // Names of the name service need no lock.
    EXPECT_EQ(0, VEXOUserGet("bob@corp", &u.p));
    // The child has no unlock step of its own; the lock goes when it ends. Join() therefore has to
    // come before the last lookup, which needs the lock to be free.
    holder.Tell('x');
    EXPECT_EQ(0, holder.Join());
    EXPECT_EQ(0, VEXOUserGet("alice", &u.p));
}

// The day's end in the zone, against the local date computed here.
TEST(UserExpiry, AnAccountExpiresAtTheEndOfItsDayInTheZone) {
    ACCOUNT_SANDBOX_BODY();
    // A negative day means that the account has no expiry, whatever the date.
    EXPECT_EQ(0, VEXOUserCheckExpired(-1));
    EXPECT_EQ(0, VEXOUserCheckExpired(-5));
    // POSIX zone strings count hours west of UTC, so their sign is the reverse of offset:
    // "<-12>12" is twelve hours behind, -43200 seconds.
    struct Zone {
        const char *tz;
        long offset;  // seconds east of UTC of the local time now
    } zones[] = {
        {"UTC\n", 0},
        {"<-12>12\n", -12 * 3600},
        {"<+14>-14\n", 14 * 3600},
        {"EST5EDT,0/0,J365/25\n", -4 * 3600},  // summer time all year
    };
    for (const Zone &z : zones) {
        SCOPED_TRACE(z.tz);
        coretest::WriteText("/etc/TZ", z.tz);
        const time_t now = time(nullptr);
        // Days are counted from 1970 in local time. At 01:00 UTC on day 20000 the zone twelve
        // hours behind is still on day 19999, so day 19999 has not expired there, though it has in
        // UTC. The expiry day itself still counts as valid; only the day after it gives 1.
        const long today = static_cast<long>((now + z.offset) / 86400);
        EXPECT_EQ(1, VEXOUserCheckExpired(0));
        EXPECT_EQ(1, VEXOUserCheckExpired(static_cast<int>(today - 1)));
        EXPECT_EQ(0, VEXOUserCheckExpired(static_cast<int>(today)));
        EXPECT_EQ(0, VEXOUserCheckExpired(static_cast<int>(today + 1)));
    }
    // Without a line in /etc/TZ the zone in force stays.
    coretest::WriteText("/etc/TZ", "<+14>-14");
    // The file now holds a zone without a newline, which does not count as a line. If it were
    // used, local time would be 26 hours ahead of the zone set here, westToday would be over and
    // the call would return 1.
    setenv("TZ", "<-12>12", 1);
    const long westToday = static_cast<long>((time(nullptr) - 12 * 3600) / 86400);
    EXPECT_EQ(0, VEXOUserCheckExpired(static_cast<int>(westToday)));
    EXPECT_TRUE(sb.SyslogHas("Failed to set environment variable: TZ"));
    // With the file gone altogether the zone from the environment still applies, so the day before
    // westToday has expired.
    unlink("/etc/TZ");
    EXPECT_EQ(1, VEXOUserCheckExpired(static_cast<int>(westToday - 1)));

    coretest::WriteText("/etc/TZ", "UTC\n");
    EXPECT_EQ(1, VEXOUserIsExpired("alice"));     // day 20000 is in 2024
    EXPECT_EQ(0, VEXOUserIsExpired("Admin"));     // none
    EXPECT_EQ(0, VEXOUserIsExpired("DOM\\alice"));  // day 21000 is in 2027
    // An unknown user gives -1, so the result can't be used as a plain true or false.
    EXPECT_EQ(-1, VEXOUserIsExpired("ghost"));
}

TEST(LogUserName, TheEnvironmentOrTheEffectiveUsersName) {
    ACCOUNT_SANDBOX_BODY();
    struct Case {
        const char *env;  // nullptr: unset
        const char *name;
    } cases[] = {{"root", "SYSTEM"}, {"alice", "alice"}, {"", ""}, {nullptr, "SYSTEM"}};
    // "root" is shown as SYSTEM, and an unset variable gives SYSTEM too, by way of the effective
    // user. A variable that is set but empty counts as set and gives an empty name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env) {
            setenv("USERNAME", c.env, 1);
        } else {
            unsetenv("USERNAME");
        }
        EXPECT_STREQ(c.name, VEXOLogUserNameGet());
    }
    const std::string longName(300, 'n');
    setenv("USERNAME", longName.c_str(), 1);
    // A name of 300 characters is cut to 255.
    EXPECT_EQ(255u, strlen(VEXOLogUserNameGet()));
    // The variable takes precedence over the effective user, so it must be unset before the
    // children below inherit the environment.
    unsetenv("USERNAME");
    // Another effective user: its name, from the database or the name service.
    for (uid_t uid : {1025u, 1600u, 4242u}) {
        // seteuid() changes the whole process, hence a child for each uid. Exit code 2 means the
        // switch failed and 1 means a wrong name; uid 4242 belongs to no one and must give an
        // empty name.
        Child c([uid](Child &) {
            if (seteuid(uid) != 0) {
                return 2;
            }
            const char *expect = uid == 1025 ? "alice" : uid == 1600 ? "bob@corp" : "";
            return strcmp(VEXOLogUserNameGet(), expect) == 0 ? 0 : 1;
        });
        EXPECT_EQ(0, c.Join()) << uid;
    }
}

// The domain user database as the domain list build writes it.
void WriteDomainDb(vexotest::Sandbox &sb, const std::vector<std::string> &names) {
    // The table is named after the domain, while its rows hold the full name with the domain in
    // front. NOCASE makes comparisons ignore the case of ASCII letters, so "dom\alice smith" can
    // match "DOM\Alice Smith".
    std::string sql = "BEGIN TRANSACTION;CREATE TABLE 'DOM'(Id INTEGER PRIMARY KEY,Name VARCHAR(20) COLLATE NOCASE);";
    for (const std::string &n : names) {
        // %Q adds the quotes and doubles those inside the name: DOM\o'brien becomes
        // 'DOM\o''brien'. The string comes from SQLite's allocator and must go back through
        // sqlite3_free().
        char *q = sqlite3_mprintf("INSERT INTO 'DOM' ('Id', 'Name') VALUES (null, %Q);", n.c_str());
        sql += q;
        sqlite3_free(q);
    }
    sql += "CREATE INDEX 'DOM_Index' on 'DOM'('Name');COMMIT;";
    // SQLite creates a database file but not its directory. The result is not checked, as the
    // directory may already be there.
    mkdir("/usr/vexo/etc/private", 0700);
    vexotest::RunResult r = sb.Run({"sqlite3", VEXO_DOMAIN_USER_DB}, sql);
    ASSERT_TRUE(r.ok()) << r.err;
}

TEST(RealUsername, StoredFormsOfLocalLdapAndDomainNames) {
    ACCOUNT_SANDBOX_BODY({{"/etc/vexoinfo.conf", "ldapbinded=\"YES\"\n"},
                          {"/usr/vexo/etc/private/ldap_user", "Carol@Corp:1\n"}});
    char buf[64];
    // A missing domain database stays missing.
    VLIBCErrCodeSet(0);
    // Has to run before WriteDomainDb(): the point is that a lookup neither finds the database nor
    // creates an empty one.
    EXPECT_EQ(-1, USERGetRealUsername("DOM\\Alice", buf, sizeof buf));
    EXPECT_STREQ("", buf);
    EXPECT_NE(0, access(VEXO_DOMAIN_USER_DB, F_OK));
    EXPECT_TRUE(sb.SyslogHas("Can't open database: unable to open database file"));

    WriteDomainDb(sb, {"DOM\\Alice Smith", "DOM\\o'brien", "DOM\\BOB"});
    // The part before the backslash picks the table, so "OTHER\bob" fails although DOM has a bob.
    // Quotes in a name are matched as part of it: "DOM\O'BRIEN" finds its row, and the name
    // containing OR finds none.
    struct Case {
        const char *name;
        int rc;
        const char *stored;
    } cases[] = {
        {"ADMIN", 0, "Admin"},
        {"carol@corp", 0, "Carol@Corp"},
        {"dom\\alice smith", 0, "DOM\\Alice Smith"},
        {"DOM\\O'BRIEN", 0, "DOM\\o'brien"},
        {"Dom\\bob", 0, "DOM\\BOB"},
        {"DOM\\bob' OR '1'='1", -1, ""},
        {"OTHER\\bob", -1, ""},  // no such table
        {"ghost", -1, ""},
        {"", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filling the buffer with 'Z' shows that a failed call empties it itself, and that no
        // earlier result is left to be compared.
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(c.rc, USERGetRealUsername(c.name, buf, sizeof buf));
        EXPECT_STREQ(c.stored, buf);
    }
    // Too small for the stored form: nothing.
    char small[6];
    // "Admin" takes 6 bytes with its terminator and the call is told of 5, one too few. The result
    // is an empty string, not a shortened name.
    EXPECT_EQ(-1, USERGetRealUsername("admin", small, 5));
    EXPECT_STREQ("", small);
    EXPECT_EQ(-1, USERGetRealUsername("admin", nullptr, 5));
    EXPECT_TRUE(sb.SyslogHas("USERGetRealUsername Input NULL"));
}

}  // namespace
