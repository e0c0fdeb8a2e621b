// Checksum lists: the test tools against each other, the spot test on plain
// files, and whole directories verified in the sandbox (the verifier runs
// /usr/bin/cksum, here the "cksum -o 3" stand-in, and writes /tmp/cksum.tmp).
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/cksum_list.h"
#include "vexo/cksum_format.h"
#include "vexo/updater.h"

namespace {

constexpr int kOpen = 0x0900, kRead = 0x0A00, kStat = 0x2700, kNoDir = 0x3100, kOffset = 0x3200,
              kValue = 0x3800, kCommand = 0x8100;

// Fills n bytes from a linear congruential generator, taking bits 16 to 23 of each state. The same
// n and seed give the same bytes on each run, so expected sums can be worked out from a second
// call or from the file.
std::string Bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

std::string Standin() {
    return coretest::ReadText(VEXO_CKSUM_STANDIN);
}

// ---------------------------------------------------------------------------
// The tools: two independent CRC implementations and a known vector.

TEST(CksumTools, StandinAndWriterAgreeOnTheCrc) {
    // Pins the absolute value: 3421780262 is 0xCBF43926, the usual CRC-32 check value for these
    // nine digits. The loop below only compares two implementations with each other, so a mistake
    // common to both would show up here.
    EXPECT_EQ(vexotest::Crc32Bsd3("123456789", 9), 3421780262u);
    EXPECT_EQ(vexotest::Crc32Bsd3("", 0), 0u);
    coretest::TempDir dir;
    // Sizes around the stand-in's 8-byte steps and its 64 KiB blocks.
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(65535), size_t(65536),
                     size_t(65536 * 2 + 13)}) {
        SCOPED_TRACE(n);
        std::string data = n == 9 ? std::string("123456789") : Bytes(n, uint32_t(n));
        std::string path = dir.Write("f" + std::to_string(n), data);
        vexotest::RunResult r = vexotest::RunTool({VEXO_CKSUM_STANDIN, "-o", "3", path});
        ASSERT_TRUE(r.ok()) << r.err;
        uint32_t crc = vexotest::Crc32Bsd3(data.data(), data.size());
        EXPECT_EQ(r.out, std::to_string(crc) + " " + std::to_string(n) + " " + path + "\n");
        EXPECT_EQ(vexotest::Crc32Bsd3File(path), crc);
    }
    vexotest::RunResult missing = vexotest::RunTool({VEXO_CKSUM_STANDIN, "-o", "3", dir / "none"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_FALSE(missing.err.empty());
    EXPECT_EQ(vexotest::RunTool({VEXO_CKSUM_STANDIN, "-o", "1", dir / "f9"}).exit_code, 1);
    EXPECT_EQ(vexotest::RunTool({VEXO_CKSUM_STANDIN, dir / "f9"}).exit_code, 1);
}

// ---------------------------------------------------------------------------
// The spot test on files in a temporary directory.

TEST(CksumSpotSum, PositionsSumsAndErrors) {
    coretest::TempDir dir;
    const std::string hundred = Bytes(100, 7);
    dir.Write("two", "AB");
    dir.Write("hundred", hundred);
    dir.Write("empty", "");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("some/target", (dir / "link").c_str()), 0);  // length 11
    // Works out the expected spot sum, four consecutive bytes added up. The cast matters because a
    // plain char may be signed, and bytes from 128 up would then be subtracted. pos must be at
    // most 96 to stay inside the 100 bytes.
    auto sum4 = [&](size_t pos) {
        int s = 0;
        for (size_t i = pos; i < pos + 4; ++i) {
            s += (unsigned char)hundred[i];
        }
        return s;
    };
    struct Case {
        std::string path;
        int32_t offset;
        int rc;
        int32_t outOffset, spot, size;
    };
    // The sampled position is the listed offset minus the size: 150 for 100 bytes gives 50, and
    // 196 gives 96, the last place where four bytes fit. An offset below the size, such as 99, has
    // no position and yields kOffset. For a link the size is the length of its target text, so 20
    // gives 20 - 11 = 9.
    const Case cases[] = {
        // A 2-byte file: whatever offset from 2 to 5, both bytes from position 0.
        {dir / "two", 2, 0, 0, 'A' + 'B', 2},
        {dir / "two", 3, 0, 0, 'A' + 'B', 2},
        {dir / "two", 4, 0, 0, 'A' + 'B', 2},
        {dir / "two", 5, 0, 0, 'A' + 'B', 2},
        {dir / "two", 1, kOffset, 0, 0, 0},
        {dir / "hundred", 100, 0, 0, sum4(0), 100},
        {dir / "hundred", 150, 0, 50, sum4(50), 100},
        {dir / "hundred", 196, 0, 96, sum4(96), 100},
        {dir / "hundred", 197, 0, 93, sum4(93), 100},  // 97 + 4 is past the end: 4 back
        {dir / "hundred", 99, kOffset, 0, 0, 0},
        // Position 900, moved back to 896, where nothing can be read.
        {dir / "hundred", 1000, kRead, 0, 0, 0},
        {dir / "empty", 12345, 0, VEXO_CKSUM_OFFSET_EMPTY, VEXO_CKSUM_SPOT_EMPTY, 0},
        {dir / "fifo", 77, 0, VEXO_CKSUM_OFFSET_FIFO, VEXO_CKSUM_SPOT_FIFO, 0},
        {"/dev/null", 77, 0, VEXO_CKSUM_OFFSET_CHR, VEXO_CKSUM_SPOT_CHR, 0},
        // A link is not sampled: the position is its spot sum.
        {dir / "link", 20, 0, 9, 9, 11},
        {dir / "link", 10, kOffset, 0, 0, 0},
        {dir / "none", 10, kStat, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " offset " + std::to_string(c.offset));
        // The offset goes in as the listed value and comes back as the position used, so it needs
        // a fresh copy for each case. Starting spot and size at -1 shows up a successful call that
        // leaves them unset.
        int32_t offset = c.offset, spot = -1, size = -1;
        ASSERT_EQ(CksumSpotSum(c.path.c_str(), &offset, &spot, &size), c.rc);
        // On an error only the return code is checked; the zeros in those rows are fillers.
        if (c.rc == 0) {
            EXPECT_EQ(offset, c.outOffset);
            EXPECT_EQ(spot, c.spot);
            EXPECT_EQ(size, c.size);
        }
    }
    // A block device, when this machine shows one (its status is all that is read).
    for (const auto &e : std::filesystem::directory_iterator("/dev")) {
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link to a block device is passed over.
        // One device is enough, hence the break below.
        if (lstat(e.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            SCOPED_TRACE(e.path().string());
            int32_t offset = 5, spot = -1, size = -1;
            ASSERT_EQ(CksumSpotSum(e.path().c_str(), &offset, &spot, &size), 0);
            EXPECT_EQ(offset, VEXO_CKSUM_OFFSET_BLK);
            EXPECT_EQ(spot, VEXO_CKSUM_SPOT_BLK);
            EXPECT_EQ(size, 0);
            break;
        }
    }
    // The fixed values of the list format differ by kind and stay below 4096.
    const int fixed[] = {VEXO_CKSUM_OFFSET_BLK, VEXO_CKSUM_OFFSET_CHR, VEXO_CKSUM_OFFSET_FIFO,
                         VEXO_CKSUM_SPOT_BLK,   VEXO_CKSUM_SPOT_CHR,   VEXO_CKSUM_SPOT_FIFO,
                         VEXO_CKSUM_SPOT_EMPTY};
    for (int v : fixed) {
        EXPECT_TRUE(v >= 0 && v < 4096) << v;
    }
    // A negative offset samples some position: the result is self-consistent.
    for (int i = 0; i < 20; ++i) {
        // The offset is reset to -1 on each round because the call overwrites it with the position
        // it chose. The checks hold for whichever position that is: 0 to 96 are the places where
        // four bytes fit into 100.
        int32_t offset = -1, spot = -1, size = -1;
        ASSERT_EQ(CksumSpotSum((dir / "hundred").c_str(), &offset, &spot, &size), 0);
        ASSERT_TRUE(offset >= 0 && offset <= 96) << offset;
        EXPECT_EQ(spot, sum4(size_t(offset)));
        EXPECT_EQ(size, 100);
    }
}

// Holds the list tool and CksumSpotSum to the same rule for small files, where the position falls
// near or past the end. Either both accept a listed offset and agree on the spot sum and size, or
// the tool throws and CksumSpotSum reports kRead.
TEST(CksumSpotSum, AgreesWithTheListWriter) {
    coretest::TempDir dir;
    for (size_t n = 0; n < 40; ++n) {
        const std::string name = "f" + std::to_string(n);
        dir.Write(name, Bytes(n, uint32_t(n) + 1));
        for (int32_t extra : {0, 1, 3, 4, 5, int32_t(n / 2)}) {
            // The listed offset is never below the size, so kOffset cannot occur here. With n = 8
            // the extras reach position 5, where four bytes no longer fit and the position has to
            // move back.
            const int32_t listed = int32_t(n) + extra;
            SCOPED_TRACE(name + " listed " + std::to_string(listed));
            std::string text;
            bool written = true;
            try {
                text = vexotest::ChecksumLine(dir.path(), name, listed);
            } catch (const std::runtime_error &) {
                written = false;  // no valid line: the spot bytes are beyond the end
            }
            if (!written) {
                int32_t o = listed, s = -1, z = -1;
                EXPECT_EQ(CksumSpotSum((dir / name).c_str(), &o, &s, &z), kRead);
                continue;
            }
            std::istringstream line(text);
            std::string crc, file;
            int64_t size = 0, off = 0, spot = 0;
            // A line holds CRC, size, name, offset and spot sum in that order. Reading with >>
            // works because these names contain no blanks.
            ASSERT_TRUE(line >> crc >> size >> file >> off >> spot);
            // Feeds back the offset as it stands in the line, since that is what a verifier would
            // read.
            int32_t o = int32_t(off), s = -1, z = -1;
            ASSERT_EQ(CksumSpotSum((dir / name).c_str(), &o, &s, &z), 0);
            EXPECT_EQ(s, spot);
            EXPECT_EQ(z, size);
        }
    }
}

TEST(CksumDirCheck, NoDirectory) {
    EXPECT_EQ(VEXOCksumDirCheck(nullptr), kNoDir);
    EXPECT_EQ(VEXOCksumDirCheck(""), kNoDir);
}

// ---------------------------------------------------------------------------
// The checksum output file.

TEST(CksumTmpCompare, FirstLineFields) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    // Makes sure the first call finds no output file. The result is ignored because there may be
    // nothing to remove.
    unlink("/tmp/cksum.tmp");
    EXPECT_EQ(CksumTmpCompare("1", "2"), kOpen);
    struct Case {
        const char *content, *crc, *size;
        int rc;
    };
    // The fields are compared as text, so 0123 and 123 differ in either direction. A missing
    // second field equals an empty size, but an empty file fails even against two empty strings.
    // Only the first line counts: a leading newline hides the good line after it.
    const Case cases[] = {
        {"123 45 /x/y\n", "123", "45", 0},
        {" \t123\t45\n", "123", "45", 0},
        {"123 45", "123", "45", 0},
        {"123 45\n", "0123", "45", kValue},
        {"0123 45\n", "123", "45", kValue},
        {"123 45\n", "123", "4", kValue},
        {"123\n", "123", "", 0},
        {"123\n", "123", "45", kValue},
        {"", "", "", kValue},
        {"\n123 45\n", "123", "45", kValue},
        // Fields are at most 15 characters: the rest is the next field.
        {"1234567890123456 7\n", "123456789012345", "6", 0},
        {"1234567890123456 7\n", "1234567890123456", "7", kValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        coretest::WriteText("/tmp/cksum.tmp", c.content);
        EXPECT_EQ(CksumTmpCompare(c.crc, c.size), c.rc);
    }
    // Only root's own plain file is read: a link to a matching line elsewhere is refused.
    coretest::WriteText("/tmp/forged", "123 45\n");
    // The name must be free before symlink can create the link. The linked file holds a matching
    // line, so the refusal can only come from the link itself.
    ASSERT_EQ(unlink("/tmp/cksum.tmp"), 0);
    ASSERT_EQ(symlink("/tmp/forged", "/tmp/cksum.tmp"), 0);
    EXPECT_EQ(CksumTmpCompare("123", "45"), kOpen);
}

// ---------------------------------------------------------------------------
// Whole directories.

// Every case gets its own directory holding these files, a list built from
// them, then an optional change to the directory.
struct DirCase {
    const char *what;
    // Returns the text of checksum.vexo. It runs after the usual files exist and may add files of
    // its own to the directory, which the list tool then needs to read.
    std::function<std::string(const std::string &dir)> list;
    // Passed on to CksumDirVerify. Cases with 0 are also run through VEXOCksumDirCheck, which must
    // return the same code.
    int closingRequired;
    int rc;
    // Runs after the list has been written, so the directory no longer matches what was listed.
    // Left null when the list itself is what is being tested.
    std::function<void(const std::string &dir)> change = nullptr;
};

// An offset of -1 leaves the choice to the list tool. Some cases rely on what it picks: 1500 for
// the 1000 bytes of a.bin and 18 for the 12 bytes of b.txt.
std::string Line(const std::string &dir, const std::string &name, int32_t offset = -1) {
    return vexotest::ChecksumLine(dir, name, offset);
}

// Builds the closing line from the totals of the given data lines. A nonzero delta makes just that
// one total wrong while the data lines stay valid, so a case can show that each total is checked
// by itself.
std::string Closing(const std::vector<std::string> &lines, int dSize = 0, int dOffset = 0, int dSpot = 0) {
    vexotest::ChecksumTotals t;
    for (const std::string &l : lines) {
        t.Add(l);
    }
    t.size += uint32_t(dSize);
    t.offset += uint32_t(dOffset);
    t.spot += uint32_t(dSpot);
    return t.ClosingLine();
}

// Reads the files through the list tool, so a.bin, b.txt and e must already exist in dir.
std::vector<std::string> UsualLines(const std::string &dir) {
    return {Line(dir, "a.bin"), Line(dir, "b.txt"), Line(dir, "e")};
}

// The usual list: three files and the closing line (when closing is set).
std::string Usual(const std::string &dir, bool closing = true) {
    std::vector<std::string> lines = UsualLines(dir);
    std::string text;
    for (const std::string &l : lines) {
        text += l;
    }
    return closing ? text + Closing(lines) : text;
}

// Replaces the first occurrence of from in s.
std::string Sub(std::string s, const std::string &from, const std::string &to) {
    // The text must occur just as the list tool writes it, blanks included, because without a
    // match s comes back unchanged and the case would test the plain list.
    size_t at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// A data line with its spot sum (the last field) moved by delta.
std::string BumpSpot(const std::string &line, int delta) {
    // For b.txt the line ends in "18 452": offset 18 is position 6, and the bytes of "worl" add up
    // to 452. A delta of 1 makes it 453. stoi stops at the newline, which is why one is put back
    // at the end.
    size_t at = line.rfind(' ');
    return line.substr(0, at + 1) + std::to_string(std::stoi(line.substr(at + 1)) + delta) + "\n";
}

// Adds one to a single byte, which changes its value and keeps the file's size, so the size check
// cannot be what catches it. The index must lie inside the file.
void FlipByte(const std::string &path, size_t at) {
    std::string data = coretest::ReadText(path);
    data[at] = char(data[at] + 1);
    coretest::WriteText(path, data);
}

// Pads to two digits so that the directory names have equal length for k up to 99. The
// longest-name cases depend on this, as they measure with /tmp/c00/.
std::string CaseDir(int k) {
    return (k < 10 ? "/tmp/c0" : "/tmp/c") + std::to_string(k);
}

TEST(CksumDirVerify, Directories) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/usr/bin/cksum", Standin(), 0755);
    VEXO_SANDBOX_BODY(sb);

    // /tmp/c00/ has 9 characters, which leaves 246 for the name and makes a path of 255. The name
    // one byte longer is still legal for the file system, so that file can be created and only the
    // verifier's path limit is at stake.
    const std::string longName(255 - std::string("/tmp/c00/").size(), 'n');  // the path just fits
    const std::string tooLong = longName + "n";                              // one byte too many
    // Each name would run a command if it reached a shell unquoted. ${IFS} stands in for the
    // blank, because a real blank would end the name field in the list.
    const std::string meta[] = {"a;touch${IFS}x", "$(touch${IFS}y)", "`touch${IFS}z`|w&"};

    // Each row gives a label, the list builder, whether a closing line is required, the expected
    // code and an optional later change. kValue covers both a malformed list and a value that
    // differs, so a row should have only one thing wrong with it.
    const DirCase cases[] = {
        {"closing line matches", [](auto &d) { return Usual(d); }, 1, 0},
        {"closing optional, absent", [](auto &d) { return Usual(d, false); }, 0, 0},
        {"closing required, absent", [](auto &d) { return Usual(d, false); }, 1, kValue},
        {"size total differs", [](auto &d) { return Usual(d, false) + Closing(UsualLines(d), 1); }, 0, kValue},
        {"offset total differs", [](auto &d) { return Usual(d, false) + Closing(UsualLines(d), 0, 1); }, 0,
         kValue},
        {"spot total differs", [](auto &d) { return Usual(d, false) + Closing(UsualLines(d), 0, 0, -1); }, 0,
         kValue},
        {"listed spot sum differs", [](auto &d) { return BumpSpot(Line(d, "b.txt"), 1); }, 0, kValue},
        {"nothing read after the closing line",
         [](auto &d) { return Usual(d) + "# junk\n\nnot a line\n"; }, 1, 0},
        {"closing line without blank", [](auto &d) { return Sub(Usual(d), "# Vexocksum", "#\tVexocksum"); }, 1, 0},
        {"closing word right after #", [](auto &d) { return Sub(Usual(d), "# Vexocksum", "#Vexocksum"); }, 1, 0},
        {"closing word in other case", [](auto &d) { return Sub(Usual(d), "Vexocksum", "VexoCksum"); }, 0, kValue},
        {"closing line short of a number",
         [](auto &d) {
             // Cuts from the last blank on, which drops the spot total and the newline, then puts
             // the newline back. The line has the closing word but only two numbers.
             std::string t = Usual(d);
             return t.substr(0, t.rfind(' ')) + "\n";
         },
         0, kValue},
        {"comment line first", [](auto &d) { return "# made by hand\n" + Usual(d); }, 0, kValue},
        {"comment line between", [](auto &d) { return Line(d, "a.bin") + "#\n" + Line(d, "b.txt"); }, 0, kValue},
        {"empty line", [](auto &d) { return Line(d, "a.bin") + "\n" + Line(d, "b.txt"); }, 0, kValue},
        {"four fields", [](auto &d) { return Line(d, "a.bin") + "1 2 b.txt 3\n"; }, 0, kValue},
        {"no data line", [](auto &) { return std::string("# Vexocksum 0 0 0\n"); }, 0, kValue},
        {"empty list", [](auto &) { return std::string(); }, 0, kValue},
        {"blanks, tabs and text after the fifth field",
         [](auto &d) {
             // Fields may be separated by blanks or tabs, with some before the first one, and
             // whatever follows the fifth field is ignored. The second line shows that reading
             // goes on properly afterwards.
             std::string l = Line(d, "b.txt");
             for (char &c : l) {
                 c = c == ' ' ? '\t' : c;
             }
             return " \t " + l.substr(0, l.size() - 1) + "  trailing words\n" + Line(d, "a.bin");
         },
         0, 0},
        // The offset field takes 15 characters; the rest is the spot sum.
        {"field cut at its width",
         [](auto &d) {
             std::string l = Line(d, "a.bin", 1004) + Line(d, "b.txt", 12);
             // The new field has exactly 15 characters and swallows the blank after it, so the
             // spot sum follows without a gap. The closing line is made from the unglued lines and
             // still has to match, which proves that 1004 was read as the offset.
             std::string glued = Sub(l, " 1004 ", " 000000000001004");
             return glued + Closing({Line(d, "a.bin", 1004), Line(d, "b.txt", 12)});
         },
         1, 0},
        {"last line without newline, verified",
         [](auto &d) {
             std::string l = Usual(d, false);
             return l.substr(0, l.size() - 1);
         },
         0, 0},
        {"last line without newline, wrong",
         [](auto &d) {
             // Partner of the case above: the wrong spot sum shows that an unterminated last line
             // is really checked and not just skipped.
             std::string l = Line(d, "a.bin") + BumpSpot(Line(d, "b.txt"), 1);
             return l.substr(0, l.size() - 1);
         },
         0, kValue},
        {"last line without newline, before nothing",
         [](auto &d) {
             // Same text as the verified case, but with the closing line required, so its absence
             // alone makes the list fail.
             std::string l = Usual(d, false);
             return l.substr(0, l.size() - 1);
         },
         1, kValue},
        // A line of 511 characters and its newline is read as two lines.
        {"line of 510 characters",
         [](auto &d) {
             std::string l = Line(d, "b.txt");
             return l.substr(0, l.size() - 1) + std::string(510 - (l.size() - 1), ' ') + "\n";
         },
         0, 0},
        {"line of 511 characters",
         [](auto &d) {
             // Counted without its newline the line has 511 characters. The newline is left over
             // as a line of its own, and an empty line is refused.
             std::string l = Line(d, "b.txt");
             return l.substr(0, l.size() - 1) + std::string(511 - (l.size() - 1), ' ') + "\n";
         },
         0, kValue},
        {"a CRC region byte changed", [](auto &d) { return Usual(d); }, 1, kValue,
         [](auto &d) { FlipByte(d + "/a.bin", 0); }},
        {"a spot byte changed", [](auto &d) { return Usual(d); }, 1, kValue,
         [](auto &d) { FlipByte(d + "/a.bin", 501); }},  // listed 1500: bytes 500..503
        {"size changed", [](auto &d) { return Usual(d); }, 1, kValue,
         [](auto &d) { coretest::WriteText(d + "/b.txt", coretest::ReadText(d + "/b.txt") + "!"); }},
        {"listed file missing", [](auto &d) { return Usual(d); }, 1, kStat,
         [](auto &d) { unlink((d + "/e").c_str()); }},
        {"CRC with a leading zero", [](auto &d) { return "0" + Line(d, "b.txt"); }, 0, kValue},
        {"size with a leading zero",
         [](auto &d) { return Sub(Line(d, "b.txt"), " 12 ", " 012 "); }, 0, kValue},
        {"offset below the size", [](auto &d) { return Sub(Line(d, "b.txt"), " 12 b.txt 18 ", " 12 b.txt 11 "); },
         0, kOffset},
        {"1000 for 100 bytes",
         [](auto &d) {
             // Takes a valid line for offset 100 and changes only the offset. CRC and size still
             // match, and position 900 lies far beyond the 100 bytes, so the spot read is what
             // fails.
             coretest::WriteText(d + "/h", Bytes(100, 3));
             std::string l = Line(d, "h", 100);
             return Sub(l, " h 100 ", " h 1000 ");
         },
         0, kRead},
        {"2-byte file, offsets 2 to 5",
         [](auto &d) {
             coretest::WriteText(d + "/two", "AB");
             std::string t;
             // The bytes of "AB" add up to 65 + 66 = 131 for each of the four offsets. The totals
             // are therefore 4 * 2 = 8 for size, 2 + 3 + 4 + 5 = 14 for offset and 4 * 131 = 524
             // for spot.
             for (int o = 2; o <= 5; ++o) {
                 t += std::to_string(vexotest::Crc32Bsd3("AB", 2)) + " 2 two " + std::to_string(o) + " 131\n";
             }
             return t + "# Vexocksum 8 14 524\n";
         },
         1, 0},
        {"FIFO as 0 0",
         [](auto &d) {
             mkfifo((d + "/fifo").c_str(), 0644);
             std::string l = Line(d, "fifo");
             return l + Closing({l});
         },
         1, 0},
        {"FIFO with a size", [](auto &d) {
             mkfifo((d + "/fifo").c_str(), 0644);
             return Sub(Line(d, "fifo"), "0 0 ", "0 5 ");
         },
         0, kValue},
        {"FIFO with CRC 00", [](auto &d) {
             mkfifo((d + "/fifo").c_str(), 0644);
             // 00 equals 0 as a number, but the CRC field is compared as text here too.
             return "0" + Line(d, "fifo");
         },
         0, kValue},
        {"character device",
         [](auto &d) {
             // Major 1, minor 3 is the null device on Linux. Creating the node needs the right to
             // make devices.
             mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3));
             return Line(d, "null");
         },
         0, 0},
        // Names stay inside the directory: a valid line for a file elsewhere does not verify.
        {"name climbing out with ..", [](auto &) { return Line("/tmp/c00", "../outside.bin"); }, 0, kValue},
        {"absolute name", [](auto &) { return Line("", "/tmp/outside.bin"); }, 0, kValue},
        {".. in the middle of a name", [](auto &d) {
             // The subdirectory has to exist so that the path really leads to b.txt. The refusal
             // then comes from the name and not from a missing file.
             mkdir((d + "/sub").c_str(), 0755);
             return Line(d, "sub/../b.txt");
         },
         0, kValue},
        {"the device by a name outside", [](auto &d) { return Line(d, "../../dev/null"); }, 0, kValue},
        {"dots that are no component", [](auto &d) {
             // Two dots are refused only as a whole path component. Inside, before or after other
             // characters they are ordinary, and a leading ./ is accepted as well.
             coretest::WriteText(d + "/a..b", "dots");
             coretest::WriteText(d + "/..c", "dots");
             mkdir((d + "/sub..").c_str(), 0755);
             coretest::WriteText(d + "/sub../f", "dots");
             return Line(d, "a..b") + Line(d, "..c") + Line(d, "sub../f") + Line(d, "./b.txt");
         },
         0, 0},
        // A list is a plain file of at most 64 KiB: what follows the closing line counts too.
        {"list of 64 KiB",
         [](auto &d) {
             std::string t = Usual(d);
             // Fills up to exactly 65536 bytes, the newline included. The next case leaves out the
             // - 1 and ends at 65537, with nothing else different.
             return t + std::string(64 * 1024 - t.size() - 1, 'x') + "\n";
         },
         1, 0},
        {"list of 64 KiB and a byte",
         [](auto &d) {
             std::string t = Usual(d);
             return t + std::string(64 * 1024 - t.size(), 'x') + "\n";
         },
         1, kValue},
        {"symbolic link", [](auto &d) {
             symlink("b.txt", (d + "/ln").c_str());
             // The target b.txt has 5 characters, so offset 9 gives position 4 and offset 5 gives
             // position 0. A link's spot sum is its position, which is why the next case can spoil
             // it by turning the 4 into a 5.
             return Line(d, "ln", 9) + Line(d, "ln", 5);
         },
         0, 0},
        {"symbolic link with a wrong spot", [](auto &d) {
             symlink("b.txt", (d + "/ln").c_str());
             return Sub(Line(d, "ln", 9), " 9 4", " 9 5");
         },
         0, kValue},
        {"checksum program fails on a directory", [](auto &d) {
             mkdir((d + "/sub").c_str(), 0755);
             // Written by hand with made-up values. The result must be kCommand and not kValue:
             // the failure of the program is reported as such.
             return "0 4096 sub 4096 0\n";
         },
         0, kCommand},
        {"names with shell metacharacters", [&](auto &d) {
             std::string t;
             for (const std::string &m : meta) {
                 coretest::WriteText(d + "/" + m, "data of " + m);
                 t += Line(d, m);
             }
             return t;
         },
         0, 0},
        {"name that just fits the path", [&](auto &d) {
             coretest::WriteText(d + "/" + longName, "long");
             return Line(d, longName);
         },
         0, 0},
        {"name too long for the path", [&](auto &d) {
             coretest::WriteText(d + "/" + tooLong, "long");
             return Line(d, tooLong);
         },
         0, kStat},
    };

    // Must exist before the loop, because the cases with names outside the directory build valid
    // lines for this file.
    coretest::WriteText("/tmp/outside.bin", Bytes(700, 9));
    // Ends up as the number of cases. The check of /tmp/cksum.tmp after the loop uses i - 2,
    // because the last case fails before it writes any output; the two long-name cases must
    // therefore stay last and in this order.
    int i = 0;
    for (const DirCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dirName = CaseDir(i++);
        const char *dir = dirName.c_str();
        ASSERT_EQ(mkdir(dir, 0755), 0);
        coretest::WriteText(std::string(dir) + "/a.bin", Bytes(1000, 1));
        coretest::WriteText(std::string(dir) + "/b.txt", "hello world\n");
        coretest::WriteText(std::string(dir) + "/e", "");
        std::string list;
        // The list tool throws when it cannot make a valid line. That would be a broken case
        // rather than a verifier result, so the test stops here.
        ASSERT_NO_THROW(list = c.list(dir));
        coretest::WriteText(std::string(dir) + "/checksum.vexo", list);
        if (c.change) {
            c.change(dir);
        }
        EXPECT_EQ(CksumDirVerify(dir, c.closingRequired), c.rc) << list;
        if (c.closingRequired == 0) {
            EXPECT_EQ(VEXOCksumDirCheck(dir), c.rc);
        }
    }

    // The output file holds the last verified file's line, its path as given.
    EXPECT_EQ(coretest::ReadText("/tmp/cksum.tmp").substr(coretest::ReadText("/tmp/cksum.tmp").find(' ')),
              " 4 " + CaseDir(i - 2) + "/" + longName + "\n");
    // Names were passed as arguments: nothing that they spell out ran.
    for (const char *p : {"x", "y", "z", "w"}) {
        // Looks where a command started from a name could have left its file: the root, /tmp and
        // the current directory. The loop after this one covers the case directories.
        for (const std::string &where : {std::string("/"), std::string("/tmp/"), std::string("./")}) {
            EXPECT_FALSE(std::filesystem::exists(where + p)) << where + p;
        }
    }
    for (int k = 0; k < i; ++k) {
        const std::string dir = CaseDir(k);
        for (const char *p : {"x", "y", "z", "w"}) {
            EXPECT_FALSE(std::filesystem::exists(std::string(dir) + "/" + p)) << dir << "/" << p;
        }
    }

    // The directory itself remains, so this shows that a missing list gives kOpen just as a
    // missing directory does. It also frees the name for the FIFO below.
    unlink("/tmp/c00/checksum.vexo");
    EXPECT_EQ(CksumDirVerify("/tmp/c00", 0), kOpen);
    EXPECT_EQ(CksumDirVerify("/tmp/none", 0), kOpen);
    // A FIFO as the list is no list, and is not waited on.
    ASSERT_EQ(mkfifo("/tmp/c00/checksum.vexo", 0644), 0);
    EXPECT_EQ(CksumDirVerify("/tmp/c00", 0), kOpen);
}

// The list tool's own output verifies, with and without its closing line.
TEST(CksumDirVerify, WrittenByTheTool) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/usr/bin/cksum", Standin(), 0755);
    VEXO_SANDBOX_BODY(sb);
    const std::string dir = "/tmp/img";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::vector<std::string> names;
    // The sizes lie below, at and just above the four bytes of a spot sample, and go on to files
    // much larger than that.
    for (size_t n : {size_t(1), size_t(3), size_t(4), size_t(5), size_t(8), size_t(4096), size_t(100000)}) {
        names.push_back("img" + std::to_string(n));
        coretest::WriteText(dir + "/" + names.back(), Bytes(n, uint32_t(n)));
    }
    mkfifo((dir + "/pipe").c_str(), 0644);
    names.push_back("pipe");
    for (bool closing : {true, false}) {
        SCOPED_TRACE(closing);
        vexotest::WriteChecksumList(dir, names, closing);
        // The flag serves as the requirement too, so a list without a closing line is accepted
        // when none is asked for. The second call always requires one, and the same list must then
        // fail.
        EXPECT_EQ(CksumDirVerify(dir.c_str(), closing), 0);
        EXPECT_EQ(CksumDirVerify(dir.c_str(), 1), closing ? 0 : kValue);
    }
}

}  // namespace
