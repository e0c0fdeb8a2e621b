// Extended stat and file times: birth times where the file system keeps them
// and where it does not, caseless lookups, the DOS attribute word and the
// time setter.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "file_stat_internal.h"
#include "platform/xstat.h"
#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/xstat.h"

using coretest::TempDir;

namespace {

// Checks the extended stat, birth time and time-setting calls by preparing real files and
// comparing the filled records with what statx, stat and lstat report for the same paths. Failures
// come back as -1 plus the library's error code, which keeps its value between calls, so a stale
// code has to be cleared before a check can prove anything. Records start zeroed or filled with a
// marker, which tells a field that was written from one left alone. The last test runs in a
// sandbox, where /proc supplies a file without a birth time and log messages can be read back.
bool operator==(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The nanoseconds are not padded: {10, 3} prints as "10.3" and means 3 ns, not three tenths of a
// second.
std::string Show(const timespec &t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); }

// The birth time statx reports, when the file system keeps one.
bool KernelBirthTime(const std::string &path, timespec *out) {
    struct statx sx;
    // statx can succeed on a file system without birth times; it then leaves STATX_BTIME out of
    // stx_mask, so the return code alone does not show that stx_btime holds a value.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) {
        return false;
    }
    *out = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    return true;
}

void SetTimes(const std::string &path, timespec atime, timespec mtime) {
    timespec t[2] = {atime, mtime};
    // A fatal assertion returns from this helper alone, so the calling test carries on after a
    // failure here. With flags 0 a symbolic link is followed.
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), t, 0)) << strerror(errno);
}

TEST(FileStat, BirthTimeFallbackRules) {
    // The columns are access, modification and change time, in the order the function takes them,
    // then the expected result. The zero rule covers the access time alone: {0, 0} is skipped in
    // the first column but wins as a change time in the last row.
    struct {
        timespec a, m, c, want;
    } cases[] = {
        {{10, 0}, {20, 0}, {30, 0}, {10, 0}},         // access earliest
        {{40, 0}, {20, 0}, {30, 0}, {20, 0}},         // modification earliest
        {{40, 0}, {30, 0}, {20, 0}, {20, 0}},         // change earliest
        {{0, 0}, {100, 0}, {50, 0}, {50, 0}},         // access 0 does not count
        {{-1, 5}, {100, 0}, {50, 0}, {50, 0}},        // nor access -1
        {{10, 9}, {10, 3}, {10, 7}, {10, 3}},         // nanoseconds decide
        {{-5, 0}, {100, 0}, {50, 0}, {-5, 0}},        // signed: -5 is earlier and counts
        {{20, 0}, {100, 0}, {0, 0}, {0, 0}},          // a change time of 0 is the earlier of the two
    };
    for (const auto &c : cases) {
        timespec got = vlibc::FileBirthTimeFallback(c.a, c.m, c.c);
        EXPECT_TRUE(got == c.want) << Show(c.a) << " " << Show(c.m) << " " << Show(c.c) << " gave " << Show(got);
    }
}

TEST(FileStat, ArgumentsAndCaselessFlag) {
    TempDir dir;
    std::string file = dir.Write("f", "x");
    VEXOSTAT st{};
    timespec ts{};
    VLIBCErrCodeSet(0);
    // The tested call is an argument, so it has already run when the body reads the error code.
    // Resetting the code afterwards means that a later call which fails without setting one shows
    // up as 0 instead of passing on the previous value.
    auto expect = [](const char *what, int rc, int want) {
        EXPECT_EQ(-1, rc) << what;
        EXPECT_EQ(want, VLIBCErrGet()) << what;
        VLIBCErrCodeSet(0);
    };
    expect("stat NULL path", VLIBCFileStat(nullptr, 1, &st), VLIBC_E_ARG);
    expect("stat NULL record", VLIBCFileStat(file.c_str(), 1, nullptr), VLIBC_E_ARG);
    expect("stat caseless", VLIBCFileStat(file.c_str(), 1 | VEXOST_IS_CASELESS, &st), VLIBC_E_ARG);
    expect("lstat caseless", VLIBCFileLStat(file.c_str(), 9 | VEXOST_IS_CASELESS, &st), VLIBC_E_ARG);
    expect("fstat -1", VLIBCFileFStat(-1, 1, &st), VLIBC_E_ARG);
    expect("fstat NULL record", VLIBCFileFStat(0, 1, nullptr), VLIBC_E_ARG);
    // Descriptor 0 passes the range check, so the flag is what gets refused. The code differs from
    // the path calls above, which answer the same flag with VLIBC_E_ARG.
    expect("fstat caseless", VLIBCFileFStat(0, 1 | VEXOST_IS_CASELESS, &st), VLIBC_E_NOTSUPPORTED);
    expect("caseless NULL path", VLIBCFileCaselessStat(nullptr, 1, &st), VLIBC_E_ARG);
    expect("caseless lstat NULL record", VLIBCFileCaselessLStat(file.c_str(), 1, nullptr), VLIBC_E_ARG);
    expect("birth NULL path", VLIBCFileBirthTimeGet(nullptr, nullptr, 0, &ts), VLIBC_E_ARG);
    expect("birth NULL out", VLIBCFileBirthTimeGet(file.c_str(), nullptr, 0, nullptr), VLIBC_E_ARG);
    expect("utime NULL path", VLIBCFileUTime(nullptr, 1, nullptr), VLIBC_E_ARG);
    expect("utime birth without times", VLIBCFileUTime(file.c_str(), 2, nullptr), VLIBC_E_ARG);
    // Cleared so that the ENOENT below must come from this call; it also has to survive the error
    // code calls inside the lambda.
    errno = 0;
    expect("stat missing", VLIBCFileStat((dir / "none").c_str(), 9, &st), VLIBC_E_READ);
    EXPECT_EQ(ENOENT, errno);  // left for the caller
    // 1000 is not negative, so it gets past the argument check that stops -1 and fails when the
    // descriptor is read. This relies on the test process having no such descriptor open.
    expect("fstat closed", VLIBCFileFStat(1000, 9, &st), VLIBC_E_READ);
    expect("birth missing", VLIBCFileBirthTimeGet((dir / "none").c_str(), nullptr, 0, &ts), VLIBC_E_READ);
}

// The file systems of the host's temporary folder (ext4, tmpfs) keep birth times.
TEST(FileStat, BirthTimeWhereTheFileSystemKeepsIt) {
    TempDir dir;
    std::string file = dir.Write("f", "data");
    timespec born;
    if (!KernelBirthTime(file, &born)) {
        GTEST_SKIP() << "the file system of " << dir.path() << " keeps no birth times";
    }
    // Access and modification times older than the birth: the kept birth time wins.
    SetTimes(file, {1000, 1}, {2000, 2});

    VEXOSTAT st{};
    ASSERT_EQ(0, VLIBCFileStat(file.c_str(), VEXOST_BASIC | VEXOST_BIRTHTIME, &st));
    EXPECT_TRUE(st.birthtime == born) << Show(st.birthtime) << " vs " << Show(born);
    EXPECT_EQ(4, st.st.st_size);
    EXPECT_TRUE(st.st.st_atim == timespec({1000, 1}));
    EXPECT_TRUE(st.st.st_mtim == timespec({2000, 2}));

    // A fresh zeroed record: a size of 0 below shows that the standard fields were not filled,
    // since the file holds 4 bytes.
    VEXOSTAT onlyBirth{};
    ASSERT_EQ(0, VLIBCFileStat(file.c_str(), VEXOST_BIRTHTIME, &onlyBirth));
    EXPECT_TRUE(onlyBirth.birthtime == born);
    EXPECT_EQ(0, onlyBirth.st.st_size);  // not asked for

    VEXOSTAT onlyBasic{};
    ASSERT_EQ(0, VLIBCFileStat(file.c_str(), VEXOST_BASIC, &onlyBasic));
    EXPECT_EQ(0, onlyBasic.birthtime.tv_sec);  // not asked for

    timespec ts{};
    ASSERT_EQ(0, VLIBCFileBirthTimeGet(file.c_str(), nullptr, 0, &ts));
    EXPECT_TRUE(ts == born);
    // This record has access time 5 and zeros for the other two, so deriving from it would give 0.
    // Getting the kept time shows that the record does not override it.
    VEXOSTAT other{};
    other.st.st_atim = {5, 0};
    ASSERT_EQ(0, VLIBCFileBirthTimeGet(file.c_str(), &other, 0, &ts));
    EXPECT_TRUE(ts == born);  // a kept birth time is returned as it is

    // Through a symbolic link: stat follows it, lstat does not.
    ASSERT_EQ(0, symlink(file.c_str(), (dir / "link").c_str()));
    // The inode shows which object was read: the followed link must give the file's own inode,
    // while the other record must have the mode of a link.
    VEXOSTAT viaLink{}, link{};
    ASSERT_EQ(0, VLIBCFileStat((dir / "link").c_str(), 9, &viaLink));
    ASSERT_EQ(0, VLIBCFileLStat((dir / "link").c_str(), 9, &link));
    EXPECT_TRUE(S_ISREG(viaLink.st.st_mode));
    EXPECT_EQ(st.st.st_ino, viaLink.st.st_ino);
    EXPECT_TRUE(S_ISLNK(link.st.st_mode));

    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The same request through a descriptor has to agree with the path call in both birth time and
    // inode.
    VEXOSTAT byFd{};
    EXPECT_EQ(0, VLIBCFileFStat(fd, 9, &byFd));
    close(fd);
    EXPECT_TRUE(byFd.birthtime == born);
    EXPECT_EQ(st.st.st_ino, byFd.st.st_ino);
}

TEST(FileStat, DosAttributeWord) {
    TempDir dir;
    std::string file = dir.Write("f", "data");
    std::string plain = dir.Write("g", "data");
    // The attribute is stored as four bytes with the lowest first, so both flags sit in byte 0 and
    // read back as the same 32-bit value.
    const unsigned char word[4] = {VEXOST_DOS_ARCHIVE | VEXOST_DOS_HIDDEN, 0, 0, 0};
    if (setxattr(file.c_str(), platform::kDosAttrXattr, word, sizeof word, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes in " << dir.path() << ": " << strerror(errno);
    }
    VEXOSTAT st{};
    // Filled with ones so that the zeros expected in entries 1 and 2 must have been written by the
    // call.
    memset(st.attr, 0xFF, sizeof st.attr);
    ASSERT_EQ(0, VLIBCFileStat(file.c_str(), VEXOST_BASIC | VEXOST_EXTRA, &st));
    EXPECT_EQ(uint32_t(VEXOST_DOS_ARCHIVE | VEXOST_DOS_HIDDEN), st.attr[VEXOST_ATTR_DOS]);
    EXPECT_EQ(0u, st.attr[1]);
    EXPECT_EQ(0u, st.attr[2]);

    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    VEXOSTAT byFd{};
    EXPECT_EQ(0, VLIBCFileFStat(fd, 11, &byFd));
    close(fd);
    EXPECT_EQ(uint32_t(VEXOST_DOS_ARCHIVE | VEXOST_DOS_HIDDEN), byFd.attr[VEXOST_ATTR_DOS]);

    VEXOSTAT none{};
    // The marker has to be cleared although this file has no attribute; otherwise a reused record
    // would show the bits of an earlier file.
    none.attr[0] = 0xFF;
    ASSERT_EQ(0, VLIBCFileStat(plain.c_str(), 3, &none));
    EXPECT_EQ(0u, none.attr[0]);  // no attribute: no bits

    // This file does carry the attribute, so the 0 shows that it is left out unless the extra
    // fields are requested.
    VEXOSTAT notAsked{};
    ASSERT_EQ(0, VLIBCFileStat(file.c_str(), 1, &notAsked));
    EXPECT_EQ(0u, notAsked.attr[0]);
}

TEST(FileStat, CaselessLookup) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "Folder").c_str(), 0755));
    std::string file = dir.Write("Folder/File.TXT", "12345");
    // The two cases of this letter differ in their second UTF-8 byte (9C and BC), so a lookup that
    // folds ASCII letters alone would not find the folder.
    ASSERT_EQ(0, mkdir((dir / "\xC3\x9Cmlaut").c_str(), 0755));  // "Ümlaut"
    std::string unicode = dir.Write("\xC3\x9Cmlaut/\xC3\x84pfel", "1");  // "Äpfel"
    ASSERT_EQ(0, symlink("File.TXT", (dir / "Folder/Link").c_str()));
    // The reference inodes come from the system's stat with the exact names; a caseless lookup is
    // right when it reaches the same inode.
    struct stat want, wantUnicode;
    ASSERT_EQ(0, stat(file.c_str(), &want));
    ASSERT_EQ(0, stat(unicode.c_str(), &wantUnicode));

    VEXOSTAT st{};
    ASSERT_EQ(0, VLIBCFileCaselessStat((dir / "folder/file.txt").c_str(), 9, &st));
    EXPECT_EQ(want.st_ino, st.st.st_ino);
    EXPECT_NE(0, st.birthtime.tv_sec);  // kept or derived, never missing

    VEXOSTAT uni{};
    ASSERT_EQ(0, VLIBCFileCaselessStat((dir / "\xC3\xBCMLAUT/\xC3\xA4PFEL").c_str(), 1, &uni));  // "üMLAUT/äPFEL"
    EXPECT_EQ(wantUnicode.st_ino, uni.st.st_ino);

    // The link itself is found under a name in other case. Its target "File.TXT" is relative, so
    // following it must continue from the real folder.
    VEXOSTAT link{}, target{};
    ASSERT_EQ(0, VLIBCFileCaselessLStat((dir / "FOLDER/link").c_str(), 1, &link));
    EXPECT_TRUE(S_ISLNK(link.st.st_mode));
    ASSERT_EQ(0, VLIBCFileCaselessStat((dir / "FOLDER/link").c_str(), 1, &target));
    EXPECT_EQ(want.st_ino, target.st.st_ino);

    timespec ts{};
    // The third argument turns caseless lookup on: the same path is found with 1 and fails with 0.
    EXPECT_EQ(0, VLIBCFileBirthTimeGet((dir / "FOLDER/FILE.txt").c_str(), nullptr, 1, &ts));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCFileBirthTimeGet((dir / "FOLDER/FILE.txt").c_str(), nullptr, 0, &ts));
    EXPECT_EQ(VLIBC_E_READ, VLIBCErrGet());

    // The plain stat is case-sensitive; a name that matches nothing stays missing.
    VEXOSTAT miss{};
    // This needs a case-sensitive temporary folder; elsewhere the plain call would find the file.
    EXPECT_EQ(-1, VLIBCFileStat((dir / "folder/file.txt").c_str(), 1, &miss));
    errno = 0;
    EXPECT_EQ(-1, VLIBCFileCaselessStat((dir / "folder/nothing").c_str(), 1, &miss));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(VLIBC_E_READ, VLIBCErrGet());
    // A final "/" still asks for a folder.
    EXPECT_EQ(-1, VLIBCFileCaselessStat((dir / "folder/file.txt/").c_str(), 1, &miss));
    EXPECT_EQ(ENOTDIR, errno);
    EXPECT_EQ(0, VLIBCFileCaselessStat((dir / "FOLDER/").c_str(), 1, &miss));
    EXPECT_TRUE(S_ISDIR(miss.st.st_mode));
}

TEST(FileUTime, SetsAccessAndModificationBirthIsNotSupported) {
    TempDir dir;
    std::string file = dir.Write("f", "x");
    // The entries are access, modification and birth time, in that order.
    const timespec times[3] = {{1000, 5}, {2000, 7}, {500, 0}};
    struct stat st;

    errno = 0;
    VLIBCErrCodeSet(0);
    // The call fails as a whole yet has a partial effect: -1 with ENOSYS for the birth time, while
    // entries 0 and 1 are already on the file. A caller cannot read -1 as "nothing changed".
    EXPECT_EQ(-1, VLIBCFileUTime(file.c_str(), VLIBC_UTIME_ACCESS_MODIFY | VLIBC_UTIME_BIRTH, times));
    EXPECT_EQ(VLIBC_E_NOTSUPPORTED, VLIBCErrGet());
    EXPECT_EQ(ENOSYS, errno);
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_TRUE(st.st_atim == times[0]);  // the other times are set all the same
    EXPECT_TRUE(st.st_mtim == times[1]);

    const timespec later[3] = {{3000, 0}, {4000, 0}, {0, 0}};
    EXPECT_EQ(0, VLIBCFileUTime(file.c_str(), VLIBC_UTIME_ACCESS_MODIFY, later));
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_TRUE(st.st_mtim == later[1]);

    EXPECT_EQ(0, VLIBCFileUTime(file.c_str(), VLIBC_UTIME_ACCESS_MODIFY, nullptr));  // now
    ASSERT_EQ(0, stat(file.c_str(), &st));
    // The bound lies far above the 4000 set just before, so the file must have taken the current
    // time.
    EXPECT_GT(st.st_mtim.tv_sec, 1000000000);

    // Without following the link, the link's own times change.
    ASSERT_EQ(0, symlink(file.c_str(), (dir / "link").c_str()));
    EXPECT_EQ(0, VLIBCFileUTime((dir / "link").c_str(), VLIBC_UTIME_ACCESS_MODIFY | VLIBC_UTIME_NOFOLLOW, later));
    struct stat linkSt;
    ASSERT_EQ(0, lstat((dir / "link").c_str(), &linkSt));
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_TRUE(linkSt.st_mtim == later[1]);
    // The file keeps the current time from the previous step; 4000 here would mean that the link
    // had been followed.
    EXPECT_FALSE(st.st_mtim == later[1]);

    // Other reasons give 0x8100.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCFileUTime((dir / "none").c_str(), VLIBC_UTIME_ACCESS_MODIFY, later));
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
    EXPECT_EQ(ENOENT, errno);
    VLIBCErrCodeSet(0);
    // For a missing file the path error comes ahead of the unsupported birth time, so the code is
    // not VLIBC_E_NOTSUPPORTED.
    EXPECT_EQ(-1, VLIBCFileUTime((dir / "none").c_str(), VLIBC_UTIME_BIRTH, later));
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
}

// /proc keeps no birth times; the sandbox's /proc is a real one and its syslog is captured.
TEST(FileStatSandbox, MissingBirthTimeIsDerivedAndFailuresAreLogged) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/tmp/f", "x");
    VEXO_SANDBOX_BODY(sb);

    const char *proc = "/proc/version";
    timespec none;
    // The checks below are about derived times and would prove nothing if the kernel supplied a
    // real one, so the test stops here in that case.
    ASSERT_FALSE(KernelBirthTime(proc, &none)) << "procfs reports a birth time here";
    VEXOSTAT st{};
    ASSERT_EQ(0, VLIBCFileStat(proc, VEXOST_BASIC | VEXOST_BIRTHTIME, &st));
    // The expected value uses the library's own rule on the times just returned. The loop below
    // checks it independently: none of the three times may be earlier than the result.
    timespec earliest = vlibc::FileBirthTimeFallback(st.st.st_atim, st.st.st_mtim, st.st.st_ctim);
    EXPECT_NE(0, st.birthtime.tv_sec);
    EXPECT_TRUE(st.birthtime == earliest);
    for (const timespec *t : {&st.st.st_atim, &st.st.st_mtim, &st.st.st_ctim}) {
        EXPECT_FALSE(t->tv_sec < st.birthtime.tv_sec ||
                     (t->tv_sec == st.birthtime.tv_sec && t->tv_nsec < st.birthtime.tv_nsec));
    }

    // Without the standard fields asked for, they are read on the side.
    VEXOSTAT onlyBirth{};
    ASSERT_EQ(0, VLIBCFileLStat(proc, VEXOST_BIRTHTIME, &onlyBirth));
    EXPECT_TRUE(onlyBirth.birthtime == earliest);
    // The times read to derive the birth time must not leak into the record; the inode stays 0.
    EXPECT_EQ(0u, onlyBirth.st.st_ino);

    int fd = open(proc, O_RDONLY);
    ASSERT_GE(fd, 0);
    VEXOSTAT byFd{};
    EXPECT_EQ(0, VLIBCFileFStat(fd, VEXOST_BIRTHTIME, &byFd));
    close(fd);
    EXPECT_TRUE(byFd.birthtime == earliest);

    // A passed record supplies the times: access 0 does not count, change 50 is the earlier.
    VEXOSTAT given{};
    given.st.st_atim = {0, 0};
    given.st.st_mtim = {100, 0};
    given.st.st_ctim = {50, 0};
    timespec ts{};
    ASSERT_EQ(0, VLIBCFileBirthTimeGet(proc, &given, 0, &ts));
    EXPECT_TRUE(ts == timespec({50, 0})) << Show(ts);
    ASSERT_EQ(0, VLIBCFileBirthTimeGet(proc, nullptr, 0, &ts));
    EXPECT_TRUE(ts == earliest);
    ASSERT_EQ(0, VLIBCFileBirthTimeGet("/PROC/VERSION", &given, 1, &ts));
    EXPECT_TRUE(ts == timespec({50, 0}));

    EXPECT_EQ(-1, VLIBCFileStat("/tmp/f", VEXOST_BASIC | VEXOST_IS_CASELESS, &st));
    // The text is matched letter for letter: the failed condition, then its value, 0.
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (!(flags & VEXOST_IS_CASELESS))=[0]"));
    EXPECT_EQ(-1, VLIBCFileFStat(-1, 1, &st));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (0 <= fd)=[0]"));

    const timespec times[3] = {{1000, 0}, {2000, 0}, {500, 0}};
    EXPECT_EQ(-1, VLIBCFileUTime("/tmp/f", VLIBC_UTIME_ACCESS_MODIFY | VLIBC_UTIME_BIRTH | VLIBC_UTIME_LOG, times));
    // The logged name tells the two failures apart: VEXOUtime for the unsupported birth time,
    // __NR_utimensat for a path that cannot be set.
    EXPECT_TRUE(sb.SyslogHas("failed to VEXOUtime [/tmp/f], err: Function not implemented"));
    EXPECT_EQ(-1, VLIBCFileUTime("/tmp/none", VLIBC_UTIME_ACCESS_MODIFY | VLIBC_UTIME_LOG, times));
    EXPECT_TRUE(sb.SyslogHas("failed to __NR_utimensat [/tmp/none], err: No such file or directory"));
    // Counting messages before and after catches any new one, whatever its text.
    size_t logged = sb.SyslogTexts().size();
    EXPECT_EQ(-1, VLIBCFileUTime("/tmp/none", VLIBC_UTIME_ACCESS_MODIFY, times));
    EXPECT_EQ(logged, sb.SyslogTexts().size());  // without the log flag, nothing is logged
}

}  // namespace
