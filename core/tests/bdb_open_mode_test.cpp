// Key/value database files opened with the caller's mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vlibc/bdb.h"
#include "vlibc/err.h"

using coretest::TempDir;

namespace {

// Uses lstat so that a symbolic link is reported itself; the S_ISLNK check below depends on that.
// A failed call is recorded and yields a zeroed structure.
struct stat Stat(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st;
}

TEST(BdbOpenModeTest, NewFilesGetTheModeWholeAndOldFilesKeepTheirs) {
    TempDir dir;
    // With this mask an ordinary creation would turn both 0644 and 0666 into 0640, so a mode that
    // was not applied whole shows up.
    const mode_t oldMask = umask(027);
    for (mode_t mode : {0600u, 0644u, 0666u}) {
        SCOPED_TRACE(mode);
        // The mode is printed in decimal, so 0600 gives t384.db, the file used again further down.
        const std::string path = dir / ("t" + std::to_string(mode) + ".db");
        VLIBC_BDB *h = VLIBCBdbOpenMode(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0, mode);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(0, VLIBCBdbClose(h));
        EXPECT_EQ(mode, Stat(path).st_mode & 07777);
    }
    umask(oldMask);

    // Opening again, even with O_CREAT and another mode, leaves mode and change time alone.
    const std::string path = dir / "t384.db";
    // 0640 differs from the 0600 passed to the later opens, so a mode applied again would be seen.
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    // Taken after the chmod, which itself moves the change time.
    const struct stat before = Stat(path);
    // Lets the clock move on, so that even a chmod to the same mode would leave a different change
    // time.
    sleep(1);
    for (int flags : {O_RDWR, O_RDONLY, O_RDWR | O_CREAT}) {
        VLIBC_BDB *h = VLIBCBdbOpenMode(path.c_str(), flags, 0, 0600);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(0, VLIBCBdbClose(h));
    }
    const struct stat after = Stat(path);
    EXPECT_EQ(0640u, after.st_mode & 07777);
    EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);

    // The plain open, as root, makes every file it opens 0666.
    VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDWR, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, VLIBCBdbClose(h));
    EXPECT_EQ(geteuid() == 0 ? 0666u : 0640u, Stat(path).st_mode & 07777);
}

TEST(BdbOpenModeTest, AnExclusiveCreationNeverOpensWhatIsThere) {
    TempDir dir;
    const std::string file = dir / "file.db";
    const std::string link = dir / "link.db";
    const std::string target = dir / "target.db";
    VLIBC_BDB *h = VLIBCBdbOpenMode(file.c_str(), O_RDWR | O_CREAT, 0, 0644);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, VLIBCBdbClose(h));
    // The target does not exist: an open that followed the link with O_CREAT would create it,
    // which the access check below would notice.
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    const struct stat fileBefore = Stat(file);

    for (const std::string &path : {file, link}) {
        SCOPED_TRACE(path);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(nullptr, VLIBCBdbOpenMode(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0, 0600));
        EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    }
    // The link is still a link to nothing, the file still the same file.
    EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
    EXPECT_NE(0, access(target.c_str(), F_OK));
    const struct stat fileAfter = Stat(file);
    // The inode and the mode together show that the file was not replaced: a new one would have
    // been given 0600.
    EXPECT_EQ(fileBefore.st_ino, fileAfter.st_ino);
    EXPECT_EQ(0644u, fileAfter.st_mode & 07777);

    // Without O_EXCL an existing file is simply opened.
    h = VLIBCBdbOpenMode(file.c_str(), O_RDWR | O_CREAT, 0, 0600);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, VLIBCBdbClose(h));
    EXPECT_EQ(0644u, Stat(file).st_mode & 07777);

    VLIBCErrCodeSet(0);
    // An empty path is refused as a bad argument, with a code of its own rather than the one for a
    // failed open.
    EXPECT_EQ(nullptr, VLIBCBdbOpenMode("", O_RDWR | O_CREAT, 0, 0600));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

}  // namespace
