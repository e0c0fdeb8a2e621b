// The names a copy makes: FAT-safe last components and free "name (n).ext" names.
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "vexo/copy.h"
#include "vlibc/err.h"

namespace {

// Each reserved character becomes one '-', so the length stays the same: the six characters
// between c and d give c------d. A colon in a parent folder is kept, and a trailing slash is
// dropped.
TEST(CopyName, FatReservedCharactersOfTheLastComponentOnly) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"/volumeUSB1/usbshare/x:y?.txt", "/volumeUSB1/usbshare/x-y-.txt"},
        {"/v/a:b/c\"*<>|\\d", "/v/a:b/c------d"},
        {"/v/line\nfeed\r", "/v/line-feed-"},
        {"/top:", "/top-"},
        {"/v/plain/", "/v/plain"},
    };
    for (const auto &c : cases) {
        char out[64] = {};
        EXPECT_EQ(0, CopyStrReplaceFatReservedChar(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(c.out, out) << c.in;
    }
    // A result that does not fit is cut and still returns 0: eight bytes hold "/volume" and the
    // terminator.
    char small[8] = {};
    EXPECT_EQ(0, CopyStrReplaceFatReservedChar("/volume1/a:b", small, sizeof small));
    EXPECT_STREQ("/volume", small);
    for (const char *bad : {"relative:name", "/", ""}) {
        char out[16];
        EXPECT_EQ(-1, CopyStrReplaceFatReservedChar(bad, out, sizeof out)) << bad;
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
}

// The number goes before the last extension, and a leading dot starts no extension. The file asked
// about need not exist.
TEST(CopyName, FirstFreeNumberedName) {
    coretest::TempDir dir;
    const std::string s = dir.path();
    char out[4096];
    ASSERT_EQ(0, CopyUniqueNameGet((s + "/a.tar.gz").c_str(), out, sizeof out));
    EXPECT_EQ(s + "/a.tar (1).gz", out);
    ASSERT_EQ(0, CopyUniqueNameGet((s + "/.profile").c_str(), out, sizeof out));
    EXPECT_EQ(s + "/.profile (1)", out);
    dir.Write("b (1).txt", "");
    dir.Write("b (2).txt", "");
    ASSERT_EQ(0, CopyUniqueNameGet((s + "/b.txt").c_str(), out, sizeof out));
    EXPECT_EQ(s + "/b (3).txt", out);
    // With 1 to 98 taken the call fails instead of giving "c (99)".
    for (int n = 1; n <= 98; ++n) {
        dir.Write("c (" + std::to_string(n) + ")", "");
    }
    EXPECT_EQ(-1, CopyUniqueNameGet((s + "/c").c_str(), out, sizeof out));
    // A name too long for the buffer is an error here, unlike the cut FAT name above.
    char tiny[8];
    EXPECT_EQ(-1, CopyUniqueNameGet((s + "/d").c_str(), tiny, sizeof tiny));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

}  // namespace
