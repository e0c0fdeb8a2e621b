/*
 * Checks the error state of the library, which holds a code, a name and a line number, and the log
 * file that error texts are appended to. A failure fills the state and a later success leaves it
 * alone, so it says something only right after a call has failed. The log tests work on files in
 * temporary directories and read the state to tell a refused argument, 0x0D00, from a failed open,
 * 0x0900.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"

// The child re-executes the test binary for this test alone: a clean start.
TEST(ErrorState, StartsEmptyInANewProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool clean = VLIBCErrGet() == 0 && VLIBCErrFileGet() == nullptr && VLIBCErrLineGet() == 0;
            _exit(clean ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ErrorState, SetKeepsAllFieldsUntilTheNextFailure) {
    VLIBCErrSet(0x2000, "file_get_key_value", 108);
    coretest::TempDir dir;
    std::string f = dir.Write("a.conf", "a=1\n");
    char buf[8];
    // The call succeeds and returns 2, the value and its NUL, yet the three fields set above stay
    // as they were.
    ASSERT_EQ(2, VLIBCFileGetKeyValue(f.c_str(), "a", buf, sizeof buf, 0));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    EXPECT_STREQ("file_get_key_value", VLIBCErrFileGet());
    EXPECT_EQ(108, VLIBCErrLineGet());

    VLIBCErrSet(0x0900, "file_set_key_value", 70);
    // Setting only the code drops the name and line, which belonged to the earlier failure.
    VLIBCErrCodeSet(0x0D00);
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(nullptr, VLIBCErrFileGet());
    EXPECT_EQ(0, VLIBCErrLineGet());
}

TEST(ErrorState, RelaySuffixFormat) {
    VLIBCErrSet(0x0900, "file_set_key_value", 70);
    char buf[64];
    snprintf(buf, sizeof buf, "[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    EXPECT_STREQ("[0x0900 file_set_key_value:70]", buf);
}

TEST(ErrorLog, AppendsTextAsDataAndClears) {
    coretest::TempDir dir;
    std::string log = dir / "update.log";
    // The percent signs must reach the file unchanged, and each call ends its text with a newline.
    ASSERT_EQ(0, VLIBCErrLogSet(log.c_str(), "100%s done %n"));
    ASSERT_EQ(0, VLIBCErrLogSet(log.c_str(), "second"));
    EXPECT_EQ("100%s done %n\nsecond\n", coretest::TempDir::Read(log));

    // Clearing empties the log but leaves it in place, so stat still finds it.
    VLIBCErrLogClear(log.c_str());
    struct stat st;
    ASSERT_EQ(0, stat(log.c_str(), &st));
    EXPECT_EQ(0, st.st_size);
    VLIBCErrLogClear(nullptr);  // nothing happens
}

TEST(ErrorLog, Failures) {
    coretest::TempDir dir;
    EXPECT_EQ(-1, VLIBCErrLogSet((dir / "missing/dir/log").c_str(), "x"));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_STREQ("error_log_set", VLIBCErrFileGet());
    EXPECT_EQ(-1, VLIBCErrLogSet((dir / "log").c_str(), nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCErrLogSet(nullptr, "x"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// A log is a regular file: a device (here one that is always full), a FIFO or a link to
// either is never written, and the failure is the open's.
TEST(ErrorLog, OnlyARegularFileIsWritten) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full on this machine";
    }
    EXPECT_EQ(-1, VLIBCErrLogSet("/dev/full", "x"));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    coretest::TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Nobody reads this FIFO, and an ordinary open for writing would wait for a reader.
    EXPECT_EQ(-1, VLIBCErrLogSet(fifo.c_str(), "x"));  // comes back at once
    EXPECT_EQ(0x0900, VLIBCErrGet());
    VLIBCErrLogClear(fifo.c_str());
}
