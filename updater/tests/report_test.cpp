/*
 * Checks how the updater reports on a run: the progress and message files, the stamped update log
 * and the table of result keys. The first tests call ProgressFileWrite on temporary files and pin
 * its results: 0 for written, -1 for not opened, -2 for a busy lock; -3, a failed write, needs a
 * full file system and so the sandbox. Tests of the fixed paths put files and environment into a
 * Sandbox before VEXO_SANDBOX_BODY and make their calls after it. Progress and message texts are
 * written over the start of the file without cutting it, which explains the leftover tails in the
 * expected texts.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../../tests/sandbox/sandbox.h"
#include "tools/appliance.h"
#include "vexo/updater.h"

namespace {

using coretest::TempDir;
using vexotest::Sandbox;

// A child process that holds an exclusive flock on a file until destroyed.
class LockHolder {
public:
    // Returns only after the child has answered on the ready pipe, so once locked() is true the
    // lock is already held and a test needs no sleep. When a pipe or the fork fails, locked_ stays
    // false, which is why tests assert it before they rely on the lock.
    explicit LockHolder(const std::string &path) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) {
            return;
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // A pipe reads as ended only when no write end is left open. With this copy still open
            // the child's read below would never return, and the destructor would wait for good.
            close(release[1]);
            int fd = open(path.c_str(), O_RDONLY);
            char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);  // returns when the parent closes its end
            _exit(0);
        }
        // The same rule on the parent's side: if the child dies before it answers, the read gives
        // 0 instead of blocking, and locked_ becomes false.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 'n';
        locked_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~LockHolder() {
        // The close must come before the wait, since it is what ends the child's read and lets it
        // exit. Once waitpid returns, the child's descriptor and its lock are gone, so a write
        // right after the holder's scope finds the file free.
        if (release_ >= 0) {
            close(release_);
        }
        // After a failed pipe or fork pid_ is -1, which waitpid would take to mean any child of
        // this process.
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};


// Uses lstat, so a dangling link counts as present. Only ENOENT counts as missing; another error,
// such as a denied search, gives false.
bool Missing(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Gives 0 when stat fails as well, so it is only of use when compared with a mode other than 0.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The -1 for a failed stat keeps a missing file apart from an empty one, which the trim test
// needs.
off_t SizeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// ---------------------------------------------------------------------------
// ProgressFileWrite on temporary files.

TEST(ReportProgressFileWrite, CreatesThenWritesOverTheStartWithoutTruncating) {
    TempDir dir;
    std::string p = dir / "progress";
    ASSERT_EQ(ProgressFileWrite(p.c_str(), "P:100:      ", 0), 0);
    EXPECT_EQ(coretest::ReadText(p), "P:100:      ");
    EXPECT_EQ(ModeOf(p), 0600u);  // root's alone, whatever the umask
    // Four characters replace "P:10", and the remaining "0:" with its six blanks stays, so the
    // file keeps its 12 bytes.
    ASSERT_EQ(ProgressFileWrite(p.c_str(), "A:0:", 1), 0);
    EXPECT_EQ(coretest::ReadText(p), "A:0:0:      ");  // the older tail stays, the length is kept
    std::string longer = dir.Write("longer", "0123456789abcdef\nsecond line\n");
    ASSERT_EQ(ProgressFileWrite(longer.c_str(), "xyz", 0), 0);
    EXPECT_EQ(coretest::ReadText(longer), "xyz3456789abcdef\nsecond line\n");
}

TEST(ReportProgressFileWrite, NeitherOpenedNorCreated) {
    TempDir dir;
    std::string inMissingDir = dir / "nodir/progress";
    EXPECT_EQ(ProgressFileWrite(inMissingDir.c_str(), "A:0:      ", 1), -1);
    EXPECT_TRUE(Missing(dir / "nodir"));
    // A directory cannot be opened for writing, and it exists, so nothing is created.
    EXPECT_EQ(ProgressFileWrite(dir.path().c_str(), "A:0:      ", 0), -1);
    EXPECT_EQ(ProgressFileWrite(nullptr, "A:0:      ", 0), -1);
    // A null text is turned down before the file is made, so no empty file is left at the path.
    EXPECT_EQ(ProgressFileWrite((dir / "x").c_str(), nullptr, 0), -1);
    EXPECT_TRUE(Missing(dir / "x"));
}

// A link planted at the path is never followed: it is replaced by a file of
// the writer's own, so the reports go on.
TEST(ReportProgressFileWrite, SymlinkAtThePathIsReplaced) {
    TempDir dir;
    std::string target = dir.Write("target", "keep me as I am");
    std::string link = dir / "progress";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(ProgressFileWrite(link.c_str(), "A:0:      ", 1), 0);
    EXPECT_EQ(coretest::ReadText(target), "keep me as I am");
    EXPECT_EQ(coretest::ReadText(link), "A:0:      ");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A dangling link does not get its target created either.
    std::string absent = dir / "absent";
    std::string dangling = dir / "message";
    ASSERT_EQ(symlink(absent.c_str(), dangling.c_str()), 0);
    EXPECT_EQ(ProgressFileWrite(dangling.c_str(), "k=\"v\"", 1), 0);
    EXPECT_TRUE(Missing(absent));
    EXPECT_EQ(coretest::ReadText(dangling), "k=\"v\"");
}

TEST(ReportProgressFileWrite, BusyLockDropsTheWriteAfterTheRetries) {
    TempDir dir;
    std::string p = dir.Write("progress", "A:10:      ");
    {
        LockHolder holder(p);
        ASSERT_TRUE(holder.locked());
        // The last argument asks for retries. The holder keeps its lock throughout, so both calls
        // end in -2 and leave the text as it was; retrying only makes the second one take longer.
        EXPECT_EQ(ProgressFileWrite(p.c_str(), "A:20:      ", 0), -2);
        EXPECT_EQ(ProgressFileWrite(p.c_str(), "A:30:      ", 1), -2);
        EXPECT_EQ(coretest::ReadText(p), "A:10:      ");
    }
    // The lock was released after the dropped write: the next one goes through.
    EXPECT_EQ(ProgressFileWrite(p.c_str(), "A:40:      ", 0), 0);
    EXPECT_EQ(coretest::ReadText(p), "A:40:      ");
}

// ---------------------------------------------------------------------------
// The fixed files, in the sandbox.

TEST(ReportProgressFileWrite, FailedWriteIsMinusThree) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/full");
    VEXO_SANDBOX_BODY(sb);
    // A file system without a free block: the new file is made, its text is not written.
    ASSERT_EQ(mount("tmpfs", "/full", "tmpfs", 0, "size=8k"), 0) << strerror(errno);
    int fd = open("/full/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Writes until the file system takes no more. A new file on tmpfs needs no data page until
    // something is written, so /full/progress can still be made and only its text fails, giving -3
    // and not -1.
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    EXPECT_EQ(ProgressFileWrite("/full/progress", "A:0:      ", 0), -3);
}

TEST(ReportProgressSet, StagesOverwriteTheProgressFile) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const std::string p = UPDT_PROGRESS_FILE;
    ASSERT_TRUE(Missing(p));
    ProgressSet('A', 0);
    EXPECT_EQ(coretest::ReadText(p), "A:0:      ");
    ProgressSet('P', 100);
    EXPECT_EQ(coretest::ReadText(p), "P:100:      ");
    ProgressSet('C', -26);
    EXPECT_EQ(coretest::ReadText(p), "C:-26:      ");
    // The six blanks after the number are there because the file is not cut. Without them "R:0:"
    // over "C:-26:" would read "R:0:6:". With them 10 characters go over 12, and the two left at
    // the end are blanks too.
    ProgressSet('R', 0);
    EXPECT_EQ(coretest::ReadText(p), "R:0:        ");  // blanks over the longer earlier text
    // A number wider than six characters is cut to the 15 characters of the text.
    ProgressSet('A', -1234567890);
    // The letter, the colons and the 11 characters of the number take 14 places, so only one of
    // the six blanks is left within the 15.
    EXPECT_EQ(coretest::ReadText(p), "A:-1234567890: ");
}

// The calls of the body, counted by the call-recording shim.
int Calls(const std::string &record, const std::string &line) {
    std::istringstream in(coretest::ReadText(record));
    int n = 0;
    for (std::string l; std::getline(in, l);) {
        n += l == line;
    }
    return n;
}

// A busy lock is tried 21 times with a sleep of 337 microseconds after each of
// the 20 retries, then the write is dropped and the run goes on.
TEST(ReportProgressSet, BusyLockIsTriedTwentyOneTimesThenDropped) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile(UPDT_PROGRESS_FILE, "A:50:      ");
    vexotest::UseUpdaterEnv(sb, {VEXO_CALLREC});
    const std::string record = "/tmp/calls";
    sb.SetEnv("VEXO_CALL_RECORD", record);
    VEXO_SANDBOX_BODY(sb);
    const std::string p = UPDT_PROGRESS_FILE;
    // The holder locks with LOCK_EX alone, without LOCK_NB, so its own call cannot be mistaken for
    // one of these attempts.
    const std::string tryLock = "flock " + std::to_string(LOCK_EX | LOCK_NB);
    {
        LockHolder holder(p);
        ASSERT_TRUE(holder.locked());
        // Drops the calls recorded so far, so that the counts below belong to the next report
        // alone. The same is done before each later count.
        unlink(record.c_str());
        ProgressSet('A', 60);
        EXPECT_EQ(Calls(record, tryLock), 21) << coretest::ReadText(record);
        // 20 sleeps of 337 microseconds make 6740, so a busy lock costs a report about 7
        // milliseconds of sleep before it is dropped.
        EXPECT_EQ(Calls(record, "usleep 337"), 20) << coretest::ReadText(record);
        // The lock was never gained, so there is nothing to release; the report after the holder's
        // scope shows the matching pair of one attempt and one unlock.
        EXPECT_EQ(Calls(record, "flock " + std::to_string(LOCK_UN)), 0);
        EXPECT_EQ(coretest::ReadText(p), "A:50:      ");
        // Without retry: one attempt, no sleep.
        unlink(record.c_str());
        EXPECT_EQ(ProgressFileWrite(p.c_str(), "A:65:      ", 0), -2);
        EXPECT_EQ(Calls(record, tryLock), 1);
        EXPECT_EQ(Calls(record, "usleep 337"), 0);
    }
    unlink(record.c_str());
    ProgressSet('A', 70);
    EXPECT_EQ(coretest::ReadText(p), "A:70:      ");
    EXPECT_EQ(Calls(record, tryLock), 1);
    EXPECT_EQ(Calls(record, "flock " + std::to_string(LOCK_UN)), 1);
}

TEST(ReportProgressSet, PlantedSymlinksAreReplacedNotFollowed) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc/target", "root's own file\n");
    sb.Symlink("/etc/target", UPDT_PROGRESS_FILE);
    // The two links cover both cases: the progress link points to an existing file that must keep
    // its text, this one to a missing file that must not be created through it.
    sb.Symlink("/etc/created", UPDT_MESSAGE_FILE);
    VEXO_SANDBOX_BODY(sb);
    ProgressSet('A', 0);
    MessageSet("extramsg", "hello");
    EXPECT_EQ(coretest::ReadText("/etc/target"), "root's own file\n");
    EXPECT_TRUE(Missing("/etc/created"));
    EXPECT_EQ(coretest::ReadText(UPDT_PROGRESS_FILE), "A:0:      ");
    EXPECT_EQ(coretest::ReadText(UPDT_MESSAGE_FILE), "extramsg=\"hello\"");
    for (const char *p : {UPDT_PROGRESS_FILE, UPDT_MESSAGE_FILE}) {
        struct stat st;
        ASSERT_EQ(lstat(p, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
        EXPECT_TRUE(sb.SyslogHas(std::string(p) + " was not a plain file of root's own: removed and made anew")) << p;
    }
}

TEST(ReportMessageSet, KeyAndQuotedValueWithoutNewline) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const std::string p = UPDT_MESSAGE_FILE;
    // A null key or a null value writes nothing and does not even create the file.
    MessageSet(nullptr, "v");
    MessageSet("extramsg", nullptr);
    EXPECT_TRUE(Missing(p));
    MessageSet("extramsg", "The patch is a long sentence.");
    EXPECT_EQ(coretest::ReadText(p), "extramsg=\"The patch is a long sentence.\"");
    MessageSet("extramsg", "Short.");
    // The new text is 17 characters long and ends over "The pat", so the rest of the older
    // sentence, with its closing quote, follows it.
    EXPECT_EQ(coretest::ReadText(p), "extramsg=\"Short.\"ch is a long sentence.\"");  // written over the start
    // The text holds at most 1023 characters.
    std::string big(2000, 'x');
    MessageSet("extramsg", big.c_str());
    std::string text = coretest::ReadText(p);
    ASSERT_EQ(text.size(), 1023u);
    // The key, the equals sign and the opening quote take 10 characters, which leaves 1013 for the
    // value. The closing quote is lost in the cut.
    EXPECT_EQ(text, "extramsg=\"" + std::string(1023 - 10, 'x'));
}

TEST(ReportUpdateLog, TrimKeepsTheLimitAndEmptiesWhatIsLarger) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/var/log/exact", std::string(UPDT_LOG_LIMIT, 'a'));
    // One byte over the limit, to fix the boundary: a log of exactly UPDT_LOG_LIMIT bytes is kept
    // whole, a larger one is emptied and not shortened to the limit.
    sb.WriteFile("/var/log/over", std::string(UPDT_LOG_LIMIT + 1, 'b'));
    VEXO_SANDBOX_BODY(sb);
    const std::string log = UPDT_LOG_FILE;
    UpdateLogTrim();
    EXPECT_TRUE(Missing(log)) << "a missing log stays missing";

    ASSERT_EQ(rename("/var/log/exact", log.c_str()), 0);
    UpdateLogTrim();
    EXPECT_EQ(SizeOf(log), UPDT_LOG_LIMIT);

    ASSERT_EQ(rename("/var/log/over", log.c_str()), 0);
    UpdateLogTrim();
    // A size of 0, not -1, shows that the file itself stays. The match on the whole text below
    // then shows that the next line starts at its beginning, with none of the old bytes before it.
    EXPECT_EQ(SizeOf(log), 0);
    UpdateLogAppend("Start of the update...");
    std::string text = coretest::ReadText(log);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\tStart of the update\.\.\.\n)")))
        << text;
}

TEST(ReportUpdateLog, AppendsStampedLinesAndSkipsNull) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const std::string log = UPDT_LOG_FILE;
    UpdateLogAppend(nullptr);
    EXPECT_TRUE(Missing(log));
    UpdateLogAppend("Start of the update...");
    UpdateLogAppend(nullptr);
    // The percent signs must come out as they went in. Were the message used as a format, %s and
    // %n would reach for arguments that do not exist.
    UpdateLogAppend("Failed to accomplish the update! (errno = 26) 100% %s %n");
    std::string text = coretest::ReadText(log);
    const std::string stamp = R"(\d{4}/(0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d\t)";
    // regex_match must cover the whole text, so this also shows that the null call between the two
    // messages added no line.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(stamp + R"(Start of the update\.\.\.\n)" + stamp +
                         R"(Failed to accomplish the update! \(errno = 26\) 100% %s %n\n)")))
        << text;
    // The stamp is the local time of the write.
    time_t now = time(nullptr);
    struct tm tmNow;
    ASSERT_NE(localtime_r(&now, &tmNow), nullptr);
    char year[8];
    strftime(year, sizeof(year), "%Y/", &tmNow);
    // rfind with position 0 looks only at the start of the text, so the first stamp has to begin
    // with the current local year.
    EXPECT_EQ(text.rfind(year, 0), 0u) << text;
}

// ---------------------------------------------------------------------------

TEST(ReportResultKeys, EveryCodeHasItsKey) {
    // Covers codes that the table below leaves out, such as 28 to 30 and 43: each needs a key that
    // is neither null nor empty, whatever its wording.
    for (int code = 0; code < UPDT_RESULT_KEY_COUNT; ++code) {
        ASSERT_NE(UPDT_RESULT_KEYS[code], nullptr) << code;
        EXPECT_GT(strlen(UPDT_RESULT_KEYS[code]), 0u) << code;
    }
    const struct {
        int code;
        const char *key;
    } cases[] = {
        {0, "upgrade_success"},       {1, "error_dirop"},
        {2, "error_dirop"},           {3, "error_dirop"},
        {4, "error_bootmediaop"},     {5, "error_bootmediaop"},
        {6, "error_read_ver"},        {7, "error_read_patch_ver"},
        {8, "error_read_mod"},        {9, "error_read_patch_mod"},
        {10, "error_version"},        {11, "error_model"},
        {12, "error_company"},        {13, "error_patch"},
        {14, "error_update_unknown"}, {15, "error_bkp_bootmedia"},
        {16, "error_bootmedia_space"}, {17, "error_update_unknown"},
        {18, "error_bootmediaop"},    {19, "error_bootmediaop"},
        {20, "error_update_unknown"}, {21, "error_update_unknown"},
        {22, "error_update_unknown"}, {23, "error_memory"},
        {24, "error_reboot"},         {25, "error_ha_remote"},
        {26, "error_patch"},          {27, "error_update_unknown"},
        {31, "error_update_unknown"}, {32, "error_mkfs"},
        {33, "error_patch"},          {34, "error_mkfs"},
        {35, "error_mkfs"},           {36, "error_update_unknown"},
        {40, "error_update_unknown"}, {41, "error_apply_lock"},
        {42, "error_update_unknown"}, {45, "error_update_unknown"},
        {46, "error_download"},       {47, "error_update_unknown"},
        {48, "error_upgrade_local_volume_abnormal"},
        {49, "error_ha_is_not_healthy"},
        {50, "error_update_unknown"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(UPDT_RESULT_KEYS[c.code], c.key) << c.code;
    }
    // The result codes of the run index their own keys.
    EXPECT_STREQ(UPDT_RESULT_KEYS[UPDT_ERR_COPY], "error_patch");
    // Ties the named codes to the table, so renumbering one to an entry with a different key fails
    // here. Moving it to another code with the same key would pass, since 4, 5, 18 and 19 share
    // this one.
    EXPECT_STREQ(UPDT_RESULT_KEYS[UPDT_ERR_MOUNT_ROOT], "error_bootmediaop");
}

}  // namespace
