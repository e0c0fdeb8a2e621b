// The share-right map of removable-disk shares, share name kinds and the
// recycle-bin switches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share_fixture.h"
#include "vlibc/err.h"
#include "vlibc/file.h"

using sharetest::PlainShare;
using sharetest::Share;
using coretest::ReadText;

namespace {

constexpr char kMap[] = "/usr/vexo/etc/share_right.map";

std::string Factory(const std::string &extra = "maxdisks=\"4\"\n") { return accounttest::kFactory + extra; }

std::vector<std::string> Sections() {
    sharetest::List l;
    VLIBCFileEnumSection(kMap, &l.p);
    return l.Items();
}

std::string Value(const char *section, const char *key) {
    char buf[256] = "";
    return VLIBCFileGetSectionValue(kMap, section, key, buf, sizeof buf) == 0 ? buf : "<none>";
}

// A settings section of a USB share kept under a disk identifier, its
// redirect, a share kept under its own name, and redirects that loop.
const std::string kMapText =
    "[usbshare1]\n\tguid=DISK-0001\n"
    "[DISK-0001]\n\tpath=/volumeUSB1/usbshare1-1\n\tcomment=on the stick\n\twrite list=alice,ghost\n"
    "\tguest ok=no\n\twriteable=no\n\tbrowseable=yes\n\tdisplay name=usbshare1\n"
    "[satashare1]\n\tpath=/volumeSATA1/satashare1-1\n\tguest ok=yes\n\twriteable=yes\n\tbrowseable=no\n"
    "\tdisplay name=satashare1\n"
    "[nameless]\n\tpath=/volumeUSB2/usbshare2-1\n"
    "[loopA]\n\tguid=loopB\n"
    "[loopB]\n\tguid=loopA\n"
    "[self]\n\tguid=self\n"
    "[toMissing]\n\tguid=DISK-GONE\n";

TEST(ShareMap, GetFollowsOneRedirect) {
    SHARE_SANDBOX_BODY(std::string(sharetest::kGlobal) + PlainShare("satashare1", "/volumeSATA1/satashare1-1"),
                       {kMap, kMapText}, {"/etc.defaults/vexoinfo.conf", Factory()});
    Share s;
    // Through the redirect: the settings of the disk, the name of its display name.
    ASSERT_EQ(1, VEXOShareMapGet("usbshare1", &s.p));
    EXPECT_STREQ("usbshare1", s.p->szName);
    EXPECT_STREQ("/volumeUSB1/usbshare1-1", s.p->szPath);
    EXPECT_STREQ("on the stick", s.p->szComment);
    EXPECT_STREQ("alice", s.p->szWriteList);  // a user that does not exist is dropped
    EXPECT_EQ(VEXO_SHARE_GUEST_NONE, s.p->fType);

    // A share of that name in the share database: the record, and 0x1300.
    ASSERT_EQ(2, VEXOShareMapGet("satashare1", &s.p));
    EXPECT_EQ(0x1300, VLIBCErrGet());
    EXPECT_STREQ("satashare1", s.p->szName);
    EXPECT_EQ(0, s.p->fBrowseable);

    struct Case {
        const char *name;
        int rc;
        int code;  // -1: not looked at
    } cases[] = {
        {"absent", 0, -1},
        {"nameless", 0, -1},   // no display name
        {"toMissing", 0, -1},  // a redirect to a section that is not there
        {"loopA", -1, 0x4000},
        {"self", -1, 0x4000},
        {"", -1, 0x0D00},
    };
    for (const Case &c : cases) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXOShareMapGet(c.name, &s.p)) << c.name;
        EXPECT_EQ(nullptr, s.p) << c.name;
        if (c.code >= 0) {
            EXPECT_EQ(c.code, VLIBCErrGet()) << c.name;
        }
    }
    EXPECT_EQ(-1, VEXOShareMapGet("usbshare1", nullptr));

    // Without a map there is nothing to find.
    ASSERT_EQ(0, unlink(kMap));
    EXPECT_EQ(0, VEXOShareMapGet("usbshare1", &s.p));
    EXPECT_EQ(nullptr, s.p);
}

TEST(ShareMap, SetLeavesInternalPlainSharesOut) {
    SHARE_SANDBOX_BODY(std::string(sharetest::kGlobal) + PlainShare("docs", "/volume1/docs") +
                           PlainShare("usbshare1", "/volumeUSB1/usbshare1-1"),
                       {"/etc.defaults/vexoinfo.conf", Factory()});
    // Internal volume, no expansion units, a name of kind 0: no map at all.
    EXPECT_EQ(0, VEXOShareMapSet("docs", nullptr, nullptr));
    EXPECT_NE(0, access(kMap, F_OK));
    // A share that smb.conf does not hold.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareMapSet("ghost", nullptr, nullptr));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareMapSet(nullptr, nullptr, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // A removable share makes the map, mode 0644, with its section.
    ASSERT_EQ(0, VEXOShareMapSet("usbshare1", nullptr, nullptr));
    struct stat st {};
    ASSERT_EQ(0, stat(kMap, &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{"usbshare1"}), Sections());
    EXPECT_EQ("usbshare1", Value("usbshare1", "display name"));
    EXPECT_EQ("/volumeUSB1/usbshare1-1", Value("usbshare1", "path"));
    EXPECT_NE(std::string::npos, ReadText(kMap).find("\tpath=/volumeUSB1/usbshare1-1\n"));
}

TEST(ShareMap, RenameMovesTheEntry) {
    SHARE_SANDBOX_BODY(std::string(sharetest::kGlobal) + PlainShare("b", "/volumeUSB1/usbshare1-1", {{"comment", "new"}}),
                       {kMap, "[a]\n\tpath=/volumeUSB1/usbshare1-1\n\tcomment=old\n\tdisplay name=a\n\tindexed=yes\n"
                              "[b]\n\tpath=/stale\n"},
                       {"/etc.defaults/vexoinfo.conf", Factory()});
    Share rec;
    VEXO_SHARE tmpl{};
    tmpl.szName = const_cast<char *>("b");
    tmpl.szPath = const_cast<char *>("/volumeUSB1/usbshare1-1");
    rec.p = VEXOShareAlloc(&tmpl);
    ASSERT_NE(nullptr, rec.p);
    ASSERT_EQ(0, VEXOShareMapSet("a", rec.p, nullptr));
    EXPECT_EQ((std::vector<std::string>{"b"}), Sections());
    EXPECT_EQ("new", Value("b", "comment"));
    EXPECT_EQ("b", Value("b", "display name"));
    EXPECT_EQ("/volumeUSB1/usbshare1-1", Value("b", "path"));
    EXPECT_EQ("yes", Value("b", "indexed"));  // kept from the old entry
}

TEST(ShareMap, SetUnderADiskIdentifier) {
    SHARE_SANDBOX_BODY(std::string(sharetest::kGlobal) + PlainShare("usbshare2", "/volumeUSB2/usbshare2-1") +
                           PlainShare("photos", "/volumeUSB2/usbshare2-1/p"),
                       {"/etc.defaults/vexoinfo.conf", Factory()});
    // First sight of the disk: its settings section and the share's redirect.
    ASSERT_EQ(0, VEXOShareMapSet("usbshare2", nullptr, "DISK-7"));
    EXPECT_EQ((std::vector<std::string>{"DISK-7", "usbshare2"}), Sections());
    EXPECT_EQ("DISK-7", Value("usbshare2", "guid"));
    EXPECT_EQ("usbshare2", Value("DISK-7", "display name"));
    Share s;
    EXPECT_EQ(2, VEXOShareMapGet("usbshare2", &s.p));
    ASSERT_NE(nullptr, s.p);
    EXPECT_STREQ("/volumeUSB2/usbshare2-1", s.p->szPath);

    // Written again without the identifier: the redirect leads to the same
    // section, which takes the settings; a media-indexed share is marked.
    Share rec;
    ASSERT_EQ(0, VEXOShareGet("usbshare2", &rec.p));
    rec.p->status |= VEXO_SHARE_STATUS_MEDIAINDEX;
    ASSERT_EQ(0, VEXOShareMapSet("usbshare2", rec.p, nullptr));
    EXPECT_EQ((std::vector<std::string>{"DISK-7", "usbshare2"}), Sections());
    EXPECT_EQ("yes", Value("DISK-7", "indexed"));
    EXPECT_EQ("DISK-7", Value("usbshare2", "guid"));

    // A folder on the disk: a section of its own name.
    ASSERT_EQ(0, VEXOShareMapSet("photos", nullptr, nullptr));
    EXPECT_EQ("/volumeUSB2/usbshare2-1/p", Value("photos", "path"));
}

TEST(ShareMap, NameKinds) {
    ACCOUNT_SANDBOX_BODY({{"/etc.defaults/vexoinfo.conf",
                           Factory("maxdisks=\"4\"\nsupportweb=\"YES\"\nsupportitunes=\"yes\"\nnetbkp=\"yes\"\n"
                                   "supportphoto=\"no\"\nsupportcameradepot=\"yes, really\"\n")}});
    struct Case {
        const char *name;
        int kind;
        int removable;
    } cases[] = {
        {"satashare1", 0x12, 1}, {"satabackup", 0x12, 1}, {"satabackups", 0, 0}, {"usbshare1-2", 0x0A, 1},
        {"usbbackup", 0x0A, 1},  {"Usbshare1", 0, 0},     {"home", 0x02, 0},     {"homes", 0x02, 0},
        {"printers", 0x02, 0},   {"global", 0x02, 0},     {"a@b", 0x02, 0},      {"@tmp", 0x02, 0},
        {"@secret@", 0, 0},      {"lost+found", 0x02, 0}, {".", 0x02, 0},        {"..", 0x02, 0},
        {"web", 0x01, 0},        {"music", 0x01, 0},      {"video", 0, 0},       {"photo", 0, 0},
        {"NetBackup", 0x01, 0},  {"netbackup", 0, 0},     {"cameradepot", 0, 0}, {"docs", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.kind, VEXOShareNameKindGet(c.name)) << c.name;
        EXPECT_EQ(c.removable, VEXOShareNameIsRemovable(c.name)) << c.name;
    }
    EXPECT_EQ(-1, VEXOShareNameKindGet(nullptr));
}

TEST(ShareMap, EveryShareIsRemovableWithoutInternalDisks) {
    ACCOUNT_SANDBOX_BODY({{"/etc.defaults/vexoinfo.conf", Factory("maxdisks=\"0\"\nsupportweb=\"yes\"\n")}});
    for (const char *name : {"docs", "web", "homes"}) {
        EXPECT_EQ(0x08, VEXOShareNameKindGet(name)) << name;
        EXPECT_EQ(1, VEXOShareNameIsRemovable(name)) << name;
    }
    EXPECT_EQ(0x0A, VEXOShareNameKindGet("usbshare1"));
}

TEST(ShareRecycle, SwitchesAndTheOldGlobalSwitch) {
    SHARE_SANDBOX_BODY(std::string(sharetest::kGlobal) + PlainShare("docs", "/volume1/docs"),
                       {"/etc/vexoinfo.conf", "runsamba=\"yes\"\n"});
    // The homes' switch is a setting.
    ASSERT_EQ(0, VEXOShareRecycleStatusSet("HOME", 1));
    EXPECT_EQ(1, VLIBCFileCheckKeyValue("/etc/vexoinfo.conf", "enable_homeshare_recyclebin", "yes", 0));
    ASSERT_EQ(0, VEXOShareRecycleStatusSet("home", 0));
    EXPECT_EQ(1, VLIBCFileCheckKeyValue("/etc/vexoinfo.conf", "enable_homeshare_recyclebin", "no", 0));
    EXPECT_EQ(0, VEXOShareRecycleAdminOnlySet("home", 1));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareRecycleStatusSet(nullptr, 1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szShare)=[0]\n") ||
                sb.SyslogHas("Invaild Argument (((void *)0) != szShare)=[0]"));
    // A share missing, and a share whose change goes through the share setter,
    // which finds no volume for its path here (the fixture has no volume spaces).
    EXPECT_EQ(-1, VEXOShareRecycleStatusSet("ghost", 1));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareRecycleStatusSet("docs", 1));
    EXPECT_EQ(0x0600, VLIBCErrGet());
    // Admin-only already in the wanted state: nothing to write.
    EXPECT_EQ(0, VEXOShareRecycleAdminOnlySet("docs", 0));
    EXPECT_EQ(-1, VEXOShareRecycleAdminOnlySet("docs", 1));

    // Without the old switch nothing changes and the upgrade is done.
    ASSERT_EQ(0, VEXOShareRecycleBinUpgrade());
    EXPECT_EQ(1, VLIBCFileCheckKeyValue("/etc/vexoinfo.conf", "enable_homeshare_recyclebin", "no", 0));
    // With it, the homes are switched first; a share that fails stops the
    // upgrade and the old switch stays for the next run.
    ASSERT_EQ(1, VLIBCFileSetKeyValue("/etc/vexoinfo.conf", "cifs_recycle_bin_enabled", "Yes", nullptr));
    EXPECT_EQ(-1, VEXOShareRecycleBinUpgrade());
    EXPECT_EQ(1, VLIBCFileCheckKeyValue("/etc/vexoinfo.conf", "enable_homeshare_recyclebin", "yes", 0));
    EXPECT_EQ(1, VLIBCFileCheckKeyValue("/etc/vexoinfo.conf", "cifs_recycle_bin_enabled", "yes", 0));
    // Switched off: the key goes.
    ASSERT_EQ(1, VLIBCFileSetKeyValue("/etc/vexoinfo.conf", "cifs_recycle_bin_enabled", "no", nullptr));
    ASSERT_EQ(0, VEXOShareRecycleBinUpgrade());
    char buf[16];
    EXPECT_EQ(0, VLIBCFileGetKeyValue("/etc/vexoinfo.conf", "cifs_recycle_bin_enabled", buf, sizeof buf, 0));
}

}  // namespace
