/*
 * Checks the library's calls that insert, replace and read single lines of text files, list
 * directories and wrap basic file operations. Tests work in a TempDir of their own: they write a
 * file, make the call, then compare the return code, the file's full content and often the
 * directory's entries. Failures report through an error code that VLIBCErrGet reads, so it has to
 * be read before another library call can change it. For the line calls, 1 or a length means
 * success, 0 means that no line matched, and -1 means failure. Inode numbers show whether a file
 * was changed in place or replaced by a new one.
 */
#include <errno.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

using coretest::TempDir;

namespace {

// Copies the items into strings of their own, so the result stays valid after the list is freed.
std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    return std::vector<std::string>(l->ppszItem, l->ppszItem + l->nItem);
}

// Takes its argument by value, so the caller's vector keeps its order. Directory listings come in
// no guaranteed order and have to be sorted before comparison.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A file renamed over the path brings its own inode number with it, so an equal number before and
// after a call means that the same file is still there.
ino_t Inode(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

// One call and its outcome: before and after are whole file contents, and a null pattern means
// that no line is searched for.
struct AddCase {
    const char *before;
    const char *pattern;
    int flags;
    int rc;
    const char *after;
};

// The first matching line decides unless VLIBC_FILE_LAST is given, and the new line goes before it
// unless VLIBC_FILE_AFTER is given. With "b1\nb2\n" and both flags, the match is b2 and x lands at
// the end; with AFTER alone the match is b1 and x lands between the two. A null pattern with no
// flags puts x at the top.
TEST(FileAddLine, InsertPositions) {
    TempDir dir;
    const AddCase cases[] = {
        {"a\nb\nc\n", "b", 0, 1, "a\nx\nb\nc\n"},
        {"a\nb\nc\n", "b", VLIBC_FILE_AFTER, 1, "a\nb\nx\nc\n"},
        {"b1\nb2\n", "b", VLIBC_FILE_LAST, 1, "b1\nx\nb2\n"},
        {"b1\nb2\n", "b", VLIBC_FILE_LAST | VLIBC_FILE_AFTER, 1, "b1\nb2\nx\n"},
        {"b1\nb2\n", "b", VLIBC_FILE_AFTER, 1, "b1\nx\nb2\n"},
        {"a\nc\n", nullptr, 0, 1, "x\na\nc\n"},
        {"", nullptr, 0, 1, "x\n"},
        {"a\nb", "b", VLIBC_FILE_AFTER, 1, "a\nb\nx\n"},  // last line without newline
        {"a\nb", "b", 0, 1, "a\nx\nb"},
        {"#b\nab\n", "b", VLIBC_FILE_PREFIX, 0, "#b\nab\n"},  // a comment never matches
        {"#b\nab\n", "b", VLIBC_FILE_SUFFIX, 1, "#b\nx\nab\n"},
        {"one\nTWO\n", "two", VLIBC_FILE_CASELESS, 1, "one\nx\nTWO\n"},
        {"a\nb\nc\n", "z", 0, 0, "a\nb\nc\n"},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " / " + (c.pattern ? c.pattern : "NULL") + " / " +
                     std::to_string(c.flags));
        std::string f = dir.Write("l.txt", c.before);
        ino_t before = Inode(f);
        EXPECT_EQ(c.rc, VLIBCFileAddLine(f.c_str(), c.pattern, "x", c.flags));
        EXPECT_EQ(c.after, TempDir::Read(f));
        // Finding no match is reported as 0 with code 0x2000, and the file must not even be
        // rewritten with equal content, which the inode would reveal.
        if (c.rc == 0) {
            EXPECT_EQ(0x2000, VLIBCErrGet());
            EXPECT_EQ(before, Inode(f));
        }
        // A temporary file left behind by the call would show up here as a second entry.
        EXPECT_EQ(std::vector<std::string>{"l.txt"}, dir.Entries());
    }
}

// A null pattern with VLIBC_FILE_AFTER means the end of the file. For "a\nb" the missing newline
// has to be added before x, or the result would be "a\nbx\n".
TEST(FileAddLine, AppendsInPlaceWithoutPattern) {
    TempDir dir;
    struct {
        const char *before, *after;
    } cases[] = {
        {"a\nb\n", "a\nb\nx\n"},
        {"a\nb", "a\nb\nx\n"},  // the line stays a line of its own
        {"", "x\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        std::string f = dir.Write("l.txt", c.before);
        ino_t before = Inode(f);
        EXPECT_EQ(1, VLIBCFileAddLine(f.c_str(), nullptr, "x", VLIBC_FILE_AFTER));
        EXPECT_EQ(c.after, TempDir::Read(f));
        EXPECT_EQ(before, Inode(f));  // no temporary file took its place
    }
}

TEST(FileAddLine, CopiesLinesByteForByteAndTheTextIsNoFormat) {
    TempDir dir;
    // The content has a zero byte after "bin", so the string is built with an explicit length:
    // sizeof counts 15 bytes, and 14 remain without the terminator. Built from the pointer alone,
    // it would end at "bin".
    static const char kContent[] = "bin\0ary\r\n;c\nb\n";
    std::string content(kContent, sizeof kContent - 1);
    std::string f = dir.Write("l.txt", content);
    // The first line contains a "b" too, so VLIBC_FILE_LAST is what moves the match to the final
    // line and the new text to the very end.
    EXPECT_EQ(1, VLIBCFileAddLine(f.c_str(), "b", "%s%n%d", VLIBC_FILE_AFTER | VLIBC_FILE_LAST));
    EXPECT_EQ(content + "%s%n%d\n", TempDir::Read(f));
}

TEST(FileAddLine, CreatesMissingFileAndKeepsOwnerAndMode) {
    TempDir dir;
    std::string f = dir / "new.txt";
    // The pattern cannot match in a file that does not exist, yet the call returns 1: the file is
    // created with the new line as its only content.
    EXPECT_EQ(1, VLIBCFileAddLine(f.c_str(), "pattern", "x", 0));
    EXPECT_EQ("x\n", TempDir::Read(f));

    std::string g = dir.Write("own.txt", "a\n");
    // Only root can give a file to arbitrary ids. These differ from root's own, so a replacement
    // file that kept its creator's ids would fail the comparison below.
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(g.c_str(), 1234, 5678));
    }
    ASSERT_EQ(0, chmod(g.c_str(), 0640));
    struct stat before, after;
    ASSERT_EQ(0, stat(g.c_str(), &before));
    EXPECT_EQ(1, VLIBCFileAddLine(g.c_str(), "a", "x", 0));
    ASSERT_EQ(0, stat(g.c_str(), &after));
    EXPECT_EQ("x\na\n", TempDir::Read(g));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
}

TEST(FileAddLine, BadArguments) {
    TempDir dir;
    std::string f = dir.Write("l.txt", "a\n");
    EXPECT_EQ(-1, VLIBCFileAddLine(nullptr, "a", "x", 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileAddLine(f.c_str(), "a", nullptr, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileAddLine(f.c_str(), "a", "x", -1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // A directory passes the argument checks and fails later, on opening, hence 0x0900 and not
    // 0x0D00.
    EXPECT_EQ(-1, VLIBCFileAddLine(dir.path().c_str(), "a", "x", 0));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ("a\n", TempDir::Read(f));
    EXPECT_EQ(std::vector<std::string>{"l.txt"}, dir.Entries());
}

// A null line deletes the match instead of replacing it. Only one line changes per call, so
// "b1\nb2\nb3\n" keeps two of its lines. A replaced last line gains a newline even if the old one
// had none: "a\nb" becomes "a\nx\n".
TEST(FileSetLine, ReplacesOrDeletes) {
    TempDir dir;
    struct {
        const char *before, *pattern, *line;
        int flags, rc;
        const char *after;
    } cases[] = {
        {"a\nb\nc\n", "b", "x", 0, 1, "a\nx\nc\n"},
        {"a\nb\nc\n", "b", nullptr, 0, 1, "a\nc\n"},
        {"b1\nb2\nb3\n", "b", "x", 0, 1, "x\nb2\nb3\n"},
        {"b1\nb2\nb3\n", "b", "x", VLIBC_FILE_LAST, 1, "b1\nb2\nx\n"},
        {"a\nb", "b", "x", 0, 1, "a\nx\n"},
        {"a\nb", "b", nullptr, 0, 1, "a\n"},
        {"#b\nb\n", "b", "x", VLIBC_FILE_PREFIX, 1, "#b\nx\n"},
        {"a\nb\n", "z", "x", 0, 0, "a\nb\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " / " + c.pattern);
        std::string f = dir.Write("l.txt", c.before);
        ino_t before = Inode(f);
        EXPECT_EQ(c.rc, VLIBCFileSetLine(f.c_str(), c.pattern, c.line, c.flags));
        EXPECT_EQ(c.after, TempDir::Read(f));
        if (c.rc == 0) {
            EXPECT_EQ(0x2000, VLIBCErrGet());
            EXPECT_EQ(before, Inode(f));
        }
        EXPECT_EQ(std::vector<std::string>{"l.txt"}, dir.Entries());
    }
}

TEST(FileSetLine, MissingFileAndFailures) {
    TempDir dir;
    std::string f = dir / "new.txt";
    EXPECT_EQ(1, VLIBCFileSetLine(f.c_str(), "p", "x", 0));
    EXPECT_EQ("x\n", TempDir::Read(f));
    std::string g = dir / "empty.txt";
    // Deleting from a missing file still counts as success and leaves an empty file behind.
    EXPECT_EQ(1, VLIBCFileSetLine(g.c_str(), "p", nullptr, 0));
    EXPECT_EQ("", TempDir::Read(g));
    EXPECT_TRUE(VLIBCFileExist(g.c_str()));

    EXPECT_EQ(-1, VLIBCFileSetLine(nullptr, "p", "x", 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // Unlike VLIBCFileAddLine, this call needs a pattern; null is a bad argument here.
    EXPECT_EQ(-1, VLIBCFileSetLine(f.c_str(), nullptr, "x", 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileSetLine(dir.path().c_str(), "p", "x", 0));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    // Existing but not openable (a link loop): not created anew.
    std::string loop = dir / "loop";
    // The relative target resolves to the link itself, so opening fails with ELOOP and not with
    // ENOENT, the error of a missing file.
    ASSERT_EQ(0, symlink("loop", loop.c_str()));
    EXPECT_EQ(-1, VLIBCFileSetLine(loop.c_str(), "p", "x", 0));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(Sorted({"empty.txt", "loop", "new.txt"}), Sorted(dir.Entries()));
}


TEST(FileLineWriters, WriteOnlyFileIsNotTruncated) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a part as another user";
    }
    TempDir dir;
    // Anyone may create files in the directory, so the failures below come from the file's own
    // mode and not from the directory.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    const std::string content = "keep\n";
    std::string f = dir.Write("wo.txt", content);
    ASSERT_EQ(0, chown(f.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(f.c_str(), 0200));  // writable, not readable
    coretest::Outcome o = coretest::AsNobody([&] { return VLIBCFileAddLine(f.c_str(), nullptr, "x", 0); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0900, o.err);
    o = coretest::AsNobody([&] { return VLIBCFileSetLine(f.c_str(), "keep", "x", 0); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0900, o.err);
    // Opening for writing would have succeeded, so a call that took the unreadable file for a
    // missing one could have emptied it.
    EXPECT_EQ(content, TempDir::Read(f));
}

TEST(FileLineWriters, FailureAfterTheTemporaryFileLeavesNoTrace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a part as another user";
    }
    TempDir dir;
    // An open directory and a file that everyone may read and write let the call get as far as its
    // temporary file; the step that fails is handing that file to root.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    const std::string content = "a\nb\n";
    std::string f = dir.Write("root.txt", content);
    ASSERT_EQ(0, chmod(f.c_str(), 0666));  // root's: nobody cannot give the new file its owner
    coretest::Outcome o = coretest::AsNobody([&] { return VLIBCFileAddLine(f.c_str(), "b", "x", 0); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0B00, o.err);
    o = coretest::AsNobody([&] { return VLIBCFileSetLine(f.c_str(), "b", nullptr, 0); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0B00, o.err);
    EXPECT_EQ(content, TempDir::Read(f));
    EXPECT_EQ(std::vector<std::string>{"root.txt"}, dir.Entries());
}

TEST(FileGetLine, Results) {
    TempDir dir;
    std::string f = dir.Write("l.txt", "#key=c\nkey=value\nother\nkey=v2");
    char buf[16];
    memset(buf, 'Q', sizeof buf);
    // The result counts the terminator: "key=value" has 9 characters, so the call returns 10 and a
    // buffer of 10 just fits. The "#key=c" line is passed over.
    EXPECT_EQ(10, VLIBCFileGetLine(f.c_str(), "key", buf, 10, 0));
    EXPECT_STREQ("key=value", buf);
    memset(buf, 'Q', sizeof buf);
    // One byte too few fails outright instead of truncating, and the 9 bytes given are zeroed. The
    // 'Q' fill makes both the zeroing and its limit visible.
    EXPECT_EQ(-1, VLIBCFileGetLine(f.c_str(), "key", buf, 9, 0));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(std::string(9, '\0'), std::string(buf, 9));
    EXPECT_EQ('Q', buf[9]);  // only the given size is written
    EXPECT_EQ(7, VLIBCFileGetLine(f.c_str(), "key", buf, sizeof buf, VLIBC_FILE_LAST));
    EXPECT_STREQ("key=v2", buf);
    EXPECT_EQ(6, VLIBCFileGetLine(f.c_str(), "ther", buf, sizeof buf, VLIBC_FILE_SUFFIX));
    EXPECT_STREQ("other", buf);
    // The last match is too long for 8 bytes although the first would fit.
    std::string g = dir.Write("m.txt", "k=1\nk=123456789\n");
    // "k=123456789" needs 12 bytes and "k=1" only 4. The call must fail and not fall back to the
    // earlier match.
    EXPECT_EQ(-1, VLIBCFileGetLine(g.c_str(), "k", buf, 8, VLIBC_FILE_LAST));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(std::string(8, '\0'), std::string(buf, 8));

    EXPECT_EQ(0, VLIBCFileGetLine(f.c_str(), "zzz", buf, sizeof buf, 0));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    // Held in a named string because the table keeps only its c_str() pointer, which would dangle
    // after a temporary.
    const std::string missing = dir / "missing";
    struct {
        const char *file, *pattern;
        char *buf;
        int cb, flags, err;
    } cases[] = {
        {nullptr, "k", buf, 16, 0, 0x0D00},          {f.c_str(), nullptr, buf, 16, 0, 0x0D00},
        {f.c_str(), "k", nullptr, 16, 0, 0x0D00},    {f.c_str(), "k", buf, 0, 0, 0x0D00},
        {f.c_str(), "k", buf, 16, -1, 0x0D00},       {missing.c_str(), "k", buf, 16, 0, 0x0900},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-1, VLIBCFileGetLine(c.file, c.pattern, c.buf, c.cb, c.flags));
        EXPECT_EQ(c.err, VLIBCErrGet());
    }
}

// The 2000 characters are split into 1023 and 977, and the newline stays with the second piece.
// Newlines are kept, so an empty line reads as "\n" and only an unterminated last line comes
// without one.
TEST(FileReadLines, PiecesOfAtMost1023Bytes) {
    TempDir dir;
    std::string f = dir.Write("l.txt", std::string(2000, 'x') + "\nshort\n\nlast");
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    ASSERT_EQ(0, VLIBCFileReadLines(f.c_str(), &list));
    EXPECT_EQ(std::vector<std::string>({std::string(1023, 'x'), std::string(977, 'x') + "\n", "short\n", "\n",
                                        "last"}),
              Items(list));

    EXPECT_EQ(-1, VLIBCFileReadLines((dir / "missing").c_str(), &list));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileReadLines(f.c_str(), nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // A valid pointer to a null list is refused just like a null pointer; the call does not
    // allocate a list itself.
    VLIBC_SZLIST *none = nullptr;
    EXPECT_EQ(-1, VLIBCFileReadLines(f.c_str(), &none));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VLIBCSzListFree(list);
}

// Links are followed: linkdir counts as a directory, while the dangling link and the FIFO are
// neither kind and stay out of every result. Flags of 0 select the same entries as both kinds
// together. Without PREFIX or SUFFIX, the pattern may match anywhere in the name, as "i" does in
// "linkdir".
TEST(FileEnumDir, KindsAndPatterns) {
    TempDir dir;
    dir.Write("file.txt", "");
    dir.Write("other.conf", "");
    ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
    ASSERT_EQ(0, symlink("sub", (dir / "linkdir").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (dir / "dangling").c_str()));
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));

    struct {
        const char *pattern;
        int flags;
        std::vector<std::string> names;
    } cases[] = {
        {nullptr, 0, {"file.txt", "linkdir", "other.conf", "sub"}},
        {nullptr, VLIBC_FILE_DIRS | VLIBC_FILE_FILES, {"file.txt", "linkdir", "other.conf", "sub"}},
        {nullptr, VLIBC_FILE_DIRS, {"linkdir", "sub"}},
        {nullptr, VLIBC_FILE_FILES, {"file.txt", "other.conf"}},
        {".txt", VLIBC_FILE_SUFFIX, {"file.txt"}},
        {"SU", VLIBC_FILE_PREFIX | VLIBC_FILE_CASELESS, {"sub"}},
        {"i", VLIBC_FILE_DIRS, {"linkdir"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
        EXPECT_EQ(static_cast<int>(c.names.size()), VLIBCFileEnumDir(dir.path().c_str(), c.pattern, &list, c.flags));
        EXPECT_EQ(c.names, Sorted(Items(list)));
        VLIBCSzListFree(list);
    }

    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&list, "kept");
    // The 3 is the "kept" item plus linkdir and sub.
    EXPECT_EQ(3, VLIBCFileEnumDir(dir.path().c_str(), nullptr, &list, VLIBC_FILE_DIRS));  // items already there count
    EXPECT_EQ(-1, VLIBCFileEnumDir((dir / "missing").c_str(), nullptr, &list, 0));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileEnumDir(nullptr, nullptr, &list, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileEnumDir(dir.path().c_str(), nullptr, nullptr, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileEnumDir(dir.path().c_str(), nullptr, &list, -1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VLIBCSzListFree(list);
}

TEST(FileHelpers, ExistAndCheckDir) {
    TempDir dir;
    std::string f = dir.Write("f", "");
    ASSERT_EQ(0, symlink("f", (dir / "link").c_str()));
    EXPECT_EQ(1, VLIBCFileExist(f.c_str()));
    EXPECT_EQ(1, VLIBCFileExist((dir / "link").c_str()));
    // Existence here excludes directories, for which VLIBCFileCheckDir is the test.
    EXPECT_EQ(0, VLIBCFileExist(dir.path().c_str()));
    EXPECT_EQ(0, VLIBCFileExist((dir / "missing").c_str()));
    EXPECT_EQ(0, VLIBCFileExist(nullptr));

    EXPECT_EQ(1, VLIBCFileCheckDir(dir.path().c_str()));
    EXPECT_EQ(0, VLIBCFileCheckDir(f.c_str()));
    EXPECT_EQ(0, VLIBCFileCheckDir((dir / "missing").c_str()));
    // The cast gives the null entry the same type as the strings; a bare nullptr would keep the
    // list's element type from being deduced.
    for (const char *bad : {"/", "relative/dir", "", static_cast<const char *>(nullptr)}) {
        // Sets a different code before each call, so that 0x0D00 left by the previous round cannot
        // pass for a fresh one.
        VLIBCErrSet(0x4200, "before", 1);
        EXPECT_EQ(0, VLIBCFileCheckDir(bad));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
}

TEST(FileHelpers, Touch) {
    TempDir dir;
    std::string f = dir.Write("f", "content");
    EXPECT_EQ(0, VLIBCFileTouch(f.c_str()));
    EXPECT_EQ("content", TempDir::Read(f));
    std::string n = dir / "new";
    EXPECT_EQ(0, VLIBCFileTouch(n.c_str()));
    EXPECT_EQ(1, VLIBCFileExist(n.c_str()));
    EXPECT_EQ(-1, VLIBCFileTouch(dir.path().c_str()));
    EXPECT_EQ(-1, VLIBCFileTouch((dir / "no/such").c_str()));
    EXPECT_EQ(-1, VLIBCFileTouch(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(FileHelpers, TempfileOpen) {
    TempDir dir;
    std::string tmpl = dir / "t.XXXXXX";
    // The call writes the chosen name over the X's in the caller's buffer, so it needs writable
    // memory, and tmpl afterwards names the real file.
    FILE *fp = VLIBCFileTempfileOpen(tmpl.data());
    ASSERT_NE(nullptr, fp);
    EXPECT_EQ(std::string::npos, tmpl.find("XXXXXX"));
    fputs("hello", fp);
    // Closing flushes the buffered text, which has to reach the file before it is read back.
    fclose(fp);
    EXPECT_EQ("hello", TempDir::Read(tmpl));

    // Five X's are one short of the six that a mkstemp template needs.
    std::string bad = dir / "t.XXXXX";
    EXPECT_EQ(nullptr, VLIBCFileTempfileOpen(bad.data()));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(nullptr, VLIBCFileTempfileOpen(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(FileHelpers, RemoveRenameUnlinkLeaveTheErrorState) {
    TempDir dir;
    std::string a = dir.Write("a", "1");
    std::string b = dir / "b";
    ASSERT_EQ(0, mkdir((dir / "d").c_str(), 0755));
    // This marker code must survive all the calls below, the failing ones included: these wrappers
    // report through their return value, and the unlink failure is also checked through errno.
    VLIBCErrSet(0x4200, "before", 1);
    EXPECT_EQ(0, VLIBCFileRename(a.c_str(), b.c_str()));
    EXPECT_EQ("1", TempDir::Read(b));
    EXPECT_EQ(0, VLIBCFileUnlink(b.c_str()));
    EXPECT_EQ(0, VLIBCFileRemove((dir / "d").c_str()));  // remove takes directories too
    errno = 0;
    EXPECT_EQ(-1, VLIBCFileUnlink(b.c_str()));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, VLIBCFileRemove(b.c_str()));
    EXPECT_EQ(-1, VLIBCFileRename(a.c_str(), b.c_str()));
    EXPECT_EQ(-1, VLIBCFileRename(nullptr, b.c_str()));
    EXPECT_EQ(0x4200, VLIBCErrGet());
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
