// Domain membership from the SMB configuration, the expiry of a cache's
// domain entries and the domain user lookup.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/wins.h"
#include "vlibc/bdb.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

using coretest::Child;
using coretest::TempDir;
using coretest::WriteText;

namespace {

// Runs the Samba and domain calls against real files and databases inside a sandbox. A test
// prepares what must exist beforehand, enters the body through VEXO_SANDBOX_BODY, and then mostly
// walks a table of cases, with SCOPED_TRACE naming the row that failed. Results are checked
// through up to three channels: the return value, the library's error code and the syslog. Where a
// code is compared after calls that may leave it untouched, it is set to 0 first, so that an older
// code cannot pass for the expected one.
constexpr char kFactory[] = "dbscramblekey=\"table set key\"\ndbscramblesalt=\"Db\"\n";

// The security value picks the source of the name: "ads" takes realm, while "domain" and "user"
// take workgroup. Both settings are compared by exact case, so the row with "ADS" and "YES" counts
// as neither in a domain nor running Samba. Quotes around the runsamba value are dropped.
TEST(WinQuery, DomainOrWorkgroupFromSmbConf) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/usr/vexo/etc");
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *global;  // nullptr: no smb.conf
        const char *runsamba;
        int rc;
        const char *name;
        int inDomain;
        int sambaOn;
        const char *message;
    } cases[] = {
        {"security=ads\nrealm=DOM.EXAMPLE\nworkgroup=DOM\n", "yes", 0, "DOM.EXAMPLE", 1, 1, nullptr},
        {"security=domain\nrealm=DOM.EXAMPLE\nworkgroup=DOM\n", "\"yes\"", 0, "DOM", 1, 1, nullptr},
        {"security = user\nworkgroup = WORKGROUP\n", "no", 0, "WORKGROUP", 0, 0, nullptr},
        {"security=ADS\nworkgroup=W\n", "YES", 0, "W", 0, 0, nullptr},
        {"workgroup=W\n", "yes", -1, "", 0, 0, "key [security] not found or error!!"},
        {"security=ads\nworkgroup=W\n", "yes", -1, "", 0, 0, "key [realm] not found or error!!"},
        {"security=user\n", "yes", -1, "", 0, 0, "key [workgroup] not found or error!!"},
        {nullptr, "yes", -1, "", 0, 0, "VLIBCFileGetSection failed [900]!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.global ? c.global : "(no smb.conf)");
        if (c.global) {
            // The sections around [global] are decoys. Without a security key of its own, the row
            // "workgroup=W" must fail instead of borrowing "ads" from [other], and the row without
            // realm must not find X in [homes].
            WriteText(VEXO_SMB_CONF, std::string("[other]\nsecurity=ads\n[global]\n") + c.global + "[homes]\nrealm=X\n");
        } else {
            unlink(VEXO_SMB_CONF);
        }
        WriteText("/etc/vexoinfo.conf", std::string("runsamba=") + c.runsamba + "\n");
        char name[64];
        // Filled with a non-zero byte, so the string comparison holds only if the call writes its
        // own terminator; the flags start at -1 for the same reason, as 0 is a real answer.
        memset(name, 'Z', sizeof name);
        int inDomain = -1, sambaOn = -1;
        EXPECT_EQ(c.rc, WINIQuery1(name, sizeof name, &inDomain, &sambaOn));
        if (c.rc == 0) {
            EXPECT_STREQ(c.name, name);
            EXPECT_EQ(c.inDomain, inDomain);
            EXPECT_EQ(c.sambaOn, sambaOn);
            EXPECT_EQ(0, WINIQuery1(name, sizeof name, &inDomain, nullptr));
        } else {
            EXPECT_TRUE(sb.SyslogHas(c.message));
        }
    }
    // The name is cut to fit with its NUL.
    WriteText(VEXO_SMB_CONF, "[global]\nsecurity=user\nworkgroup=LONGWORKGROUP\n");
    // Five bytes leave room for four letters, so LONGWORKGROUP comes back as "LONG" and the call
    // still succeeds.
    char small[5];
    int inDomain = 0;
    ASSERT_EQ(0, WINIQuery1(small, sizeof small, &inDomain, nullptr));
    EXPECT_STREQ("LONG", small);
    VLIBCErrCodeSet(0);
    // The name buffer and the domain flag are required; the Samba flag is optional, as the calls
    // above pass nullptr for it.
    EXPECT_EQ(-1, WINIQuery1(nullptr, 5, &inDomain, nullptr));
    EXPECT_EQ(-1, WINIQuery1(small, 5, nullptr, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// The same file is queried before, during and after another process holds the lock, so the 0 in
// the middle can only come from the lock.
TEST(WinQuery, SambaIsOffWhileTheSettingsLockIsBusy) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);  // the ten seconds pass at once
    const char *asan = getenv("ASAN_OPTIONS");
    // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as the
    // preloaded shim is. Options already set are kept, joined by a colon.
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(1, WINIIsSambaEnabled());
    // The child reports 'h' only once it holds the exclusive lock, then blocks until the parent
    // sends 'x'. Without this exchange the parent could ask before the lock is taken or after it
    // is gone.
    Child writer([](Child &self) {
        if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    });
    ASSERT_EQ('h', writer.Hear());
    EXPECT_EQ(0, WINIIsSambaEnabled());
    writer.Tell('x');
    EXPECT_EQ(0, writer.Join());
    EXPECT_EQ(1, WINIIsSambaEnabled());
    unlink("/etc/vexoinfo.conf");
    EXPECT_EQ(0, WINIIsSambaEnabled());
}

TEST(WinBdbExpiry, FreshForFiveMinutesAndNeverAheadOfTheClock) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", kFactory);
    VEXO_SANDBOX_BODY(sb);
    TempDir dir;
    VLIBC_BDB *h = VLIBCBdbOpenMode((dir / "cache.db").c_str(), O_RDWR | O_CREAT, 0, 0600);
    ASSERT_NE(nullptr, h);
    // A missing record means rebuild here, while reading the time itself fails with 0x2000.
    EXPECT_EQ(1, VEXOWinBdbIsNeedToRebuild(h));  // no record
    void *value = nullptr;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOWinBdbExpireTimeGet(h, &value));
    EXPECT_EQ(0x2000, VLIBCErrGet());

    const long now = static_cast<long>(time(nullptr));
    struct Case {
        long offset;
        int stale;
    } cases[] = {{0, 0}, {-290, 0}, {-400, 1}, {5, 1}, {400, 1}, {-100000, 1}};
    // The clock is read once before the loop, so the offsets leave some slack: -290 stays under
    // 300 seconds for ten more, and 5 is still in the future when checked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        const uint32_t t = static_cast<uint32_t>(now + c.offset);
        // The record is the time as four bytes, lowest first, whatever the host's order:
        // 0x01020304 is stored as 04 03 02 01.
        const unsigned char le[4] = {static_cast<unsigned char>(t), static_cast<unsigned char>(t >> 8),
                                     static_cast<unsigned char>(t >> 16), static_cast<unsigned char>(t >> 24)};
        ASSERT_EQ(0, VLIBCBdbSet(h, "#VEXO@EXPIRE@TIME", 17, le, 4));
        EXPECT_EQ(c.stale, VEXOWinBdbIsNeedToRebuild(h));
        ASSERT_EQ(0, VEXOWinBdbExpireTimeGet(h, &value));
        EXPECT_EQ(0, memcmp(value, le, 4));
        VLIBCBdbDataFree(value);
        value = nullptr;
    }
    // A record that is not a time: not stale, not fresh, just unreadable.
    ASSERT_EQ(0, VLIBCBdbSet(h, "#VEXO@EXPIRE@TIME", 17, "xy", 2));
    EXPECT_EQ(0, VEXOWinBdbIsNeedToRebuild(h));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VEXOWinBdbIsNeedToRebuild(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(0, VLIBCBdbClose(h));
}

// The part before the backslash names the table to search, and the match inside it ignores case
// but returns the spelling stored there.
TEST(WinDomainUser, TheStoredFormOfACaselessMatch) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    // The database as the domain list build writes it, through the sqlite3 program.
    TempDir dir;
    const std::string path = dir / "domain_user.db";
    const std::string sql =
        "BEGIN TRANSACTION;"
        "CREATE TABLE 'DOM'(Id INTEGER PRIMARY KEY,Name VARCHAR(20) COLLATE NOCASE);"
        "INSERT INTO 'DOM' ('Id', 'Name') VALUES (null, 'DOM\\Alice');"
        "INSERT INTO 'DOM' ('Id', 'Name') VALUES (null, 'DOM\\o''brien');"
        "CREATE INDEX 'DOM_Index' on 'DOM'('Name');"
        "CREATE TABLE 'A\"B'(Id INTEGER PRIMARY KEY,Name VARCHAR(20) COLLATE NOCASE);"
        "INSERT INTO 'A\"B' ('Id', 'Name') VALUES (null, 'A\"B\\x');"
        "COMMIT;";
    ASSERT_TRUE(sb.Run({"sqlite3", path}, sql).ok());
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    // The error code tells two kinds of 0 apart: 0x1D00 when the domain's table was searched in
    // vain, and no code when there was no table to search. Quotes in a name are plain data, so the
    // row with OR matches nothing.
    struct Case {
        const char *name;
        int rc;
        const char *stored;
        int code;
    } cases[] = {
        {"dom\\ALICE", 1, "DOM\\Alice", 0},
        {"Dom\\O'Brien", 1, "DOM\\o'brien", 0},
        {"A\"B\\X", 1, "A\"B\\x", 0},
        {"DOM\\alice' OR 'a'='a", 0, "", 0x1D00},
        {"DOM\\carol", 0, "", 0x1D00},
        {"alice", 0, "", 0},      // no domain part
        {"NONE\\alice", 0, "", 0},  // no table of that domain
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[32] = "";
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXOWinDbCheckDomainUserExist(db, c.name, out, sizeof out));
        EXPECT_STREQ(c.stored, out);
        EXPECT_EQ(c.code, VLIBCErrGet());
    }
    EXPECT_TRUE(sb.SyslogHas("get table error: no such table: NONE"));
    // "DOM\Alice" has nine characters and needs ten bytes with its NUL. Unlike the workgroup name
    // above, it is refused and not cut.
    char small[9];
    EXPECT_EQ(-1, VEXOWinDbCheckDomainUserExist(db, "DOM\\alice", small, sizeof small));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    // The texts follow the order of the four calls below, each of which breaks one condition.
    const char *texts[] = {"((void *)0) != pDomainDb", "((void *)0) != szName", "((void *)0) != szRealName",
                           "0 < cbRealName"};
    EXPECT_EQ(-1, VEXOWinDbCheckDomainUserExist(nullptr, "DOM\\a", small, 9));
    EXPECT_EQ(-1, VEXOWinDbCheckDomainUserExist(db, nullptr, small, 9));
    EXPECT_EQ(-1, VEXOWinDbCheckDomainUserExist(db, "DOM\\a", nullptr, 9));
    EXPECT_EQ(-1, VEXOWinDbCheckDomainUserExist(db, "DOM\\a", small, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    for (const char *t : texts) {
        EXPECT_TRUE(sb.SyslogHas(std::string("Invaild Argument (") + t + ")=[0]")) << t;
    }
    sqlite3_close(db);
}

}  // namespace
