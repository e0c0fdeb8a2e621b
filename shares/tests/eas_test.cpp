// The attribute stream format: byte layout, rewrites, the fork, locks, and
// files from clients whose header does not fit them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "vexo/eas.h"
#include "vlibc/err.h"

namespace {

uint32_t Be32(const std::string &s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}
uint16_t Be16(const std::string &s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }
void Put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + i] = char(v >> (24 - 8 * i));
    }
}
void Put16(std::string &s, size_t at, uint16_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

// An AppleDouble file as a Mac client writes it: the attribute table right
// behind the block header, the values back to back, then the fork.
std::string MacAppleDouble(const std::vector<std::pair<std::string, std::string>> &attrs, const std::string &fork) {
    std::string table;
    for (const auto &[name, value] : attrs) {
        std::string e(11 + name.size() + 1, '\0');
        e[10] = char(name.size() + 1);
        e.replace(11, name.size(), name);
        e.resize((name.size() + 1 + 14) & ~size_t(3), '\0');
        table += e;
    }
    const uint32_t dataStart = 120 + uint32_t(table.size());
    std::string data;
    size_t at = 0;
    for (size_t i = 0; i < attrs.size(); ++i) {
        Put32(table, at, dataStart + uint32_t(data.size()));
        Put32(table, at + 4, uint32_t(attrs[i].second.size()));
        at += (attrs[i].first.size() + 1 + 14) & ~size_t(3);
        data += attrs[i].second;
    }
    const uint32_t end = dataStart + uint32_t(data.size());
    std::string h(120, '\0');
    Put32(h, 0, 0x00051607);
    Put32(h, 4, 0x00020000);
    h.replace(8, 16, "Mac OS X        ");
    Put16(h, 24, 2);
    Put32(h, 26, 9);
    Put32(h, 30, 50);
    Put32(h, 34, end - 50);
    Put32(h, 38, 2);
    Put32(h, 42, end);
    Put32(h, 46, uint32_t(fork.size()));
    h[50] = 'T';  // a Finder type code, kept as read
    h.replace(84, 4, "ATTR");
    Put32(h, 88, 0xCAFE);
    Put32(h, 92, end);
    Put32(h, 96, dataStart);
    Put32(h, 100, uint32_t(data.size()));
    Put16(h, 118, uint16_t(attrs.size()));
    return h + table + data + fork;
}

class EasFile {
public:
    explicit EasFile(const std::string &content = "") {
        path_ = dir_.Write("stream", content);
        fd_ = open(path_.c_str(), O_RDWR);
    }
    ~EasFile() { close(fd_); }
    int fd() const { return fd_; }
    std::string Bytes() const { return coretest::ReadText(path_); }
    // Writes through a fresh write handle; the result of the write.
    int Write(const std::string &name, const std::string &value, int flags = VEXO_EAS_REPLACE, int position = 0) {
        VEXO_EAS *h = VEXOEASOpen(fd_, VEXO_EAS_LOCK_WRITE);
        EXPECT_NE(nullptr, h);
        if (!h) {
            return -100;
        }
        int rc = VEXOEASWrite(h, name.c_str(), value.data(), int(value.size()), position, flags);
        EXPECT_EQ(0, VEXOEASClose(h));
        return rc;
    }
    // name -> value as a reader sees them.
    std::vector<std::pair<std::string, std::string>> Attrs() const {
        std::vector<std::pair<std::string, std::string>> out;
        VEXO_EAS *h = VEXOEASOpen(fd_, VEXO_EAS_LOCK_READ);
        if (!h) {
            ADD_FAILURE() << "open failed " << std::hex << VLIBCErrGet();
            return out;
        }
        std::string bytes = Bytes();
        for (int i = 0; i < h->header.attrCount; ++i) {
            const VEXO_EAS_ENTRY &e = h->pEntries[i];
            out.emplace_back(e.szName, bytes.substr(e.offset, e.length));
        }
        VEXOEASClose(h);
        return out;
    }

private:
    coretest::TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

TEST(Eas, ByteLayoutOfTheFirstWritesAndARewrite) {
    EasFile f;
    ASSERT_EQ(5, f.Write("user.test", "hello"));
    std::string b = f.Bytes();
    ASSERT_EQ(149u, b.size());
    EXPECT_EQ(0x00051607u, Be32(b, 0));
    EXPECT_EQ(0x00020000u, Be32(b, 4));
    EXPECT_EQ("Mac OS X        ", b.substr(8, 16));
    EXPECT_EQ(2, Be16(b, 24));
    EXPECT_EQ((std::vector<uint32_t>{9, 50, 99, 2, 149, 0}),
              (std::vector<uint32_t>{Be32(b, 26), Be32(b, 30), Be32(b, 34), Be32(b, 38), Be32(b, 42), Be32(b, 46)}));
    EXPECT_EQ(std::string(34, '\0'), b.substr(50, 34));
    EXPECT_EQ("ATTR", b.substr(84, 4));
    EXPECT_EQ(0u, Be32(b, 88));
    EXPECT_EQ(149u, Be32(b, 92));
    EXPECT_EQ(144u, Be32(b, 96));
    EXPECT_EQ(5u, Be32(b, 100));
    EXPECT_EQ(std::string(14, '\0'), b.substr(104, 14));
    EXPECT_EQ(1, Be16(b, 118));
    // The entry: offset, length, flags, name length 10 with the NUL, padded to 24 bytes.
    EXPECT_EQ(144u, Be32(b, 120));
    EXPECT_EQ(5u, Be32(b, 124));
    EXPECT_EQ(0, Be16(b, 128));
    EXPECT_EQ(10, b[130]);
    EXPECT_EQ(std::string("user.test\0\0\0\0", 13), b.substr(131, 13));
    EXPECT_EQ("hello", b.substr(144));

    ASSERT_EQ(3, f.Write("b", "xyz"));
    b = f.Bytes();
    ASSERT_EQ(168u, b.size());
    EXPECT_EQ(160u, Be32(b, 96));
    EXPECT_EQ(8u, Be32(b, 100));
    EXPECT_EQ(168u, Be32(b, 92));
    EXPECT_EQ(160u, Be32(b, 120));  // user.test moved behind the grown table
    EXPECT_EQ(165u, Be32(b, 144));  // b
    EXPECT_EQ(std::string("b\0\0", 3), b.substr(155, 3));
    EXPECT_EQ("helloxyz", b.substr(160));

    // A rewrite makes the attribute the last one.
    ASSERT_EQ(7, f.Write("user.test", "HELLO!!"));
    b = f.Bytes();
    ASSERT_EQ(170u, b.size());
    EXPECT_EQ(10u, Be32(b, 100));
    EXPECT_EQ(170u, Be32(b, 92));
    EXPECT_EQ(120u, Be32(b, 34));  // Finder information up to the end of the data
    EXPECT_EQ(160u, Be32(b, 120));  // b first now
    EXPECT_EQ(2, b[130]);
    EXPECT_EQ(163u, Be32(b, 136));  // then user.test
    EXPECT_EQ(7u, Be32(b, 140));
    EXPECT_EQ("xyzHELLO!!", b.substr(160));

    // A shorter value keeps the stored length and the old trailing bytes.
    ASSERT_EQ(2, f.Write("user.test", "ab"));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"b", "xyz"}, {"user.test", "abLLO!!"}}), f.Attrs());
    EXPECT_EQ(170u, f.Bytes().size());
    // At a position past the end the gap is zeros and the value grows.
    ASSERT_EQ(2, f.Write("b", "QQ", VEXO_EAS_REPLACE, 5));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"user.test", "abLLO!!"},
                                                                  {"b", std::string("xyz\0\0QQ", 7)}}),
              f.Attrs());
    EXPECT_EQ(2, VEXOEASAttrCount(f.fd()));
}

TEST(Eas, FlagsLocksAndArguments) {
    EasFile f;
    EXPECT_EQ(0, VEXOEASAttrCount(f.fd()));
    errno = 0;
    EXPECT_EQ(-1, f.Write("a", "1", VEXO_EAS_MUSTEXIST));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0u, f.Bytes().size());  // nothing written before the first write
    ASSERT_EQ(1, f.Write("a", "1"));
    errno = 0;
    EXPECT_EQ(-1, f.Write("a", "2", 0));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(0, f.Write("a", "", 0));
    EXPECT_EQ(1, f.Write("a", "3", VEXO_EAS_REPLACE | VEXO_EAS_MUSTEXIST));

    VEXO_EAS *r = VEXOEASOpen(f.fd(), VEXO_EAS_LOCK_READ);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(-1, VEXOEASWrite(r, "a", "x", 1, 0, 1));
    EXPECT_EQ(0x0300, VLIBCErrGet());
    EXPECT_EQ(0, VEXOEASClose(r));

    VEXO_EAS *w = VEXOEASOpen(f.fd(), VEXO_EAS_LOCK_WRITE);
    ASSERT_NE(nullptr, w);
    const std::string longName(255, 'n');
    EXPECT_EQ(-1, VEXOEASWrite(w, longName.c_str(), "x", 1, 0, 1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(1, VEXOEASWrite(w, longName.substr(1).c_str(), "x", 1, 0, 1));
    EXPECT_EQ(-1, VEXOEASWrite(w, "a", nullptr, 1, 0, 1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(0, VEXOEASClose(w));
    EXPECT_EQ(nullptr, VEXOEASOpen(-1, VEXO_EAS_LOCK_READ));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOEASClose(nullptr));

    // Another process holding the write lock: the open fails at once.
    coretest::Child holder([&](coretest::Child &c) {
        VEXO_EAS *h = VEXOEASOpen(f.fd(), VEXO_EAS_LOCK_WRITE);
        c.Tell(h ? 'y' : 'n');
        c.Hear();
        return 0;
    });
    ASSERT_EQ('y', holder.Hear());
    EXPECT_EQ(nullptr, VEXOEASOpen(f.fd(), VEXO_EAS_LOCK_READ));
    EXPECT_EQ(0x0400, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOEASAttrCount(f.fd()));
    holder.Tell('x');
    EXPECT_EQ(0, holder.Join());
    EXPECT_EQ(2, VEXOEASAttrCount(f.fd()));
}

TEST(Eas, MacCompanionWithAttributesAndAFork) {
    std::string fork;
    for (int i = 0; i < 500; ++i) {
        fork += char('A' + i % 26);
    }
    const std::vector<std::pair<std::string, std::string>> attrs = {
        {"com.apple.quarantine", "0081;5f000000;Safari;"},
        {"com.apple.metadata:kMDItemWhereFroms", std::string("bplist00\0\x01", 10)},
        {"user.tag", "red"},
    };
    EasFile f(MacAppleDouble(attrs, fork));
    EXPECT_EQ(3, VEXOEASAttrCount(f.fd()));
    EXPECT_EQ(attrs, f.Attrs());

    ASSERT_EQ(4, f.Write("user.new", "blue"));
    std::string b = f.Bytes();
    auto want = attrs;
    want.emplace_back("user.new", "blue");
    EXPECT_EQ(want, f.Attrs());
    const uint32_t end = Be32(b, 96) + Be32(b, 100);
    EXPECT_EQ(end, Be32(b, 42));
    EXPECT_EQ(500u, Be32(b, 46));
    EXPECT_EQ(fork, b.substr(end, 500));
    EXPECT_EQ('T', b[50]);
    EXPECT_EQ(0xCAFEu, Be32(b, 88));  // the tag is left as read

    // A rewrite that grows a middle value moves the fork up again.
    ASSERT_EQ(10, f.Write("user.tag", "crimsonred"));
    b = f.Bytes();
    const uint32_t end2 = Be32(b, 96) + Be32(b, 100);
    EXPECT_EQ(end + 7, end2);
    EXPECT_EQ(fork, b.substr(end2, 500));
}

TEST(Eas, PlainAppleDoubleGainsTheBlockAndKeepsItsFork) {
    const std::string fork(40000, 'F');  // more than two 16384-byte chunks
    std::string h(82, '\0');
    Put32(h, 0, 0x00051607);
    Put32(h, 4, 0x00020000);
    Put16(h, 24, 2);
    // The fork descriptor first, as some writers order them.
    Put32(h, 26, 2);
    Put32(h, 30, 82);
    Put32(h, 34, uint32_t(fork.size()));
    Put32(h, 38, 9);
    Put32(h, 42, 50);
    Put32(h, 46, 32);
    h[58] = 0x40;
    EasFile f(h + fork + "-trailer-");
    EXPECT_EQ(0, VEXOEASAttrCount(f.fd()));
    ASSERT_EQ(3, f.Write("x", "abc"));
    std::string b = f.Bytes();
    EXPECT_EQ(9u, Be32(b, 26));  // the Finder information comes first now
    EXPECT_EQ(2u, Be32(b, 38));
    EXPECT_EQ(0x40, b[58]);
    EXPECT_EQ("ATTR", b.substr(84, 4));
    EXPECT_EQ(136u, Be32(b, 96));
    const uint32_t end = 136 + 3;
    EXPECT_EQ(end, Be32(b, 42));
    EXPECT_EQ(fork, b.substr(end, fork.size()));
    EXPECT_GE(b.size(), end + fork.size());
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"x", "abc"}}), f.Attrs());
}

TEST(Eas, HeadersThatDoNotFitTheFileAreRefused) {
    const std::string good = MacAppleDouble({{"a", "12345"}, {"bb", "678"}}, "FORK");
    // dataStart 144 (two 16-byte entries), data length 8, values at 144 and 149.
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"data length near 2^32", 100, 0xFFFFFFF0u},
        {"a value offset below data start", 120, 100},
        {"a value running past the data", 140, 8},
        {"data start past the end of the file", 96, 5000},
        {"a table running past data start", 96, 140},
        {"more entries than the table holds", 118, 3},
        {"a fork running past the end of the file", 46, 0x7FFFFFF0u},
        {"a fork of 4 GiB", 46, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        if (c.at == 118) {
            Put16(bad, c.at, uint16_t(c.value));
        } else {
            Put32(bad, c.at, c.value);
        }
        EasFile src(bad);
        EXPECT_EQ(nullptr, VEXOEASOpen(src.fd(), VEXO_EAS_LOCK_WRITE));
        EXPECT_EQ(0x0A00, VLIBCErrGet());
        EXPECT_EQ(-1, VEXOEASAttrCount(src.fd()));
        EasFile dst;
        EXPECT_EQ(-1, VEXOEASWriteToFd(src.fd(), dst.fd()));
        EXPECT_EQ(0u, dst.Bytes().size());
        EXPECT_EQ(bad, src.Bytes());
    }
    // A plain companion whose 64-byte fork is declared 0x7FFFFFF0 bytes long:
    // refused before the first write would grow the file to 2 GiB.
    std::string plain = MacAppleDouble({}, std::string(64, 'f')).substr(0, 82) + std::string(64, 'f');
    Put32(plain, 34, 32);
    Put32(plain, 42, 82);
    EasFile fine(plain);
    EXPECT_EQ(5, fine.Write("a", "12345"));
    Put32(plain, 46, 0x7FFFFFF0u);
    EasFile hostile(plain);
    VEXO_EAS *h = VEXOEASOpen(hostile.fd(), VEXO_EAS_LOCK_WRITE);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(0x0A00, VLIBCErrGet());
    if (h) {
        VEXOEASClose(h);
    }
    EXPECT_EQ(plain, hostile.Bytes());
    // Too short for the fixed part, and no Finder-information entry.
    EasFile shortFile(good.substr(0, 60));
    EXPECT_EQ(nullptr, VEXOEASOpen(shortFile.fd(), VEXO_EAS_LOCK_READ));
    EXPECT_EQ(0x0A00, VLIBCErrGet());
    std::string noFinder = good;
    Put32(noFinder, 26, 7);
    EasFile nf(noFinder);
    EXPECT_EQ(nullptr, VEXOEASOpen(nf.fd(), VEXO_EAS_LOCK_READ));
    EXPECT_EQ(0x0A00, VLIBCErrGet());
}

// A client's companion whose Finder information is said to begin past the end of
// the data area (where the bytes behind the fork lie): its attributes are read, and
// a write, which would give the Finder information a length near 4 GiB and so make
// a file no reader takes, leaves it as it is.  Where it begins at the end of the
// data, the write goes on.
TEST(Eas, FinderInformationPastTheDataIsNotWrittenOver) {
    const std::vector<std::pair<std::string, std::string>> attrs = {{"a", "12345"}, {"bb", "678"}};
    const std::string good = MacAppleDouble(attrs, "FORK") + std::string(64, 't');
    const uint32_t end = Be32(good, 96) + Be32(good, 100);
    for (uint32_t offset : {end + 1, end + 60}) {
        SCOPED_TRACE(offset);
        std::string bad = good;
        Put32(bad, 30, offset);
        Put32(bad, 34, 0);
        EasFile f(bad);
        EXPECT_EQ(attrs, f.Attrs());
        EXPECT_EQ(-1, f.Write("new", "abc", 0));
        EXPECT_EQ(0x0A00, VLIBCErrGet());
        EXPECT_EQ(-1, f.Write("a", "x"));
        EXPECT_EQ(bad, f.Bytes());
        EXPECT_EQ(attrs, f.Attrs());
    }
    std::string atEnd = good;
    Put32(atEnd, 30, end);
    Put32(atEnd, 34, 0);
    EasFile f(atEnd);
    EXPECT_EQ(3, f.Write("new", "abc", 0));
    EXPECT_EQ(3u, f.Attrs().size());
}

TEST(Eas, CopyingAllAttributes) {
    EasFile src(MacAppleDouble({{"a", "1"}, {"b", "22"}, {"c", "333"}, {"d", ""}, {"e", "5"}}, "fork"));
    EasFile dst;
    ASSERT_EQ(1, dst.Write("b", "x"));
    ASSERT_EQ(1, dst.Write("c", "y"));
    ASSERT_EQ(0, dst.Write("d", ""));
    // b and c are there with values: two failures; d is empty: not one.
    EXPECT_EQ(-3, VEXOEASWriteToFd(src.fd(), dst.fd()));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"b", "x"}, {"c", "y"}, {"d", ""}, {"a", "1"}, {"e", "5"}}),
              dst.Attrs());
    EXPECT_EQ(0u, Be32(dst.Bytes(), 46));  // the fork is not copied
    EasFile empty;
    EXPECT_EQ(0, VEXOEASWriteToFd(src.fd(), empty.fd()));
    EXPECT_EQ(5, VEXOEASAttrCount(empty.fd()));
    EXPECT_EQ(-1, VEXOEASWriteToFd(-1, empty.fd()));
}

}  // namespace
