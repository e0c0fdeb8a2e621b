// Lists of users and groups filtered into the names that exist, as stored.
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "vexo/group.h"
#include "vexo/user.h"
#include "vlibc/err.h"

namespace {

constexpr char kAdsSmbConf[] = "[global]\n\tsecurity=ads\n\trealm=DOM.EXAMPLE\n\tworkgroup=DOM\n";

struct Dbs {
    VEXO_USER_DB *users = VEXOUserDBOpen();
    VEXO_GROUP_DB *groups = VEXOGroupDBOpen();
    ~Dbs() {
        VEXOUserDBClose(users);
        VEXOGroupDBClose(groups);
    }
};

// The filtered list, or "(failed 0x....)".
std::string Filter(const char *list, Dbs &dbs, bool withGroups = true) {
    char *out = nullptr;
    int cb = 0;
    VLIBCErrCodeSet(0);
    int rc = VEXOUserGetValidUserList2(list, &out, &cb, withGroups ? dbs.groups : nullptr, dbs.users);
    char failed[32];
    snprintf(failed, sizeof failed, "(failed 0x%04X)", VLIBCErrGet());
    std::string s = rc == 0 ? std::string(out) : failed;
    if (rc == 0) {
        EXPECT_GE(cb, static_cast<int>(s.size()) + 1);
    }
    free(out);
    return s;
}

const std::map<std::string, std::string> kFiles = {
    {"/etc/group", std::string(accounttest::kGroup) + "Staff:x:102:\n"},
    {"/etc/vexoinfo.conf", "runsamba=\"yes\"\nldapbinded=\"yes\"\n"},
    {"/usr/vexo/etc/private/ldap_user", "Carol@Corp:1\n"},
};

TEST(ValidUserList, NamesAsStoredOnceEachWithoutNobody) {
    ACCOUNT_SANDBOX_BODY(kFiles);
    Dbs dbs;
    ASSERT_NE(nullptr, dbs.users);
    ASSERT_NE(nullptr, dbs.groups);
    struct Case {
        const char *list;
        const char *kept;
    } cases[] = {
        {"nobody,Admin,admin,@staff,NOBODY", "Admin,@Staff"},
        {"ALICE,,carol@corp,@STAFF,@Staff,ghost,@ghosts", "alice,Carol@Corp,@Staff"},
        {"ghost,nobody,,@nogroup", ""},
        {"", ""},
        {"DOM\\alice,@DOM\\Domain Users", ""},  // not a domain member
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(c.kept, Filter(c.list, dbs));
    }
    // A group needs the group database.
    EXPECT_EQ("(failed 0x4000)", Filter("alice,@staff", dbs, false));
    EXPECT_EQ("alice", Filter("alice", dbs, false));
    VLIBCErrCodeSet(0);
    char *out = nullptr;
    int cb = 0;
    EXPECT_EQ(-1, VEXOUserGetValidUserList2(nullptr, &out, &cb, dbs.groups, dbs.users));
    EXPECT_EQ(-1, VEXOUserGetValidUserList2("alice", &out, &cb, dbs.groups, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// Names whose upper case is shorter or longer than they are, or long: each is
// found once, spelled as stored.
TEST(ValidUserList, NamesOfEveryLengthAndCase) {
    const std::string longName(60, 'l');
    std::map<std::string, std::string> files = kFiles;
    files["/etc/passwd"] = std::string(accounttest::kPasswd) +
                           "\xc5\xbf" "am:x:1027:100::/h:/bin/sh\n"  // long s: SAM
                           "stra\xc3\x9f" "e:x:1028:100::/h:/bin/sh\n" +  // STRASSE
                           longName + ":x:1029:100::/h:/bin/sh\n";
    ACCOUNT_SANDBOX_BODY(files);
    Dbs dbs;
    ASSERT_NE(nullptr, dbs.users);
    struct Case {
        std::string list;
        std::string kept;
    } cases[] = {
        {"SAM,sam,\xc5\xbf" "AM", "\xc5\xbf" "am"},
        {"STRASSE,stra\xc3\x9f" "e,strasse", "stra\xc3\x9f" "e"},
        {"L" + longName.substr(1) + "," + longName, longName},
        {"alice,ALICE,Alice,admin,ADMIN", "alice,Admin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(c.kept, Filter(c.list.c_str(), dbs));
    }
}

TEST(ValidUserList, TheCallersBufferGrowsAndIsClearedFirst) {
    ACCOUNT_SANDBOX_BODY(kFiles);
    Dbs dbs;
    char *out = static_cast<char *>(malloc(2));
    int cb = 2;
    ASSERT_EQ(0, VEXOUserGetValidUserList2("Admin,alice,root", &out, &cb, dbs.groups, dbs.users));
    EXPECT_STREQ("Admin,alice,root", out);
    EXPECT_EQ(17, cb);
    ASSERT_EQ(0, VEXOUserGetValidUserList2("guest", &out, &cb, dbs.groups, dbs.users));
    EXPECT_EQ(17, cb);  // kept, and cleared behind the text
    EXPECT_EQ(0, memcmp(out, "guest\0\0\0\0\0\0\0\0\0\0\0\0", 17));
    ASSERT_EQ(0, VEXOUserGetValidUserList2("ghost", &out, &cb, dbs.groups, dbs.users));
    EXPECT_STREQ("", out);
    free(out);
    out = nullptr;
    cb = 0;
    ASSERT_EQ(0, VEXOUserGetValidUserList2("ghost", &out, &cb, dbs.groups, dbs.users));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(1, cb);
    EXPECT_STREQ("", out);
    free(out);

    // The array form, over the live database and no group database.
    const char *names[] = {"nobody", "ADMIN", "carol@CORP", nullptr};
    out = nullptr;
    cb = 0;
    ASSERT_EQ(0, VEXOUserGetValidUserList(names, &out, &cb));
    EXPECT_STREQ("Admin,Carol@Corp", out);
    const char *withGroup[] = {"alice", "@staff", nullptr};
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOUserGetValidUserList(withGroup, &out, &cb));
    EXPECT_EQ(0x4000, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOUserGetValidUserList(nullptr, &out, &cb));
    free(out);
}

// Writes the expiry record of a cache's domain entries: now, fresh.
void MarkDomainEntriesFresh(const char *path) {
    VLIBC_BDB *h = VLIBCBdbOpenMode(path, O_RDWR, 0, 0644);
    ASSERT_NE(nullptr, h);
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    EXPECT_EQ(0, VLIBCBdbSet(h, "#VEXO@EXPIRE@TIME", 17, &now, 4));
    EXPECT_EQ(0, VLIBCBdbClose(h));
}

TEST(ValidUserList, DomainNamesOfADomainMember) {
    std::map<std::string, std::string> files = kFiles;
    files["/usr/vexo/etc/smb.conf"] = kAdsSmbConf;
    ACCOUNT_SANDBOX_BODY(files);
    const char *list = "dom\\alice smith,DOM\\ghost,@DOM\\Domain Users,alice";
    {
        Dbs dbs;
        // The caches hold no fresh domain entries: domain names stand as given.
        EXPECT_EQ("dom\\alice smith,DOM\\ghost,@DOM\\Domain Users,alice", Filter(list, dbs));
    }
    // Fresh entries: domain users are looked up in the domain user database.
    const std::string sql =
        "CREATE TABLE 'DOM'(Id INTEGER PRIMARY KEY,Name VARCHAR(20) COLLATE NOCASE);"
        "INSERT INTO 'DOM' ('Id', 'Name') VALUES (null, 'DOM\\Alice Smith');";
    mkdir("/usr/vexo/etc/private", 0700);
    ASSERT_TRUE(sb.Run({"sqlite3", VEXO_DOMAIN_USER_DB}, sql).ok());
    MarkDomainEntriesFresh("/tmp/.db.user.name.3827");
    {
        Dbs dbs;
        EXPECT_EQ("DOM\\Alice Smith,@DOM\\Domain Users,alice", Filter(list, dbs));
    }
    MarkDomainEntriesFresh("/tmp/.db.group.name.3827");
    {
        Dbs dbs;
        EXPECT_EQ("DOM\\Alice Smith,alice", Filter(list, dbs));  // no such group in the group database
    }
    // SMB not enabled: domain names do not count.
    coretest::WriteText("/etc/vexoinfo.conf", "runsamba=\"no\"\n");
    Dbs dbs;
    EXPECT_EQ("alice", Filter(list, dbs));
}

}  // namespace
