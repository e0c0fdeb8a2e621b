// The power schedule file: packed entries, reading a section, rewriting one.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "sched_test_util.h"
#include "vexoautopower.h"
#include "vlibc/err.h"

namespace {

using schedtest::ReadText;
using schedtest::WriteText;

constexpr char kConf[] = "/etc/power_sched.conf";

VEXO_AUTO_POWER_ENTRY Entry(int enabled, int weekday, int hour, int minute) {
    return VEXO_AUTO_POWER_ENTRY{uint8_t(enabled), uint8_t(weekday), uint8_t(hour), uint8_t(minute)};
}

std::vector<VEXO_AUTO_POWER_ENTRY> Read(int section, int max = VEXO_AUTO_POWER_MAX, int *rc = nullptr) {
    std::vector<VEXO_AUTO_POWER_ENTRY> e(std::max(max, 1));
    int n = VEXOAutoPowerConfGet(section, max, e.data());
    if (rc) {
        *rc = n;
    }
    e.resize(std::max(n, 0));
    return e;
}

bool Same(const std::vector<VEXO_AUTO_POWER_ENTRY> &a, const std::vector<VEXO_AUTO_POWER_ENTRY> &b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

// Entries beside the file: none is left after a write.
std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    if (DIR *d = opendir("/etc")) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind("power_sched.conf.", 0) == 0) {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

TEST(PowerField, PacksAndUnpacks) {
    int v = 0;
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_ENABLED, 1);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_WEEKDAY, 127);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_HOUR, 7);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_MINUTE, 30);
    EXPECT_EQ(v, 25102110);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_ENABLED, 0);
    EXPECT_EQ(v, 8324894);
    // Each value is cut to its field's width; another field number changes nothing.
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_HOUR, 40);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_MINUTE, 70);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_WEEKDAY, 255);
    AutoPowerFieldSet(&v, AUTO_POWER_FIELD_ENABLED, 3);
    AutoPowerFieldSet(&v, 4, 99);
    AutoPowerFieldSet(nullptr, 0, 1);
    EXPECT_EQ(v, 1 << 24 | 127 << 16 | 8 << 8 | 6);

    struct Case {
        int value, field, want;
    } cases[] = {
        {25102110, 0, 1}, {25102110, 1, 127}, {25102110, 2, 7}, {25102110, 3, 30},
        {7, 3, 7},        {7, 0, 0},          {-1, 0, 255},     {-1, 3, 255},
        {25102110, 4, 0}, {25102110, -1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AutoPowerFieldGet(c.value, c.field), c.want) << c.value << " " << c.field;
    }
}

TEST(PowerConf, ReadsOneSection) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    int rc = -9;
    EXPECT_TRUE(Read(VEXO_AUTO_POWER_OFF, 100, &rc).empty());  // no file: an empty schedule
    EXPECT_EQ(rc, 0);

    WriteText(kConf, "[Power On schedule]\n25102110\n\n# 1\n7abc\n-5\n[Power Off schedule]  \n 8324894\n90000000\n");
    EXPECT_TRUE(Same(Read(VEXO_AUTO_POWER_ON), {Entry(1, 127, 7, 30), Entry(0, 0, 0, 7)}));
    // A line that does not begin with a digit is passed over; a value beyond the
    // fields' widths keeps its whole bytes.
    EXPECT_TRUE(Same(Read(VEXO_AUTO_POWER_OFF), {Entry(5, 93, 74, 128)}));
    EXPECT_TRUE(Same(Read(7), Read(VEXO_AUTO_POWER_OFF)));  // any section but 0
    EXPECT_TRUE(Same(Read(VEXO_AUTO_POWER_ON, 1), {Entry(1, 127, 7, 30)}));
    EXPECT_TRUE(Read(VEXO_AUTO_POWER_ON, 0, &rc).empty());
    EXPECT_EQ(rc, 0);

    // A file without the section fails.
    WriteText(kConf, "[Power On schedule]\n25102110\n");
    VLIBCErrCodeSet(0);
    EXPECT_TRUE(Read(VEXO_AUTO_POWER_OFF, 100, &rc).empty());
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2200);
    WriteText(kConf, "[Power On schedulex]\n[ Power Off schedule]\n");
    EXPECT_EQ((Read(VEXO_AUTO_POWER_ON, 100, &rc), rc), -1);

    // At most max entries.
    std::string many = "[Power Off schedule]\n";
    for (int i = 0; i < 101; ++i) {
        many += std::to_string(i) + "\n";
    }
    WriteText(kConf, many);
    std::vector<VEXO_AUTO_POWER_ENTRY> got = Read(VEXO_AUTO_POWER_OFF);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got[99].minute, 99);

    ASSERT_EQ(unlink(kConf), 0);
    ASSERT_EQ(mkdir(kConf, 0755), 0);
    VLIBCErrCodeSet(0);
    EXPECT_EQ((Read(VEXO_AUTO_POWER_ON, 100, &rc), rc), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);  // a directory is no regular file: refused at the open
    EXPECT_EQ(VEXOAutoPowerConfGet(0, 5, nullptr), -1);
}

TEST(PowerConf, RewritesOneSectionAndKeepsTheOther) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    // A first file: both headers, mode 0644.
    const VEXO_AUTO_POWER_ENTRY on[] = {Entry(1, 127, 7, 30), Entry(0, 62, 6, 0)};
    ASSERT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_ON, 2, on), 2);
    EXPECT_EQ(ReadText(kConf), "[Power On schedule]\n25102110\n4064768\n[Power Off schedule]\n");
    struct stat st;
    ASSERT_EQ(stat(kConf, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // The power-off section written, the power-on entries kept in their order;
    // fields cut to their widths.
    ASSERT_EQ(chmod(kConf, 0600), 0);
    ASSERT_EQ(chown(kConf, 12, 34), 0);
    const VEXO_AUTO_POWER_ENTRY off[] = {Entry(1, 62, 40, 70), Entry(3, 255, 23, 0)};
    ASSERT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_OFF, 2, off), 4);
    EXPECT_EQ(ReadText(kConf), "[Power On schedule]\n25102110\n4064768\n[Power Off schedule]\n"
                               "20842502\n25106176\n");
    EXPECT_TRUE(Same(Read(VEXO_AUTO_POWER_OFF), {Entry(1, 62, 8, 6), Entry(1, 127, 23, 0)}));
    ASSERT_EQ(stat(kConf, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 12u);
    EXPECT_EQ(st.st_gid, 34u);

    // An empty section: only its header.
    ASSERT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_ON, 0, nullptr), 2);
    EXPECT_EQ(ReadText(kConf), "[Power On schedule]\n[Power Off schedule]\n20842502\n25106176\n");
    EXPECT_TRUE(Leftovers().empty());

    // The other section cannot be read: it is written empty.
    WriteText(kConf, "[Power On schedule]\n25102110\n");
    ASSERT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_ON, 1, on), 1);
    EXPECT_EQ(ReadText(kConf), "[Power On schedule]\n25102110\n[Power Off schedule]\n");

    EXPECT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_ON, -1, on), -1);
    EXPECT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_ON, 1, nullptr), -1);
}

// The new file is never made through a name someone else could place, and a
// write that cannot be made leaves the old file.
TEST(PowerConf, FailedOrDivertedWritesKeepTheOldFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(kConf, "[Power On schedule]\n25102110\n[Power Off schedule]\n");
    sb.WriteFile("/etc/target", "keep\n");
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(symlink("/etc/target", "/tmp/power_sched.conf.tmp"), 0);
    const VEXO_AUTO_POWER_ENTRY off[] = {Entry(1, 1, 2, 3)};
    ASSERT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_OFF, 1, off), 2);
    EXPECT_EQ(ReadText("/etc/target"), "keep\n");
    EXPECT_EQ(ReadText(kConf), "[Power On schedule]\n25102110\n[Power Off schedule]\n16843267\n");

    // /etc read-only.
    const std::string before = ReadText(kConf);
    ASSERT_EQ(mount("/etc", "/etc", nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, "/etc", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_OFF, 0, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(sb.SyslogTexts().back().rfind("Failed to write [/etc/power_sched.conf]. [0x0900 autopower_conf_set:", 0),
              0u);
    ASSERT_EQ(umount("/etc"), 0);
    EXPECT_EQ(ReadText(kConf), before);
    EXPECT_TRUE(Leftovers().empty());

    // A directory in the file's place.
    ASSERT_EQ(unlink(kConf), 0);
    ASSERT_EQ(mkdir(kConf, 0755), 0);
    EXPECT_EQ(VEXOAutoPowerConfSet(VEXO_AUTO_POWER_OFF, 1, off), -1);
    EXPECT_TRUE(Leftovers().empty());
}

TEST(PowerConf, SectionWriter) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    ASSERT_NE(fp, nullptr);
    const VEXO_AUTO_POWER_ENTRY e[] = {Entry(1, 127, 7, 30), Entry(0, 127, 7, 30)};
    EXPECT_EQ(AutoPowerSectionWrite(fp, 3, 2, e), 0);
    EXPECT_EQ(AutoPowerSectionWrite(fp, 0, 0, nullptr), 0);
    fclose(fp);
    EXPECT_EQ(std::string(buf, len), "[Power Off schedule]\n25102110\n8324894\n[Power On schedule]\n");
    free(buf);
    EXPECT_EQ(AutoPowerSectionWrite(nullptr, 0, 0, nullptr), -1);
}

}  // namespace
