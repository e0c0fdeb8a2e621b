// The snapshot-origin layer's device helpers, in the sandbox: dmsetup is a stand-in at
// /usr/sbin/dmsetup (this kernel has no device-mapper) that records its arguments and its
// standard input and fails where scripted; the devices below are loop devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/lvm_standin.h"
#include "vexo/snap_origin.h"
#include "vexo/space.h"
#include "vlibc/str.h"

namespace {

using Lines = std::vector<std::string>;

std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}

Lines TakeArgs() { return vexotest::TakeShimLog(vexotest::kLvmArgsLog); }

std::string TakeInput() {
    std::string text = coretest::ReadText(vexotest::kDmsetupInputLog);
    unlink(vexotest::kDmsetupInputLog);
    return text;
}

// Owns a list of space records.
class Spaces {
public:
    ~Spaces() { VEXOSpaceInfoFree(list_); }
    SPACE_INFO *Add(const char *ref, int type = SPACE_TYPE_VOLUME, const char *path = "/dev/md2") {
        SPACE_INFO *s = VEXOSpaceInfoAlloc();
        snprintf(s->szReferencePath, sizeof s->szReferencePath, "%s", ref);
        snprintf(s->szSpacePath, sizeof s->szSpacePath, "%s", path);
        s->spaceType = type;
        VEXOSpaceInfoPush(&list_, s);
        return s;
    }
    SPACE_INFO *get() const { return list_; }

private:
    SPACE_INFO *list_ = nullptr;
};

TEST(SnapOrigin, NamesFromReferencePaths) {
    struct Case {
        const char *ref;
        const char *name;  // null: no origin
    } cases[] = {
        {"/volume1", "vol1-origin"}, {"/volume12", "vol12-origin"}, {"/volume0", nullptr},
        {"/volume", nullptr},        {"/volume-2", nullptr},        {"/volumeX1", nullptr},
        {"@unused", nullptr},        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        char *name = VEXOSnapOriginNameGet(c.ref);
        char *path = VEXOSnapOriginPathGet(c.ref);
        if (c.name) {
            EXPECT_STREQ(c.name, name) << c.ref;
            EXPECT_EQ("/dev/mapper/" + std::string(c.name), path ? path : "") << c.ref;
        } else {
            EXPECT_EQ(nullptr, name) << (c.ref ? c.ref : "null");
            EXPECT_EQ(nullptr, path) << (c.ref ? c.ref : "null");
        }
        VLIBCStrFree(name);
        VLIBCStrFree(path);
    }
}

TEST(SnapOrigin, SectorCount) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/sdq", 4096);
    sb.WriteFile("/tmp/plain", std::string(4096, 'x'));
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(4096, VEXODeviceSectorsGet("/dev/sdq"));
    // Neither request answers on a plain file; nothing to open.
    EXPECT_EQ(0, VEXODeviceSectorsGet("/tmp/plain"));
    EXPECT_EQ(0, VEXODeviceSectorsGet("/dev/sdz"));
    EXPECT_EQ(0, VEXODeviceSectorsGet(nullptr));
}

TEST(SnapOrigin, CreateOnceWithTheTableOnStandardInput) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/sdq", 4096);
    vexotest::PlaceDmsetupStandin(sb, "dmsetup create vol2-origin\t1\techo 'no such device' >&2; echo chatter\n");
    VEXO_SANDBOX_BODY(sb);

    Spaces spaces;
    SPACE_INFO *vol1 = spaces.Add("/volume1");
    ASSERT_EQ(0, VEXOSnapOriginCreate(vol1, "/dev/sdq"));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);
    EXPECT_EQ(Lines{Rec({"dmsetup", "create", "vol1-origin"})}, TakeArgs());
    EXPECT_EQ("0 4096 snapshot-origin /dev/sdq\n", TakeInput());

    // The record holds the path: nothing runs again.
    ASSERT_EQ(0, VEXOSnapOriginCreate(vol1, "/dev/sdq"));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);
    EXPECT_TRUE(TakeArgs().empty());

    // No origin name: nothing runs; null arguments.
    SPACE_INFO *vol0 = spaces.Add("/volume0");
    EXPECT_EQ(-1, VEXOSnapOriginCreate(vol0, "/dev/sdq"));
    EXPECT_STREQ("", vol0->szSnapOriginPath);
    EXPECT_EQ(-1, VEXOSnapOriginCreate(nullptr, "/dev/sdq"));
    char out[128];
    EXPECT_EQ(-1, VEXOSnapOriginDmCreate(nullptr, "/volume1", out, sizeof out));
    EXPECT_EQ(-1, VEXOSnapOriginDmCreate("/dev/sdq", "/volume1", nullptr, 0));
    EXPECT_TRUE(TakeArgs().empty());

    // A failing dmsetup: logged with the shell line; its standard error reaches this
    // process's standard output and its own output goes to /dev/null.
    SPACE_INFO *vol2 = spaces.Add("/volume2");
    fflush(stdout);
    const int saved = dup(1);
    const int capture = open("/tmp/stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(capture, 0);
    dup2(capture, 1);
    close(capture);
    const int rc = VEXOSnapOriginCreate(vol2, "/dev/sdq");
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(-1, rc);
    EXPECT_STREQ("", vol2->szSnapOriginPath);
    EXPECT_EQ("no such device\n", coretest::ReadText("/tmp/stdout"));
    EXPECT_TRUE(sb.SyslogHas(
        "Creating snapshot-origin of [echo 0 4096 snapshot-origin /dev/sdq | dmsetup create vol2-origin 2>&1 > "
        "/dev/null] is failed"));
    TakeArgs();
}

TEST(SnapOrigin, ResizeReloadsSuspendsResumes) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/sdq", 8192);
    vexotest::PlaceDmsetupStandin(sb, "");
    VEXO_SANDBOX_BODY(sb);

    Spaces spaces;
    SPACE_INFO *vol1 = spaces.Add("/volume1");
    // Without an origin, or without arguments: nothing runs.
    EXPECT_EQ(0, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    EXPECT_EQ(0, VEXOSnapOriginResize(nullptr, "/dev/sdq"));
    EXPECT_TRUE(TakeArgs().empty());

    snprintf(vol1->szSnapOriginPath, sizeof vol1->szSnapOriginPath, "/dev/mapper/vol1-origin");
    EXPECT_EQ(0, VEXOSnapOriginResize(vol1, nullptr));
    ASSERT_EQ(0, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    EXPECT_EQ((Lines{Rec({"dmsetup", "reload", "vol1-origin"}), Rec({"dmsetup", "suspend", "vol1-origin"}),
                     Rec({"dmsetup", "resume", "vol1-origin"})}),
              TakeArgs());
    EXPECT_EQ("0 8192 snapshot-origin /dev/sdq\n", TakeInput());

    // A resume that fails once: the loaded table is dropped and the device resumed on its
    // old one; the call still fails with the step that failed.
    coretest::WriteText(vexotest::kLvmScript, "dmsetup resume *\t1\tsed -i '/^dmsetup resume/d' /tmp/lvm.script\n");
    EXPECT_EQ(-1, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    EXPECT_EQ((Lines{Rec({"dmsetup", "reload", "vol1-origin"}), Rec({"dmsetup", "suspend", "vol1-origin"}),
                     Rec({"dmsetup", "resume", "vol1-origin"}), Rec({"dmsetup", "clear", "vol1-origin"}),
                     Rec({"dmsetup", "resume", "vol1-origin"})}),
              TakeArgs());
    EXPECT_TRUE(sb.SyslogHas("Update size of snapshot-origin of /dev/sdq fail"));
    EXPECT_TRUE(sb.SyslogHas(" in executing: dmsetup resume vol1-origin  2>&1 > /dev/null"));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);

    // A failed reload stops before the device is suspended.
    coretest::WriteText(vexotest::kLvmScript, "dmsetup reload *\t1\n");
    EXPECT_EQ(-1, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    EXPECT_EQ(Lines{Rec({"dmsetup", "reload", "vol1-origin"})}, TakeArgs());
    EXPECT_TRUE(sb.SyslogHas(" in executing: echo 0 8192 snapshot-origin /dev/sdq | dmsetup reload vol1-origin "
                             "2>&1 > /dev/null"));

    // No origin name for the reference path.
    SPACE_INFO *bad = spaces.Add("/volume0");
    snprintf(bad->szSnapOriginPath, sizeof bad->szSnapOriginPath, "/dev/mapper/vol0-origin");
    EXPECT_EQ(-1, VEXOSnapOriginResize(bad, "/dev/sdq"));
    EXPECT_TRUE(sb.SyslogHas("Can't parse Volume /volume0"));
    EXPECT_TRUE(TakeArgs().empty());
}

TEST(SnapOrigin, RemovalOnlyOfTheDerivedDevice) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    vexotest::PlaceDmsetupStandin(sb, "dmsetup remove vol3-origin\t1\n");
    VEXO_SANDBOX_BODY(sb);

    Spaces spaces;
    SPACE_INFO *vol1 = spaces.Add("/volume1", SPACE_TYPE_VOLUME, "/dev/md2");
    EXPECT_EQ(0, VEXOSnapOriginDelete(vol1));  // no origin
    EXPECT_EQ(0, VEXOSnapOriginDelete(nullptr));
    EXPECT_TRUE(TakeArgs().empty());

    // A stale record naming another volume's origin is refused without running anything.
    snprintf(vol1->szSnapOriginPath, sizeof vol1->szSnapOriginPath, "/dev/mapper/vol2-origin");
    EXPECT_EQ(-1, VEXOSnapOriginDelete(vol1));
    EXPECT_TRUE(TakeArgs().empty());
    EXPECT_TRUE(sb.SyslogHas("Deleting snapshot-origin of /dev/md2 fail"));
    EXPECT_STREQ("/dev/mapper/vol2-origin", vol1->szSnapOriginPath);

    snprintf(vol1->szSnapOriginPath, sizeof vol1->szSnapOriginPath, "/dev/mapper/vol1-origin");
    ASSERT_EQ(0, VEXOSnapOriginDelete(vol1));
    EXPECT_STREQ("", vol1->szSnapOriginPath);
    EXPECT_EQ(Lines{Rec({"dmsetup", "remove", "vol1-origin"})}, TakeArgs());

    // dmsetup's answer decides; a reference path without an origin name.
    EXPECT_EQ(-1, VEXOSnapOriginDmRemove("/volume3", "/dev/mapper/vol3-origin"));
    EXPECT_EQ(Lines{Rec({"dmsetup", "remove", "vol3-origin"})}, TakeArgs());
    EXPECT_EQ(-1, VEXOSnapOriginDmRemove("/volume0", "/dev/mapper/vol0-origin"));
    EXPECT_EQ(-1, VEXOSnapOriginDmRemove(nullptr, "/dev/mapper/vol1-origin"));
    EXPECT_TRUE(TakeArgs().empty());
}

TEST(SnapOrigin, PathFillFromExistingDevices) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/mapper/vol1-origin", 2048);
    VEXO_SANDBOX_BODY(sb);

    coretest::WriteText("/dev/mapper/vol2-origin", "not a device");

    Spaces spaces;
    SPACE_INFO *vol1 = spaces.Add("/volume1");
    SPACE_INFO *vol2 = spaces.Add("/volume2");
    SPACE_INFO *vol3 = spaces.Add("/volume3");
    SPACE_INFO *lun = spaces.Add("/volume1", SPACE_TYPE_ISCSI);
    snprintf(vol3->szSnapOriginPath, sizeof vol3->szSnapOriginPath, "kept");
    ASSERT_EQ(0, VEXOSnapOriginPathFill(spaces.get()));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);
    EXPECT_STREQ("", vol2->szSnapOriginPath);
    EXPECT_STREQ("kept", vol3->szSnapOriginPath);
    EXPECT_STREQ("", lun->szSnapOriginPath);
    EXPECT_EQ(-1, VEXOSnapOriginPathFill(nullptr));
}

TEST(SnapOrigin, BootCleanUpOncePerMarker) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, system("mkdir -p /dev/mapper && touch /dev/mapper/vol1-origin /dev/mapper/vol12-origin "
                        "/dev/mapper/vg1-lv"));

    struct stat st;
    EXPECT_EQ(0, VEXOSnapOriginModuleInit());
    EXPECT_NE(0, stat("/dev/mapper/vol1-origin", &st));
    EXPECT_NE(0, stat("/dev/mapper/vol12-origin", &st));
    EXPECT_EQ(0, stat("/dev/mapper/vg1-lv", &st));
    EXPECT_EQ(0, stat(VEXO_SNAP_ORIGIN_INIT_MARK, &st));

    // With the marker in place nothing is removed again.
    coretest::WriteText("/dev/mapper/vol1-origin", "");
    EXPECT_EQ(0, VEXOSnapOriginModuleInit());
    EXPECT_EQ(0, stat("/dev/mapper/vol1-origin", &st));
}

}  // namespace
