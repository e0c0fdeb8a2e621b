/*
 * Checks the base64 encoder and decoder by their return values, the error code they set and the
 * bytes they leave in the caller's buffers. One table of vectors drives both directions: the
 * encode tests mostly go through a helper that adds marker bytes after the destination, while the
 * decode tests call the decoder directly and compare the size it hands back. Room is varied around
 * the exact need, so a short buffer must show as a failure with a correct prefix. Those calls
 * return 1 or 0; the Str and Buf forms return the text, or null when they refuse.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "vlibc/err.h"
#include "vlibc/str.h"

namespace {

// One vector of every length class: 0, 1 and 2 bytes after whole groups.
struct Vector {
    std::string data, text;
};
// The rows with binary data give std::string a length, since a plain literal would end at its
// first NUL. They also bring out + and /: the bytes fb ff split into the six-bit values 62, 63 and
// 60, hence "+/8=".
const Vector kVectors[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    {std::string("\0\xff\x80", 3), "AP+A"}, {std::string("\xfb\xff", 2), "+/8="},
};

// Returns the buffer up to its first NUL and puts the encoder's return value in *rc. cbDst must be
// above 0: with no room, the encoder leaves no NUL for the returned string to end at.
std::string Encode(const std::string &data, int cbDst, int *rc, int fStop = 0) {
    std::vector<char> buf(cbDst + 8, '#');  // '#' marks bytes past the destination
    *rc = VEXOEncodingBase64Encode(data.data(), static_cast<int>(data.size()), buf.data(), cbDst, fStop);
    for (int i = cbDst; i < cbDst + 8; ++i) {
        EXPECT_EQ('#', buf[i]) << "written past the destination";
    }
    if (cbDst > 0) {
        // The buffer starts out full of '#', so the encoder itself must have set this last byte,
        // even when the text ends well before it.
        EXPECT_EQ('\0', buf[cbDst - 1]) << "not terminated inside the destination";
    }
    return buf.data();
}

}  // namespace

TEST(Base64, EncodesEveryLengthClass) {
    for (const auto &v : kVectors) {
        int rc = -1;
        EXPECT_EQ(v.text, Encode(v.data, static_cast<int>(v.text.size()) + 1, &rc)) << v.text;
        EXPECT_EQ(1, rc) << v.text;
    }
}

TEST(Base64, ShortDestinationIsNeverSuccess) {
    for (const auto &v : kVectors) {
        const int need = static_cast<int>(v.text.size()) + 1;
        for (int cb = 1; cb <= need + 2; ++cb) {
            int rc = -1;
            // Cleared in each round, so that the code read below cannot be left over from an
            // earlier failure.
            VLIBCErrCodeSet(0);
            std::string out = Encode(v.data, cb, &rc);
            if (cb >= need) {
                EXPECT_EQ(1, rc) << v.text << " in " << cb;
                EXPECT_EQ(v.text, out);
            } else {
                EXPECT_EQ(0, rc) << v.text << " in " << cb;
                EXPECT_EQ(0x0100, VLIBCErrGet());
                // Whole groups only, as many as fit with the NUL.
                EXPECT_EQ(v.text.substr(0, (cb - 1) / 4 * 4), out) << v.text << " in " << cb;
            }
        }
        // A size of zero fails even for the empty vector, which still needs room for its NUL, and
        // the byte must stay untouched.
        char c = '#';
        EXPECT_EQ(0, VEXOEncodingBase64Encode(v.data.data(), static_cast<int>(v.data.size()), &c, 0, 0));
        EXPECT_EQ('#', c);
    }
}

TEST(Base64, StopsAtANulThatBeginsAGroup) {
    int rc = -1;
    // Here the NUL is the third byte of a group begun by 'a', so it is encoded with that group. In
    // the next case it is the first byte of the second group and ends the text.
    EXPECT_EQ("YWIA", Encode(std::string("ab\0", 3), 16, &rc, 1));
    EXPECT_EQ(1, rc);
    EXPECT_EQ("YWJj", Encode(std::string("abc\0zz", 6), 16, &rc, 1));
    EXPECT_EQ(1, rc);
    EXPECT_EQ("YWJjAA==", Encode(std::string("abc\0", 4), 16, &rc, 0));
    // Stopping at the NUL is the end of the text, even when no room is left after it.
    EXPECT_EQ("YWJj", Encode(std::string("abc\0zz", 6), 5, &rc, 1));
    EXPECT_EQ(1, rc);

    EXPECT_STREQ("YWIA", VEXOEncodingBase64EncodeStr("ab", 3));
    EXPECT_STREQ("YWJj", VEXOEncodingBase64EncodeStr("abc", 4));
    EXPECT_STREQ("YWJjAA==", VEXOEncodingBase64EncodeBuf("abc", 4));
}

TEST(Base64, StaticBufferRefusesWhatDoesNotFit) {
    // 3072 bytes hold 767 groups and the NUL: 2301 input bytes.
    std::string fits(2301, 'x'), over(2302, 'x');
    const char *t = VEXOEncodingBase64EncodeBuf(fits.data(), static_cast<int>(fits.size()));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(3068u, strlen(t));
    VLIBCErrCodeSet(0);
    // One byte more starts group 768: 3072 characters and the NUL make 3073.
    EXPECT_EQ(nullptr, VEXOEncodingBase64EncodeBuf(over.data(), static_cast<int>(over.size())));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(nullptr, VEXOEncodingBase64EncodeStr(over.c_str(), static_cast<int>(over.size())));
    EXPECT_EQ(nullptr, VEXOEncodingBase64EncodeStr(nullptr, 3));
}

TEST(Base64, BadEncodeArguments) {
    char buf[16];
    EXPECT_EQ(0, VEXOEncodingBase64Encode(nullptr, 3, buf, sizeof buf, 0));
    EXPECT_EQ(0, VEXOEncodingBase64Encode("abc", 3, nullptr, 16, 0));
    EXPECT_EQ(0, VEXOEncodingBase64Encode("abc", -1, buf, sizeof buf, 0));
}

TEST(Base64, DecodesEveryLengthClass) {
    for (const auto &v : kVectors) {
        char buf[16];
        // Holds the room on entry and the number of decoded bytes on return, so it must be set
        // again before each call.
        int cb = sizeof buf;
        EXPECT_EQ(1, VEXOEncodingBase64Decode(v.text.data(), static_cast<int>(v.text.size()), buf, &cb)) << v.text;
        EXPECT_EQ(v.data, std::string(buf, cb)) << v.text;
    }
    // Unpadded last groups of two and three characters.
    char buf[8];
    int cb = sizeof buf;
    EXPECT_EQ(1, VEXOEncodingBase64Decode("Zm9vYg", 6, buf, &cb));
    EXPECT_EQ("foob", std::string(buf, cb));
    cb = sizeof buf;
    EXPECT_EQ(1, VEXOEncodingBase64Decode("YWI", 3, buf, &cb));
    EXPECT_EQ("ab", std::string(buf, cb));
}

TEST(Base64, ShortDecodeRoomIsNeverSuccess) {
    for (const auto &v : kVectors) {
        const int need = static_cast<int>(v.data.size());
        for (int room = 0; room <= need + 1; ++room) {
            std::vector<char> buf(room + 4, '#');
            int cb = room;
            VLIBCErrCodeSet(0);
            int rc = VEXOEncodingBase64Decode(v.text.data(), static_cast<int>(v.text.size()), buf.data(), &cb);
            EXPECT_EQ(room >= need ? 1 : 0, rc) << v.text << " in " << room;
            // Unlike the encoder, the decoder also fills part of a group: "Zm9vYmFy" with room for
            // 4 bytes fails, yet delivers "foob" and a size of 4.
            EXPECT_EQ(room >= need ? need : room, cb) << v.text << " in " << room;
            EXPECT_EQ(v.data.substr(0, cb), std::string(buf.data(), cb));
            for (int i = room; i < room + 4; ++i) {
                EXPECT_EQ('#', buf[i]) << "written past the destination";
            }
            if (room < need) {
                EXPECT_EQ(0x0100, VLIBCErrGet());
            }
        }
    }
}

TEST(Base64, MalformedText) {
    struct {
        const char *text;
        const char *bytes;  // what was written before decoding stopped
    } cases[] = {
        {"YWI=YWI=", "ab"},   // padding only in the last group
        {"YQ==YQ==", "a"},
        {"YWJjY", "abc"},     // a single trailing character is never consumed
        {"Y", ""},
        {"YQ=", "a"},         // "=" needs exactly four characters left
        {"YQ=x", "a"},
        {"=QQQ", ""},
        {"Y=QQ", ""},
        {"YW!j", "a"},
        {"YWJj\n", "abc"},
    };
    for (const auto &c : cases) {
        char buf[16];
        int cb = sizeof buf;
        EXPECT_EQ(0, VEXOEncodingBase64Decode(c.text, static_cast<int>(strlen(c.text)), buf, &cb)) << c.text;
        // The size must count what was written even on failure: "YWJjY" yields three bytes before
        // the lone last character is refused.
        EXPECT_EQ(std::string(c.bytes), std::string(buf, cb)) << c.text;
    }
    char buf[4];
    int cb = sizeof buf;
    EXPECT_EQ(1, VEXOEncodingBase64Decode("", 0, buf, &cb));
    EXPECT_EQ(0, cb);
    cb = sizeof buf;
    EXPECT_EQ(0, VEXOEncodingBase64Decode(nullptr, 4, buf, &cb));
    // Rejected arguments also set the size to 0, so a stale capacity cannot pass for decoded
    // bytes.
    EXPECT_EQ(0, cb);
    EXPECT_EQ(0, VEXOEncodingBase64Decode("YWJj", 4, buf, nullptr));
    cb = -5;
    EXPECT_EQ(0, VEXOEncodingBase64Decode("YWJj", 4, buf, &cb));
    EXPECT_EQ(0, cb);
}
