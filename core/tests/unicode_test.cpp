#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include "vlibc/err.h"
#include "vlibc/unicode.h"

namespace {

TEST(Unicode, CaseCmp) {
    struct Case {
        const char *a;
        const char *b;
        int want;
    } cases[] = {
        {"straße", "STRASSE", 0},  // sharp s upper-cases to SS
        {"Ä", "ä", 0},
        {"Ärger", "ärger", 0},
        {"a", "B", -1},  // by the collator, not by byte value
        {"B", "a", 1},
        {"ä", "b", -1},  // a with diaeresis sorts with a, before b
        {"zebra", "Äpfel", 1},
        {"", "", 0},
        {"", "a", -1},
        {"日本", "日本", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
    }
}

TEST(Unicode, CaseCmpErrors) {
    for (const char *bad : {"\xff", "ab\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(bad, "a"), -2) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_SYSTEM);
        EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp("a", bad), -2) << bad;
    }
    EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp("a", nullptr), -2);
}

TEST(Unicode, Utf8Upper) {
    char buf[64];
    struct Case {
        const char *src;
        const char *want;
    } cases[] = {
        {"straße", "STRASSE"},
        {"äöü", "ÄÖÜ"},
        {"share-1", "SHARE-1"},
        {"ǆ", "Ǆ"},
        {"日本", "日本"},
        {"abcdefgh-ä", "ABCDEFGH-Ä"},      // a non-ASCII byte after a whole word of ASCII
        {"share0001/zz", "SHARE0001/ZZ"},  // words and a tail
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.src, buf, sizeof buf), static_cast<int>(strlen(c.want))) << c.src;
        EXPECT_STREQ(buf, c.want);
        // Size 0 asks for the length only.
        EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.src, nullptr, 0), static_cast<int>(strlen(c.want)));
    }
    // A result that does not fit with its NUL leaves the empty string.
    char five[5];
    memset(five, 'x', sizeof five);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("hello", five, 5), 5);
    EXPECT_STREQ(five, "");
    char six[6];
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("hello", six, 6), 5);
    EXPECT_STREQ(six, "HELLO");
    // Growing: ß takes two bytes and becomes two letters.
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("ßß", nullptr, 0), 4);

    strcpy(buf, "x");
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// ASCII text is upper-cased without a round trip through UTF-16: every
// character must come out as ICU's root rules make it.
TEST(Unicode, Utf8UpperAsciiAsIcu) {
    std::string all;
    for (int c = 1; c < 0x80; ++c) {
        all += static_cast<char>(c);
    }
    UChar src[256], upper[256];
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(src, 256, &len, all.c_str(), static_cast<int32_t>(all.size()), &status);
    len = u_strToUpper(upper, 256, src, len, "", &status);
    char want[256];
    int32_t cbWant = 0;
    u_strToUTF8(want, sizeof want, &cbWant, upper, len, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_EQ(cbWant, 127);

    char buf[256];
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(all.c_str(), buf, sizeof buf), 127);
    EXPECT_EQ(std::string(buf), std::string(want, static_cast<size_t>(cbWant)));
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(all.c_str(), nullptr, 0), 127);
    // The same fit rule as for any text: the NUL must fit too.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(all.c_str(), buf, 127), 127);
    EXPECT_STREQ(buf, "");
}

TEST(Unicode, Utf8UpperErrors) {
    char buf[16];
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("ab\xff", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_SYSTEM);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("a", buf, -1), -1);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("a", nullptr, 4), -1);
}

TEST(Unicode, CountChar) {
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar("日本"), 2);  // six bytes
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar("a\xf0\x9f\x98\x80z"), 3);  // a surrogate pair is one
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar(""), 0);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar("\xe6\x97"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_SYSTEM);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
}

TEST(Unicode, Utf16UpperGrowsBuffer) {
    UChar src[16];
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(src, 16, nullptr, "straße", -1, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto *dst = static_cast<UChar *>(malloc(sizeof(UChar) * 2));
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(src, &dst, 2), 7);
    char utf8[16];
    UErrorCode st = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, nullptr, dst, -1, &st);
    EXPECT_STREQ(utf8, "STRASSE");
    // A result that exactly fills the buffer grows it too, so it ends in a NUL.
    const UChar ab[] = {u'a', u'b', 0};
    auto *two = static_cast<UChar *>(malloc(sizeof(UChar) * 2));
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(ab, &two, 2), 2);
    EXPECT_EQ(two[0], u'A');
    EXPECT_EQ(two[2], 0);
    free(two);

    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(src, &dst, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(nullptr, &dst, 4), -1);
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(src, nullptr, 4), -1);
    free(dst);
}

TEST(Unicode, LocaleAndCollator) {
    const char *sz = nullptr;
    EXPECT_EQ(VLIBCUnicodeLocaleGet(0, &sz), 1);
    ASSERT_NE(sz, nullptr);
    EXPECT_STREQ(sz, "");
    EXPECT_EQ(VLIBCUnicodeLocaleGet(1, &sz), 1);
    EXPECT_EQ(VLIBCUnicodeLocaleGet(0, nullptr), -1);
    UCollator *c = VLIBCUnicodeCollatorOpen();
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(VLIBCUnicodeCollatorOpen(), c);  // one per process
}

}  // namespace
