// The share record, share names, guest kinds, status words, the stored value
// and the small helpers that need no database.
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vlibc/err.h"

using coretest::TempDir;

namespace {

// Checks the share record and its helpers on values built in memory, mostly from tables of inputs
// with the result and error code expected. Template fills a record with borrowed strings,
// VEXOShareAlloc checks it and copies it into one block, and VEXOShareDBPack and VEXOShareDBUnPack
// turn that block into the stored bytes and back. This holder frees whatever record its pointer
// has at the end, so a call that replaces the record through the pointer needs no clean-up of its
// own. The last tests cover user lists, section names, volume roots and folder state.
struct Share {
    VEXO_SHARE *p = nullptr;
    ~Share() { VEXOShareFree(p); }
};

// The strings are borrowed, not copied, so they must outlive the template. The casts only satisfy
// the field type: literals must not be written through them. Texts not set here stay null.
VEXO_SHARE Template(const char *name, const char *path) {
    VEXO_SHARE t{};
    t.szName = const_cast<char *>(name);
    t.szPath = const_cast<char *>(path);
    t.fType = VEXO_SHARE_GUEST_READ;
    t.fBrowseable = 1;
    t.lenEncKey = 32;
    return t;
}

TEST(ShareName, TheRule) {
    // The limit is 32 characters, not bytes: 32 Greek letters pass with their 64 bytes, and one
    // more letter of either kind is refused.
    const std::string thirtyTwo(32, 'n');
    std::string greek;  // 32 two-byte letters: 64 bytes
    for (int i = 0; i < 32; ++i) {
        greek += "\xce\xb1";
    }
    struct Case {
        std::string name;
        int valid;
    } cases[] = {
        {thirtyTwo, 1},
        {thirtyTwo + "n", 0},
        {greek, 1},
        {greek + "\xce\xb1", 0},
        {"my share", 1},
        {"Ab-9.x_y", 1},
        {"\xe5\x85\xb1\xe6\x9c\x89", 1},  // a non-Latin script
        {"-music", 0},
        {" music", 0},
        {"music ", 0},
        {"a/b", 0},
        {"a,b", 0},
        {"100%", 0},
        {"a]b", 0},
        {"a\tb", 0},
        {"", 0},
        {"\xff\xfe", 0},  // no UTF-8
        // smb.conf's own sections, in any case; the user homes' shared folder is a share.
        {"global", 0},
        {"Global", 0},
        {"HOME", 0},
        {"printers", 0},
        {"homes", 1},
        {"globals", 1},
    };
    // Position matters as well as the character: a dash or space is fine inside a name but not at
    // its start, nor a space at its end. The reserved words count only as whole names, so
    // "globals" passes.
    for (const Case &c : cases) {
        EXPECT_EQ(c.valid, BlVLIBIsShareName(c.name.c_str())) << c.name;
    }
    // Null is simply no share name: the answer is 0, not -1.
    EXPECT_EQ(0, BlVLIBIsShareName(nullptr));
}

TEST(ShareRecord, OneExactBlockWithTheNameLast) {
    VEXO_SHARE t = Template("public", "/volume1/public");
    // The comment is empty and the deny list stays null from the template; both must come out as a
    // readable empty string.
    t.szComment = const_cast<char *>("");
    t.szWriteList = const_cast<char *>("alice,@admins");
    t.szReadList = const_cast<char *>("bob");
    t.fType = VEXO_SHARE_GUEST_WRITE;
    t.fBrowseable = 0;
    t.fFtpDisable = VEXO_SHARE_FTP_NO_MODIFY;
    t.status = 0x123;
    t.lenEncKey = 16;
    Share s{VEXOShareAlloc(&t)};
    ASSERT_NE(nullptr, s.p);
    // Each string counts with its NUL: "bob" 4, "alice,@admins" 14, "/volume1/public" 16 and
    // "public" 7, so 41 bytes follow the header.
    const int size = static_cast<int>(sizeof(VEXO_SHARE)) + 4 + 14 + 16 + 7;
    EXPECT_EQ(size, s.p->cbAlloc);
    EXPECT_EQ(size, s.p->cbUsed);
    const char *base = reinterpret_cast<const char *>(s.p);
    const char *last = base + size - 1;
    // Read, write, path and name from the header on; empty strings take no room.
    EXPECT_EQ(base + sizeof(VEXO_SHARE), s.p->szReadList);
    EXPECT_EQ(s.p->szReadList + 4, s.p->szWriteList);
    EXPECT_EQ(s.p->szWriteList + 14, s.p->szPath);
    EXPECT_EQ(s.p->szPath + 16, s.p->szName);
    // Six characters into "public" stands its NUL, the block's last byte. The empty texts point at
    // that same byte, so they read as "" at no cost in room.
    EXPECT_EQ(last, s.p->szName + 6);
    EXPECT_EQ(last, s.p->szComment);
    EXPECT_EQ(last, s.p->szDenyList);
    EXPECT_STREQ("", s.p->szComment);
    EXPECT_STREQ("public", s.p->szName);
    EXPECT_STREQ("/volume1/public", s.p->szPath);
    EXPECT_STREQ("alice,@admins", s.p->szWriteList);
    EXPECT_STREQ("bob", s.p->szReadList);
    EXPECT_EQ(VEXO_SHARE_GUEST_WRITE, s.p->fType);
    EXPECT_EQ(0, s.p->fBrowseable);
    EXPECT_EQ(VEXO_SHARE_FTP_NO_MODIFY, s.p->fFtpDisable);
    EXPECT_EQ(0x123u, s.p->status);
    EXPECT_EQ(16, s.p->lenEncKey);
}

TEST(ShareRecord, RefusedTemplates) {
    struct Case {
        const char *what;
        VEXO_SHARE t;
        int code;
    } cases[] = {
        {"no name", Template(nullptr, "/v"), 0x0D00},
        {"no path", Template("a", nullptr), 0x0D00},
        {"bad name", Template("a/b", "/v"), 0x1200},
        // The name is tested before the path.
        {"bad name and path", Template("-a", "v"), 0x1200},
        {"relative path", Template("a", "volume1/a"), 0x9A00},
        {"empty path", Template("a", ""), 0x9A00},
        {"path with LF", Template("a", "/volume1/a\n[x]"), 0x0D00},
        {"path ending in a backslash", Template("a", "/volume1/a\\"), 0x0D00},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared in each round, since neighbouring cases expect the same code and one left over
        // would hide a call that sets none.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(nullptr, VEXOShareAlloc(&c.t));
        EXPECT_EQ(c.code, VLIBCErrGet());
    }
    EXPECT_EQ(nullptr, VEXOShareAlloc(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // One number at a time is made negative, the other two staying valid, so each field's own
    // check has to refuse the record.
    for (int field = 0; field < 3; ++field) {
        VEXO_SHARE t = Template("a", "/v");
        (field == 0 ? t.fType : field == 1 ? t.fBrowseable : t.fFtpDisable) = -1;
        EXPECT_EQ(nullptr, VEXOShareAlloc(&t)) << field;
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    // A control character in any text but the name (which the rule covers); a tab passes.
    const char *texts[] = {"a\rb", "a\nb", "a\x01" "b", "a\x1f" "b", "a\x7f" "b"};
    // Pointers to members let one loop put the same texts in each of the four fields.
    char *VEXO_SHARE::*members[] = {&VEXO_SHARE::szComment, &VEXO_SHARE::szDenyList, &VEXO_SHARE::szWriteList,
                                    &VEXO_SHARE::szReadList};
    for (char *VEXO_SHARE::*m : members) {
        for (const char *text : texts) {
            VEXO_SHARE t = Template("a", "/v");
            t.*m = const_cast<char *>(text);
            EXPECT_EQ(nullptr, VEXOShareAlloc(&t));
            EXPECT_EQ(0x0D00, VLIBCErrGet());
        }
        // A tab passes in the path and the lists, and these fields may end in a backslash, which
        // the path may not.
        VEXO_SHARE t = Template("a", "/v/a\tb");
        t.*m = const_cast<char *>("x\ty\\");
        Share ok{VEXOShareAlloc(&t)};
        EXPECT_NE(nullptr, ok.p);
    }
}

TEST(ShareRecord, GuestKindsAndStatusWords) {
    struct Get {
        const char *guestOk, *writeable;
        int kind;
    } gets[] = {
        {"yes", "yes", 2}, {"yes", "no", 1}, {"no", "no", 4}, {"no", "yes", -1}, {"Yes", "yes", -1}, {"", "", -1},
    };
    // Three pairs have a kind: yes/yes is 2, yes/no is 1, no/no is 4. A writeable share closed to
    // guests has none, and the words are compared with case, so "Yes" fails with 0x8000 too.
    for (const Get &g : gets) {
        EXPECT_EQ(g.kind, ShareFTypeGetFromConf(g.guestOk, g.writeable)) << g.guestOk << "/" << g.writeable;
        if (g.kind < 0) {
            EXPECT_EQ(0x8000, VLIBCErrGet());
        }
    }
    EXPECT_EQ(-1, ShareFTypeGetFromConf(nullptr, "yes"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // Where several bits are set the highest of 4, 2 and 1 decides: 3 writes what 2 does, 5 and 7
    // what 4 does.
    struct Set {
        int kind;
        const char *guestOk, *writeable;
    } sets[] = {{1, "yes", "no"}, {2, "yes", "yes"}, {4, "no", "no"}, {3, "yes", "yes"}, {7, "no", "no"}, {5, "no", "no"}};
    for (const Set &s : sets) {
        // Four bytes are just enough for "yes" and its NUL.
        char g[4], w[8];
        ASSERT_EQ(0, ShareFTypeSetToConf(s.kind, g, w, sizeof g, sizeof w)) << s.kind;
        EXPECT_STREQ(s.guestOk, g);
        EXPECT_STREQ(s.writeable, w);
    }
    char g[4], w[4];
    // 8 is positive but has none of the three known bits, which gives 0xB600; 0 and negative kinds
    // are bad arguments, 0x0D00.
    EXPECT_EQ(-1, ShareFTypeSetToConf(8, g, w, 4, 4));
    EXPECT_EQ(0xB600, VLIBCErrGet());
    for (int kind : {0, -2}) {
        EXPECT_EQ(-1, ShareFTypeSetToConf(kind, g, w, 4, 4));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(-1, ShareFTypeSetToConf(1, g, w, 3, 4));
    EXPECT_EQ(-1, ShareFTypeSetToConf(1, g, nullptr, 4, 4));

    // The low four bits alone count, so 0x7F0 is normal and 0x43 reads like 0x3. Locked means that
    // they are exactly 3: 0x7 still says "encrypt" but is not locked.
    struct Word {
        uint32_t status;
        const char *text;
        int plain, locked;
    } words[] = {
        {0x0, "normal", 1, 0},  {0x7F0, "normal", 1, 0}, {0x8, "other", 0, 0},  {0x4, "other", 0, 0},
        {0x2, "decrypt", 0, 0}, {0x6, "decrypt", 0, 0},  {0x3, "encrypt", 0, 1}, {0x7, "encrypt", 0, 0},
        {0x43, "encrypt", 0, 1},
    };
    for (const Word &w : words) {
        // The longest words, "encrypt" and "decrypt", have 7 letters, so 8 bytes suffice and the 7
        // of tiny below do not.
        char text[8];
        ASSERT_EQ(0, VEXOShareStatusTextGet(w.status, text, sizeof text)) << w.status;
        EXPECT_STREQ(w.text, text);
        EXPECT_EQ(w.plain, VEXOShareStatusIsPlain(w.status)) << w.status;
        EXPECT_EQ(w.locked, VEXOShareStatusIsLocked(w.status)) << w.status;
    }
    char tiny[7];
    EXPECT_EQ(-1, VEXOShareStatusTextGet(0x2, tiny, sizeof tiny));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareStatusTextGet(0, nullptr, 8));
}

// Worked out by hand from the stored layout.
const unsigned char kGolden[] = {
    0x00, 0x00, 0x00, 0x00,  // 0
    0x51, 0x00, 0x00, 0x00,  // name at 81 (byte 85)
    0x57, 0x00, 0x00, 0x00,  // comment: empty, the last byte, 87
    0x41, 0x00, 0x00, 0x00,  // path at 65 (byte 69)
    0x57, 0x00, 0x00, 0x00,  // deny list: empty
    0x3B, 0x00, 0x00, 0x00,  // write list at 59 (byte 63)
    0x34, 0x00, 0x00, 0x00,  // read list at 52 (byte 56)
    0x02, 0x00, 0x00, 0x00,  // fType
    0x01, 0x00, 0x00, 0x00,  // fBrowseable
    0x05, 0x00, 0x00, 0x00,  // fFtpDisable
    0x23, 0x01, 0x00, 0x00,  // status
    0x5C, 0x00, 0x00, 0x00,  // the value's 92 bytes
    0x58, 0x00, 0x00, 0x00,  // the image's 88
    0x10, 0x00, 0x00, 0x00,  // lenEncKey
    '@', 'u', 's', 'e', 'r', 's', 0,
    'a', 'l', 'i', 'c', 'e', 0,
    '/', 'v', 'o', 'l', 'u', 'm', 'e', '1', '/', 'p', 'u', 'b', 'l', 'i', 'c', 0,
    'P', 'u', 'b', 'l', 'i', 'c', 0,
};

// The record that kGolden spells out byte by byte; a value changed in one has to be changed in the
// other. The comment and deny list stay null, which the image stores as offsets to its last byte.
VEXO_SHARE GoldenTemplate() {
    VEXO_SHARE t = Template("Public", "/volume1/public");
    t.szWriteList = const_cast<char *>("alice");
    t.szReadList = const_cast<char *>("@users");
    t.fType = 2;
    t.fFtpDisable = 5;
    t.status = 0x123;
    t.lenEncKey = 16;
    return t;
}

// The explicit length keeps the zero bytes, where a plain C string would end at the first one.
std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

// Compares texts by content, since two records have their strings at different addresses, and
// takes null and empty as equal. The sizes are left out because a reused block may be larger than
// its content.
void ExpectSame(const VEXO_SHARE &a, const VEXO_SHARE &b) {
    for (char *VEXO_SHARE::*m : {&VEXO_SHARE::szName, &VEXO_SHARE::szComment, &VEXO_SHARE::szPath,
                                &VEXO_SHARE::szDenyList, &VEXO_SHARE::szWriteList, &VEXO_SHARE::szReadList}) {
        EXPECT_STREQ(a.*m ? a.*m : "", b.*m ? b.*m : "");
    }
    EXPECT_EQ(a.fType, b.fType);
    EXPECT_EQ(a.fBrowseable, b.fBrowseable);
    EXPECT_EQ(a.fFtpDisable, b.fFtpDisable);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.lenEncKey, b.lenEncKey);
}

TEST(ShareValue, PackedAsTheStoredImage) {
    VEXO_SHARE t = GoldenTemplate();
    Share s{VEXOShareAlloc(&t)};
    ASSERT_NE(nullptr, s.p);
    // The packed value is a block of its own that the caller releases with free, as done at the
    // end of the test.
    void *v = VEXOShareDBPack(s.p);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(Bytes(kGolden, sizeof kGolden), Bytes(v, sizeof kGolden));

    // Back into a fresh record: the strings follow the header, in stored order.
    Share back;
    ASSERT_EQ(0, VEXOShareDBUnPack(v, sizeof kGolden, &back.p));
    ExpectSame(*s.p, *back.p);
    EXPECT_EQ(s.p->cbUsed, back.p->cbUsed);
    EXPECT_EQ(back.p->cbAlloc, back.p->cbUsed);
    const char *last = reinterpret_cast<const char *>(back.p) + back.p->cbUsed - 1;
    EXPECT_EQ(last, back.p->szComment);
    EXPECT_EQ(last, back.p->szDenyList);

    // A record of sufficient size is refilled where it is; a smaller one grows.
    Share big;
    // cbAlloc tells the unpacking how much room there is, so it has to be set by hand on a block
    // that VEXOShareAlloc did not make.
    big.p = static_cast<VEXO_SHARE *>(calloc(1, 4096));
    big.p->cbAlloc = 4096;
    VEXO_SHARE *before = big.p;
    ASSERT_EQ(0, VEXOShareDBUnPack(v, sizeof kGolden, &big.p));
    EXPECT_EQ(before, big.p);
    // A reused block keeps its full size in cbAlloc, while cbUsed shrinks to what the record
    // takes.
    EXPECT_EQ(4096, big.p->cbAlloc);
    EXPECT_EQ(s.p->cbUsed, big.p->cbUsed);
    ExpectSame(*s.p, *big.p);
    // Header plus 5 bytes of strings is too small for the golden record. The block may move as it
    // grows, which is why the call takes the address of the pointer.
    VEXO_SHARE u = Template("u", "/v");
    Share small{VEXOShareAlloc(&u)};
    ASSERT_EQ(0, VEXOShareDBUnPack(v, sizeof kGolden, &small.p));
    ExpectSame(*s.p, *small.p);
    EXPECT_EQ(small.p->cbUsed, small.p->cbAlloc);
    free(v);
    EXPECT_EQ(nullptr, VEXOShareDBPack(nullptr));
}

TEST(ShareValue, DamagedValuesAreRefused) {
    const std::string good = Bytes(kGolden, sizeof kGolden);
    // Returns a copy of the good value with one byte replaced, so each case has a single fault.
    auto with = [&](size_t at, unsigned char b) {
        std::string v = good;
        v[at] = static_cast<char>(b);
        return v;
    };
    // The header is 56 bytes, and offsets count from byte 4. Name offset 51 thus means byte 55,
    // still in the header, and read-list offset 88 means byte 92, one past the end. Byte 15 is the
    // top byte of the path's offset, so 0x80 there sends it over two thousand million bytes away.
    struct Case {
        const char *what;
        std::string value;
    } cases[] = {
        {"shorter than the header", good.substr(0, 55)},
        {"a length word of another length", with(44, 0x5B)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"no final NUL", with(good.size() - 1, 'x')},
        {"an offset into the header", with(4, 51)},
        {"an offset past the strings", with(24, 88)},
        {"an offset far away", with(15, 0x80)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VEXO_SHARE t = Template("keep", "/v");
        Share s{VEXOShareAlloc(&t)};
        VEXO_SHARE *before = s.p;
        EXPECT_EQ(-1, VEXOShareDBUnPack(c.value.data(), static_cast<int>(c.value.size()), &s.p));
        EXPECT_EQ(0x4000, VLIBCErrGet());
        // A refused value leaves the caller's record alone: the same block with its old name, not
        // one half filled.
        EXPECT_EQ(before, s.p);
        EXPECT_STREQ("keep", s.p->szName);
    }
    Share s;
    // A null value is a bad argument (0x0D00), not a damaged one (0x4000), even with a length that
    // would fit.
    EXPECT_EQ(-1, VEXOShareDBUnPack(nullptr, 92, &s.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(ShareHelpers, RemoveSameUsers) {
    // The kept names are held as a set because their order is not part of what is checked. Names
    // differing in case are different users, and a list of one comma still returns 1 though
    // nothing is left.
    struct Case {
        const char *list;
        int rc;
        std::set<std::string> names;
    } cases[] = {
        {"a,b,b,c", 1, {"a", "b", "c"}},
        {"b,,a,b,a,", 1, {"a", "b"}},
        {"Alice,alice", 1, {"Alice", "alice"}},
        {"x", 1, {"x"}},
        {",", 1, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        // The list is edited in place, so each case works on a writable copy.
        std::string buf = c.list;
        EXPECT_EQ(c.rc, RemoveSameUsers(buf.data()));
        // The string object keeps its old length after the edit; going through c_str cuts it at
        // the new NUL.
        std::string out = buf.c_str();
        EXPECT_LE(out.size(), strlen(c.list));
        std::vector<std::string> items;
        // Running up to and including the end makes a trailing comma give an empty last item: "a,"
        // would split into "a" and "", and the count below would fail.
        for (size_t at = 0; !out.empty() && at <= out.size();) {
            size_t comma = out.find(',', at);
            items.push_back(out.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            at = comma == std::string::npos ? out.size() + 1 : comma + 1;
        }
        // The set alone would hide a name that is left twice; the item count shows it.
        EXPECT_EQ(c.names.size(), items.size()) << out;
        EXPECT_EQ(c.names, std::set<std::string>(items.begin(), items.end()));
    }
    EXPECT_EQ(-1, RemoveSameUsers(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(ShareHelpers, SectionNamesAndTypes) {
    // Blanks around the header go, blanks inside the brackets stay. The last character is dropped
    // whatever it is, so "[open" gives "ope", and a line without an opening bracket keeps its
    // first letter. Size 4 leaves "ab" of "[abcdef]".
    struct Case {
        const char *line;
        int cb;
        const char *name;
    } cases[] = {
        {"[public]", 64, "public"},
        {"[public]  \n", 64, "public"},
        {"  [a]b]", 64, "a]b"},
        {"[ spaced ]", 64, " spaced "},
        {"[open", 64, "ope"},
        {"noheader]", 64, "noheader"},
        {"[abcdef]", 4, "ab"},
        {"[]", 64, ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        ASSERT_EQ(0, VEXOShareParseSectionName(c.line, buf, c.cb)) << c.line;
        EXPECT_STREQ(c.name, buf) << c.line;
    }
    char buf[8];
    EXPECT_EQ(-1, VEXOShareParseSectionName(nullptr, buf, 8));
    EXPECT_EQ(-1, VEXOShareParseSectionName("[a]", buf, 0));

    for (const char *reserved : {"global", "Global", "HOME", "printers"}) {
        EXPECT_EQ(VEXO_SHARE_SECTION_RESERVED, VEXOShareSectionTypeGet(reserved)) << reserved;
    }
    // The whole text has to match a reserved word: "printer", "globals" and " global" with its
    // blank are shares, and so is the empty name.
    for (const char *share : {"homes", "printer", "globals", "", " global"}) {
        EXPECT_EQ(VEXO_SHARE_SECTION_SHARE, VEXOShareSectionTypeGet(share)) << share;
    }
    EXPECT_EQ(-1, VEXOShareSectionTypeGet(nullptr));
}

TEST(ShareHelpers, VolumeOfASharePathAndFolderState) {
    // On /volume1 the root is the first component; on USB and SATA volumes it takes in the second
    // as well, so /volumeUSB2/usbshare1-1/dir gives /volumeUSB2/usbshare1-1.
    struct Case {
        const char *path;
        int rc;
        const char *volume;
    } cases[] = {
        {"/volume1/photo", 0, "/volume1"},
        {"/volume12/a/b", 0, "/volume12"},
        {"/volumeUSB1/usbshare1-1", 0, "/volumeUSB1/usbshare1-1"},
        {"/volumeUSB2/usbshare1-1/dir", 0, "/volumeUSB2/usbshare1-1"},
        {"/volumeSATA1/satashare1-1/dir", 0, "/volumeSATA1/satashare1-1"},
        {"/volumeSATA/satashare1-1", 0, "/volumeSATA/satashare1-1"},
        {"/home/photo", -1, ""},
        {"photo", -1, ""},
    };
    for (const Case &c : cases) {
        char vol[64] = "";
        EXPECT_EQ(c.rc, VEXOShareNamePathGet(c.path, vol, sizeof vol)) << c.path;
        if (c.rc == 0) {
            EXPECT_STREQ(c.volume, vol);
        } else {
            EXPECT_EQ(0xBE00, VLIBCErrGet());
        }
    }
    // A volume root that does not fit is no root: never cut to another's name.
    char vol[5];
    EXPECT_EQ(-1, VEXOShareNamePathGet("/volume1/a", vol, sizeof vol));
    // The 5 bytes could hold "/vol", but a root cut short would name another place, so the buffer
    // is emptied.
    EXPECT_STREQ("", vol);
    EXPECT_EQ(0x0100, VLIBCErrGet());
    char fits[9];
    EXPECT_EQ(0, VEXOShareNamePathGet("/volume1/a", fits, sizeof fits));
    EXPECT_STREQ("/volume1", fits);
    EXPECT_EQ(-1, VEXOShareNamePathGet("/volume1/a", vol, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareNamePathGet(nullptr, vol, 5));

    TempDir dir;
    const std::string file = dir.Write("f", "x");
    EXPECT_EQ(1, VEXOShareCheckFolderState(dir.path().c_str()));
    EXPECT_EQ(0, VEXOShareCheckFolderState(file.c_str()));
    EXPECT_EQ(0, VEXOShareCheckFolderState((dir / "missing").c_str()));
    // A path that leads on through a regular file counts as no folder (0), not as an error.
    EXPECT_EQ(0, VEXOShareCheckFolderState((file + "/below").c_str()));
    // The root folder, an empty path and a relative one are bad arguments, kept apart from the 0
    // for a folder that is missing.
    for (const char *bad : {"/", "", "relative/dir"}) {
        EXPECT_EQ(-1, VEXOShareCheckFolderState(bad)) << bad;
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VEXOShareCheckFolderState(nullptr));
}

}  // namespace
