// Folder-backup markers on shares made by the test, with archive databases
// made by SQLite, planted links and rows that leave the destination.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "../../shares/tests/share_fixture.h"
#include "../libconfigupdate/config_handlers.h"
#include "../updater_lib/updater_lib_internal.h"
#include "tools/old_config.h"
#include "vlibc/impl/guard.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;

// Exercises UpdateFolderBkpMetadata() from end to end: it walks the configured shares for backup
// destinations, reads folder paths from their archives and leaves a .MetaUpdate marker in the
// destination's copy of a folder. A row /volume1/photo/2012/trip in task1's archive thus marks
// /volume1/bkp/task1/photo/2012/trip. The tests stage shares, archives and folders through the
// Sandbox, enter VEXO_SANDBOX_BODY, and only then use plain system calls on the same absolute
// paths. Results are judged by return value, markers on disk and syslog text, so changing the
// wording of a log message breaks tests here.
constexpr char kDest[] = "/volume1/bkp/task1";

// Uses lstat, so a link reports its own mode and not its target's. A missing path gives 0, which
// lets a check for 0777 prove existence as well.
mode_t Mode(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Also lstat: a dangling link counts as present, so a marker planted as a link can't pass for an
// absent one.
bool Exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Builds what the walk takes for a destination: vexobkpinfo.db at its top and the archive under
// @app, with one row per entry. A nullopt entry is a row without a path. The folders that the rows
// name are left to the caller, since a marker needs its folder to exist.
void Destination(vexotest::Sandbox &sb, const std::string &dir, const std::vector<std::optional<std::string>> &rows) {
    sb.WriteFile(dir + "/vexobkpinfo.db", "info");
    sb.MakeDir(dir + "/@app");
    vexotest::WriteArchiveDb(sb, dir + "/@app/_Vexo_NetShareArchive.db", rows);
}

TEST(FolderBkpMetadata, MarksFoldersInsideTheDestinationOnly) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + sharetest::PlainShare("bkp", "/volume1/bkp") +
                                       sharetest::PlainShare("photo", "/volume1/photo")}});
    // Of these 14 rows two can be marked, 2012/trip and 2013. The whole share is passed over
    // without a failure, and the other 11 fail: one outside the shares, one without a path, and
    // nine whose marker can't be made.
    Destination(sb, kDest,
                {"/volume1/photo", "/volume1/photo/2012/trip", "/volume1/photo/2013", "/outside/a/b", std::nullopt,
                 "/volume1/photo/missing/x", "/volume1/photo/link/x", "/volume1/photo/planted",
                 "/volume1/photo/hard", "/volume1/photo/fifo", "/volume1/photo/../../outside",
                 "/volume1/photo/2012//trip", "/volume1/photo/./2013", "/volume1/photo/2012/trip/"});
    sb.MakeDir(std::string(kDest) + "/photo/2012/trip");
    // A marker that already exists, with content and a narrow mode, shows that the update keeps
    // the text and only widens the mode.
    sb.WriteFile(std::string(kDest) + "/photo/2013/.MetaUpdate", "keep", 0600);
    // Outside the destination: a folder and files a planted link points at.
    sb.MakeDir("/volume1/outside/x");
    // Target of both the symbolic and the hard link below. Its text and its 0600 mode are compared
    // at the end, because a mode change made through either link would show up here.
    sb.WriteFile("/volume1/victim", "secret", 0600);
    sb.Symlink("/volume1/outside", std::string(kDest) + "/photo/link");
    sb.MakeDir(std::string(kDest) + "/photo/planted");
    sb.Symlink("/volume1/victim", std::string(kDest) + "/photo/planted/.MetaUpdate");
    sb.MakeDir(std::string(kDest) + "/photo/hard");
    sb.MakeDir(std::string(kDest) + "/photo/fifo");
    // A destination without its archive, a folder that is none, a linked
    // destination and a database that is no database.
    sb.WriteFile("/volume1/bkp/task2/vexobkpinfo.db", "info");
    // Has the folder a row could name but no vexobkpinfo.db, so it must not be treated as a
    // destination.
    sb.MakeDir("/volume1/bkp/plain/photo/2012/trip");
    // A complete destination that is reachable from the share only through the link bkp/linked. A
    // marker in it would mean that the walk had followed the link.
    Destination(sb, "/volume1/outside/dest", {"/volume1/photo/2012/trip"});
    sb.MakeDir("/volume1/outside/dest/photo/2012/trip");
    sb.Symlink("/volume1/outside/dest", "/volume1/bkp/linked");
    sb.WriteFile("/volume1/bkp/task3/vexobkpinfo.db", "info");
    // Page-sized filler without an SQLite header: the query fails, which gives the two archive
    // messages expected at the end of the test.
    sb.WriteFile("/volume1/bkp/task3/@app/_Vexo_NetShareArchive.db", std::string(4096, 'x'));
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(link("/volume1/victim", (std::string(kDest) + "/photo/hard/.MetaUpdate").c_str()), 0);
    ASSERT_EQ(mkfifo((std::string(kDest) + "/photo/fifo/.MetaUpdate").c_str(), 0600), 0);
    const std::string db = std::string(kDest) + "/@app/_Vexo_NetShareArchive.db";
    const std::string dbBefore = ReadText(db);

    EXPECT_EQ(UpdateFolderBkpMetadata(), 0);

    const std::string trip = std::string(kDest) + "/photo/2012/trip/.MetaUpdate";
    // An absent file might read as empty too, so the mode check that follows is what proves the
    // marker was made.
    EXPECT_EQ(ReadText(trip), "");
    EXPECT_EQ(Mode(trip), 0777u);
    EXPECT_EQ(ReadText(std::string(kDest) + "/photo/2013/.MetaUpdate"), "keep");
    EXPECT_EQ(Mode(std::string(kDest) + "/photo/2013/.MetaUpdate"), 0777u);
    EXPECT_FALSE(Exists(std::string(kDest) + "/photo/.MetaUpdate")) << "a whole share gets none";
    // Nothing outside the destination changed.
    EXPECT_FALSE(Exists("/volume1/outside/x/.MetaUpdate"));
    EXPECT_FALSE(Exists("/volume1/outside/.MetaUpdate"));
    EXPECT_FALSE(Exists("/volume1/outside/dest/photo/2012/trip/.MetaUpdate"));
    EXPECT_FALSE(Exists("/volume1/bkp/plain/photo/2012/trip/.MetaUpdate"));
    EXPECT_EQ(Mode("/volume1/victim"), 0600u);
    EXPECT_EQ(ReadText("/volume1/victim"), "secret");
    EXPECT_EQ(ReadText(db), dbBefore) << "the database is only read";

    EXPECT_TRUE(sb.SyslogHas("Invalid parameter"));
    EXPECT_TRUE(sb.SyslogHas("Fail to invoke VEXOShareNamePathGet()"));
    // Common start of the nine touch failures. Each entry below adds the rest of the path and the
    // errno: 2 no such entry, 20 not a directory, 40 a symbolic link, 1 not permitted, 22 invalid
    // argument.
    const std::string touch = "Fail to invoke VLIBCFileTouch() (/volume1/bkp/task1/photo/";
    // The four paths with "..", "//", "./" or a trailing slash are refused with 22 even where they
    // lead to a real folder. The last shows a double slash because the marker name is appended to
    // a row that already ends in one.
    for (const std::string &t : std::vector<std::string>{
             "missing/x/.MetaUpdate) (2)(No such file or directory)", "link/x/.MetaUpdate) (20)(",
             "planted/.MetaUpdate) (40)(", "hard/.MetaUpdate) (1)(", "fifo/.MetaUpdate) (1)(",
             "../../outside/.MetaUpdate) (22)(", "2012//trip/.MetaUpdate) (22)(", "./2013/.MetaUpdate) (22)(",
             "2012/trip//.MetaUpdate) (22)("}) {
        bool found = false;
        for (const std::string &l : sb.SyslogTexts()) {
            // rfind with position 0 is a prefix test, so the system's error text after the last
            // parenthesis may vary.
            found = found || l.rfind(touch + t, 0) == 0;
        }
        EXPECT_TRUE(found) << t;
    }
    int marks = 0;
    for (const std::string &l : sb.SyslogTexts()) {
        marks += l == "Fail to mark folder base backup";
        // task2 has the info file but no archive, which is a normal state and must not be logged.
        EXPECT_EQ(l.find("task2"), std::string::npos) << l;
    }
    // 14 rows less the two marked and the whole share leave 11: nine touch failures, the row
    // outside the shares and the row without a path.
    EXPECT_EQ(marks, 11);
    EXPECT_TRUE(sb.SyslogHas("Fail to query archive database"));
    EXPECT_TRUE(sb.SyslogHas("Fail to check folder base backup"));
}

TEST(FolderBkpMetadata, FailsOnlyWithoutTheShareList) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + sharetest::PlainShare("gone", "/volume1/gone")}});
    VEXO_SANDBOX_BODY(sb);
    // The share is configured but its folder was never made. That is logged, and the walk still
    // succeeds.
    EXPECT_EQ(UpdateFolderBkpMetadata(), 0);
    EXPECT_TRUE(sb.SyslogHas("Fail to open folder (/volume1/gone) (No such file or directory)"));
    unlink(sharetest::kSmbConf);
    // A directory in place of the configuration file can't be read as one, so listing the shares
    // fails. The unlink has to come first, as mkdir refuses an existing name.
    ASSERT_EQ(mkdir(sharetest::kSmbConf, 0755), 0);
    // Removes files matching this pattern before the second call, so that it can't be answered
    // from anything the first one left there.
    system("rm -f /tmp/.db.vexoshare*");
    EXPECT_EQ(UpdateFolderBkpMetadata(), -1);
    EXPECT_TRUE(sb.SyslogHas("Fail to enum share folder"));
    EXPECT_TRUE(sb.SyslogHas("Fail to update folder base metadata"));
}

// A user who can write the share exchanges the archive database with a FIFO
// and back, over and over, while the row runs: every walk ends at once, and
// marks the folder when it found the database.  An archive that is a link is
// never read; one in WAL mode is.
TEST(FolderBkpMetadata, ASwappedInFifoNeverHoldsTheRow) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // Only bkp is listed, yet rows under /volume1/photo are still marked: the share that a row
    // names need not be configured here.
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + sharetest::PlainShare("bkp", "/volume1/bkp")}});
    Destination(sb, kDest, {"/volume1/photo/2012/trip"});
    sb.MakeDir(std::string(kDest) + "/photo/2012/trip");
    Destination(sb, "/volume1/elsewhere", {"/volume1/photo/2013"});
    sb.WriteFile("/volume1/bkp/linked/vexobkpinfo.db", "info");
    sb.MakeDir("/volume1/bkp/linked/@app");
    sb.Symlink("/volume1/elsewhere/@app/_Vexo_NetShareArchive.db",
               "/volume1/bkp/linked/@app/_Vexo_NetShareArchive.db");
    // The folder exists, so a missing marker at the end can only mean that the linked archive was
    // not used.
    sb.MakeDir("/volume1/bkp/linked/photo/2013");
    // A database its writer left in WAL mode: its main file is read.
    Destination(sb, "/volume1/bkp/wal", {"/volume1/photo/2014/x"});
    sb.MakeDir("/volume1/bkp/wal/photo/2014/x");
    VEXO_SANDBOX_BODY(sb);
    {
        vlibc::UniqueFd wal(open("/volume1/bkp/wal/@app/_Vexo_NetShareArchive.db", O_WRONLY | O_CLOEXEC));
        // Bytes 18 and 19 of an SQLite header are the write and read format versions, and 2 in
        // both means WAL. No -wal file is created beside it. The enclosing block closes the
        // descriptor before the walk starts.
        ASSERT_EQ(pwrite(wal.get(), "\2\2", 2, 18), 2);
    }
    const std::string app = std::string(kDest) + "/@app";
    const std::string db = app + "/_Vexo_NetShareArchive.db";
    const std::string fifo = app + "/swap";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        for (;;) {
            // RENAME_EXCHANGE swaps the two names atomically, so the archive's name is never
            // missing: the walk meets either the database or the FIFO. The child loops until the
            // parent kills it.
            renameat2(AT_FDCWD, db.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
        }
    }
    const std::string marker = std::string(kDest) + "/photo/2012/trip/.MetaUpdate";
    int marked = 0;
    // Opening a FIFO for reading waits for a writer, and none ever comes. SIGALRM then ends the
    // process instead of leaving the test stuck.
    alarm(60);  // an open that blocks would hang here
    for (int i = 0; i < 40; ++i) {
        // Clears the marker of the previous round, so that each round counts only what its own
        // walk made.
        unlink(marker.c_str());
        EXPECT_EQ(UpdateFolderBkpMetadata(), 0);
        marked += Exists(marker);
    }
    alarm(0);
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    // Which of the two files a walk meets is a matter of timing, so only one success in 40 is
    // required.
    EXPECT_GT(marked, 0);
    EXPECT_FALSE(Exists("/volume1/bkp/linked/photo/2013/.MetaUpdate"));
    EXPECT_TRUE(Exists("/volume1/bkp/wal/photo/2014/x/.MetaUpdate"));
    for (const std::string &t : sb.SyslogTexts()) {
        // A FIFO or a link in the archive's place is skipped silently, unlike a regular file that
        // is no database.
        EXPECT_EQ(t.find("Fail to"), std::string::npos) << t;
    }
}

// The archive's schema is the user's: only an ordinary table of that name is
// read, and only its first stored column; a view with an endless query, a
// virtual table and a computed column are never run, and the row ends at
// once with the entry's failure logged.
TEST(FolderBkpMetadata, RunsNoSqlOfTheArchiveSchema) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + sharetest::PlainShare("bkp", "/volume1/bkp")}});
    struct Case {
        const char *name;
        const char *sql;  // %s: the row
        bool marked;
    };
    // The last two cases are the accepted limits. "named" has a table name in other letter case, a
    // quote inside the column name, no rowid and an extra index; "stored" has a generated column
    // whose value is kept on disk.
    const Case cases[] = {
        {"view",
         "create table t (path text); create view share_archive_tb as with recursive r(n) as "
         "(select 1 union all select n + 1 from r) select '%s' as path from r;",
         false},
        {"virtual",
         "create virtual table share_archive_tb using fts5(path); insert into share_archive_tb values ('%s');",
         false},
        {"computed",
         "create table share_archive_tb (path text generated always as (b) virtual, b text); "
         "insert into share_archive_tb (b) values ('%s');",
         false},
        {"named",
         "create table \"Share_Archive_TB\" (\"a \"\"b\" text primary key, s int) without rowid; "
         "create index i on \"Share_Archive_TB\" (s, \"a \"\"b\"); insert into \"Share_Archive_TB\" values ('%s', 1);",
         true},
        {"stored",
         "create table share_archive_tb (path text generated always as (b) stored, b text); "
         "insert into share_archive_tb (b) values ('%s');",
         true},
    };
    for (const Case &c : cases) {
        const std::string dest = std::string("/volume1/bkp/") + c.name;
        sb.WriteFile(dest + "/vexobkpinfo.db", "info");
        sb.MakeDir(dest + "/@app");
        sb.MakeDir(dest + "/photo/" + c.name + "/x");
        char sql[512];
        // The SQL text is itself the format, so each case must hold exactly one %s and no other
        // percent sign. For "view" the row becomes /volume1/photo/view/x, matching the folder made
        // above.
        snprintf(sql, sizeof sql, c.sql, ("/volume1/photo/" + std::string(c.name) + "/x").c_str());
        vexotest::WriteSqlDb(sb, dest + "/@app/_Vexo_NetShareArchive.db", sql);
    }
    VEXO_SANDBOX_BODY(sb);
    alarm(60);  // an endless query would hang here
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(UpdateFolderBkpMetadata(), 0);
    // The alarm catches a hang, while this limit catches a walk that ends but ran the query for a
    // while first.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    alarm(0);
    int queries = 0, checks = 0;
    for (const std::string &l : sb.SyslogTexts()) {
        queries += l == "Fail to query archive database";
        checks += l == "Fail to check folder base backup";
    }
    // One of each message for view, virtual and computed; the two accepted tables add none.
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(checks, 3);
    for (const Case &c : cases) {
        const std::string marker = std::string("/volume1/bkp/") + c.name + "/photo/" + c.name + "/x/.MetaUpdate";
        EXPECT_EQ(Exists(marker), c.marked) << c.name;
    }
}

// One user's archive, hard-linked into many folders of the share: it is read
// once, and its rows that name no share or nothing log a count, not two lines
// each.
TEST(FolderBkpMetadata, AnArchiveUnderManyNamesIsReadOnce) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + sharetest::PlainShare("bkp", "/volume1/bkp")}});
    constexpr int kRows = 5000, kFolders = 200;
    // 5000 rows of no share, 5000 without a path and one good row at the very end, which is
    // reached only if the failures before it don't stop the reading.
    std::vector<std::optional<std::string>> rows(kRows, std::string("/outside/a/b"));
    rows.insert(rows.end(), kRows, std::nullopt);
    rows.emplace_back("/volume1/photo/2012/trip");
    Destination(sb, "/volume1/bkp/d0", rows);
    for (int k = 0; k < kFolders; ++k) {
        // Every destination gets the folder, so a missing marker later is due to the skipped
        // archive and not to a missing folder.
        sb.MakeDir("/volume1/bkp/d" + std::to_string(k) + "/photo/2012/trip");
    }
    VEXO_SANDBOX_BODY(sb);
    for (int k = 1; k < kFolders; ++k) {
        const std::string dest = "/volume1/bkp/d" + std::to_string(k);
        ASSERT_EQ(mkdir((dest + "/@app").c_str(), 0777), 0);
        for (const char *name : {"/vexobkpinfo.db", "/@app/_Vexo_NetShareArchive.db"}) {
            // Hard links give d1 to d199 the same inode as d0's files, which makes them one
            // archive under 200 names.
            ASSERT_EQ(link(("/volume1/bkp/d0" + std::string(name)).c_str(), (dest + name).c_str()), 0);
        }
    }
    alarm(120);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(UpdateFolderBkpMetadata(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    alarm(0);
    int marked = 0;
    for (int k = 0; k < kFolders; ++k) {
        marked += Exists("/volume1/bkp/d" + std::to_string(k) + "/photo/2012/trip/.MetaUpdate");
    }
    // Only the destination under whose name the archive was read gets its marker; the other 199
    // are skipped.
    EXPECT_EQ(marked, 1);
    const std::vector<std::string> texts = sb.SyslogTexts();
    EXPECT_LE(texts.size(), 10u);
    int counts = 0;
    for (const std::string &l : texts) {
        // The first row of each kind is logged in full and the remaining 5000 - 1 = 4999 are
        // summed up. The prefix stops at "d" because any of the folders may be the one read first.
        counts += l.rfind("Fail to mark folder base backup: 4999 more rows without a path in (/volume1/bkp/d", 0) == 0;
        counts += l.rfind("Fail to mark folder base backup: 4999 more rows of no share in (/volume1/bkp/d", 0) == 0;
    }
    EXPECT_EQ(counts, 2);
    EXPECT_TRUE(sb.SyslogHas("Fail to invoke VEXOShareNamePathGet()"));
    EXPECT_TRUE(sb.SyslogHas("Invalid parameter"));
    EXPECT_TRUE(sb.SyslogHas("199 backup databases read once already under another name"));
}

// Archives that together hold more rows than the walk's bound: the walk ends
// there, as the row's failure.
TEST(FolderBkpMetadata, TheWholeWalkHasABound) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + sharetest::PlainShare("bkp", "/volume1/bkp")}});
    for (int k = 0; k < 4; ++k) {
        // Four separate files of 400 rows, 1600 in all. They are not links to one another, so each
        // counts toward the bound.
        Destination(sb, "/volume1/bkp/d" + std::to_string(k),
                    std::vector<std::optional<std::string>>(400, std::string("/outside/a/b")));
    }
    VEXO_SANDBOX_BODY(sb);
    // The second argument is 0 while the message below still names 600 s, so 0 leaves a bound at
    // its default. The bounds outlast the call, hence the reset when the scope ends.
    updlib::FolderBkpMetadataBoundsSet(1000, 0);
    vlibc::ScopeExit reset([] { updlib::FolderBkpMetadataBoundsSet(0, 0); });
    EXPECT_EQ(UpdateFolderBkpMetadata(), -1);
    EXPECT_TRUE(sb.SyslogHas("Stop marking folder base backup: more than 1000 rows or 600 s"));
    EXPECT_TRUE(sb.SyslogHas("Fail to update folder base metadata"));
    int read = 0;
    for (const std::string &l : sb.SyslogTexts()) {
        read += l == "Fail to invoke VEXOShareNamePathGet()";
    }
    // 400 + 400 rows leave 200 for the third archive, where the walk stops. An archive logs this
    // line only for its first such row, so three lines mean three archives begun. The count must
    // precede the second walk, which logs more.
    EXPECT_EQ(read, 3);  // the fourth archive is not begun

    // Within the bound, the same walk succeeds.
    updlib::FolderBkpMetadataBoundsSet(1600, 0);
    EXPECT_EQ(UpdateFolderBkpMetadata(), 0);
}

}  // namespace
