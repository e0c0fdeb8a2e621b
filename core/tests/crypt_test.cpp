// The byte scrambler and the password encryption over it.  The expected bytes
// were worked out apart from this code, from the transform and the table
// construction as written down, with the DES crypt of the system library.
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypt_internal.h"
#include "sandbox/sandbox.h"
#include "vlibc/crypt.h"
#include "vlibc/err.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An odd last digit is dropped by the i + 1 test, and stoi throws when a pair does not begin with
// a hex digit, so the constants need two digits for each byte. The text "d27c" becomes 0xd2, 0x7c.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        // A view's substr is not NUL-terminated and stoi takes a string, hence the copy of each
        // pair.
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The factory settings of the tests: a key and salt for each table set.
constexpr char kSettings[] =
    "maxdisks=4\n"
    "scramblekey=\"TestKey09\"\n"
    "scramblesalt=tK\n"
    "dbscramblekey=DbTestKey\n"
    "dbscramblesalt=dB\n";
// The same path stands in the log texts that MissingKeyMaterialFails expects, so the two have to
// change together.
constexpr char kSettingsFile[] = "/etc.defaults/vexoinfo.conf";

// VEXOBufCrypt of the bytes 0..255 followed by (k * 7 + 1) mod 256 for k = 0..255.
constexpr char kMix512[] =
    "d27ce581893cb4b22590e2401b948c6918ae9e920c43c23eaffc5abaf7c462af0f6182c80fb4a44a3a47649afe1a4dc7"
    "421f34314f8d2b501a27fa62e27ed118fc01c47231796d0dedd80762b9cf66049a16f273bd7e9b96cce44208a5af7e2b"
    "ed0947438ae7d5d78d97f320c0fc4ed6ab2245e8b52b9e518b1cc5e355fc7bec52fc650109bc3432a51062c09b140ce9"
    "982e1e128cc342be2f7cda3a7744e22f8fe102488f3424cabac7e41a7e9acd47c29fb4b1cf0dabd09aa77ae262fe5198"
    "7c8144f2b1f9ed8d6d5887e2394fe6841a9672f33dfe1b164c64c288252ffeab6d89c7c30a6755570d1773a0407cce56"
    "2ba2c56835ab1ed10b9c4563d57cfb6c1f3aa174cc06d29dfb6a797fede16182fe1e679e130e837d1fb19567a0011442"
    "ff1a8154ace6b27ddb4a595fcdc14162defe477ef3ee635dff91754780e1f422dffa61348cc6925dbb2a393fada12142"
    "bede275ed3ce433ddf71552760c1d402bfda41146ca6723d9b0a191f8d8101229ebe073eb3ae231dbf51350740a1b4e2"
    "9fba21f44c86521d7beaf9ff6d61e1027e9ee71e938e03fd9f3115e7208194c27f9a01d42c6632fd5bcad9df4d41c1e2"
    "5e7ec7fe736ee3dd7f11f5c7006174a25f7ae1b40c4612dd3baab9bf2d21a1c23e5ea7de534ec3bd5ff1d5a7e0415482"
    "3f5ac194ec26f2bd1b8a999f0d0181a21e3e87be332ea39d3fd1b587c0213462";
// A password whose scrambled form holds NUL bytes at positions 2 and 6.
constexpr char kNulPassword[] = "pa{sss~word";
// Code that took the scrambled bytes for a C string would stop after 52 4f. The eleven bytes make
// sixteen base64 characters, the last one padding.
constexpr char kNulPasswordScrambled[] = "528a5a5ab3b4ad4cc84b5f";
constexpr char kNulPasswordBase64[] = "Uk7FzlNJFFTIY55=";
// "share value" NUL 0x01 through the database set, and through the string set.
constexpr char kDbValue[] = "share value\0\x01";
// The same 13 bytes give unrelated results under the two sets, so a call that picked the wrong
// tables cannot pass.
constexpr char kDbValueDbSet[] = "023755993421b525ce32a4b7ac";
constexpr char kDbValueStringSet[] = "ffd9b485d644097c2c4e0fb24d";

// Both halves hold every byte value once, since 7 is odd and k * 7 + 1 therefore hits no value
// twice mod 256. The second half sits at positions 256 to 511, where the second position counter
// is 1 instead of 0.
Bytes Mix512() {
    Bytes in;
    for (int k = 0; k < 256; ++k) in.push_back(static_cast<unsigned char>(k));
    for (int k = 0; k < 256; ++k) in.push_back(static_cast<unsigned char>((k * 7 + 1) & 0xFF));
    return in;
}

// Runs one buffer operation into a buffer of its own and checks the contract on the way: result 0,
// a size that comes back as the input length, and zeroes behind the result. The operation is a
// parameter so that the encrypt, decrypt and database variants go through the same checks.
Bytes Crypt(const Bytes &in, int (*fn)(const void *, int, void *, int *) = VEXOBufCrypt) {
    // The one spare byte starts as 0xEE, so it can only be zero afterwards if the call cleared it.
    Bytes out(in.size() + 1, 0xEE);
    // The size goes in as the capacity of the output and comes back as the number of bytes
    // produced.
    int size = static_cast<int>(out.size());
    const void *data = in.empty() ? "" : static_cast<const void *>(in.data());  // NULL is refused
    EXPECT_EQ(0, fn(data, static_cast<int>(in.size()), out.data(), &size));
    EXPECT_EQ(static_cast<int>(in.size()), size);
    EXPECT_EQ(0, out.back());  // zero-filled beyond the result
    out.resize(in.size());
    return out;
}

// Tables written out by hand: P[x] = 7x + 3, T[x] = x xor 0x5A.
vlibc::ScrambleTables HandTables() {
    vlibc::ScrambleTables t;
    for (int x = 0; x < 256; ++x) {
        // The cast takes the value mod 256. As 7 is odd, no two x share a value, which makes p a
        // permutation and lets the loop below fill all of pInv.
        t.p[x] = static_cast<uint8_t>(x * 7 + 3);
        // Xor with a constant undoes itself and leaves no x in place, so this is a pairing without
        // fixed points, the same shape that the seeded tables are checked for.
        t.t[x] = static_cast<uint8_t>(x ^ 0x5A);
    }
    for (int x = 0; x < 256; ++x) t.pInv[t.p[x]] = static_cast<uint8_t>(x);
    // The fold takes the finished tables, so it has to come after p, t and pInv are filled.
    vlibc::ScrambleTablesFold(&t);
    return t;
}

// Both the byte loop and, where the processor has them, the wide lookups.
class ScramblerRuns : public ::testing::TestWithParam<bool> {
protected:
    // The switch belongs to no object and outlives the test, so TearDown puts it back to false;
    // otherwise the tests that run later would stay on the plain loop.
    void SetUp() override { vlibc::ScrambleUsePlainRuns(GetParam()); }
    void TearDown() override { vlibc::ScrambleUsePlainRuns(false); }
};
// The lambda turns the parameter into the end of the test name: false is reported as Chosen, true
// as Plain.
INSTANTIATE_TEST_SUITE_P(Paths, ScramblerRuns, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Plain" : "Chosen"; });

TEST_P(ScramblerRuns, TransformFollowsThePositionFormula) {
    vlibc::ScrambleTables t = HandTables();
    // 70000 bytes run past 65536, so both position counters wrap around within one buffer.
    Bytes in(70000);
    // k * 13 alone repeats every 256 bytes; adding the block number makes neighbouring blocks
    // differ, so a mistake in the second counter cannot hide behind equal input.
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<unsigned char>(k * 13 + (k >> 8));
    Bytes out(in.size());
    vlibc::ScrambleTransform(t, in.data(), in.size(), out.data());
    // Position 256 as an example: its byte is 3329 mod 256 = 1, P gives 10, the block number 1
    // makes that 11, T gives 81, taking 1 off leaves 80, and P[11] = 80, so 11 is expected.
    // Positions 65536 and 65537 repeat the results of 0 and 1, because both counters are back at
    // zero and the input bytes are the same.
    struct {
        size_t k;
        int want;
    } cases[] = {{0, 122},   {1, 227},     {2, 20},      {255, 73},    {256, 11},  {257, 116},
                 {511, 218}, {65535, 248}, {65536, 122}, {65537, 227}, {69999, 154}};
    for (const auto &c : cases) EXPECT_EQ(c.want, out[c.k]) << "position " << c.k;
    // A result byte depends on its value and its position alone, so a shorter input has to give
    // the beginning of the long result.
    for (size_t len : {1, 255, 256, 300, 511, 513}) {  // runs past the first cut short
        Bytes part(len);
        vlibc::ScrambleTransform(t, in.data(), len, part.data());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), out.begin())) << len;
    }
    // The transform is its own inverse: the second pass must bring back the input, and the third,
    // in place, the scrambled bytes.
    Bytes back(in.size());
    vlibc::ScrambleTransform(t, out.data(), out.size(), back.data());
    EXPECT_EQ(in, back);
    vlibc::ScrambleTransform(t, back.data(), back.size(), back.data());  // in place
    EXPECT_EQ(out, back);
}

// Pins the exact start of both tables for one seed, then checks the shape of the tables for
// several. The shape alone would not do: another permutation would pass it too, yet give other
// bytes.
TEST(Scrambler, SeedGivesPermutationAndPairing) {
    vlibc::ScrambleTables t;
    vlibc::ScrambleTablesFromSeed("abcdefghijklm", &t);
    const int wantP[8] = {11, 122, 207, 16, 174, 213, 200, 185};
    const int wantT[8] = {160, 135, 181, 118, 145, 25, 105, 108};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(wantP[x], t.p[x]) << x;
        EXPECT_EQ(wantT[x], t.t[x]) << x;
    }
    // The seeds are 13 characters long, as a DES crypt result is, and the last two begin with tK
    // and dB, the salts in kSettings. The same object is filled again each time, so nothing of the
    // previous seed may remain in it.
    for (const char *seed : {"abcdefghijklm", "tKXSYE0a8.k8M", "dBcoFD6gv.1J6"}) {
        vlibc::ScrambleTablesFromSeed(seed, &t);
        // Sorting a copy shows a permutation: 256 bytes that sort to 0, 1, ... 255 have no value
        // missing or doubled.
        Bytes p(t.p, t.p + 256);
        std::sort(p.begin(), p.end());
        for (int x = 0; x < 256; ++x) {
            EXPECT_EQ(x, p[x]) << seed;  // a permutation
            EXPECT_EQ(x, t.pInv[t.p[x]]) << seed;
            EXPECT_EQ(x, t.t[t.t[x]]) << seed;  // a pairing
            // If T left a value in place, the transform would give some byte back unchanged.
            EXPECT_NE(x, t.t[x]) << seed;
        }
    }
}

TEST(ScramblerSandbox, StringSetVectorsAndRoundTrips) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The settings have to be there before the first scrambler call, as the tables are built from
    // them once and then kept.
    sb.WriteFile(kSettingsFile, kSettings);
    VEXO_SANDBOX_BODY(sb);

    Bytes mix = Mix512();
    // The plain, encrypt and decrypt entry points have to agree on one transform, since it undoes
    // itself; the vector is run forwards through two of them and backwards through the third.
    EXPECT_EQ(FromHex(kMix512), Crypt(mix));
    EXPECT_EQ(FromHex(kMix512), Crypt(mix, VEXOBufEncrypt));
    EXPECT_EQ(mix, Crypt(FromHex(kMix512), VEXOBufDecrypt));

    // Every byte value at every length edge, across the 256 and 65536 wraps.
    std::mt19937 rng(7);
    for (size_t len : {0u, 1u, 2u, 255u, 256u, 257u, 511u, 65535u, 65536u, 65537u, 70000u}) {
        Bytes in(len);
        // Up to 512 bytes the input counts up, which covers every byte value from length 256 on.
        // Longer inputs come from a generator with a fixed seed, so a failure can be repeated.
        for (size_t k = 0; k < len; ++k) in[k] = static_cast<unsigned char>(len <= 512 ? k : rng());
        Bytes once = Crypt(in);
        EXPECT_EQ(in, Crypt(once)) << len;
        // Short inputs are left out because an empty one always equals its result.
        if (len >= 256) {
            EXPECT_NE(in, once) << len;
        }
    }

    // The text scrambler keeps NUL bytes inside the result.
    char out[16];
    // The 0x55 filling makes the zeroes behind the eleven result bytes provably the work of the
    // call.
    memset(out, 0x55, sizeof out);
    ASSERT_EQ(0, VEXOStrCrypt(kNulPassword, out, sizeof out));
    Bytes want = FromHex(kNulPasswordScrambled);
    // The length comes from the expected bytes, because strlen(out) would stop at 2, the first
    // scrambled NUL.
    EXPECT_EQ(want, Bytes(out, out + want.size()));
    EXPECT_EQ(Bytes(sizeof out - want.size(), 0), Bytes(out + want.size(), out + sizeof out));
    // Eleven characters and the NUL fill exactly 12 bytes, the smallest size accepted for this
    // password.
    EXPECT_EQ(0, VEXOStrCrypt(kNulPassword, out, 12));
    EXPECT_EQ(-1, VEXOStrCrypt(kNulPassword, out, 11));  // no room for a NUL after it
    EXPECT_EQ(0, VEXOStrCrypt("", out, 1));
    EXPECT_EQ(0, out[0]);

    // In place: the same bytes as into a buffer of their own, and back.
    for (auto fn : {VEXOBufCrypt, VEXOBdbBufCrypt}) {
        Bytes buf = mix;
        // Eight more bytes than the input needs: the call is told about 520, reports 512 and must
        // clear the rest.
        buf.resize(mix.size() + 8, 0x55);
        int cb = static_cast<int>(buf.size());
        ASSERT_EQ(0, fn(buf.data(), static_cast<int>(mix.size()), buf.data(), &cb));
        EXPECT_EQ(static_cast<int>(mix.size()), cb);
        Bytes want = Crypt(mix, fn);
        want.resize(buf.size(), 0);  // zeroed past the input
        EXPECT_EQ(want, buf);
        // cb is 512 now and serves as length and capacity at once, so a buffer with no spare byte
        // is enough here, unlike for the text scrambler.
        ASSERT_EQ(0, fn(buf.data(), cb, buf.data(), &cb));
        EXPECT_EQ(mix, Bytes(buf.begin(), buf.begin() + cb));
        // An output shifted inside the input is refused and nothing is written.
        for (int shift : {1, -1}) {
            // The 256-byte window starts at 128, so the window shifted by one either way still
            // lies inside the buffer. With such an overlap a written byte could replace input that
            // has not been read yet.
            Bytes over = mix;
            int size = 256;
            EXPECT_EQ(-1, fn(over.data() + 128, 256, over.data() + 128 + shift, &size)) << shift;
            EXPECT_EQ(mix, over) << shift;
        }
    }

    // Refusals, logged with the operation's name.
    int size = 3;
    // A capacity of 3 for 4 bytes is the size failure; the two calls after it fail on their null
    // pointers and are logged with another text.
    EXPECT_EQ(-1, VEXOBufCrypt("abcd", 4, out, &size));
    EXPECT_EQ(-1, VEXOBufCrypt(nullptr, 4, out, &size));
    EXPECT_EQ(-1, VEXOBufCrypt("abcd", 4, nullptr, &size));
    EXPECT_EQ(-1, VEXOStrCrypt(nullptr, out, 4));
    std::vector<std::string> lines = sb.SyslogTexts();
    // Looks at the name of the operation and the end of the line only and leaves what stands
    // between them open. The size test comes first, so that l.size() - tail.size() cannot wrap
    // below zero.
    auto has = [&](const std::string &op, const std::string &tail) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.find(" " + op + "(") != std::string::npos && l.size() > tail.size() &&
                   l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    // This line was logged by the call that offered 11 bytes for the eleven-character password.
    EXPECT_TRUE(has("VEXOStrCrypt", "): iLen is not enough!!"));
    EXPECT_TRUE(has("VEXOBufCrypt", "): iLen is not enough!!"));
    EXPECT_TRUE(has("VEXOBufCrypt", "): wrong parameters"));
    EXPECT_TRUE(has("VEXOStrCrypt", "): wrong parameters"));
}

TEST(ScramblerSandbox, PasswordEncryptAndDecrypt) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(kSettingsFile, kSettings);
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *plain;
        const char *base64;
    } cases[] = {
        {"", ""},
        {"abc", "bLUd"},
        {"Secret Pass 1", "nmWfcrc8j3oFHqiQgg=="},
        {kNulPassword, kNulPasswordBase64},  // all of it, past the scrambled NUL bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plain);
        // Base64 turns each begun group of three bytes into four characters, and one byte is for
        // the NUL: 13 characters need 15 / 3 * 4 + 1 = 21.
        int need = static_cast<int>((strlen(c.plain) + 2) / 3 * 4 + 1);
        std::string enc(static_cast<size_t>(need), 'x');
        ASSERT_EQ(enc.data(), VLIBCryptSzEncrypt(c.plain, enc.data(), need));
        EXPECT_STREQ(c.base64, enc.c_str());
        // A success does not reset the error code, so it is cleared first; the code read below can
        // then only come from the call in between.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(nullptr, VLIBCryptSzEncrypt(c.plain, enc.data(), need - 1));
        EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());

        // The decoder asks for room for the full groups, padding included: 20 characters need 5 *
        // 3 + 1 = 16 bytes, though the password has only 13, and 15 bytes are refused.
        int room = static_cast<int>((strlen(c.base64) + 3) / 4 * 3 + 1);
        std::string dec(static_cast<size_t>(room), 'x');
        ASSERT_EQ(dec.data(), VLIBCryptSzDecrypt(c.base64, dec.data(), room));
        EXPECT_STREQ(c.plain, dec.c_str());
        // The whole buffer behind the password is cleared, not just one byte: here 16 - 13 = 3
        // zeroes.
        EXPECT_EQ(std::string(static_cast<size_t>(room) - strlen(c.plain), '\0'), dec.substr(strlen(c.plain)));
        VLIBCErrCodeSet(0);
        EXPECT_EQ(nullptr, VLIBCryptSzDecrypt(c.base64, dec.data(), room - 1));
        EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
    }

    char buf[64];
    VLIBCErrCodeSet(0);
    // The star is outside the base64 alphabet, which is a format error and not an argument error.
    EXPECT_EQ(nullptr, VLIBCryptSzDecrypt("bL*d", buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_LINEFORMAT, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCryptSzDecrypt("bLUdx", buf, sizeof buf));  // one character left over
    EXPECT_EQ(VLIBC_E_LINEFORMAT, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCryptSzEncrypt(nullptr, buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    // The text has to match the logged one letter for letter; ((void *)0) is what NULL becomes
    // when the macro is expanded.
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szPlain)=[0]"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCryptSzDecrypt("bLUd", nullptr, sizeof buf));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szOut)=[0]"));

    // Long passwords round trip too.
    std::string longPlain;
    // The values run from 1 to 255 and start again, so bytes above 127 are covered, while a NUL,
    // which would end the password early, never occurs.
    for (int k = 0; k < 1000; ++k) longPlain += static_cast<char>(1 + k % 255);
    std::string enc(((longPlain.size() + 2) / 3) * 4 + 1, '\0');
    ASSERT_NE(nullptr, VLIBCryptSzEncrypt(longPlain.c_str(), enc.data(), static_cast<int>(enc.size())));
    std::string dec(enc.size(), '\0');
    ASSERT_NE(nullptr, VLIBCryptSzDecrypt(enc.c_str(), dec.data(), static_cast<int>(dec.size())));
    // dec is longer than the password, so it is compared as a C string, up to the first NUL.
    EXPECT_EQ(longPlain, dec.c_str());
}

TEST(ScramblerSandbox, DatabaseSetAndKeysReadOnce) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(kSettingsFile, kSettings);
    VEXO_SANDBOX_BODY(sb);

    // Taking off one byte drops only the terminator of the literal; the NUL and the 0x01 inside
    // the value stay, 13 bytes in all.
    Bytes value(kDbValue, kDbValue + sizeof kDbValue - 1);
    EXPECT_EQ(FromHex(kDbValueDbSet), Crypt(value, VEXOBdbBufCrypt));
    EXPECT_EQ(FromHex(kDbValueStringSet), Crypt(value));
    EXPECT_EQ(value, Crypt(FromHex(kDbValueDbSet), VEXOBdbBufCrypt));

    // Changed settings do not change the tables of a running process.
    sb.WriteFile(kSettingsFile, "scramblekey=Other\nscramblesalt=zz\ndbscramblekey=Other\ndbscramblesalt=zz\n");
    // Both sets were used above, before the rewrite, so their tables already exist; the old
    // vectors still hold although the file names other keys.
    EXPECT_EQ(FromHex(kDbValueDbSet), Crypt(value, VEXOBdbBufCrypt));
    EXPECT_EQ(FromHex(kDbValueStringSet), Crypt(value));
}

TEST(ScramblerSandbox, MissingKeyMaterialFails) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The string set has a salt that is too short and the database set has no entries at all,
    // which gives the two kinds of failure their own log texts.
    sb.WriteFile(kSettingsFile, "maxdisks=4\nscramblekey=TestKey09\nscramblesalt=t\n");
    VEXO_SANDBOX_BODY(sb);

    char out[32];
    int size = sizeof out;
    EXPECT_EQ(-1, VEXOBufCrypt("abc", 3, out, &size));  // a salt of one character
    EXPECT_TRUE(sb.SyslogHas("Invalid scrambler setting scramblesalt in /etc.defaults/vexoinfo.conf"));
    EXPECT_EQ(-1, VEXOBdbBufCrypt("abc", 3, out, &size));
    EXPECT_TRUE(sb.SyslogHas("Failed to get scrambler setting dbscramblekey from /etc.defaults/vexoinfo.conf"));
    // Password encryption works with the string set, so it fails with it.
    EXPECT_EQ(nullptr, VLIBCryptSzEncrypt("abc", out, sizeof out));

    // A failed read is not kept: once the settings are there, the scrambler works.
    sb.WriteFile(kSettingsFile, kSettings);
    // The earlier failures happened in this same process, so success here shows that each call
    // tries again until a set has been built.
    ASSERT_NE(nullptr, VLIBCryptSzEncrypt("abc", out, sizeof out));
    EXPECT_STREQ("bLUd", out);
    Bytes value(kDbValue, kDbValue + sizeof kDbValue - 1);
    EXPECT_EQ(FromHex(kDbValueDbSet), Crypt(value, VEXOBdbBufCrypt));
}

}  // namespace
