/*
 * Tests the calls that read, add, replace and remove "[name]" sections of a text configuration
 * file, from checks on a single header line up to rewrites of the whole file. The file tests write
 * a small file into a TempDir, run the call and compare its return code, the code from VLIBCErrGet
 * and the exact bytes left behind. Pairs travel in a VLIBC_SZHASH, which HashOf fills and
 * HashGuard frees. Inode numbers and directory listings show whether a file was replaced and
 * whether a temporary file stayed behind. The last tests write pairs and read them back, then run
 * calls as another user to make them fail.
 */
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "tools/hash_pairs.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

using coretest::TempDir;
using vexotest::PairsOf;

namespace {

// The caller owns the result and has to free it. The set call takes the address of h, so the
// pointer is returned only after the last insertion.
VLIBC_SZHASH *HashOf(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(512);
    for (auto [k, v] : pairs) {
        VLIBCSzHashSetValue(&h, k, v);
    }
    return h;
}

// Frees the hash at the end of the scope, also when a failed ASSERT returns from the test early.
// The readers are given &g.h, so the destructor frees whatever pointer they leave there. A copy of
// a guard would free the same hash twice, so guards are only built in place.
struct HashGuard {
    VLIBC_SZHASH *h;
    ~HashGuard() { VLIBCSzHashFree(h); }
};

// Copies the strings, so the result stays valid after VLIBCSzListFree.
std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    return std::vector<std::string>(l->ppszItem, l->ppszItem + l->nItem);
}

// Sorting lets a listing of several files be compared with a fixed list, whatever order Entries
// gives.
std::vector<std::string> SortedEntries(const TempDir &dir) {
    auto v = dir.Entries();
    std::sort(v.begin(), v.end());
    return v;
}

int Size(const std::string &s) { return static_cast<int>(s.size()); }

// A header has '[' in the first column and ']' as its last character before trailing white space,
// which includes \v, \f and \r. What lies between does not matter to this check, so "[]" and "[]]"
// pass, while " [a]" and "[a]x" do not.
TEST(FileSectionLine, HeadersAndMatches) {
    struct {
        std::string line;
        int isSection;
    } headers[] = {
        {"[a]\n", 1},   {"[ b ] \n", 1}, {"[c\n", 0},  {"[]\n", 1},    {"[\n", 0},      {"[]]", 1},
        {" [a]\n", 0},  {"[a]x\n", 0},   {"[a]\v\f\r\n", 1}, {"x[a]\n", 0}, {"", 0}, {"#[a]\n", 0},
    };
    for (const auto &c : headers) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.isSection, VLIBCFileLineIsSection(c.line.c_str(), Size(c.line)));
    }
    // Only the given length counts.
    EXPECT_EQ(0, VLIBCFileLineIsSection("[a]\n", 2));

    // The name is compared exactly, with its case and its inner blanks. It runs from the first '['
    // to the last ']', so "[a]b]" matches "a]b" and not "a".
    struct {
        std::string line;
        const char *name;
        int match;
    } matches[] = {
        {"[name]\t\n", "name", 1}, {"[name]", "name", 1},   {"[Name]\n", "name", 0}, {"[ name]\n", "name", 0},
        {"[name ]\n", "name", 0},  {"[name]x\n", "name", 0}, {"[namex]\n", "name", 0}, {"[nam]\n", "name", 0},
        {"[]\n", "", 1},           {"[a]b]\n", "a]b", 1},    {"[a]b]\n", "a", 0},      {"name]\n", "name", 0},
    };
    for (const auto &c : matches) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.match, VLIBCFileMatchSection(c.line.c_str(), Size(c.line), c.name));
    }
    // A null line or name gives -1, which keeps a bad call apart from 0, a plain mismatch.
    EXPECT_EQ(-1, VLIBCFileMatchSection(nullptr, 0, "a"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileMatchSection("[a]", 3, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// The return value is the number of names listed. Of the lines with brackets, "[c", "#[d]" and "
// [e]" are no headers and are passed over. A repeated name is listed again, blanks inside the
// brackets are kept, and a header on the last line counts without its newline.
TEST(FileEnumSection, ListsHeaderNamesInFileOrder) {
    TempDir dir;
    std::string f = dir.Write("s.conf",
                              "top=1\n"
                              "[a]\n"
                              "k=1\n"
                              "[ b ] \n"
                              "[c\n"
                              "#[d]\n"
                              " [e]\n"
                              "[a]\n"
                              "[x]y]\t\n"
                              "[last]");
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(5, VLIBCFileEnumSection(f.c_str(), &list));
    EXPECT_EQ(std::vector<std::string>({"a", " b ", "a", "x]y", "last"}), Items(list));
    VLIBCSzListFree(list);
}

TEST(FileEnumSection, Failures) {
    TempDir dir;
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(-1, VLIBCFileEnumSection(nullptr, &list));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileEnumSection("x", nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // A missing file is told from a null argument by the code alone: 0x0900 here, 0x0D00 above,
    // with -1 for both.
    EXPECT_EQ(-1, VLIBCFileEnumSection((dir / "missing").c_str(), &list));
    EXPECT_EQ(0x0900, VLIBCErrGet());

    // A header must fit a 1024-byte buffer with its NUL; a long non-header line
    // does not matter.
    std::string fits = "[" + std::string(1021, 'n') + "]";  // 1023 bytes without newline
    // The header has 1 + 1021 + 1 = 1023 bytes, and its NUL makes 1024, so it just fits. The
    // 3000-byte line before it is skipped without an error.
    std::string f = dir.Write("long.conf", std::string(3000, 'x') + "\n" + fits);
    EXPECT_EQ(1, VLIBCFileEnumSection(f.c_str(), &list));
    // The same header with its newline has 1024 bytes and would need 1025 with the NUL. The whole
    // call then fails, although "[a]" before it is a good header. The path in f stays valid
    // because the file name is the same.
    dir.Write("long.conf", "[a]\n[" + std::string(1021, 'n') + "]\n");  // 1024 bytes with its newline
    EXPECT_EQ(-1, VLIBCFileEnumSection(f.c_str(), &list));
    VLIBCSzListFree(list);
}

// Three keys remain: k, q and e. Lines beginning with '#' or ';', a line without '=' and a line
// with an empty key are dropped. The later k=3 replaces k=1. Blanks around key and value are
// trimmed and then one pair of quotes is taken off, so " v " keeps its inner blanks. Reading stops
// at "[t]", so neither k=9 nor the second "[s]" has any effect.
TEST(FileGetSection, ReadsTheFirstSectionOfTheName) {
    TempDir dir;
    std::string f = dir.Write("s.conf",
                              "k=0\n"
                              "[s]\n"
                              "k=1\n"
                              "#x=2\n"
                              ";y=3\n"
                              "k=3\n"
                              "junk\n"
                              " = 4\n"
                              " q = \" v \" \r\n"
                              "e=\n"
                              "[t]\n"
                              "k=9\n"
                              "[s]\n"
                              "other=1\n");
    HashGuard g{VLIBCSzHashAlloc(512)};
    EXPECT_EQ(3, VLIBCFileGetSection(f.c_str(), "s", &g.h));
    EXPECT_STREQ("3", VLIBCSzHashGetValue(g.h, "k"));
    EXPECT_STREQ(" v ", VLIBCSzHashGetValue(g.h, "q"));
    EXPECT_STREQ("", VLIBCSzHashGetValue(g.h, "e"));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(g.h, "#x"));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(g.h, "other"));

    // Pairs already in the hash count; a line beginning with '[' ends the body
    // even when it is no header.
    std::string f2 = dir.Write("b.conf", "[s] \t\na=1\n[not a header\nb=2\n");
    // The k, q and e of the first read are still in the hash, and a=1 makes four.
    EXPECT_EQ(4, VLIBCFileGetSection(f2.c_str(), "s", &g.h));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(g.h, "b"));
}

TEST(FileGetSection, AbsentEmptyAndFailures) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[empty]\n#only=comment\n\n[t]\nk=1");
    HashGuard g{VLIBCSzHashAlloc(512)};
    // A section that holds only comments and a section that is absent both give 0, so the return
    // value cannot tell them apart.
    EXPECT_EQ(0, VLIBCFileGetSection(f.c_str(), "empty", &g.h));
    EXPECT_EQ(0, VLIBCFileGetSection(f.c_str(), "absent", &g.h));
    // Section names are case-sensitive: "T" does not find "[t]".
    EXPECT_EQ(0, VLIBCFileGetSection(f.c_str(), "T", &g.h));
    EXPECT_EQ(1, VLIBCFileGetSection(f.c_str(), "t", &g.h));  // last line without newline
    EXPECT_STREQ("1", VLIBCSzHashGetValue(g.h, "k"));

    EXPECT_EQ(-1, VLIBCFileGetSection(nullptr, "t", &g.h));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileGetSection(f.c_str(), nullptr, &g.h));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileGetSection(f.c_str(), "t", nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileGetSection((dir / "missing").c_str(), "t", &g.h));
    EXPECT_EQ(0x0900, VLIBCErrGet());
}

TEST(FileGetSectionValue, Results) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[s]\nten=0123456789\n[e]\n#k=1\n");
    char buf[16];
    // The buffer is filled with a byte other than NUL, so the string comparisons below hold only
    // if the call ends the string itself.
    memset(buf, 'Q', sizeof buf);
    // The size counts the NUL, so 5 bytes hold "0123". A cut value still returns 0, and a caller
    // gets no sign of the cut from the return value.
    EXPECT_EQ(0, VLIBCFileGetSectionValue(f.c_str(), "s", "ten", buf, 5));
    EXPECT_STREQ("0123", buf);
    EXPECT_EQ(0, VLIBCFileGetSectionValue(f.c_str(), "s", "ten", buf, sizeof buf));
    EXPECT_STREQ("0123456789", buf);

    // The code 0x2000 comes only when the section has pairs but not the key. An absent section, a
    // section without pairs and a missing file all give 0x2200. The missing file thus differs from
    // VLIBCFileGetSection, which leaves 0x0900. A buffer size of 0 is refused like a null
    // argument.
    const std::string missing = dir / "missing";
    struct {
        const char *file, *section, *key;
        char *buf;
        int cb, err;
    } cases[] = {
        {f.c_str(), "absent", "ten", buf, 16, 0x2200},
        {f.c_str(), "e", "k", buf, 16, 0x2200},  // present but without pairs
        {f.c_str(), "s", "k", buf, 16, 0x2000},
        {missing.c_str(), "s", "ten", buf, 16, 0x2200},
        {nullptr, "s", "ten", buf, 16, 0x0D00},
        {f.c_str(), nullptr, "ten", buf, 16, 0x0D00},
        {f.c_str(), "s", nullptr, buf, 16, 0x0D00},
        {f.c_str(), "s", "ten", nullptr, 16, 0x0D00},
        {f.c_str(), "s", "ten", buf, 0, 0x0D00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(-1, VLIBCFileGetSectionValue(c.file, c.section, c.key, c.buf, c.cb));
        EXPECT_EQ(c.err, VLIBCErrGet());
    }
}

TEST(FileAddSection, CreatesOrAppends) {
    TempDir dir;
    HashGuard g{HashOf({{"k", "1"}})};

    // A missing file is created and counts as success, with the same leading empty line that an
    // empty file gets.
    std::string missing = dir / "new.conf";
    EXPECT_EQ(1, VLIBCFileAddSection(missing.c_str(), "s", g.h, nullptr));
    EXPECT_EQ("\n[s]\nk=1\n", TempDir::Read(missing));

    // A newline goes before the header unless the file already ends in one. "x=1" gets its missing
    // line end that way, and an empty file begins with an empty line. In the last case "[s ]",
    // "[S]" and "#[s]" are not the section "s", so it is still added.
    struct {
        const char *before, *after;
    } cases[] = {
        {"", "\n[s]\nk=1\n"},
        {"x=1", "x=1\n[s]\nk=1\n"},
        {"[t]\nx=1\n", "[t]\nx=1\n[s]\nk=1\n"},
        {"[s ]\n[S]\n#[s]\n", "[s ]\n[S]\n#[s]\n[s]\nk=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        std::string f = dir.Write("a.conf", c.before);
        EXPECT_EQ(1, VLIBCFileAddSection(f.c_str(), "s", g.h, nullptr));
        EXPECT_EQ(c.after, TempDir::Read(f));
    }
    std::string f = dir.Write("a.conf", "x=1\n");
    // A null format writes k=1. A format of the caller's shapes the pairs but not the header.
    EXPECT_EQ(1, VLIBCFileAddSection(f.c_str(), "q", g.h, "%s=\"%s\"\n"));
    EXPECT_EQ("x=1\n[q]\nk=\"1\"\n", TempDir::Read(f));
    EXPECT_EQ(std::vector<std::string>({"a.conf", "new.conf"}), SortedEntries(dir));
}

TEST(FileAddSection, PresentOrRefusedLeavesTheFileAlone) {
    TempDir dir;
    HashGuard g{HashOf({{"k", "1"}})};
    const std::string content = "a=1\n[s] \t\nk=0\n[t]";
    std::string f = dir.Write("a.conf", content);
    // A rewrite puts a new file in place of the old one, which changes the inode. An unchanged
    // inode below therefore shows that the file was not replaced, which equal content alone would
    // not.
    struct stat before;
    ASSERT_EQ(0, stat(f.c_str(), &before));
    // A section that is already there gives 0 and nothing is written. It is found behind trailing
    // blanks, as in "[s] \t", and on a last line without a newline, as in "[t]".
    EXPECT_EQ(0, VLIBCFileAddSection(f.c_str(), "s", g.h, nullptr));
    EXPECT_EQ(0, VLIBCFileAddSection(f.c_str(), "t", g.h, nullptr));

    // Written as it stands, this value would put "[evil]" on a line of its own and so start
    // another section. The section name "n]\n[x" in the table would do the same.
    HashGuard bad{HashOf({{"k", "1\n[evil]"}})};
    struct {
        const char *file, *section;
        VLIBC_SZHASH *hash;
        const char *format;
        int err;
    } cases[] = {
        {nullptr, "n", g.h, nullptr, 0x0D00},
        {f.c_str(), nullptr, g.h, nullptr, 0x0D00},
        {f.c_str(), "n", nullptr, nullptr, 0x0D00},
        {f.c_str(), "n]\n[x", g.h, nullptr, 0x0D00},
        {f.c_str(), "n", bad.h, nullptr, 0x0D00},
        {dir.path().c_str(), "n", g.h, nullptr, 0x0900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(-1, VLIBCFileAddSection(c.file, c.section, c.hash, c.format));
        EXPECT_EQ(c.err, VLIBCErrGet());
    }
    // A format the pair writer refuses fails after the temporary file was made.
    EXPECT_EQ(-1, VLIBCFileAddSection(f.c_str(), "n", g.h, "%s %s\n"));
    EXPECT_EQ(-1, VLIBCFileAddSection(f.c_str(), "n", g.h, "%d=%s\n"));

    struct stat after;
    ASSERT_EQ(0, stat(f.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(content, TempDir::Read(f));
    EXPECT_EQ(std::vector<std::string>{"a.conf"}, dir.Entries());
}

// The new pairs go directly below the header and the kept comments follow them, so "#note" moves
// from above the pair to below it.
TEST(FileSetSection, RenamesAndReplacesPairsKeepingComments) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[s]\n#note\nk=0\n[t]\n");
    HashGuard g{HashOf({{"k", "1"}})};
    EXPECT_EQ(1, VLIBCFileSetSection(f.c_str(), "s", "u", g.h, nullptr));
    EXPECT_EQ("[u]\nk=1\n#note\n[t]\n", TempDir::Read(f));
    EXPECT_EQ(std::vector<std::string>{"s.conf"}, dir.Entries());
}

TEST(FileSetSection, TreatsEveryOccurrenceAndCopiesOtherLinesByteForByte) {
    TempDir dir;
    static const char kOther[] = "[o]\nbin=a\0b\r\n;c\n";
    // Takes the length from the array, less the final NUL. Building the string from the pointer
    // alone would stop at the NUL inside "a\0b" and lose the rest.
    const std::string other(kOther, sizeof kOther - 1);
    std::string f = dir.Write("s.conf",
                              other +
                                  "[s]  \n"          // header with blanks
                                  "old=1\n"
                                  "[not a header\n"  // still the body for the rewriter
                                  "\n"
                                  "; kept\n"
                                  "[t]\n"
                                  "x=1\n"
                                  "[s]\n"  // a second section of the name, empty
                                  "[S]\n"
                                  "y=1\n"
                                  "[s]\n"
                                  "old=2\n"
                                  "#end");  // last line without newline
    HashGuard g{HashOf({{"k", "v"}})};
    // The null name keeps the section's name, but the header is written afresh, so the blanks
    // after the first "[s]" are gone. All three "[s]" sections get the pairs, the empty one too,
    // while "[S]" is left alone. Old pairs, the empty line and "[not a header" are dropped from
    // the body. Comments stay, and "#end" still has no newline.
    EXPECT_EQ(1, VLIBCFileSetSection(f.c_str(), "s", nullptr, g.h, nullptr));
    EXPECT_EQ(other +
                  "[s]\nk=v\n; kept\n"
                  "[t]\nx=1\n"
                  "[s]\nk=v\n"
                  "[S]\ny=1\n"
                  "[s]\nk=v\n#end",
              TempDir::Read(f));
}

// The order of the pairs is that of the hash, not of insertion, so the expected text is made from
// the same hash instead of being spelled out.
TEST(FileSetSection, PairsInSlotOrderThroughTheFormat) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[s]\na=0\n");
    HashGuard g{HashOf({{"a", "1"}, {"b", "2"}, {"c", "3"}})};
    // The expected text is what the pair writer gives for this hash.
    char *text = nullptr;
    size_t len = 0;
    // The buffer and its length are only good after a flush or close, so fclose comes before they
    // are read. The buffer then belongs to the caller and is freed here.
    FILE *mem = open_memstream(&text, &len);
    ASSERT_EQ(0, VLIBCSzHash2File(mem, "s", g.h, "%s=\"%s\"\n"));
    fclose(mem);
    std::string expected(text, len);
    free(text);
    EXPECT_EQ(1, VLIBCFileSetSection(f.c_str(), "s", nullptr, g.h, "%s=\"%s\"\n"));
    EXPECT_EQ(expected, TempDir::Read(f));
    // Guards against two equal but wrong texts: the pair must really have gone through the quoting
    // format.
    EXPECT_NE(std::string::npos, expected.find("b=\"2\"\n"));
}

TEST(FileSetSection, KeepsOwnerAndMode) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[s]\nk=0\n");
    // Only root can give a file to another owner. For other users the test compares the ids the
    // file was created with.
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(f.c_str(), 1234, 5678));
    }
    ASSERT_EQ(0, chmod(f.c_str(), 0640));
    struct stat before;
    ASSERT_EQ(0, stat(f.c_str(), &before));
    HashGuard g{HashOf({{"k", "1"}})};
    ASSERT_EQ(1, VLIBCFileSetSection(f.c_str(), "s", nullptr, g.h, nullptr));
    struct stat after;
    ASSERT_EQ(0, stat(f.c_str(), &after));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
    // The inode differs because the call puts a new file in place, which is why owner and mode
    // have to be carried over to it.
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST(FileSetSection, FailuresLeaveTheFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string content = "[s]\nk=0\n[t]\n";
    std::string f = dir.Write("s.conf", content);
    HashGuard g{HashOf({{"k", "1"}})};
    HashGuard bad{HashOf({{"k=x", "1"}})};
    const std::string missing = dir / "missing";
    // An absent section is not an error of the call: it returns 0 with the code 0x2000, where the
    // other rows return -1. A negative err means that the code is not checked.
    struct {
        const char *file, *section, *name;
        VLIBC_SZHASH *hash;
        const char *format;
        int rc, err;
    } cases[] = {
        {f.c_str(), "s", nullptr, nullptr, nullptr, -1, 0x0D00},
        {nullptr, "s", nullptr, g.h, nullptr, -1, 0x0D00},
        {f.c_str(), nullptr, nullptr, g.h, nullptr, -1, 0x0D00},
        {f.c_str(), "s", "u\n[v", g.h, nullptr, -1, 0x0D00},
        {f.c_str(), "s", nullptr, bad.h, nullptr, -1, 0x0D00},
        {missing.c_str(), "s", nullptr, g.h, nullptr, -1, 0x0900},
        {dir.path().c_str(), "s", nullptr, g.h, nullptr, -1, 0x0900},
        {f.c_str(), "absent", nullptr, g.h, nullptr, 0, 0x2000},
        {f.c_str(), "s", nullptr, g.h, "%s:%s\n", -1, -1},  // refused by the pair writer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(c.rc, VLIBCFileSetSection(c.file, c.section, c.name, c.hash, c.format));
        if (c.err >= 0) {
            EXPECT_EQ(c.err, VLIBCErrGet());
        }
        EXPECT_EQ(content, TempDir::Read(f));
        EXPECT_EQ(std::vector<std::string>{"s.conf"}, dir.Entries());
    }
}

TEST(FileRemoveSection, RemovesBodiesButComments) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[a]\nk=1\n[s]\n#c\nk=2\n\n[t]\nz=1\n[s]\nq=1");
    // Both "[s]" sections go, with their pairs and empty lines. The comment "#c" stays, and with
    // its header gone it now stands in the body of "[a]".
    EXPECT_EQ(1, VLIBCFileRemoveSection(f.c_str(), "s"));
    EXPECT_EQ("[a]\nk=1\n#c\n[t]\nz=1\n", TempDir::Read(f));
    // With nulls and 0 after the name, this call removes the section too, header and all, and the
    // string "ignored" leaves no trace in the file.
    EXPECT_EQ(1, VLIBCFileModifySection(f.c_str(), "t", "ignored", nullptr, 0, nullptr));
    EXPECT_EQ("[a]\nk=1\n#c\n", TempDir::Read(f));
}

TEST(FileRemoveSection, AbsentSectionLeavesTheFileAsItIs) {
    TempDir dir;
    const std::string content = "[a]\nk=1\n[S]\n";
    std::string f = dir.Write("s.conf", content);
    struct stat before;
    ASSERT_EQ(0, stat(f.c_str(), &before));
    // "[S]" does not match "s", so nothing is removed. The result is 0 with the code 0x2000, and
    // the unchanged inode below shows that no new file was put in place.
    EXPECT_EQ(0, VLIBCFileRemoveSection(f.c_str(), "s"));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    struct stat after;
    ASSERT_EQ(0, stat(f.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(content, TempDir::Read(f));
    EXPECT_EQ(std::vector<std::string>{"s.conf"}, dir.Entries());
    EXPECT_EQ(-1, VLIBCFileRemoveSection(nullptr, "s"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileRemoveSection((dir / "missing").c_str(), "s"));
    EXPECT_EQ(0x0900, VLIBCErrGet());
}

TEST(FileSetSectionValue, SetsOneValue) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[s]\na=1\n#c\n[t]\nb=2\n");
    // Success is 0 here, unlike the 1 of VLIBCFileSetSection.
    EXPECT_EQ(0, VLIBCFileSetSectionValue(f.c_str(), "s", "a", "9", "%s=%s\n"));
    EXPECT_EQ("[s]\na=9\n#c\n[t]\nb=2\n", TempDir::Read(f));
    EXPECT_EQ(0, VLIBCFileSetSectionValue(f.c_str(), "t", "n", "x y", "%s=\"%s\"\n"));
    // The section now holds two pairs whose order depends on the hash, so it is read back instead
    // of being compared byte for byte.
    HashGuard g{VLIBCSzHashAlloc(512)};
    EXPECT_EQ(2, VLIBCFileGetSection(f.c_str(), "t", &g.h));
    EXPECT_STREQ("2", VLIBCSzHashGetValue(g.h, "b"));
    EXPECT_STREQ("x y", VLIBCSzHashGetValue(g.h, "n"));
}

TEST(FileSetSectionValue, DuplicateSectionsAllTakeTheFirstOnesPairs) {
    TempDir dir;
    std::string f = dir.Write("s.conf", "[s]\na=1\n[s]\nb=2\n");
    // The pairs come from the first "[s]", a=1, which becomes a=3. That set is then written to
    // each section of the name, so b=2 of the second one is gone.
    EXPECT_EQ(0, VLIBCFileSetSectionValue(f.c_str(), "s", "a", "3", "%s=%s\n"));
    EXPECT_EQ("[s]\na=3\n[s]\na=3\n", TempDir::Read(f));
}

TEST(FileSetSectionValue, Refusals) {
    TempDir dir;
    const std::string content = "[s]\na=1\n[e]\n#c\n";
    std::string f = dir.Write("s.conf", content);
    const std::string missing = dir / "missing";
    // The section must already hold a pair: both the absent section and "[e]", which has only a
    // comment, are refused. The key "a=b" would read back as the key a, and a value with a newline
    // would run on into a line of its own.
    struct {
        const char *file, *section, *key, *value, *format;
        int err;  // -1: the reader's code is left
    } cases[] = {
        {nullptr, "s", "a", "1", "%s=%s\n", 0x0D00},
        {f.c_str(), nullptr, "a", "1", "%s=%s\n", 0x0D00},
        {f.c_str(), "s", nullptr, "1", "%s=%s\n", 0x0D00},
        {f.c_str(), "s", "a", nullptr, "%s=%s\n", 0x0D00},
        {f.c_str(), "s", "a", "1", nullptr, 0x0D00},
        {f.c_str(), "s", "a", "1\n[x]", "%s=%s\n", 0x0D00},
        {f.c_str(), "s", "a=b", "1", "%s=%s\n", 0x0D00},
        {f.c_str(), "s", "", "1", "%s=%s\n", 0x0D00},
        {f.c_str(), "absent", "a", "1", "%s=%s\n", -1},
        {f.c_str(), "e", "a", "1", "%s=%s\n", -1},
        {missing.c_str(), "s", "a", "1", "%s=%s\n", 0x0900},
        {f.c_str(), "s", "a", "1", "%s %s", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        // Sets a known code before each case, so an expected code cannot be left over from the
        // case before.
        VLIBCErrSet(0x4200, "before", 1);
        EXPECT_EQ(-1, VLIBCFileSetSectionValue(c.file, c.section, c.key, c.value, c.format));
        if (c.err >= 0) {
            EXPECT_EQ(c.err, VLIBCErrGet());
        }
        EXPECT_EQ(content, TempDir::Read(f));
        EXPECT_EQ(std::vector<std::string>{"s.conf"}, dir.Entries());
    }
}

// What the reader takes as a pair of a section is written back so that it
// reads back as the same pair: a key that would begin its line with '[' (the
// end of the section) or '#' (a comment) is indented, a key or value that
// trimming would change is quoted.  No other pair of the section is lost.
TEST(FileSectionWriters, PairsTheReaderTakesReadBackWhole) {
    using Map = std::map<std::string, std::string>;
    // Each case changes or adds one key, while the other pairs of the section hold what is hard to
    // write back: keys beginning with '[', '#' or ';', and values with outer blanks or quotes. An
    // indented "[opt = 1" is a pair to the reader, because only a '[' in the first column ends the
    // section.
    struct {
        const char *content, *section, *key, *value, *format;
        Map pairs;
    } cases[] = {
        {"[share1]\n\tpath = /volume1/share1\n\t[opt = 1\n\tcomment = first\n[share2]\n", "share1", "comment",
         "second", "%s=\"%s\"\n", {{"path", "/volume1/share1"}, {"[opt", "1"}, {"comment", "second"}}},
        {"[s]\n\t#note = x\n ;semi = y\na=1\n", "s", "a", "2", "%s=%s\n", {{"#note", "x"}, {";semi", "y"}, {"a", "2"}}},
        {"[s]\n\" k \" = 1\nq = \" v \"\nr = \"\"w\"\"\n", "s", "a", "2", "%s=%s\n",
         {{" k ", "1"}, {"q", " v "}, {"r", "\"w\""}, {"a", "2"}}},
        {"[s]\n\" k \" = 1\nq = \" v \"\nr = \"\"w\"\"\n", "s", "a", " 2 ", "%s=\"%s\"\n",
         {{" k ", "1"}, {"q", " v "}, {"r", "\"w\""}, {"a", " 2 "}}},
        {"[s]\n\t[s] = 1\n[t]\nb=1\n", "s", "a", "#2", "%s = %s\n", {{"[s]", "1"}, {"a", "#2"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        std::string f = dir.Write("s.conf", c.content);
        // A value that is itself enclosed in quotes is written as it stands (the
        // quotes of Samba's lists are meant for Samba), and read without them.
        Map rewritten = c.pairs;
        // The line r = ""w"" reads as "w" with one pair of quotes left. Through %s=%s it is
        // written as r="w" and then reads as w, so that pair is expected to change. A format with
        // its own quotes adds the pair the reader takes off, and the value stays. The length test
        // keeps a lone quote, which is both first and last character, from being cut.
        for (auto &[k, v] : rewritten) {
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"' && std::string(c.format) == "%s=%s\n") {
                v = v.substr(1, v.size() - 2);
            }
        }
        ASSERT_EQ(0, VLIBCFileSetSectionValue(f.c_str(), c.section, c.key, c.value, c.format));
        HashGuard g{VLIBCSzHashAlloc(512)};
        EXPECT_EQ(static_cast<int>(c.pairs.size()), VLIBCFileGetSection(f.c_str(), c.section, &g.h))
            << TempDir::Read(f);
        EXPECT_EQ(rewritten, PairsOf(g.h)) << TempDir::Read(f);
        // A second write of the section reads back the same.
        ASSERT_EQ(1, VLIBCFileSetSection(f.c_str(), c.section, nullptr, g.h, c.format));
        // The reader adds to what a hash already holds, so a fresh one is needed: in g a lost pair
        // would still be there.
        HashGuard again{VLIBCSzHashAlloc(512)};
        VLIBCFileGetSection(f.c_str(), c.section, &again.h);
        EXPECT_EQ(rewritten, PairsOf(again.h)) << TempDir::Read(f);
    }
    // A new section of such keys reads back whole too.
    TempDir dir;
    const std::string f = dir / "new.conf";
    // These pairs come straight from the caller and have not been through the reader first. No
    // value is enclosed in quotes, so they must come back exactly as given.
    HashGuard g{HashOf({{"[opt", "1"}, {"#note", "x"}, {" k", "v "}, {"plain", "p"}})};
    ASSERT_EQ(1, VLIBCFileAddSection(f.c_str(), "s", g.h, nullptr));
    HashGuard back{VLIBCSzHashAlloc(512)};
    EXPECT_EQ(4, VLIBCFileGetSection(f.c_str(), "s", &back.h)) << TempDir::Read(f);
    EXPECT_EQ(PairsOf(g.h), PairsOf(back.h));
}

// A pair that no line can carry back is refused before anything is written.
TEST(FileSectionWriters, PairsThatCannotReadBackAreRefused) {
    TempDir dir;
    const std::string content = "[s]\nk=0\n[t]\n";
    std::string f = dir.Write("s.conf", content);
    // The good pair k=1 stands beside the empty key to show that one bad pair refuses the whole
    // set.
    HashGuard empty{HashOf({{"k", "1"}, {"", "1"}})};
    HashGuard g{HashOf({{"k", "1"}})};
    // The second format would give the lines "k" and "=1". The first has no '=' and the second has
    // no key, so the reader would take neither.
    struct {
        VLIBC_SZHASH *hash;
        const char *format;
    } cases[] = {
        {empty.h, nullptr},       // an empty key
        {g.h, "%s\n=%s\n"},       // a format that parts key and value
    };
    for (const auto &c : cases) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VLIBCFileSetSection(f.c_str(), "s", nullptr, c.hash, c.format));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
        EXPECT_EQ(-1, VLIBCFileAddSection(f.c_str(), "n", c.hash, c.format));
        EXPECT_EQ(content, TempDir::Read(f));
        EXPECT_EQ(std::vector<std::string>{"s.conf"}, dir.Entries());
    }
}

TEST(FileSectionWriters, UnreadableFileIsNotCreatedAnew) {
    // Giving the file to another user and running the call as one both need root. Root itself can
    // read the file whatever its mode, so the failure would not occur.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a part as another user";
    }
    TempDir dir;
    // Anyone may create files in the directory, so the call can fail only because the file cannot
    // be read.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    const std::string content = "[t]\nk=1\n";
    std::string f = dir.Write("wo.conf", content);
    ASSERT_EQ(0, chown(f.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(f.c_str(), 0200));  // writable, not readable
    HashGuard g{HashOf({{"k", "1"}})};
    // VLIBCFileAddSection creates a missing file. If it took this one for missing too, the new
    // section alone would replace "[t]" and its pair.
    coretest::Outcome o = coretest::AsNobody([&] { return VLIBCFileAddSection(f.c_str(), "s", g.h, nullptr); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0900, o.err);
    EXPECT_EQ(content, TempDir::Read(f));
}

TEST(FileSectionWriters, FailureAfterTheTemporaryFileLeavesNoTrace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a part as another user";
    }
    TempDir dir;
    // The other user can make the temporary file here and, with mode 0666 below, read the old one.
    // The calls therefore get past the steps that give 0x0900 and fail later, with 0x0B00.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    const std::string content = "[s]\nk=0\n";
    std::string f = dir.Write("root.conf", content);
    ASSERT_EQ(0, chmod(f.c_str(), 0666));  // root's: nobody cannot give the new file its owner
    HashGuard g{HashOf({{"k", "1"}})};
    coretest::Outcome o = coretest::AsNobody([&] { return VLIBCFileSetSection(f.c_str(), "s", nullptr, g.h, nullptr); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0B00, o.err);
    o = coretest::AsNobody([&] { return VLIBCFileAddSection(f.c_str(), "n", g.h, nullptr); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0B00, o.err);
    // Removal needs no pairs but goes through a new file as well, so it fails in the same way as
    // the two calls above.
    o = coretest::AsNobody([&] { return VLIBCFileRemoveSection(f.c_str(), "s"); });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0B00, o.err);
    EXPECT_EQ(content, TempDir::Read(f));
    // Checked once for all three calls: a temporary file left by any of them would show up in the
    // listing.
    EXPECT_EQ(std::vector<std::string>{"root.conf"}, dir.Entries());
}

}  // namespace
