/*
 * Tests the readers and writers of key=value files against small files in temporary directories.
 * The readers return the size of the value with its NUL, 0 for a key without a value and -1 for a
 * failure; the writers return how many entries they changed. The error code separates the cases:
 * 0x2000 for not found, 0x0D00 for a bad argument, 0x0900 for a file that cannot be used, 0x0100
 * for a short buffer and 0x0200 for a file too big to hold. Most writer tests also list the
 * directory, since a rewrite goes through a second file that must not stay behind.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

using coretest::TempDir;
using namespace std::string_literals;

namespace {

// One lookup and its outcome. A positive rc counts the NUL, so the value "x y" is expected with 4.
struct GetCase {
    const char *key;
    int rc;
    const char *value;  // expected buffer content when rc > 0
    int err;            // expected error code when rc <= 0
};

// One file holds all the odd lines, and its literal ends in s so that the NUL inside the nul line
// becomes part of the file instead of ending it.
TEST(FileGetKeyValue, KeysAndValuesOfLines) {
    TempDir dir;
    std::string f = dir.Write("a.conf",
                              "a=1\n"
                              "#a=2\n"
                              ";s=3\n"
                              "b = \"x y\" \n"
                              "c=\n"
                              "c2= \n"
                              "d==x\n"
                              "=e=5\n"
                              "ab=long\n"
                              "q=\"\"\n"
                              "crlf=v\r\n"
                              " sp =  7\t\n"
                              "nul=1\0zz\n"
                              "noeq\n"
                              "last=z"s);
    // An empty value and a blank one differ: c, with nothing after the sign, is not found, while
    // c2, with one space, is found as "" with size 1. A leading = is skipped, so the line =e=5 has
    // the key e, and only the first = after the key separates, so d==x gives "=x".
    const GetCase cases[] = {
        {"a", 2, "1", 0},      {"b", 4, "x y", 0},     {"#a", 0, nullptr, 0x2000}, {";s", 0, nullptr, 0x2000},
        {"c", 0, nullptr, 0x2000}, {"c2", 1, "", 0},    {"d", 3, "=x", 0},          {"e", 2, "5", 0},
        {"ab", 5, "long", 0},  {"q", 1, "", 0},        {"crlf", 2, "v", 0},        {"sp", 2, "7", 0},
        {"nul", 2, "1", 0},    {"noeq", 0, nullptr, 0x2000}, {"last", 2, "z", 0},    {"zz", 0, nullptr, 0x2000},
    };
    for (const GetCase &c : cases) {
        SCOPED_TRACE(c.key);
        char buf[32];
        // Filled with a character that is not NUL, so the end of the string has to come from the
        // call.
        memset(buf, '#', sizeof buf);
        int rc = VLIBCFileGetKeyValue(f.c_str(), c.key, buf, sizeof buf, 0);
        EXPECT_EQ(c.rc, rc);
        if (rc > 0) {
            EXPECT_STREQ(c.value, buf);
        } else {
            EXPECT_EQ(c.err, VLIBCErrGet());
        }
    }
}

TEST(FileGetKeyValue, BufferSizes) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "k=abcde\n");
    char buf[8];
    memset(buf, 'Q', sizeof buf);
    // abcde needs 6 bytes with its NUL; 5 is refused outright instead of being cut to fit.
    EXPECT_EQ(-1, VLIBCFileGetKeyValue(f.c_str(), "k", buf, 5, 0));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(std::string(8, 'Q'), std::string(buf, 8));  // not written
    EXPECT_EQ(6, VLIBCFileGetKeyValue(f.c_str(), "k", buf, 6, 0));
    EXPECT_STREQ("abcde", buf);
    // A null buffer with size 0 asks for the needed size alone. A real buffer with size 0 is a
    // short buffer and fails.
    EXPECT_EQ(6, VLIBCFileGetKeyValue(f.c_str(), "k", nullptr, 0, 0));
    EXPECT_EQ(-1, VLIBCFileGetKeyValue(f.c_str(), "k", buf, 0, 0));
    EXPECT_EQ(0x0100, VLIBCErrGet());
}

TEST(FileGetKeyValue, FirstOrLastMatch) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "k=1\nk=22\nj=1\nj=\nj=333\n");
    char buf[8];
    // Without a flag the first line of the key decides, with VLIBC_FILE_LAST the last one.
    EXPECT_EQ(2, VLIBCFileGetKeyValue(f.c_str(), "k", buf, sizeof buf, 0));
    EXPECT_STREQ("1", buf);
    EXPECT_EQ(3, VLIBCFileGetKeyValue(f.c_str(), "k", buf, sizeof buf, VLIBC_FILE_LAST));
    EXPECT_STREQ("22", buf);
    // After a line without a value the later values are measured, not copied.
    EXPECT_EQ(4, VLIBCFileGetKeyValue(f.c_str(), "j", buf, sizeof buf, VLIBC_FILE_LAST));
    // The 4 returned is the size of 333 with its NUL, while the buffer keeps the 1 that was copied
    // before the empty line was met.
    EXPECT_STREQ("1", buf);
}

TEST(FileGetKeyValue, BadArgumentsAndFiles) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "k=1\n");
    char buf[8];
    // A null buffer is refused here because the size beside it is 8, not 0. The last two rows are
    // sound arguments with a file that is missing or is a directory.
    struct {
        const char *file, *key;
        char *buf;
        int cb, flags, err;
    } cases[] = {
        {nullptr, "k", buf, 8, 0, 0x0D00},
        {f.c_str(), nullptr, buf, 8, 0, 0x0D00},
        {f.c_str(), "k", buf, 8, -1, 0x0D00},
        {f.c_str(), "k", nullptr, 8, 0, 0x0D00},
        {"/nonexistent/file", "k", buf, 8, 0, 0x0900},
        {dir.path().c_str(), "k", buf, 8, 0, 0x0900},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-1, VLIBCFileGetKeyValue(c.file, c.key, c.buf, c.cb, c.flags));
        EXPECT_EQ(c.err, VLIBCErrGet());
    }
    std::string empty = dir.Write("empty", "");
    // An empty file is readable and merely lacks the key, so the result is 0 and not -1.
    EXPECT_EQ(0, VLIBCFileGetKeyValue(empty.c_str(), "k", buf, 8, 0));
    EXPECT_EQ(0x2000, VLIBCErrGet());
}

TEST(FileGetKeyValue, LongLine) {
    TempDir dir;
    // A value this long would be cut by a reader with a line buffer of ordinary fixed size; here
    // 100001 must come back.
    std::string value(100000, 'v');
    std::string f = dir.Write("a.conf", "x=1\nk=" + value + "\n");
    std::vector<char> buf(value.size() + 1);
    EXPECT_EQ(static_cast<int>(value.size()) + 1,
              VLIBCFileGetKeyValue(f.c_str(), "k", buf.data(), static_cast<int>(buf.size()), 0));
    EXPECT_EQ(value, buf.data());
}

// The whole file is held in memory and counted in an int: a file larger than
// that is refused before anything is read, and one whose image cannot be
// allocated fails with the same code; neither ever aborts the process.
TEST(FileReaders, FileLargerThanTheyCanHoldIsOutOfMemory) {
    TempDir dir;
    const std::string big = dir / "VERSION";
    // Sparse, so the 16 GiB take up next to no disk space, while the size reported for the file is
    // far beyond what an int can count.
    ASSERT_TRUE(coretest::MakeSparse(big, off_t(16) << 30));
    char buf[16] = "";
    EXPECT_EQ(VLIBCFileGetKeyValue(big.c_str(), "buildnumber", buf, sizeof buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0200);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(VLIBCFileGetPair(big.c_str(), &hash), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0200);
    EXPECT_EQ(VLIBCFileGetSection(big.c_str(), "s", &hash), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0200);
    // The failed calls leave the table with the caller, who still frees it.
    VLIBCSzHashFree(hash);

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for a limit on the address space";
#else
    // 1 GiB fits the count, not an address space of what the process has now and 128 MiB.
    ASSERT_TRUE(coretest::MakeSparse(big, off_t(1) << 30));
    // Reads the present size of the address space, which the kernel gives in kB; the 7 skips the
    // text VmSize: before the number.
    long vmKb = 0;
    std::istringstream status(coretest::ReadText("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            vmKb = atol(line.c_str() + 7);
        }
    }
    ASSERT_GT(vmKb, 0);
    // The limit is set in a child process, because a lowered hard limit cannot be raised again
    // without privilege and would bind the tests that follow.
    coretest::Child child([&](coretest::Child &) {
        // 128 MiB on top of the present size leaves room for normal work, but not for an image of
        // 1 GiB.
        const rlim_t limit = rlim_t(vmKb) * 1024 + (rlim_t(128) << 20);
        const struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) {
            // Each exit code names its step: 10 for setting the limit, 1 for the reader, 2 for the
            // writer.
            return 10;
        }
        char value[16] = "";
        if (VLIBCFileGetKeyValue(big.c_str(), "buildnumber", value, sizeof value, 0) != -1 ||
            VLIBCErrGet() != 0x0200) {
            return 1;
        }
        // A writer reads the file it rewrites: its failure comes back the same way.
        if (VLIBCFileSetKeyValue(big.c_str(), "buildnumber", "1", nullptr) != -1 || VLIBCErrGet() != 0x0200) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(child.Join(), 0);
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    // The failed write must leave the original at its full size, and the directory with that one
    // file.
    EXPECT_EQ(st.st_size, off_t(1) << 30);
    EXPECT_EQ(dir.Entries().size(), 1u) << "no temporary file left";
#endif
}

TEST(FileCheckKeyValue, Results) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "on=Yes\noff=no\nbig=" + std::string(512, 'y') + "\n");
    // Yes matches yes, so the comparison ignores case.
    EXPECT_EQ(1, VLIBCFileCheckKeyValue(f.c_str(), "on", "yes", 7));
    EXPECT_EQ(0, VLIBCFileCheckKeyValue(f.c_str(), "off", "yes", 7));
    // The last argument is the answer for a key that is not there, and for that alone: a missing
    // file or a null key gives 0 instead of 7.
    EXPECT_EQ(7, VLIBCFileCheckKeyValue(f.c_str(), "none", "yes", 7));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    // The stored value and the wanted one are the same 512 characters, yet the answer is 0: a
    // value of this length does not count as a match.
    EXPECT_EQ(0, VLIBCFileCheckKeyValue(f.c_str(), "big", std::string(512, 'y').c_str(), 7));
    EXPECT_EQ(0, VLIBCFileCheckKeyValue((dir / "missing").c_str(), "on", "yes", 7));
    EXPECT_EQ(0, VLIBCFileCheckKeyValue(f.c_str(), nullptr, "yes", 7));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// One rewrite of a whole file: the content before, the call and the exact content after. A null
// format stands for the plain key=value line.
struct SetCase {
    const char *name;
    std::string before;
    const char *key, *value, *format;
    std::string after;
};

TEST(FileSetKeyValue, Rewrites) {
    // The first line of the key takes the new value and keeps its own key text, so " a =1" becomes
    // " a =9"; later lines of the key go. A line holding the bare key counts as its line too,
    // although a lookup finds no value there. The strings with a NUL are built with an explicit
    // length of 10, as the literal would otherwise end at the NUL.
    const SetCase cases[] = {
        {"first match keeps its key text, later ones dropped", "x=1\n a =1\na=2\n", "a", "9", nullptr,
         "x=1\n a =9\n"},
        {"append after a last line without newline", "x=1", "z", "3", nullptr, "x=1\nz=3\n"},
        {"empty file", "", "z", "3", nullptr, "z=3\n"},
        {"comments stay", "#a=1\n;a=1\na=2\n", "a", "3", nullptr, "#a=1\n;a=1\na=3\n"},
        {"quoted format", "a=1\n", "a", "x y", "%s=\"%s\"\n", "a=\"x y\"\n"},
        {"key that is a prefix of another", "ab=1\na=2\n", "a", "5", nullptr, "ab=1\na=5\n"},
        {"line without =", "a\nb=1\n", "a", "1", nullptr, "a=1\nb=1\n"},
        {"key after leading =", "=e=5\n", "e", "6", nullptr, "=e=6\n"},
        {"NUL bytes and long lines copied whole", std::string("a=1\nb\0c=2\n", 10) + std::string(5000, 'L') + "\n",
         "a", "0", nullptr, std::string("a=0\nb\0c=2\n", 10) + std::string(5000, 'L') + "\n"},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string f = dir.Write("a.conf", c.before);
        EXPECT_EQ(1, VLIBCFileSetKeyValue(f.c_str(), c.key, c.value, c.format));
        EXPECT_EQ(c.after, TempDir::Read(f));
        // The new content is written beside the file and renamed over it, so only the one name may
        // be left.
        EXPECT_EQ(std::vector<std::string>{"a.conf"}, dir.Entries());
    }
}

TEST(FileSetKeyValue, ReadsBackWhatItWrote) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "=e=5\n");
    // Reader and writer must agree that a leading = is not part of the key; otherwise the writer
    // would append a second line instead of changing this one.
    ASSERT_EQ(1, VLIBCFileSetKeyValue(f.c_str(), "e", "6", nullptr));
    char buf[8];
    EXPECT_EQ(2, VLIBCFileGetKeyValue(f.c_str(), "e", buf, sizeof buf, 0));
    EXPECT_STREQ("6", buf);
}

TEST(FileSetKeyValue, CreatesMissingFile) {
    TempDir dir;
    std::string f = dir / "new.conf";
    EXPECT_EQ(1, VLIBCFileSetKeyValue(f.c_str(), "k", "v", nullptr));
    EXPECT_EQ("k=v\n", TempDir::Read(f));
}

TEST(FileSetKeyValue, KeepsOwnerAndMode) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "a=1\n");
    if (geteuid() == 0) {
        // Only root may give a file away. It is done before chmod, because chown can clear the
        // set-group-ID bit that 02640 contains.
        ASSERT_EQ(0, chown(f.c_str(), 1234, 5678));
    }
    ASSERT_EQ(0, chmod(f.c_str(), 02640));
    struct stat before;
    ASSERT_EQ(0, stat(f.c_str(), &before));
    ASSERT_EQ(1, VLIBCFileSetKeyValue(f.c_str(), "a", "2", nullptr));
    struct stat after;
    ASSERT_EQ(0, stat(f.c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
    // As the file is a new one under the old name, owner, group and mode are there only because
    // the writer carried them over. A descriptor opened earlier still sees the old content.
    EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename
    EXPECT_EQ(std::vector<std::string>{"a.conf"}, dir.Entries());
}

TEST(FileSetKeyValue, RefusesWithoutTouchingTheFile) {
    TempDir dir;
    const std::string content = "a=1\nb=2\n";
    std::string f = dir.Write("a.conf", content);
    // A newline in the key or value would start a line of its own, here b=evil, and an = in the
    // key would move the point where the value begins. These are refused before the file is
    // touched.
    struct {
        const char *file, *key, *value;
        int err;
    } cases[] = {
        {nullptr, "a", "1", 0x0D00},
        {f.c_str(), nullptr, "1", 0x0D00},
        {f.c_str(), "a", nullptr, 0x0D00},
        {f.c_str(), "", "1", 0x0D00},
        {f.c_str(), "a", "1\nb=evil", 0x0D00},
        {f.c_str(), "a\nb", "1", 0x0D00},
        {f.c_str(), "a=b", "1", 0x0D00},
        {dir.path().c_str(), "a", "1", 0x0900},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-1, VLIBCFileSetKeyValue(c.file, c.key, c.value, nullptr));
        EXPECT_EQ(c.err, VLIBCErrGet());
        EXPECT_EQ(content, TempDir::Read(f));
    }
    // A file that exists but cannot be read is not created anew.
    std::string loop = dir / "loop";
    // The link points to itself, so opening it fails with a loop and not with a missing file; only
    // a missing file may be created.
    ASSERT_EQ(0, symlink("loop", loop.c_str()));
    EXPECT_EQ(-1, VLIBCFileSetKeyValue(loop.c_str(), "a", "1", nullptr));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    // The names are sorted first, as a directory listing comes in no fixed order.
    EXPECT_EQ(std::vector<std::string>({"a.conf", "loop"}), [&] {
        auto v = dir.Entries();
        std::sort(v.begin(), v.end());
        return v;
    }());
}

// Builds a table from literal pairs; the caller owns it and has to free it.
VLIBC_SZHASH *HashOf(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(512);
    for (auto [k, v] : pairs) {
        VLIBCSzHashSetValue(&h, k, v);
    }
    return h;
}

TEST(FileSetKeys, ReplacesRemovesAndAppends) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "a=1\nb=2\na=3\n#c\n");
    VLIBC_SZHASH *set = HashOf({{"a", "7"}, {"n", "8"}});
    VLIBC_SZHASH *remove = HashOf({{"b", ""}});
    // The 3 counts one replaced, one removed and one appended key. Only the first a line is
    // replaced: its entry is used up there, so a=3 stays, unlike with VLIBCFileSetKeyValue, which
    // drops later lines.
    EXPECT_EQ(3, VLIBCFileSetKeys(f.c_str(), set, remove, nullptr));
    EXPECT_EQ("a=7\na=3\n#c\nn=8\n", TempDir::Read(f));
    // Both tables come back empty, so a caller that needs the entries again has to keep a copy,
    // and the emptied tables still have to be freed.
    EXPECT_EQ(0, set->nItem);
    EXPECT_EQ(0, remove->nItem);
    EXPECT_EQ(std::vector<std::string>{"a.conf"}, dir.Entries());
    VLIBCSzHashFree(set);
    VLIBCSzHashFree(remove);
}

TEST(FileSetKeys, TrimmedKeysCommentsAndFinalNewline) {
    TempDir dir;
    // Blanks and quotes around a key do not count, so the second line belongs to a. It is replaced
    // as a whole by the format, and its own key text is not kept. The last line lacks a newline
    // and gets one before z is appended.
    std::string f = dir.Write("a.conf", "  # a=0\n \"a\" = 1\n\n x=1");
    VLIBC_SZHASH *set = HashOf({{"a", "2"}, {"z", "9"}});
    EXPECT_EQ(2, VLIBCFileSetKeys(f.c_str(), set, nullptr, "%s=\"%s\"\n"));
    EXPECT_EQ("  # a=0\na=\"2\"\n\n x=1\nz=\"9\"\n", TempDir::Read(f));
    VLIBCSzHashFree(set);
}

TEST(FileSetKeys, MissingFileIsCreatedWithMode0644) {
    TempDir dir;
    std::string f = dir / "new.conf";
    VLIBC_SZHASH *set = HashOf({{"k", "v"}});
    // With the umask at 0 the mode found below is exactly the one the writer asked for. The old
    // mask is put back at once, since it applies to the whole process.
    mode_t old = umask(0);
    EXPECT_EQ(1, VLIBCFileSetKeys(f.c_str(), set, nullptr, nullptr));
    umask(old);
    EXPECT_EQ("k=v\n", TempDir::Read(f));
    struct stat st;
    ASSERT_EQ(0, stat(f.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    VLIBCSzHashFree(set);
}

TEST(FileSetKeys, RefusesMultiLineValues) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "a=1\n");
    // Written as it stands, this value would add a line root=1 to the file.
    VLIBC_SZHASH *set = HashOf({{"a", "2\nroot=1"}});
    EXPECT_EQ(-1, VLIBCFileSetKeys(f.c_str(), set, nullptr, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ("a=1\n", TempDir::Read(f));
    EXPECT_EQ(-1, VLIBCFileSetKeys(dir.path().c_str(), set, nullptr, nullptr));
    // With neither a table to set nor one to remove there is nothing to do, which counts as a bad
    // argument.
    EXPECT_EQ(-1, VLIBCFileSetKeys(f.c_str(), nullptr, nullptr, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VLIBCSzHashFree(set);
}

TEST(FileRemoveKey, RemovesEveryLineOfTheKey) {
    TempDir dir;
    std::string f = dir.Write("a.conf", "a=1\nb=2\na=3\n#a=4\n");
    // The result is the number of lines removed; the commented a line is not one of them.
    EXPECT_EQ(2, VLIBCFileRemoveKey(f.c_str(), "a"));
    EXPECT_EQ("b=2\n#a=4\n", TempDir::Read(f));

    struct stat before, after;
    ASSERT_EQ(0, stat(f.c_str(), &before));
    // No line of the key means 0 with the code for not found, and the file keeps its inode because
    // nothing was written.
    EXPECT_EQ(0, VLIBCFileRemoveKey(f.c_str(), "zz"));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    ASSERT_EQ(0, stat(f.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
    EXPECT_EQ(std::vector<std::string>{"a.conf"}, dir.Entries());

    EXPECT_EQ(-1, VLIBCFileRemoveKey((dir / "missing").c_str(), "a"));
    EXPECT_EQ(-1, VLIBCFileRemoveKey(nullptr, "a"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(FileLineKeyMatch, CutsTheLineAtTheEndOfItsKeyField) {
    // An array and not a literal, because the call writes into the line: the = after the key
    // becomes a NUL, which leaves " a ".
    char line1[] = " a =1\n";
    EXPECT_EQ(1, VLIBCFileLineKeyMatch(line1, "a"));
    EXPECT_STREQ(" a ", line1);
    char line2[] = "=e=5";
    EXPECT_EQ(1, VLIBCFileLineKeyMatch(line2, "e"));
    // The leading = is overwritten as well, so a string comparison would stop at the first byte;
    // hence memcmp over four. The literal is split because \05 would be read as one octal
    // character.
    EXPECT_EQ(0, memcmp(line2, "\0e\0" "5", 4));
    char line3[] = "#a=1";
    EXPECT_EQ(0, VLIBCFileLineKeyMatch(line3, "#a"));
    char line4[] = "ab=1";
    // The whole key has to be equal; a beginning is not enough.
    EXPECT_EQ(0, VLIBCFileLineKeyMatch(line4, "a"));
    EXPECT_EQ(0, VLIBCFileLineKeyMatch(nullptr, "a"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(FileLineMatch, Flags) {
    // Without a position flag the pattern may stand anywhere in the line. A final newline does not
    // count for a suffix, and comment lines never match, not even when the pattern is the comment
    // sign. Ignoring case goes beyond ASCII: folding turns ß into ss, so STRAß becomes strass,
    // which is found in strasse.
    struct {
        const char *line, *pattern;
        int flags, match;
    } cases[] = {
        {"abc\n", "bc", VLIBC_FILE_SUFFIX, 1},
        {"abc", "bc", VLIBC_FILE_SUFFIX, 1},
        {"abcd", "bc", VLIBC_FILE_SUFFIX, 0},
        {"abc", "ab", VLIBC_FILE_PREFIX, 1},
        {"xabc", "ab", VLIBC_FILE_PREFIX, 0},
        {"xabc", "ab", VLIBC_FILE_PREFIX | VLIBC_FILE_SUFFIX, 0},  // prefix wins
        {"xab", "ab", VLIBC_FILE_PREFIX | VLIBC_FILE_SUFFIX, 0},
        {"xabc", "ab", 0, 1},
        {"#abc", "ab", 0, 0},
        {";abc", ";", VLIBC_FILE_PREFIX, 0},
        {"ab", "abc", 0, 0},
        {"ab", "abc", VLIBC_FILE_SUFFIX, 0},
        {"Ärger=1", "ärg", VLIBC_FILE_CASELESS | VLIBC_FILE_PREFIX, 1},
        {"Ärger=1", "ärg", VLIBC_FILE_PREFIX, 0},
        {"strasse", "STRAß", VLIBC_FILE_CASELESS, 1},
        {"abc", "b", VLIBC_FILE_LAST | VLIBC_FILE_AFTER, 1},  // callers' bits are ignored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.pattern);
        EXPECT_EQ(c.match, VLIBCFileLineMatch(c.line, c.pattern, c.flags));
    }
    // Unknown bits alone are ignored, but a negative value is refused as an argument.
    EXPECT_EQ(0, VLIBCFileLineMatch("abc", "b", -1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(0, VLIBCFileLineMatch(nullptr, "b", 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(FileGetKeys, SeparatorSetAndKeyList) {
    TempDir dir;
    std::string f = dir.Write("info", "name alpha\nsize   10 MB\nsize 20\n#size 1\nlonely\n\t\n");
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(0);
    VLIBCSzListPush(&keys, "size");
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
    // The key ends at the first separator and the run of blanks after it is skipped, while blanks
    // inside the value stay, giving "10 MB". With a key list the first line of a key is taken, so
    // size 20 is passed over.
    EXPECT_EQ(1, VLIBCFileGetKeys(f.c_str(), keys, &h, " \t"));
    EXPECT_STREQ("10 MB", VLIBCSzHashGetValue(h, "size"));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h, "name"));
    EXPECT_EQ(1, keys->nItem);  // the caller's list is not changed

    VLIBCSzHashClear(h);
    // Without a list every key is read. The result is 2 although three lines have a value, as both
    // size lines end up in one entry.
    EXPECT_EQ(2, VLIBCFileGetKeys(f.c_str(), nullptr, &h, " \t"));
    EXPECT_STREQ("20", VLIBCSzHashGetValue(h, "size"));  // a later line wins
    EXPECT_STREQ("alpha", VLIBCSzHashGetValue(h, "name"));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h, "lonely"));

    EXPECT_EQ(-1, VLIBCFileGetKeys((dir / "missing").c_str(), nullptr, &h, " "));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileGetKeys(f.c_str(), nullptr, &h, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VLIBCSzHashFree(h);
    VLIBCSzListFree(keys);
}

TEST(FileGetPair, AllPairs) {
    TempDir dir;
    // Only the first = separates, so c=3=4 has the value 3=4. Lines without a key or without a
    // sign give no pair, and the last line counts although it has no newline.
    std::string f = dir.Write("p", "a = 1\n#b=2\nnoeq\n=x\nc=3=4\na=5\nq = \"v w\"");
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&h, "pre", "1");
    EXPECT_EQ(4, VLIBCFileGetPair(f.c_str(), &h));
    EXPECT_STREQ("5", VLIBCSzHashGetValue(h, "a"));
    EXPECT_STREQ("3=4", VLIBCSzHashGetValue(h, "c"));
    EXPECT_STREQ("v w", VLIBCSzHashGetValue(h, "q"));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h, "#b"));
    // The table filled before stays with the caller after a failed read and is freed once, at the
    // end.
    EXPECT_EQ(-1, VLIBCFileGetPair((dir / "missing").c_str(), &h));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileGetPair(f.c_str(), nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VLIBCSzHashFree(h);
}

}  // namespace
