// smb.conf written from the share database: the sections byte for byte, the
// database mirroring the file it wrote, failures that leave smb.conf as it
// was, and Samba's own reader reading every file written.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share_fixture.h"
#include "vlibc/bdb.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

using accounttest::Table;
using coretest::ReadText;
using sharetest::Db;
using sharetest::Share;
using sharetest::kShareDb;
using sharetest::kSmbConf;

namespace {

// The dump writes here first, and smb.conf is replaced from it. The tests check that the name is
// gone after a dump, and put a directory, a stale file, a FIFO or a link in its place to see how
// the rewrite copes.
constexpr char kSmbConfTmp[] = "/usr/vexo/etc/smb.conf.tmp";

const std::string kReserved = "[Global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n"
                              "[printers]\n\t; spooled\n\n\tprintable = yes\n";
// As written back: every line of a reserved section in its place, behind a tab.
const std::string kReservedWritten = "[Global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n"
                                     "[printers]\n\t; spooled\n\t\n\tprintable = yes\n";

// One share as plain values. The string members point at literals, so a temporary Rec in a call to
// Set() is enough and nothing has to be freed.
struct Rec {
    const char *name, *comment, *path, *deny, *write, *read;
    // In the golden text fType 4 gives guest ok=no and writeable=no, 1 gives yes and no, 2 gives
    // yes and yes. ftp is a bit set: 1 disables list, and 6 (2 + 4) disables modify and download.
    int fType, fBrowseable, ftp;
    // Bit 0x2 brings the encryption lines, 0x1 added to it is the locked state, and 0x4 adds
    // autodecrypt=yes. Bit 0x8 gives the forbidden line and puts @users among the invalid users.
    // The higher bits switch the index, ACL, recycle bin and hide unreadable lines.
    uint32_t status;
    // Written just for records with status bit 0x2: a_plain holds 32 here and has no lenEncKey
    // line. The 16 of d_locked_hidden shows that the stored value is written and not a constant.
    int lenEncKey;
};

// One record per state the writer tells apart.
const Rec kRecords[] = {
    {"g_private", "", "/volume1/g", "", "", "", 4, 0, 0, 0x0, 32},
    {"a_plain", "Plain files", "/volume1/a", "", "", "Admin", 2, 1, 1, 0x140, 32},
    {"b_forbidden", "", "/volume1/b", "", "alice", "", 1, 1, 0, 0x8, 32},
    {"c_locked", "", "/volume1/c", "alice", "", "", 4, 1, 0, 0x3, 32},
    {"d_locked_hidden", "", "/volume1/d", "", "", "", 4, 0, 0, 0x7, 16},
    {"e_mounted_hidden", "Tab\there", "/volume1/e dir", "", "", "", 1, 0, 0, 0x2, 32},
    {"f_mounted", "", "/volume1/f", "", "@users", "", 2, 1, 6, 0x6A2, 32},
};

// Worked out by hand from the section layout.
const char kGolden[] = R"([Global]
	security=user
	workgroup=WORKGROUP
[printers]
	; spooled
	
	printable = yes
[a_plain]
	invalid users=nobody,nobody
	valid users=nobody,Admin,nobody
	comment="Plain files"
	path=/volume1/a
	guest ok=yes
	browseable=yes
	fileindex=yes
	mediaindex=no
	edit vexoacl=no
	enable recycle bin=yes
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=yes
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,Admin,nobody
	write list=nobody,nobody
	writeable=yes
[b_forbidden]
	forbidden=nobody,nobody
	invalid users=nobody,@users,nobody
	valid users=nobody,alice,nobody
	comment=""
	path=/volume1/b
	guest ok=yes
	browseable=yes
	fileindex=no
	mediaindex=no
	edit vexoacl=no
	enable recycle bin=no
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,alice,nobody
	writeable=no
[c_locked]
	invalid users=nobody,alice,nobody
	valid users=nobody,nobody
	comment=""
	path=/volume1/c
	guest ok=no
	browseable=no
	encryption=show
	lenEncKey=32
	fileindex=no
	mediaindex=no
	edit vexoacl=no
	enable recycle bin=no
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,nobody
	writeable=no
[d_locked_hidden]
	invalid users=nobody,nobody
	valid users=nobody,nobody
	comment=""
	path=/volume1/d
	guest ok=no
	browseable=no
	encryption=no
	autodecrypt=yes
	lenEncKey=16
	fileindex=no
	mediaindex=no
	edit vexoacl=no
	enable recycle bin=no
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,nobody
	writeable=no
[e_mounted_hidden]
	invalid users=nobody,nobody
	valid users=nobody,nobody
	comment="Tab	here"
	path=/volume1/e dir
	guest ok=yes
	browseable=no
	encryption=hide
	lenEncKey=32
	fileindex=no
	mediaindex=no
	edit vexoacl=no
	enable recycle bin=no
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,nobody
	writeable=no
[f_mounted]
	invalid users=nobody,nobody
	valid users=nobody,@users,nobody
	comment=""
	path=/volume1/f
	guest ok=yes
	browseable=yes
	encryption=yes
	lenEncKey=32
	fileindex=no
	mediaindex=yes
	edit vexoacl=yes
	enable recycle bin=no
	recycle bin admin only=yes
	hide unreadable=yes
	ftp disable list=no
	ftp disable modify=yes
	ftp disable download=yes
	read list=nobody,nobody
	write list=nobody,@users,nobody
	writeable=yes
[g_private]
	invalid users=nobody,nobody
	valid users=nobody,nobody
	comment=""
	path=/volume1/g
	guest ok=no
	browseable=no
	fileindex=no
	mediaindex=no
	edit vexoacl=no
	enable recycle bin=no
	recycle bin admin only=no
	hide unreadable=no
	ftp disable list=no
	ftp disable modify=no
	ftp disable download=no
	read list=nobody,nobody
	write list=nobody,nobody
	writeable=no
)";

// The result borrows the strings of r and owns nothing, so it must not be released as a share nor
// outlive them. The casts are there because the fields of VEXO_SHARE are not const.
VEXO_SHARE Template(const Rec &r) {
    VEXO_SHARE t{};
    t.szName = const_cast<char *>(r.name);
    t.szComment = const_cast<char *>(r.comment);
    t.szPath = const_cast<char *>(r.path);
    t.szDenyList = const_cast<char *>(r.deny);
    t.szWriteList = const_cast<char *>(r.write);
    t.szReadList = const_cast<char *>(r.read);
    t.fType = r.fType;
    t.fBrowseable = r.fBrowseable;
    t.fFtpDisable = r.ftp;
    t.status = r.status;
    t.lenEncKey = r.lenEncKey;
    return t;
}

// The default database under the exclusive smb lock, as writers use it.
struct Writer {
    // The lock comes before the open, since opening may rebuild the database from smb.conf. The
    // checks are non-fatal because a constructor cannot use ASSERT, so after a failed open db.p is
    // null and the destructor skips the close.
    Writer() {
        EXPECT_EQ(0, VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 5));
        db.p = VEXOShareDBOpenDefault();
        EXPECT_NE(nullptr, db.p);
    }
    // Closes before unlocking, so that the database is not open outside the lock. The tests give
    // each Writer a block of its own: the close and the unlock are then done before they read the
    // results back.
    ~Writer() {
        if (db.p) {
            EXPECT_EQ(0, VEXOShareDBClose(db.p));
            // The member db is destroyed after this body; clearing the pointer leaves it no handle
            // that is already closed.
            db.p = nullptr;
        }
        VLIBCFileUnlock(VLIBC_LOCK_SMB);
    }
    void Set(const Rec &r) {
        // A null old name stores the share under its own name; a name in that place would make it
        // a rename.
        VEXO_SHARE t = Template(r);
        EXPECT_EQ(0, VEXOShareDBSet(db.p, nullptr, &t)) << r.name;
    }
    Db db;
};

// A file that cannot be read by stat gives 0, because st starts zeroed.
time_t Mtime(const char *path) {
    struct stat st {};
    stat(path, &st);
    return st.st_mtime;
}

using sharetest::RunTestparm;
using sharetest::Testparm;

// The appliance's own keys, which Samba does not know.
const std::set<std::string> kOwnKeys = {
    "forbidden",        "encryption",         "autodecrypt",        "lenEncKey",
    "fileindex",        "mediaindex",         "edit vexoacl",       "enable recycle bin",
    "recycle bin admin only", "ftp disable list", "ftp disable modify", "ftp disable download",
};

// Compares Samba's view with the database's: the file must load, each key Samba reports as unknown
// must be one of kOwnKeys, and each listed share must have the same path in both. An empty list
// leaves the first two checks. The ASSERT in the loop leaves this helper alone; the calling test
// goes on.
void ExpectSambaReads(vexotest::Sandbox &sb, const std::vector<std::string> &shares) {
    Testparm t = RunTestparm(sb, kSmbConf);
    EXPECT_EQ(0, t.exit) << t.err;
    EXPECT_NE(std::string::npos, t.err.find("Loaded services file OK.")) << t.err;
    for (const std::string &k : t.unknown) {
        EXPECT_TRUE(kOwnKeys.count(k)) << "unknown to Samba: " << k;
    }
    for (const std::string &name : shares) {
        Share s;
        ASSERT_TRUE(sharetest::Get(name.c_str(), &s)) << name;
        // A share that testparm did not list yields an empty path here and fails the comparison.
        EXPECT_EQ(s.p->szPath, t.paths[name]) << name << "\n" << t.out;
    }
}

// A macro because it declares sb in the scope of the test. The accounts, smb.conf and the folders
// for Samba's tools are put in place before VEXO_SANDBOX_BODY. The argument is used inside the
// expansion, so a variable in it, such as share in the last test, must be declared before the
// macro.
#define DUMP_SANDBOX_BODY(smbconf)                                                                   \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    vexotest::Sandbox sb;                                                                            \
    accounttest::PlaceAccounts(sb, {{sharetest::kSmbConf, (smbconf)}});                              \
    for (const char *dir_ : {"/run/samba", "/var/lib/samba/private", "/var/cache/samba", "/var/log/samba"}) { \
        sb.MakeDir(dir_);                                                                            \
    }                                                                                                \
    VEXO_SANDBOX_BODY(sb)

// The records go in with g_private first, yet the golden text has it last: sections follow the
// names, not the order of storing. The test then goes full circle, from database to file, back to
// a rebuilt database, and to the file again.
TEST(ShareDump, EveryStateByteForByte) {
    DUMP_SANDBOX_BODY(kReserved);
    {
        Writer w;
        for (const Rec &r : kRecords) {
            w.Set(r);
        }
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    EXPECT_EQ(kGolden, ReadText(kSmbConf));
    EXPECT_FALSE(sb.Exists(kSmbConfTmp));
    struct stat st;
    ASSERT_EQ(0, stat(kSmbConf, &st));
    // The whole st_mode is compared: 0100000 for a regular file plus 0644.
    EXPECT_EQ(0100644u, st.st_mode);
    // The database mirrors the file it wrote: the next open does not rebuild.
    EXPECT_EQ(0, VLIBCBdbIsNeedToRebuild(Table(kShareDb, 0).h, Mtime(kSmbConf)));
    // A rebuild puts a new file in the place of the database, so the inode tells whether one
    // happened. It must be the same after the Get below and differ after the explicit rebuild.
    const ino_t inode = sharetest::DbInode();
    Share s;
    ASSERT_TRUE(sharetest::Get("c_locked", &s));
    EXPECT_EQ(inode, sharetest::DbInode());

    std::vector<std::string> names;
    for (const Rec &r : kRecords) {
        names.push_back(r.name);
    }
    ExpectSambaReads(sb, names);

    // Rebuilt from the file written, every record is as stored, but for the
    // forbidden state, which only the database carries.
    ASSERT_EQ(0, VEXOShareDBRebuild());
    EXPECT_NE(inode, sharetest::DbInode());
    for (const Rec &r : kRecords) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(sharetest::Get(r.name, &s));
        EXPECT_STREQ(r.comment, s.p->szComment);
        EXPECT_STREQ(r.path, s.p->szPath);
        EXPECT_STREQ(r.deny, s.p->szDenyList);
        EXPECT_STREQ(r.write, s.p->szWriteList);
        EXPECT_STREQ(r.read, s.p->szReadList);
        EXPECT_EQ(r.fType, s.p->fType);
        // The browseable line alone cannot restore this: c_locked and d_locked_hidden both have
        // browseable=no. Their encryption line tells them apart, with "show" bringing back 1 and
        // "no" bringing back 0.
        EXPECT_EQ(r.fBrowseable, s.p->fBrowseable);
        EXPECT_EQ(r.ftp, s.p->fFtpDisable);
        EXPECT_EQ(r.status & ~0x8u, s.p->status);
        // Records without a lenEncKey line, such as a_plain, must come back with 32 as well, so
        // that is the value a missing line stands for.
        EXPECT_EQ(r.lenEncKey, s.p->lenEncKey);
    }
    // Written again from the rebuilt database: the same file.
    {
        Writer w;
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    // Losing the forbidden state changes two lines of b_forbidden: the forbidden line goes, and
    // @users leaves the invalid users. Both are in the replaced text, and everything else must
    // match to the byte.
    std::string again = kGolden;
    const std::string forbidden = "\tforbidden=nobody,nobody\n\tinvalid users=nobody,@users,nobody\n";
    again.replace(again.find(forbidden), forbidden.size(), "\tinvalid users=nobody,nobody\n");
    EXPECT_EQ(again, ReadText(kSmbConf));
}

TEST(ShareDump, ReservedSectionsAloneAndRepeatedNames) {
    DUMP_SANDBOX_BODY(kReserved);
    {
        Writer w;
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    EXPECT_EQ(kReservedWritten, ReadText(kSmbConf));
    ExpectSambaReads(sb, {});
    {
        Writer w;
        // "b" is in both lists. Each list is written as stored, while valid users is their union
        // and must name "b" once.
        w.Set({"dup", "", "/volume1/dup", "", "b,c", "a,b", 1, 1, 0, 0, 32});
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    const std::string conf = ReadText(kSmbConf);
    EXPECT_NE(std::string::npos, conf.find("\tread list=nobody,a,b,nobody\n\twrite list=nobody,b,c,nobody\n"));
    const std::string key = "\tvalid users=nobody,";
    const size_t at = conf.find(key);
    ASSERT_NE(std::string::npos, at);
    // Cuts out what stands between the opening "nobody," and the closing ",nobody", for instance
    // "a,b,c". The multiset accepts any order but would show a name written twice.
    const std::string valid = conf.substr(at + key.size(), conf.find(",nobody\n", at) - at - key.size());
    std::multiset<std::string> names;
    std::istringstream in(valid);
    for (std::string n; std::getline(in, n, ',');) {
        names.insert(n);
    }
    EXPECT_EQ((std::multiset<std::string>{"a", "b", "c"}), names) << valid;
}

// Shares the writer must refuse, stored one after another in the same database. Each must be
// deleted before the next step, because a single bad record fails the whole dump.
TEST(ShareDump, AFailingShareLeavesSmbConfAsItWas) {
    DUMP_SANDBOX_BODY(kReserved + sharetest::PlainShare("kept", "/volume1/kept"));
    const std::string before = ReadText(kSmbConf);
    // A guest kind of 0 passes the store but has no smb.conf values.
    {
        Writer w;
        w.Set({"zero", "", "/volume1/zero", "", "", "", 0, 1, 0, 0, 32});
        // Clears the code left by earlier calls, so the value checked below comes from the dump.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOShareDBDump(w.db.p));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(before, ReadText(kSmbConf));
    EXPECT_FALSE(sb.Exists(kSmbConfTmp));
    EXPECT_TRUE(sb.SyslogHas("ShareFTypeSetToConf() failed! vexoerror=0x0D00, session[zero], fType=0"));
    EXPECT_TRUE(sb.SyslogHas("GeneralSectionDump() failed!! key=ZERO, vexoerr=0x0D00"));

    // A value stored past the checks, with a comment that would end its line.
    const std::string injection = "x\r\n[evil]\n\tpath=/\n\tguest ok=yes\n\tread only=no\n[rest]\n\tcomment=";
    {
        Writer w;
        // The stored name is "zero": names are matched without regard to case, under an upper-case
        // key such as ZERO in the log text above. The second delete finds nothing and reports
        // 0x2000.
        EXPECT_EQ(0, VEXOShareDBDelete(w.db.p, "Zero"));
        EXPECT_EQ(-1, VEXOShareDBDelete(w.db.p, "Zero"));
        EXPECT_EQ(0x2000, VLIBCErrGet());
        VEXO_SHARE t{};
        t.szName = const_cast<char *>("inj");
        t.szPath = const_cast<char *>("/volume1/inj");
        t.szComment = const_cast<char *>(injection.c_str());
        t.fType = 1;
        // Both the allocation and the store refuse this comment. The record is therefore packed
        // and written to the database by hand, to reach the check that the dump makes itself.
        EXPECT_EQ(nullptr, VEXOShareAlloc(&t));
        EXPECT_EQ(-1, VEXOShareDBSet(w.db.p, nullptr, &t));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
        void *v = VEXOShareDBPack(&t);
        ASSERT_NE(nullptr, v);
        uint32_t cb;
        // The packed record carries its total size at byte 44. It is copied out with memcpy
        // because the buffer is untyped.
        memcpy(&cb, static_cast<char *>(v) + 44, 4);
        // The key length of 4 counts the terminating NUL of "INJ".
        EXPECT_EQ(0, VLIBCBdbSet(w.db.p->pBdb, "INJ", 4, v, cb));
        free(v);
        EXPECT_EQ(-1, VEXOShareDBDump(w.db.p));
    }
    EXPECT_EQ(before, ReadText(kSmbConf));
    EXPECT_TRUE(sb.SyslogHas("share [inj] cannot be written to smb.conf. vexoerr=0x0D00"));

    // What the file would have said (the section as written, that comment in
    // it): Samba reads a share of its own, the whole system open to guests.
    {
        Writer w;
        EXPECT_EQ(0, VEXOShareDBDelete(w.db.p, "inj"));
        // A harmless comment marks the spot to be replaced. The file has comment="COMMENT", so the
        // injected text starts inside the quotes, and its last line, the comment of [rest], takes
        // up the closing quote.
        w.Set({"inj", "COMMENT", "/volume1/inj", "", "", "", 1, 1, 0, 0, 32});
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    std::string injected = ReadText(kSmbConf);
    injected.replace(injected.find("COMMENT"), 7, injection);
    // Goes to a file of its own, so that the smb.conf the database mirrors stays as dumped.
    coretest::WriteText("/tmp/injected.conf", injected);
    Testparm t = RunTestparm(sb, "/tmp/injected.conf");
    EXPECT_EQ(0, t.exit) << t.err;
    EXPECT_EQ("/", t.paths["evil"]) << t.out;
    EXPECT_NE(std::string::npos, t.out.find("[evil]\n\tguest ok = Yes\n")) << t.out;

    // A path ending in a backslash would run on into the next line.
    {
        Writer w;
        EXPECT_EQ(0, VEXOShareDBDelete(w.db.p, "inj"));
        VEXO_SHARE t2{};
        t2.szName = const_cast<char *>("slash");
        t2.szPath = const_cast<char *>("/volume1/slash\\");
        t2.fType = 1;
        EXPECT_EQ(-1, VEXOShareDBSet(w.db.p, nullptr, &t2));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
        // A path ending in a blank or a tab, which the setter refuses, is refused by the
        // database too: Samba would read another folder (/volume1/pub, without it).
        for (const char *path : {"/volume1/pub ", "/volume1/pub\t"}) {
            VEXO_SHARE t3{};
            t3.szName = const_cast<char *>("pub");
            t3.szPath = const_cast<char *>(path);
            t3.fType = 1;
            VLIBCErrCodeSet(0);
            EXPECT_EQ(-1, VEXOShareDBSet(w.db.p, nullptr, &t3)) << path;
            EXPECT_EQ(0x0D00, VLIBCErrGet()) << path;
            // The refused rename must also leave "kept" in the database, which the Testparm check
            // after the dump confirms.
            EXPECT_EQ(-1, VEXOShareDBSet(w.db.p, "kept", &t3)) << path;  // nor as a rename
        }
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    ExpectSambaReads(sb, {"kept"});
    {
        Testparm t = RunTestparm(sb, kSmbConf);
        EXPECT_EQ(0, t.exit) << t.err;
        // count() does not add an entry, unlike the subscript, so it really tells whether Samba
        // saw a share "pub".
        EXPECT_EQ(0u, t.paths.count("pub")) << t.out;
        EXPECT_EQ("/volume1/kept", t.paths["kept"]) << t.out;
    }

    // A temporary file that cannot be made: nothing happens.
    ASSERT_EQ(0, mkdir(kSmbConfTmp, 0755));
    {
        Writer w;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOShareDBDump(w.db.p));
        EXPECT_EQ(0x0900, VLIBCErrGet());
    }
    EXPECT_EQ(0, rmdir(kSmbConfTmp));
    EXPECT_EQ(-1, VEXOShareDBDump(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// The dump replaces smb.conf first and stores the sync time afterwards. When the second step
// fails, the call returns -1 although the new file is in place, and the stale time makes the next
// open rebuild from that file.
TEST(ShareDump, ASyncTimeNotStoredLeavesTheNewFileToTheNextCheck) {
    DUMP_SANDBOX_BODY(kReserved);
    Share s;
    ASSERT_FALSE(sharetest::Get("new", &s));
    {
        Writer w;
        w.Set({"new", "", "/volume1/new", "", "", "", 1, 1, 0, 0, 32});
    }
    // A handle that may not write the file: smb.conf is replaced all the same.
    auto *ro = static_cast<VEXO_SHARE_DB *>(calloc(1, sizeof(VEXO_SHARE_DB)));
    ro->pBdb = VLIBCBdbOpenMode(kShareDb, O_RDONLY, 0, 0);
    ASSERT_NE(nullptr, ro->pBdb);
    VLIBC_BDB *rw = VLIBCBdbOpenMode(kShareDb, O_RDWR, 0, 0);
    ASSERT_NE(nullptr, rw);
    // A time of 1 cannot match the file written now, so the mismatch does not depend on how
    // quickly the test runs.
    ASSERT_EQ(0, VLIBCBdbConfSyncTimeSet(rw, 1));
    ASSERT_EQ(0, VLIBCBdbClose(rw));
    EXPECT_EQ(-1, VEXOShareDBDump(ro));
    EXPECT_EQ(0, VEXOShareDBClose(ro));
    EXPECT_NE(std::string::npos, ReadText(kSmbConf).find("[new]\n"));
    int logged = 0;
    for (const std::string &t : sb.SyslogTexts()) {
        // rfind with position 0 tests for a prefix, and the comparison adds 0 or 1. One failure is
        // logged at two levels, hence the 2 expected below.
        logged += t.rfind("VLIBCBdbConfSyncTimeSet() failed!! vexoerr=", 0) == 0;
        logged += t.rfind("ShareDbConfSyncTimeSet() failed! vexoerr=", 0) == 0;
    }
    EXPECT_EQ(2, logged);
    const ino_t inode = sharetest::DbInode();
    ASSERT_TRUE(sharetest::Get("new", &s));
    // The new inode shows that the rebuild took place, and finding "new" shows that the replaced
    // file carried the share.
    EXPECT_NE(inode, sharetest::DbInode());
}

TEST(ShareDump, WrittenWithTheModeOfAConfigurationFileWhateverTheUmask) {
    DUMP_SANDBOX_BODY(kReserved);
    // With no umask, a work file created with a wide mode would keep it. The left-over file with
    // mode 0666 covers the other way to a wrong mode, which is reusing what is already there.
    umask(0);
    coretest::WriteText(kSmbConfTmp, "left over\n");
    chmod(kSmbConfTmp, 0666);
    {
        Writer w;
        ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
    }
    struct stat st;
    ASSERT_EQ(0, stat(kSmbConf, &st));
    EXPECT_EQ(0100644u, st.st_mode);
    EXPECT_EQ(kReservedWritten, ReadText(kSmbConf));
}

// A FIFO or a link planted at the work name: the rewrite never waits for a
// reader of the FIFO nor writes through the link.
TEST(ShareDump, APlantedFifoOrLinkAtTheWorkName) {
    DUMP_SANDBOX_BODY(kReserved);
    coretest::WriteText("/tmp/victim", "victim\n");
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link");
        unlink(kSmbConfTmp);
        ASSERT_EQ(0, fifo ? mkfifo(kSmbConfTmp, 0666) : symlink("/tmp/victim", kSmbConfTmp));
        // Opening a FIFO for writing blocks until a reader comes. SIGALRM then ends the process,
        // so a hang turns into a failure.
        alarm(20);  // a blocking open would hang here
        {
            Writer w;
            ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
        }
        alarm(0);
        EXPECT_EQ(kReservedWritten, ReadText(kSmbConf));
        struct stat st;
        // lstat looks at the name itself, where stat would follow the link to the victim file.
        EXPECT_NE(0, lstat(kSmbConfTmp, &st));
        EXPECT_EQ("victim\n", ReadText("/tmp/victim"));
        EXPECT_EQ(0, sharetest::RunTestparm(sb, kSmbConf).exit);
    }
}

// smb.conf cut inside a section header: the unfinished header is ignored and
// the complete section before it stays, in the database and when the file is
// written again.
TEST(ShareDump, AFileCutInsideAHeaderKeepsTheSectionBeforeIt) {
    const std::string share = sharetest::PlainShare("s01", "/volume1/s01");
    DUMP_SANDBOX_BODY(kReserved + share + "[s0");
    struct Case {
        std::string conf;
        // The names expected in the database after the cut file has been read.
        std::vector<std::string> shares;
    };
    // The first two cases cut the header with and without a line end, the third has no share
    // before the cut. In the last, the stray text counts as a line of s01 and costs that share its
    // place.
    const Case cases[] = {
        {kReserved + share + "[s0", {"s01"}},
        {kReserved + share + "[s00\n", {"s01"}},
        {kReserved + "[s", {}},
        // A line that is no header is still an error of its section.
        {kReserved + share + "stray", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conf.substr(c.conf.size() - 8));
        coretest::WriteText(kSmbConf, c.conf);
        // Moves the modification time ahead by the case's index plus 10 seconds: now + 10 for the
        // first case, now + 13 for the fourth. The cases follow each other within a second, and an
        // unchanged time would let the next open keep the old database. UTIME_OMIT leaves the
        // access time alone.
        struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + static_cast<time_t>(&c - cases) + 10, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, kSmbConf, later, 0));
        {
            // Opening rebuilds the database from the cut file, and the dump then writes the file
            // again from what was understood.
            Writer w;
            ASSERT_EQ(0, VEXOShareDBDump(w.db.p));
        }
        EXPECT_EQ(c.shares, sharetest::Enum(VEXO_SHARE_KIND_ALL));
        const std::string conf = ReadText(kSmbConf);
        EXPECT_EQ(0u, conf.rfind(kReservedWritten, 0)) << conf;
        EXPECT_EQ(std::string::npos, conf.find("[s0\n")) << conf;
        // Lines of a reserved section are written back behind a tab, so this would show an
        // unfinished header kept as a line of the section before it.
        EXPECT_EQ(std::string::npos, conf.find("\t[s")) << conf;
        const sharetest::Testparm t = sharetest::RunTestparm(sb, kSmbConf);
        EXPECT_EQ(0, t.exit) << t.err;
        EXPECT_EQ(c.shares.size(), t.paths.count("s01"));
    }
}

}  // namespace
