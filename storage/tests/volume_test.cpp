/*
 * Checks how volume paths are split and classified, with plain calls on literal paths. One table
 * drives both VEXOVolumePathParse, which finds the root, and VEXOVolumePathTypeGet, which finds
 * the number and kind, because the two accept different shapes. Later tests cover null arguments,
 * oversized components, the log line for an unsupported shape, and VolumePathKeepComponents. The
 * library's error code outlives a call, so it is set to 0 before a call whose code is then read.
 */
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "../../tests/sandbox/sandbox.h"
#include "../volume/volume_internal.h"
#include "vexo/volume.h"
#include "vlibc/err.h"

namespace {

// The two calls have separate expectations for one path. Values behind a failing return code are
// fillers and are not compared.
struct Case {
    const char *path;
    int parseRc;        // VEXOVolumePathParse
    const char *root;   // its root when parseRc is 0
    int parseKind;
    // 1 means recognised and 0 not recognised; the -1 for a null argument has its own test.
    int typeRc;         // VEXOVolumePathTypeGet
    int number;         // its id when typeRc is 1
    int typeKind;
};

// Rows where the calls disagree matter most: "/volumeUSB1/usbsharex" has no root for Parse, yet
// TypeGet still reports number 1, kind 4. "/volume1.snap_3/share/x" is the reverse, a root but no
// id. A missing number reads as 0, as in "/volumeSATA/other".
const Case kCases[] = {
    {"/volume2/share/dir/file", 0, "/volume2", 1, 1, 2, 1},
    {"/volume1", 0, "/volume1", 1, 1, 1, 1},
    {"/volume1/", 0, "/volume1", 1, 1, 1, 1},
    {"/volume1.snap_3/share/x", 0, "/volume1.snap_3", 1, 0, 0, 0},
    {"/volume12abc", 0, "/volume12", 1, 0, 0, 0},
    {"/volume", -1, nullptr, 0, 1, 0, 1},
    {"/volume/", -1, nullptr, 0, 1, 0, 1},
    {"/volumeX1/share", 0, "/volumeX1", 2, 1, 1, 2},
    {"/volumeX1.snap_2", 0, "/volumeX1", 2, 0, 0, 0},
    {"/volumeUSB1/usbshare1-2/photos", 0, "/volumeUSB1/usbshare1-2", 4, 1, 1, 4},
    {"/volumeUSB1/usbshare/photos", 0, "/volumeUSB1/usbshare", 4, 1, 1, 4},
    {"/volumeUSB1/usbshare", 0, "/volumeUSB1/usbshare", 4, 1, 1, 4},
    {"/volumeUSB1/usbshare1/photos", -1, nullptr, 0, 1, 1, 4},
    {"/volumeUSB1/usbsharex", -1, nullptr, 0, 1, 1, 4},
    {"/volumeUSB3/", -1, nullptr, 0, 1, 3, 4},
    {"/volumeSATA2/satashare1-1/x", 0, "/volumeSATA2/satashare1-1", 8, 1, 2, 8},
    {"/volumeSATA2/satashare", 0, "/volumeSATA2/satashare", 8, 1, 2, 8},
    {"/volumeSATA/satashare2-1/x", 0, "/volumeSATA/satashare2-1", 8, 1, 0, 8},
    {"/volumeSATA/satashareXYZ", 0, "/volumeSATA/satashare", 8, 1, 0, 8},
    {"/volumeSATA/satashare", 0, "/volumeSATA/satashare", 8, 1, 0, 8},
    {"/volumeSATA/other", -1, nullptr, 0, 1, 0, 8},
    {"/home/user", -1, nullptr, 0, 0, 0, 0},
    {"", -1, nullptr, 0, 0, 0, 0},
    {"volume1/share", -1, nullptr, 0, 0, 0, 0},
};

TEST(VolumePath, TableOfShapes) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.path);
        VOLUME_PATH_INFO info;
        // Filling with a non-zero byte makes a missing terminator or an unwritten kind show up as
        // a mismatch.
        memset(&info, 0x5A, sizeof(info));
        ASSERT_EQ(VEXOVolumePathParse(c.path, &info), c.parseRc);
        if (c.parseRc == 0) {
            EXPECT_STREQ(info.root, c.root);
            EXPECT_EQ(info.kind, c.parseKind);
        }
        // No row expects -7, so a write on the failing path cannot go unnoticed.
        VOLUME_ID id = {-7, -7};
        ASSERT_EQ(VEXOVolumePathTypeGet(c.path, &id), c.typeRc);
        if (c.typeRc == 1) {
            EXPECT_EQ(id.number, c.number);
            EXPECT_EQ(id.kind, c.typeKind);
        } else {
            EXPECT_EQ(id.number, -7);  // untouched
            EXPECT_EQ(id.kind, -7);
        }
    }
}

// Each call gets one null and one valid argument, so every pointer check is proved separately.
TEST(VolumePath, NullArgumentsRecordBadArgument) {
    VOLUME_PATH_INFO info;
    VOLUME_ID id;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOVolumePathParse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOVolumePathParse("/volume1", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOVolumePathTypeGet(nullptr, &id), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOVolumePathTypeGet("/volume1", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    // An unrecognised shape records nothing.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOVolumePathParse("/home/user", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0);
}

TEST(VolumePath, LongPathsStayInTheirFields) {
    // Contains neither slash nor digit, so it stays a single component and adds no number.
    const std::string longComp(5000, 'u');
    VOLUME_PATH_INFO info;
    // A long second component is read with a width: it is simply not a share name.
    EXPECT_EQ(VEXOVolumePathParse(("/volumeUSB1/" + longComp).c_str(), &info), -1);
    EXPECT_EQ(VEXOVolumePathParse(("/volumeSATA1/" + longComp + "/x").c_str(), &info), -1);
    ASSERT_EQ(VEXOVolumePathParse(("/volumeUSB1/usbshare/" + longComp).c_str(), &info), 0);
    EXPECT_STREQ(info.root, "/volumeUSB1/usbshare");
    ASSERT_EQ(VEXOVolumePathParse(("/volume1.snap_2/" + longComp).c_str(), &info), 0);
    EXPECT_STREQ(info.root, "/volume1.snap_2");
    // The widest numbers still fit the root.
    ASSERT_EQ(VEXOVolumePathParse("/volumeSATA-2147483648/satashare-2147483648-2147483647", &info), 0);
    // The dash before 2147483648 is a sign, while the one before 2147483647 is the separator, as
    // in "satashare1-1".
    EXPECT_STREQ(info.root, "/volumeSATA-2147483648/satashare-2147483648-2147483647");
    EXPECT_LT(strlen(info.root), sizeof(info.root));

    VOLUME_ID id;
    ASSERT_EQ(VEXOVolumePathTypeGet(("/volume7/" + longComp).c_str(), &id), 1);
    EXPECT_EQ(id.number, 7);
    // Letters right after "/volume" make the shape unknown, although a bare "/volume" is accepted
    // with number 0.
    EXPECT_EQ(VEXOVolumePathTypeGet(("/volume" + longComp).c_str(), &id), 0);
}

TEST(VolumePath, UnsupportedShapeLogsAtDebugLevel) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    VOLUME_ID id;
    ASSERT_EQ(VEXOVolumePathTypeGet("/home/user", &id), 0);
    ASSERT_EQ(VEXOVolumePathTypeGet("/volume1.snap_3/x", &id), 0);
    EXPECT_TRUE(sb.SyslogHas("NOT supported volume path: /home/user"));
    EXPECT_TRUE(sb.SyslogHas("NOT supported volume path: /volume1.snap_3/x"));
    // Stays false if no entry matches, so a missing line fails the test too.
    bool debug = false;
    for (const auto &l : sb.Syslog()) {
        if (vexotest::StripUnitPrefix(l.text) == "NOT supported volume path: /home/user") {
            // Severity 7 is debug in syslog. With several matching entries, the last one decides.
            debug = l.severity() == 7;
        }
    }
    EXPECT_TRUE(debug);
}

// The first components of a path, in a buffer that must hold the path and its NUL.
TEST(VolumePath, KeepComponents) {
    struct Case {
        const char *path;
        // Each slash starts a component, even an empty one: "/volumeUSB1/" has two, so 2 keeps it
        // whole and 1 drops the final slash.
        int n;
        const char *kept;  // nullptr: fails with 0x0D00
    } cases[] = {
        {"/volumeUSB1/usbshare1-2/dir", 2, "/volumeUSB1/usbshare1-2"},
        {"/volumeUSB1/usbshare1-2/dir", 1, "/volumeUSB1"},
        {"/volumeUSB1/usbshare1-2", 2, "/volumeUSB1/usbshare1-2"},  // exactly n: whole
        {"/volumeUSB1", 1, "/volumeUSB1"},
        {"/volumeUSB1/", 1, "/volumeUSB1"},
        {"/volumeUSB1/", 2, "/volumeUSB1/"},
        {"/", 1, "/"},
        {"/volumeUSB1", 2, nullptr},  // fewer components
        {"volumeUSB1/x", 1, nullptr},
        {"/volumeUSB1", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.n);
        // The size follows the whole path, not the kept part: "/volumeUSB1/usbshare1-2/dir" needs
        // 28 bytes even when n is 1 and 11 characters remain; 27 is refused.
        const size_t cb = strlen(c.path) + 1;
        // Without a written NUL, the leftover Z characters would break the string comparison.
        std::string buf(cb, 'Z');
        VLIBCErrCodeSet(0);
        if (!c.kept) {
            EXPECT_EQ(-1, VolumePathKeepComponents(c.path, buf.data(), cb, c.n));
            EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
            continue;
        }
        ASSERT_EQ(0, VolumePathKeepComponents(c.path, buf.data(), cb, c.n));
        EXPECT_STREQ(c.kept, buf.c_str());
        // One byte less has no room for the NUL.
        EXPECT_EQ(-1, VolumePathKeepComponents(c.path, buf.data(), cb - 1, c.n));
    }
    // Large enough for "/a" and its NUL, so the null pointer is what makes these calls fail.
    char buf[8];
    EXPECT_EQ(-1, VolumePathKeepComponents(nullptr, buf, sizeof buf, 1));
    EXPECT_EQ(-1, VolumePathKeepComponents("/a", nullptr, sizeof buf, 1));
}

}  // namespace
