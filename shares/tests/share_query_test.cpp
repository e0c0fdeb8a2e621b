// The share queries: by name, by kinds, by path, and the path helpers.
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share_fixture.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

using coretest::Child;
using sharetest::Enum;
using sharetest::PlainShare;
using sharetest::Share;

namespace {

// Runs the share lookups against a sandbox whose smb.conf holds a global section and the thirteen
// shares below, and checks both what they return and the error code they leave. Each test sets up
// its own sandbox. Several checks reset the error code first, so that one left by an earlier call
// cannot pass for the expected one. The shares are listed out of key order, with nested folders
// and near-miss paths among them, so a new entry here changes the expected lists of the kinds and
// may change which share a path finds.
const std::string kKinds = std::string(sharetest::kGlobal) +
                           PlainShare("plain", "/volume1/plain") +
                           PlainShare("Zebra", "/volume1/zebra") +
                           PlainShare("apple", "/volume1/apple") +
                           PlainShare("enc", "/volume1/enc", {{"encryption", "yes"}}) +
                           PlainShare("locked", "/volume1/locked", {{"encryption", "show"}}) +
                           PlainShare("usb", "/volumeUSB1/usbshare1-1") +
                           PlainShare("usbdir", "/volumeUSB1/usbshare1-1/dir") +
                           PlainShare("usbenc", "/volumeUSB2/usbshare1-1", {{"encryption", "no"}}) +
                           PlainShare("sata", "/volumeSATA1/satashare1-1/dir") +
                           PlainShare("photo", "/volume1/photo") +
                           PlainShare("ab", "/volume1/ab") +
                           PlainShare("outer", "/volume2/x") +
                           PlainShare("inner", "/volume2/x/y");

using Names = std::vector<std::string>;

TEST(ShareQuery, ByNameInAnyCase) {
    SHARE_SANDBOX_BODY(kKinds);
    Share s;
    // The lookup ignores case, and the record carries the name as smb.conf spells it, not as the
    // caller typed it.
    ASSERT_EQ(0, VEXOShareGet("PLAIN", &s.p));
    EXPECT_STREQ("plain", s.p->szName);
    // The caller's record is reused, and grown when too small.
    VEXO_SHARE *first = s.p;
    ASSERT_EQ(0, VEXOShareGet("ab", &s.p));
    // The same address shows the reuse: name and path of "ab" need 15 bytes (3 + 12), fewer than
    // the 21 (6 + 15) the block already held for "plain".
    EXPECT_EQ(first, s.p);
    EXPECT_STREQ("/volume1/ab", s.p->szPath);
    ASSERT_EQ(0, VEXOShareGet("ZEBRA", &s.p));
    EXPECT_STREQ("Zebra", s.p->szName);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareGet("nothere", &s.p));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareGet(nullptr, &s.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareGet("plain", nullptr));

    char path[64];
    ASSERT_EQ(0, VEXOSharePathGet("Usb", path, sizeof path));
    EXPECT_STREQ("/volumeUSB1/usbshare1-1", path);
    // A path is never cut to another folder's.
    ASSERT_EQ(0, VEXOSharePathGet("plain", path, sizeof path));
    const size_t fits = strlen(path) + 1;
    // 15 bytes hold the 14 characters and the NUL. With 14 the call fails and empties the buffer,
    // which still held the path from this call.
    EXPECT_EQ(0, VEXOSharePathGet("plain", path, int(fits)));
    EXPECT_EQ(-1, VEXOSharePathGet("plain", path, int(fits - 1)));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_STREQ("", path);
    EXPECT_EQ(-1, VEXOShareNamePathGet("/volume1/plain", path, 8));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(0, VEXOShareNamePathGet("/volume1/plain", path, 9));
    EXPECT_STREQ("/volume1", path);
    EXPECT_EQ(-1, VEXOSharePathGet("nothere", path, sizeof path));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    // A size of 0 is a bad argument (0x0D00), not a buffer that is too small (0x0100).
    EXPECT_EQ(-1, VEXOSharePathGet("plain", path, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(ShareQuery, KindsInKeyOrder) {
    SHARE_SANDBOX_BODY(kKinds);
    // Byte order of the upper-cased names: "apple" before "Zebra".
    const Names all = {"ab", "apple", "enc", "inner", "locked", "outer", "photo", "plain",
                       "sata", "usb", "usbdir", "usbenc", "Zebra"};
    EXPECT_EQ(all, Enum(VEXO_SHARE_KIND_ALL));
    // "usbdir" counts as plain because its path goes on below the USB volume's root; the three
    // shares with an encryption setting are left out.
    EXPECT_EQ((Names{"ab", "apple", "inner", "outer", "photo", "plain", "usbdir", "Zebra"}), Enum(VEXO_SHARE_KIND_PLAIN));
    // A whole USB volume; an encrypted one whatever its lock state.
    EXPECT_EQ((Names{"usb", "usbenc"}), Enum(VEXO_SHARE_KIND_USB));
    // Unlike on USB, a folder below the volume's root still counts as SATA.
    EXPECT_EQ((Names{"sata"}), Enum(VEXO_SHARE_KIND_SATA));
    // The encryption value decides: "show" and "no" both read as locked, "yes" as mounted. That
    // puts "usbenc" in two kinds, USB and locked.
    EXPECT_EQ((Names{"locked", "usbenc"}), Enum(VEXO_SHARE_KIND_LOCKED));
    EXPECT_EQ((Names{"enc"}), Enum(VEXO_SHARE_KIND_MOUNTED));
    EXPECT_EQ((Names{"enc", "locked", "sata", "usbenc"}),
              Enum(VEXO_SHARE_KIND_SATA | VEXO_SHARE_KIND_LOCKED | VEXO_SHARE_KIND_MOUNTED));
    EXPECT_EQ(Names{}, Enum(0x8));
    // A mask that matches nothing gives an empty list too, so it is the error code that shows
    // these masks are refused.
    for (int kinds : {0, 776, -1}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(Names{}, Enum(kinds)) << kinds;
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    // The names are appended to what the list holds.
    sharetest::List l;
    ASSERT_EQ(0, VLIBCSzListPush(&l.p, "before"));
    // The result counts the names added, 1 here, not the 2 the list then holds.
    EXPECT_EQ(1, VEXOShareEnum(&l.p, VEXO_SHARE_KIND_SATA));
    EXPECT_EQ((Names{"before", "sata"}), l.Items());
    EXPECT_EQ(-1, VEXOShareEnum(nullptr, 1));

    // An unknown share answers 0, just as a share of another kind does, so the result alone cannot
    // tell the two apart.
    struct Kind {
        const char *name;
        int usb, sata;
    } kinds[] = {{"usb", 1, 0}, {"USBENC", 1, 0}, {"usbdir", 0, 0}, {"sata", 0, 1}, {"plain", 0, 0}, {"none", 0, 0}};
    for (const Kind &k : kinds) {
        EXPECT_EQ(k.usb, VEXOShareIsUSB(k.name)) << k.name;
        EXPECT_EQ(k.sata, VEXOShareIsSATA(k.name)) << k.name;
    }
}

// A share holds a path when its own path matches whole components: /volume1/ab takes /volume1/ab/c
// but not /volume1/abc, which merely starts with the same letters.
TEST(ShareQuery, ByPathAtComponentBoundaries) {
    SHARE_SANDBOX_BODY(kKinds);
    struct Case {
        const char *path;
        const char *share;  // nullptr: none
    } cases[] = {
        {"/volume1/ab", "ab"},
        {"/volume1/ab/c", "ab"},
        {"/volume1/ab/c/d.txt", "ab"},
        {"/volume1/abc", nullptr},
        {"/volume1/a", nullptr},
        {"/volume1", nullptr},
        {"/volumeUSB1/usbshare1-1/dir/f", "usb"},
        // The first in key order that holds it, though another lies deeper.
        {"/volume2/x/y/z", "inner"},
        {"/volume2/x/z", "outer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Share s;
        VLIBCErrCodeSet(0);
        int rc = VEXOShareGetByAttrStr(c.path, VEXO_SHARE_ATTR_PATH, &s.p);
        if (c.share) {
            ASSERT_EQ(0, rc);
            EXPECT_STREQ(c.share, s.p->szName);
        } else {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(0x1400, VLIBCErrGet());
        }
    }
    Share s;
    EXPECT_EQ(-1, VEXOShareGetByAttrStr("/volume1/ab", 2, &s.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareGetByAttrStr(nullptr, 1, &s.p));
    EXPECT_EQ(-1, VEXOShareGetByAttrStr("/volume1/ab", 1, nullptr));
    // The log shows the failed condition as text, here with NULL expanded and in the next line
    // not, so both forms and the log's own spelling have to stay as they are.
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szShareAttr)=[0]"));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (NULL != ppShare)=[0]"));
}

TEST(ShareQuery, FileIndexPaths) {
    SHARE_SANDBOX_BODY(kKinds);
    char out[4096];
    const std::string db = "/volume1/@eaDir/photo/VEXO@.fileindexdb";
    // The result is the length without the NUL, 39 here, and the folder takes the stored name
    // "photo" although "Photo" was asked for.
    EXPECT_EQ(static_cast<int>(db.size()), VEXOShareFindexDBPathGet("Photo", out, sizeof out));
    EXPECT_EQ(db, out);
    const std::string queue = "/volume1/@eaDir/photo/VEXO@file_index_queue";
    EXPECT_EQ(static_cast<int>(queue.size()), VEXOShareFindexQueuePathGet("photo", out, sizeof out));
    EXPECT_EQ(queue, out);
    // The path has 43 characters, so 43 bytes leave no room for the NUL. The code is 0xC300, where
    // VEXOSharePathGet gives 0x0100.
    EXPECT_EQ(-1, VEXOShareFindexQueuePathGet("photo", out, static_cast<int>(queue.size())));
    EXPECT_EQ(0xC300, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareFindexDBPathGet("nothere", out, sizeof out));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareFindexDBPathGet("photo", out, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareFindexQueuePathGet(nullptr, out, 10));
    for (const char *cond : {"((void *)0) != szName", "((void *)0) != szOutDBPath", "((void *)0) != szOutQuenePath",
                             "cbOutLen > 0"}) {
        // Each condition's text picks the argument to spoil. The szOutQuenePath round spoils none:
        // it fails because 10 bytes cannot hold the path, and its log line comes from the queue
        // call with a null buffer below.
        EXPECT_EQ(-1, VEXOShareFindexDBPathGet(strcmp(cond, "((void *)0) != szName") ? "photo" : nullptr,
                                               strcmp(cond, "((void *)0) != szOutDBPath") ? out : nullptr,
                                               strcmp(cond, "cbOutLen > 0") ? 10 : 0));
    }
    EXPECT_EQ(-1, VEXOShareFindexQueuePathGet("photo", nullptr, 10));
    for (const char *cond : {"((void *)0) != szName", "((void *)0) != szOutDBPath", "((void *)0) != szOutQuenePath",
                             "cbOutLen > 0"}) {
        EXPECT_TRUE(sb.SyslogHas(std::string("Invaild Argument (") + cond + ")=[0]")) << cond;
    }
}

TEST(ShareQuery, QueriesWaitForTheSmbLockAndGiveUp) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(sb, {{sharetest::kSmbConf, kKinds}});
    // The five seconds of waiting pass at once.
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as
    // the preloaded shim is; this switches that check off and keeps the options already set.
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);

    Share s;
    // This lookup has to succeed before the lock is taken, so that the failures below can be laid
    // to the lock.
    ASSERT_EQ(0, VEXOShareGet("plain", &s.p));
    Child writer([](Child &self) {
        if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 0) != 0) {
            return 1;
        }
        // The letter goes out once the lock is held, and the child then waits for the parent's, so
        // the queries run while the lock is in force.
        self.Tell('h');
        self.Hear();
        return 0;
    });
    ASSERT_EQ('h', writer.Hear());
    sharetest::List l;
    char path[64];
    const std::function<int()> queries[] = {
        [&] { return VEXOShareGet("plain", &s.p); },
        [&] { return VEXOShareEnum(&l.p, VEXO_SHARE_KIND_ALL); },
        [&] { return VEXOShareGetByAttrStr("/volume1/ab", 1, &s.p); },
        [&] { return VEXOSharePathGet("plain", path, sizeof path); },
    };
    for (const auto &q : queries) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, q());
        EXPECT_EQ(0x0400, VLIBCErrGet());
    }
    // A lookup that gives up on the lock shows here as 0, the same answer as for a share that is
    // not on USB; after the release the same name gives 1.
    EXPECT_EQ(0, VEXOShareIsUSB("usb"));
    writer.Tell('x');
    EXPECT_EQ(0, writer.Join());
    EXPECT_EQ(1, VEXOShareIsUSB("usb"));
    // The enumeration's record reads run under the lock it holds: a reader
    // holding it shared meanwhile is no obstacle.
    ASSERT_EQ(0, VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_SH, 0));
    EXPECT_EQ(2, VEXOShareEnum(&l.p, VEXO_SHARE_KIND_USB));
    EXPECT_EQ(0, VLIBCFileUnlock(VLIBC_LOCK_SMB));
}

// The web handlers and the daemons look shares up as users of their own, and some of root's
// functions work as another user: they take their shared lock on root's lock files and read the
// share as root does.
TEST(ShareQuery, ReadByAnotherUserAndByRootWorkingAsAnother) {
    SHARE_SANDBOX_BODY(kKinds);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    {
        Share s;  // root's lock folder and share database, as root's first lookup makes them
        ASSERT_EQ(0, VEXOShareGet("plain", &s.p));
    }
    constexpr uid_t kUser = 65534;
    for (const bool rootAsUser : {false, true}) {
        SCOPED_TRACE(rootAsUser ? "root working as another user" : "another user");
        Child reader([rootAsUser](Child &) {
            // Should the lookup hang, the alarm kills the child, so the parent's Join does not
            // wait for ever.
            alarm(30);
            // With 0 as real and saved id the child is root that merely works as the user; with
            // kUser in all three it has no way back.
            const uid_t saved = rootAsUser ? 0 : kUser;
            // Groups go first and the user id last: once the effective user is no longer root, the
            // process may not change its groups.
            if (setgroups(0, nullptr) != 0 || setresgid(saved, kUser, saved) != 0 ||
                setresuid(saved, kUser, saved) != 0) {
                return 100;
            }
            Share s;
            VLIBCErrCodeSet(0);
            if (VEXOShareGet("plain", &s.p) != 0) {
                // An exit status keeps 8 bits, so the code's high byte is passed on: 0x0400 ends
                // as 4, 0x1400 as 20. The values 99 and 100 mark a wrong path and a failed change
                // of ids.
                return VLIBCErrGet() >> 8;
            }
            return strcmp(s.p->szPath, "/volume1/plain") == 0 ? 0 : 99;
        });
        EXPECT_EQ(0, reader.Join());
    }
}

}  // namespace
