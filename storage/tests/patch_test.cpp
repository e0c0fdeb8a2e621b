// The patch file table and the memory figures.
#include <string.h>
#include <sys/mount.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "vexo/patch.h"

namespace {

using vexotest::Sandbox;

// Checks that two calls fill a caller's buffer exactly as far as they should and leave the rest
// alone. The buffers start out with marker values, so a byte or number that was not written can be
// told from one that was. The memory figures are first compared with the running kernel's, then
// with fixture files bound over /proc/meminfo one after another. Bad arguments must give -1 and a
// syslog line.
TEST(SystemPatchFileGet, CopiesTheTableUpToTheBufferSize) {
    const char *const names[] = {"zImage", "rd.gz", "grub_cksum.vexo", "updater", "VERSION", "bios.ROM"};
    struct Case {
        unsigned int cb;
        size_t copied;
    };
    for (Case c : {Case{400, 384}, Case{384, 384}, Case{64, 64}, Case{10, 10}, Case{1, 1}}) {
        SCOPED_TRACE(c.cb);
        char buf[400];
        memset(buf, 'x', sizeof buf);
        int count = 0;
        ASSERT_EQ(VEXOSystemPatchFileGet(buf, c.cb, &count), 0);
        EXPECT_EQ(count, 6);  // also when fewer fields fit
        // Only fields that fit whole are compared here: size 64 covers field 0, since (0 + 1) * 64
        // <= 64, and sizes 10 and 1 cover none.
        for (size_t i = 0; i < 6 && (i + 1) * 64 <= c.copied; ++i) {
            EXPECT_STREQ(buf + i * 64, names[i]);
            for (size_t j = i * 64 + strlen(names[i]); j < (i + 1) * 64; ++j) {
                ASSERT_EQ(buf[j], 0) << "field " << i << " not zero-padded at " << j;
            }
        }
        // At size 10 all six letters of zImage are expected, at size 1 just the "z".
        size_t head = std::min<size_t>(c.copied, 6);
        EXPECT_EQ(std::string(buf, head), std::string("zImage", head));  // a part field is cut, not left out
        for (size_t j = c.copied; j < sizeof buf; ++j) {
            ASSERT_EQ(buf[j], 'x') << "written beyond the given size at " << j;
        }
    }
}

TEST(SystemPatchFileGet, BadArguments) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    char buf[384];
    int count = -5;
    EXPECT_EQ(VEXOSystemPatchFileGet(nullptr, sizeof buf, &count), -1);
    EXPECT_EQ(VEXOSystemPatchFileGet(buf, sizeof buf, nullptr), -1);
    EXPECT_EQ(VEXOSystemPatchFileGet(buf, 0, &count), -1);
    // A refused call must not touch the count, so the -5 is still there.
    EXPECT_EQ(count, -5);
    EXPECT_EQ(sb.SyslogTexts(), std::vector<std::string>(3, "parameter cannot be NULL"));
}

// Gives 0 when the file cannot be read or its first key is another one, which then fails the
// comparison with the call's total.
unsigned long MemTotal() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    unsigned long v = 0;
    in >> key >> v;
    return key == "MemTotal:" ? v : 0;
}

TEST(SystemMemInfoGet, ReadsTheKernelFigures) {
    // All ones is above any real total, so a free figure left unfilled fails the comparison with
    // the total.
    unsigned long info[4] = {~0ul, ~0ul, ~0ul, ~0ul};
    ASSERT_EQ(VEXOSystemMemInfoGet(info), 0);
    EXPECT_EQ(info[VEXO_MEMINFO_TOTAL], MemTotal());
    EXPECT_LE(info[VEXO_MEMINFO_FREE], info[VEXO_MEMINFO_TOTAL]);
}

// The first four lines, each against its own key.  A kernel whose third line is not Buffers
// (MemAvailable, as on this one): total and free are filled, and the values of the lines that
// do not match keep what the caller had.
TEST(SystemMemInfoGet, FourLinesInTurn) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/tmp/meminfo.old",
                 "MemTotal:        2048000 kB\n"
                 "MemFree:          512000 kB\n"
                 "Buffers:           64000 kB\n"
                 "Cached:           128000 kB\n"
                 "SwapCached:            0 kB\n");
    sb.WriteFile("/tmp/meminfo.new",
                 "MemTotal:        2048000 kB\n"
                 "MemFree:          512000 kB\n"
                 "MemAvailable:    1024000 kB\n"
                 "Buffers:           64000 kB\n"
                 "Cached:           128000 kB\n");
    sb.WriteFile("/tmp/meminfo.short", "MemTotal:        2048000 kB\n");
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *file;
        unsigned long want[4];
    };
    for (Case c : {Case{"/tmp/meminfo.old", {2048000, 512000, 64000, 128000}},
                   Case{"/tmp/meminfo.new", {2048000, 512000, 3, 4}},
                   Case{"/tmp/meminfo.short", {2048000, 2, 3, 4}}}) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(mount(c.file, "/proc/meminfo", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        // These presets are the 2, 3 and 4 in the wanted values: in the short file only the first
        // line exists, so 2, 3 and 4 all survive.
        unsigned long info[4] = {1, 2, 3, 4};
        EXPECT_EQ(VEXOSystemMemInfoGet(info), 0);
        // Unmounted before the values are compared, so that the next case does not stack its file
        // on this one.
        ASSERT_EQ(umount("/proc/meminfo"), 0) << strerror(errno);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(info[i], c.want[i]) << "value " << i;
        }
    }
}

TEST(SystemMemInfoGet, NullBuffer) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(VEXOSystemMemInfoGet(nullptr), -1);
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
}

}  // namespace
