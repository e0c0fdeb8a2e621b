/*
 * Checks the string helpers of vlibc: lowercasing, trimming, decoding, escaping, replacing,
 * splitting, appending, formatting and buffer growth. The tests share no state except the
 * library's error code, which a test sets to 0 before a call whose failure code it then reads.
 * Sizes are picked at the edge, so that a result just fits with its NUL or misses by one byte. In
 * the failures checked here, too little room gives 0x0100 and a refused argument 0x0D00. Lists
 * from the splitters are read through a small owning wrapper, while heap strings are released by
 * hand.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "vlibc/err.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

namespace {

// Owns a string list.
class List {
public:
    List() : p_(VLIBCSzListAlloc(0)) {}
    ~List() { VLIBCSzListFree(p_); }
    // A callee holding this address can replace the list pointer, and the destructor then frees
    // whichever list is current.
    VLIBC_SZLIST **addr() { return &p_; }
    // Copies the strings out, so the result stays valid after the list is freed. The list pointer
    // must not be null here.
    std::vector<std::string> Items() const {
        std::vector<std::string> v;
        for (int i = 0; i < p_->nItem; ++i) {
            v.emplace_back(p_->ppszItem[i]);
        }
        return v;
    }

private:
    VLIBC_SZLIST *p_;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(StrCaseLower, CopiesOrWorksInPlace) {
    char dst[8];
    // Six bytes of text and the NUL fill the stated size of 7 exactly.
    EXPECT_EQ(dst, VLIBCStrCaseLower("AbZ-\xc3\x89", dst, 7));
    EXPECT_STREQ("abz-\xc3\x89", dst);  // ASCII only
    // Clearing the code first proves that the value read below was set by the failing call and not
    // left by an earlier one.
    VLIBCErrCodeSet(0);
    // Eight letters need nine bytes with the NUL, one more than dst has.
    EXPECT_EQ(nullptr, VLIBCStrCaseLower("ABCDEFGH", dst, 8));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    char buf[] = "MiXeD";
    // With a null destination the source is rewritten in place and the size of 0 does not matter.
    EXPECT_EQ(buf, VLIBCStrCaseLower(buf, nullptr, 0));
    EXPECT_STREQ("mixed", buf);
    char same[] = "UP";
    EXPECT_EQ(same, VLIBCStrCaseLower(same, same, 3));
    EXPECT_STREQ("up", same);
    EXPECT_EQ(nullptr, VLIBCStrCaseLower(nullptr, dst, 8));
}

TEST(StrTrimSpace, Cases) {
    // Blanks go first, then one enclosing pair of quotes. A lone quote stays, as does one at only
    // one end, and quotes inside the pair are kept: "a" b" becomes a" b.
    struct {
        const char *in, *out;
    } cases[] = {
        {"  \"a b\"  ", "a b"}, {"\"\"", ""},       {"\"", "\""},      {" \t\r\n ", ""},
        {"", ""},               {"\"a\" b\"", "a\" b"}, {"x\"", "x\""}, {"\t k \n", "k"},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        // The return value is the trimmed length. A null destination means the text is trimmed in
        // place, hence the writable copy.
        EXPECT_EQ(static_cast<int>(strlen(c.out)), VLIBCStrTrimSpace(s.data(), nullptr)) << c.in;
        EXPECT_STREQ(c.out, s.c_str()) << c.in;
        char dst[32];
        std::string src = c.in;
        EXPECT_EQ(static_cast<int>(strlen(c.out)), VLIBCStrTrimSpace(src.data(), dst));
        EXPECT_STREQ(c.out, dst);
        EXPECT_EQ(c.in, src) << "the source is left alone";
    }
    char buf[] = "  ab  ";
    VLIBCErrCodeSet(0);
    // The destination starts inside the source at a different offset, and such an overlap is
    // refused.
    EXPECT_EQ(-1, VLIBCStrTrimSpace(buf, buf + 1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCStrTrimSpace(nullptr, nullptr));
}

TEST(StrDecodeColon, Cases) {
    char dst[16];
    // The pair ;, decodes to a colon and ;; to one semicolon, so seven characters become five.
    EXPECT_EQ(5, VLIBCStrDecodeColon("a;,b;;c", dst, sizeof dst));
    EXPECT_STREQ("a:b;c", dst);
    // An unknown pair ends the decoding without an error: the text before it is kept and its
    // length returned. A semicolon at the very end is dropped in the same way.
    EXPECT_EQ(1, VLIBCStrDecodeColon("a;xb", dst, sizeof dst));
    EXPECT_STREQ("a", dst);
    EXPECT_EQ(2, VLIBCStrDecodeColon("ab;", dst, sizeof dst));
    EXPECT_STREQ("ab", dst);
    // The source with its NUL must fit, whatever the decoding would shorten.
    EXPECT_EQ(3, VLIBCStrDecodeColon("a;,b", dst, 5));
    VLIBCErrCodeSet(0);
    // The decoded a:b would fit in 4 bytes, but the source needs 5 with its NUL, and that is what
    // counts.
    EXPECT_EQ(-1, VLIBCStrDecodeColon("a;,b", dst, 4));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    // Unlike lowercasing, decoding does not accept the source as its own destination.
    EXPECT_EQ(-1, VLIBCStrDecodeColon(dst, dst, sizeof dst));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCStrDecodeColon("a", nullptr, 4));
}

TEST(StrBackslashEscape, StopsBeforeTheNulWouldNotFit) {
    char dst[8];
    memset(dst, '#', sizeof dst);
    // Each character takes two bytes, so "ab" needs 2 * 2 + 1 = 5.
    EXPECT_EQ(0, VLIBCStrBackslashEscape("ab", dst, 5));
    EXPECT_STREQ("\\a\\b", dst);
    memset(dst, '#', sizeof dst);
    // After \a two bytes are used; \b and the NUL would bring the total to 5, over the limit of 4.
    // The output stops at a whole pair and is still terminated.
    EXPECT_EQ(-1, VLIBCStrBackslashEscape("ab", dst, 4));
    EXPECT_STREQ("\\a", dst);
    EXPECT_EQ('#', dst[4]);
    EXPECT_EQ(-1, VLIBCStrBackslashEscape("a", dst, 2));
    EXPECT_STREQ("", dst);
    EXPECT_EQ(0, VLIBCStrBackslashEscape("", dst, 1));
    dst[0] = '#';
    EXPECT_EQ(-1, VLIBCStrBackslashEscape("", dst, 0));
    EXPECT_EQ('#', dst[0]) << "a zero size means no byte may be written";
    EXPECT_EQ(-1, VLIBCStrBackslashEscape(nullptr, dst, 8));
}

TEST(StrReplace, FirstOccurrenceOnly) {
    char src[16] = "a-b-c";
    char dst[16];
    EXPECT_EQ(1, VLIBCStrDelete(src, "-", dst, sizeof dst));
    EXPECT_STREQ("ab-c", dst);
    EXPECT_STREQ("a-b-c", src);
    // A null destination edits the source itself, and the size is then the capacity of that
    // buffer.
    EXPECT_EQ(1, VLIBCStrReplace(src, "-", "+++", nullptr, sizeof src));
    EXPECT_STREQ("a+++b-c", src);
    EXPECT_EQ(1, VLIBCStrReplace(src, "+++", "", nullptr, sizeof src));
    EXPECT_STREQ("ab-c", src);
    strcpy(dst, "keep");
    // A return of 0 leaves dst untouched, so a caller cannot count on finding a copy of the source
    // there.
    EXPECT_EQ(0, VLIBCStrReplace(src, "zz", "y", dst, sizeof dst));
    EXPECT_STREQ("keep", dst);
    // A pattern longer than the source needs no room and is not found.
    EXPECT_EQ(0, VLIBCStrReplace(src, "much longer pattern", "", dst, 1));
}

TEST(StrReplace, RoomIsCheckedExactly) {
    char src[16] = "abc";
    char dst[16];
    // "abc" with "b" -> "XYZ" is five characters: six bytes.
    EXPECT_EQ(1, VLIBCStrReplace(src, "b", "XYZ", dst, 6));
    EXPECT_STREQ("aXYZc", dst);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCStrReplace(src, "b", "XYZ", dst, 5));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    char tight[6] = "abc";
    EXPECT_EQ(1, VLIBCStrReplace(tight, "b", "XYZ", nullptr, sizeof tight));
    EXPECT_STREQ("aXYZc", tight);
    // Swapping one character for two makes six characters, seven bytes with the NUL, in a buffer
    // of 6. The refusal comes before any change to the text.
    EXPECT_EQ(-1, VLIBCStrReplace(tight, "a", "12", nullptr, sizeof tight));
    EXPECT_STREQ("aXYZc", tight);
    EXPECT_EQ(-1, VLIBCStrReplace(nullptr, "a", "b", dst, 16));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(StrReplace, ReplacementFromTheSameBuffer) {
    char src[32] = "one two";
    // The replacement points at "two" inside the buffer being edited.
    EXPECT_EQ(1, VLIBCStrReplace(src, "one", src + 4, nullptr, sizeof src));
    EXPECT_STREQ("two two", src);
}

TEST(StrSplit, SepKeepsEmptyFieldsTokDoesNot) {
    // The delimiter string is a set of single characters. An empty source is one empty field for
    // VLIBCStrSep but no token for VLIBCStrTok, and an empty set leaves the text whole for both.
    struct {
        const char *src, *delim;
        Strings sep, tok;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
        {"", ",", {""}, {}},
        {",a;b,", ",;", {"", "a", "b", ""}, {"a", "b"}},
        {"abc", "", {"abc"}, {"abc"}},
    };
    for (const auto &c : cases) {
        List sep, tok;
        EXPECT_EQ(static_cast<int>(c.sep.size()), VLIBCStrSep(c.src, c.delim, sep.addr())) << c.src;
        EXPECT_EQ(c.sep, sep.Items()) << c.src;
        EXPECT_EQ(static_cast<int>(c.tok.size()), VLIBCStrTok(c.src, c.delim, tok.addr())) << c.src;
        EXPECT_EQ(c.tok, tok.Items()) << c.src;
    }
    List l;
    VLIBC_SZLIST *none = nullptr;
    VLIBCErrCodeSet(0);
    // The list must already exist; a null list pointer is refused, not filled in.
    EXPECT_EQ(-1, VLIBCStrSep("a", ",", &none));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCStrTok(nullptr, ",", l.addr()));
    EXPECT_EQ(-1, VLIBCStrSep("a", nullptr, l.addr()));
}

TEST(StrSplit, TokNextSplitsInPlace) {
    // The text is a writable array because it is split in place. Runs of colons are skipped, so
    // only "a" and "bc" come out; after that the cursor becomes null and further calls keep
    // returning null.
    char text[] = "::a::bc:";
    char *cursor = text;
    EXPECT_STREQ("a", VLIBCStrTokNext(&cursor, ":"));
    EXPECT_STREQ("bc", VLIBCStrTokNext(&cursor, ":"));
    EXPECT_EQ(nullptr, VLIBCStrTokNext(&cursor, ":"));
    EXPECT_EQ(nullptr, cursor);
    EXPECT_EQ(nullptr, VLIBCStrTokNext(&cursor, ":"));
    EXPECT_EQ(nullptr, VLIBCStrTokNext(nullptr, ":"));
}

TEST(StrSepPair, Cases) {
    // The first equals sign divides key from value, so "k = v=w" gives "k" and "v=w". Both sides
    // are trimmed and the value loses its enclosing quotes. An empty value is fine, but an empty
    // key or a missing sign fails and leaves the list empty.
    struct {
        const char *text;
        int rc;
        Strings items;
    } cases[] = {
        {"k = v=w", 0, {"k", "v=w"}}, {" key =\"quoted value\" ", 0, {"key", "quoted value"}},
        {"k=", 0, {"k", ""}},         {"=x", -1, {}},
        {"  =x", -1, {}},             {"k", -1, {}},
    };
    for (const auto &c : cases) {
        List l;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VLIBCStrSepPair(c.text, l.addr())) << c.text;
        EXPECT_EQ(c.items, l.Items()) << c.text;
        if (c.rc < 0) {
            EXPECT_EQ(0x0D00, VLIBCErrGet()) << c.text;
        }
    }
}

TEST(StrCat, GrowsTheHeapString) {
    char *s = nullptr;
    int cb = 0;
    ASSERT_EQ(0, VLIBCStrCat(&s, &cb, "0123456789"));
    EXPECT_EQ(1024, cb);
    EXPECT_STREQ("0123456789", s);
    EXPECT_EQ(0, VLIBCStrCat(&s, &cb, nullptr));
    EXPECT_EQ(0, VLIBCStrCat(&s, &cb, ""));
    std::string fill(1013, 'x');  // exactly fills 1024 bytes with the NUL
    ASSERT_EQ(0, VLIBCStrCat(&s, &cb, fill.c_str()));
    EXPECT_EQ(1024, cb);
    // The block is full at 1023 characters and the NUL, so one more character makes it grow, here
    // by 1024 bytes.
    ASSERT_EQ(0, VLIBCStrCat(&s, &cb, "y"));
    EXPECT_EQ(2048, cb);
    std::string big(3000, 'z');
    // The piece with its NUL is larger than 1024 bytes, so the block grows by 3001 instead.
    ASSERT_EQ(0, VLIBCStrCat(&s, &cb, big.c_str()));
    EXPECT_EQ(2048 + 3001, cb);
    EXPECT_EQ("0123456789" + fill + "y" + big, std::string(s));
    free(s);

    char *t = nullptr;
    int cbt = 0;
    std::string long_text(1023, 'L');
    ASSERT_EQ(0, VLIBCStrCat(&t, &cbt, long_text.c_str()));
    EXPECT_EQ(1024, cbt);
    free(t);
    EXPECT_EQ(-1, VLIBCStrCat(nullptr, &cbt, "a"));
    EXPECT_EQ(-1, VLIBCStrCat(&t, nullptr, "a"));
}

TEST(StrCat, AppendingAPieceOfItselfWhileGrowing) {
    char *s = nullptr;
    int cb = 0;
    // 700 characters fit in the first 1024 bytes, but the doubled text needs 1401, so the second
    // append reads its source from the block that is being replaced.
    std::string half(700, 'h');
    ASSERT_EQ(0, VLIBCStrCat(&s, &cb, half.c_str()));
    ASSERT_EQ(0, VLIBCStrCat(&s, &cb, s));  // grows: the text moves with the block
    EXPECT_EQ(half + half, std::string(s));
    free(s);
}

TEST(StrFormat, GetAndSet) {
    char *s = VLIBCStrGet("%s-%d", "x", 42);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("x-42", s);
    VLIBCStrFree(s);
    std::string big(1000, 'b');
    s = VLIBCStrGet("<%s>", big.c_str());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("<" + big + ">", std::string(s));
    VLIBCStrFree(s);
    VLIBCStrFree(nullptr);

    int cb = 0, len = 0;
    char *b = VLIBCStrSet(nullptr, &cb, &len, "%d", 7);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(256, cb);
    EXPECT_EQ(1, len);
    // The result must be taken back, since growing may move the block. 1000 characters and the NUL
    // give the new size of 1001, and the length excludes the NUL.
    b = VLIBCStrSet(b, &cb, &len, "%s", big.c_str());
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1001, cb);
    EXPECT_EQ(1000, len);
    EXPECT_EQ(big, std::string(b));
    // A shorter text reuses the block without shrinking it, and the length pointer may be null.
    b = VLIBCStrSet(b, &cb, nullptr, "short");
    EXPECT_EQ(1001, cb);
    EXPECT_STREQ("short", b);
    VLIBCStrFree(b);
}

TEST(StrFormat, BadArguments) {
    VLIBCErrCodeSet(0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    EXPECT_EQ(nullptr, VLIBCStrGet(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(nullptr, VLIBCStrSet(nullptr, nullptr, nullptr, nullptr));
#pragma GCC diagnostic pop
    char *b = static_cast<char *>(malloc(8));
    VLIBCErrCodeSet(0);
    // The refused call does not free b, which is used again below.
    EXPECT_EQ(nullptr, VLIBCStrSet(b, nullptr, nullptr, "x"));  // a given buffer needs its size
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // A size of 0 with a buffer grows the buffer rather than writing past it.
    int cb = 0;
    b = VLIBCStrSet(b, &cb, nullptr, "%s", "abc");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(4, cb);
    EXPECT_STREQ("abc", b);
    free(b);
}

TEST(CheckAndRealloc, Cases) {
    void *p = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, VLIBCCheckAndRealloc(&p, &cb, 10));
    EXPECT_EQ(10u, cb);
    // The new block is zero-filled.
    EXPECT_EQ(std::string(10, '\0'), std::string(static_cast<char *>(p), 10));
    // A smaller request succeeds and changes neither block nor size.
    ASSERT_EQ(0, VLIBCCheckAndRealloc(&p, &cb, 5));
    EXPECT_EQ(10u, cb);
    ASSERT_EQ(0, VLIBCCheckAndRealloc(&p, &cb, 100));
    EXPECT_EQ(100u, cb);
    static_cast<char *>(p)[99] = 1;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCCheckAndRealloc(&p, &cb, 0));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCCheckAndRealloc(&p, nullptr, 4));
    size_t zero = 0;
    // The refusals leave the block with the caller, who still has to free it.
    EXPECT_EQ(-1, VLIBCCheckAndRealloc(&p, &zero, 4));  // a buffer with no recorded size
    EXPECT_NE(nullptr, p);
    free(p);
}

TEST(ReallocOrFree, Cases) {
    void *p = VLIBCReallocOrFree(nullptr, 16);
    ASSERT_NE(nullptr, p);
    memset(p, 'a', 16);
    p = VLIBCReallocOrFree(p, 4096);
    ASSERT_NE(nullptr, p);
    // Byte 15 is the last of the old block, so its value shows that the contents were carried
    // over.
    EXPECT_EQ('a', static_cast<char *>(p)[15]);
    // Size 0 releases the block and returns null, so no free may follow.
    EXPECT_EQ(nullptr, VLIBCReallocOrFree(p, 0));  // frees
}
