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
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "tools/device_shim.h"
#include "tools/lvm_standin.h"
#include "vexo/snap_origin.h"
#include "vexo/space.h"
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vlibc/err.h"
#include "vlibc/str.h"

namespace {

using Lines = std::vector<std::string>;

// Wraps each argument in brackets and joins them, so {"dmsetup", "create", "vol1-origin"} gives
// [dmsetup][create][vol1-origin]. The brackets keep the argument boundaries visible, and the
// result has to match the form of the entries TakeArgs returns.
std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}

// Taking the log also empties it, so a comparison sees just the commands run since the previous
// call. The checks that nothing ran depend on this.
Lines TakeArgs() { return vexotest::TakeShimLog(vexotest::kLvmArgsLog); }

// Reads the recorded standard input and then deletes the file, so a later check cannot match a
// table left by an earlier command.
std::string TakeInput() {
    std::string text = coretest::ReadText(vexotest::kDmsetupInputLog);
    unlink(vexotest::kDmsetupInputLog);
    return text;
}

// Owns a list of space records.
class Spaces {
public:
    // Releases the whole list at once. Pointers handed out by Add are borrowed and must not be
    // freed by a test or used after this object is gone.
    ~Spaces() { VEXOSpaceInfoFree(list_); }
    SPACE_INFO *Add(const char *ref, int type = SPACE_TYPE_VOLUME, const char *path = "/dev/md2") {
        SPACE_INFO *s = VEXOSpaceInfoAlloc();
        snprintf(s->szReferencePath, sizeof s->szReferencePath, "%s", ref);
        snprintf(s->szSpacePath, sizeof s->szSpacePath, "%s", path);
        s->spaceType = type;
        // list_ goes in by address so that the push can change the head, which starts out null for
        // an empty list.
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
    // Name and path are checked as a pair: a reference path has both or neither. The rows cover a
    // two-digit number, number zero, a missing number, a minus sign, a letter before the digit and
    // null.
    for (const Case &c : cases) {
        char *name = VEXOSnapOriginNameGet(c.ref);
        char *path = VEXOSnapOriginPathGet(c.ref);
        if (c.name) {
            EXPECT_STREQ(c.name, name) << c.ref;
            // A null path becomes an empty string here, because comparing a std::string with a
            // null pointer is undefined; the check then fails in the normal way.
            EXPECT_EQ("/dev/mapper/" + std::string(c.name), path ? path : "") << c.ref;
        } else {
            EXPECT_EQ(nullptr, name) << (c.ref ? c.ref : "null");
            EXPECT_EQ(nullptr, path) << (c.ref ? c.ref : "null");
        }
        // Both results belong to the caller. The frees also run for the rows where both are null.
        VLIBCStrFree(name);
        VLIBCStrFree(path);
    }
}

TEST(SnapOrigin, SectorCount) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/sdq", 4096);
    // The file holds 4096 bytes, which would be 8 sectors of 512 bytes if the file size were used.
    // The expected 0 therefore shows that only the device requests count.
    sb.WriteFile("/tmp/plain", std::string(4096, 'x'));
    // Devices and files are set up through sb before this line; the code after it uses the same
    // paths directly.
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
    // A script line holds a command pattern, the exit status and optional shell text, separated by
    // tabs. Only the create of vol2-origin fails here, and it writes one line to standard error
    // and one to standard output so that the two streams can be told apart.
    vexotest::PlaceDmsetupStandin(sb, "dmsetup create vol2-origin\t1\techo 'no such device' >&2; echo chatter\n");
    VEXO_SANDBOX_BODY(sb);

    Spaces spaces;
    SPACE_INFO *vol1 = spaces.Add("/volume1");
    ASSERT_EQ(0, VEXOSnapOriginCreate(vol1, "/dev/sdq"));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);
    EXPECT_EQ(Lines{Rec({"dmsetup", "create", "vol1-origin"})}, TakeArgs());
    // The table gives the start sector, the length in sectors, the target type and the device
    // below. The 4096 is the size of /dev/sdq as VEXODeviceSectorsGet reports it.
    EXPECT_EQ("0 4096 snapshot-origin /dev/sdq\n", TakeInput());

    // The record holds the path: nothing runs again.
    ASSERT_EQ(0, VEXOSnapOriginCreate(vol1, "/dev/sdq"));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);
    EXPECT_TRUE(TakeArgs().empty());

    // No origin name: nothing runs; null arguments.
    SPACE_INFO *vol0 = spaces.Add("/volume0");
    // /volume0 yields no origin name, so the call fails before dmsetup is reached and the record
    // keeps its empty path.
    EXPECT_EQ(-1, VEXOSnapOriginCreate(vol0, "/dev/sdq"));
    EXPECT_STREQ("", vol0->szSnapOriginPath);
    EXPECT_EQ(-1, VEXOSnapOriginCreate(nullptr, "/dev/sdq"));
    char out[128];
    // The lower-level call takes the device first and the reference path second, and writes the
    // resulting path into the caller's buffer. A missing device or a missing buffer is refused.
    EXPECT_EQ(-1, VEXOSnapOriginDmCreate(nullptr, "/volume1", out, sizeof out));
    EXPECT_EQ(-1, VEXOSnapOriginDmCreate("/dev/sdq", "/volume1", nullptr, 0));
    EXPECT_TRUE(TakeArgs().empty());

    // A failing dmsetup: logged with the shell line; its standard error reaches this
    // process's standard output and its own output goes to /dev/null.
    SPACE_INFO *vol2 = spaces.Add("/volume2");
    // Text still buffered for the real standard output must leave now; flushed after the switch,
    // it would land in the capture file and break the exact comparison below.
    fflush(stdout);
    const int saved = dup(1);
    const int capture = open("/tmp/stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(capture, 0);
    // Descriptor 1 is replaced rather than the stdio stream, because the child process inherits
    // the descriptor and writes its errors there.
    dup2(capture, 1);
    close(capture);
    // The result is only stored here and checked after descriptor 1 is restored. A failed check at
    // this point would print into the capture file, and an ASSERT would return with the output
    // still redirected.
    const int rc = VEXOSnapOriginCreate(vol2, "/dev/sdq");
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(-1, rc);
    EXPECT_STREQ("", vol2->szSnapOriginPath);
    // The shell handles 2>&1 before > /dev/null, so standard error goes to the old standard output
    // while standard output itself is dropped. That is why the error line is captured and
    // "chatter" is not.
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
    // A missing device is also a successful no-op, even though the record has an origin. The exact
    // command list below would show any command run here.
    EXPECT_EQ(0, VEXOSnapOriginResize(vol1, nullptr));
    ASSERT_EQ(0, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    // The order matters: reload puts the new table in the inactive slot, suspend holds I/O, and
    // resume makes the new table live.
    EXPECT_EQ((Lines{Rec({"dmsetup", "reload", "vol1-origin"}), Rec({"dmsetup", "suspend", "vol1-origin"}),
                     Rec({"dmsetup", "resume", "vol1-origin"})}),
              TakeArgs());
    EXPECT_EQ("0 8192 snapshot-origin /dev/sdq\n", TakeInput());

    // A resume that fails once: the loaded table is dropped and the device resumed on its
    // old one; the call still fails with the step that failed.
    coretest::WriteText(vexotest::kLvmScript, "dmsetup resume *\t1\tsed -i '/^dmsetup resume/d' /tmp/lvm.script\n");
    // The scripted entry deletes its own line when it runs. The first resume therefore fails with
    // status 1, and the second, after the clear, finds no entry and succeeds.
    EXPECT_EQ(-1, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    EXPECT_EQ((Lines{Rec({"dmsetup", "reload", "vol1-origin"}), Rec({"dmsetup", "suspend", "vol1-origin"}),
                     Rec({"dmsetup", "resume", "vol1-origin"}), Rec({"dmsetup", "clear", "vol1-origin"}),
                     Rec({"dmsetup", "resume", "vol1-origin"})}),
              TakeArgs());
    EXPECT_TRUE(sb.SyslogHas("Update size of snapshot-origin of /dev/sdq fail"));
    // The expected text has two spaces before 2>&1, unlike the reload message further down, so a
    // change of spacing in the log format breaks this check.
    EXPECT_TRUE(sb.SyslogHas(" in executing: dmsetup resume vol1-origin  2>&1 > /dev/null"));
    // The origin device still exists on its old table, so a failed resize must leave its path in
    // the record.
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol1->szSnapOriginPath);

    // A failed reload stops before the device is suspended.
    coretest::WriteText(vexotest::kLvmScript, "dmsetup reload *\t1\n");
    EXPECT_EQ(-1, VEXOSnapOriginResize(vol1, "/dev/sdq"));
    // Nothing was loaded or suspended, so neither clear nor resume is needed to recover.
    EXPECT_EQ(Lines{Rec({"dmsetup", "reload", "vol1-origin"})}, TakeArgs());
    EXPECT_TRUE(sb.SyslogHas(" in executing: echo 0 8192 snapshot-origin /dev/sdq | dmsetup reload vol1-origin "
                             "2>&1 > /dev/null"));

    // No origin name for the reference path.
    SPACE_INFO *bad = spaces.Add("/volume0");
    // The path is set by hand because create refuses /volume0. Left empty, it would make the
    // resize return 0 before the name is looked at.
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
    // /volume1 derives vol1-origin, but the record says vol2-origin. Going by the record alone
    // would remove the origin of another volume.
    EXPECT_EQ(-1, VEXOSnapOriginDelete(vol1));
    EXPECT_TRUE(TakeArgs().empty());
    EXPECT_TRUE(sb.SyslogHas("Deleting snapshot-origin of /dev/md2 fail"));
    // A refused delete leaves the record as it was; only a successful removal clears the path.
    EXPECT_STREQ("/dev/mapper/vol2-origin", vol1->szSnapOriginPath);

    snprintf(vol1->szSnapOriginPath, sizeof vol1->szSnapOriginPath, "/dev/mapper/vol1-origin");
    ASSERT_EQ(0, VEXOSnapOriginDelete(vol1));
    EXPECT_STREQ("", vol1->szSnapOriginPath);
    EXPECT_EQ(Lines{Rec({"dmsetup", "remove", "vol1-origin"})}, TakeArgs());

    // dmsetup's answer decides; a reference path without an origin name.
    EXPECT_EQ(-1, VEXOSnapOriginDmRemove("/volume3", "/dev/mapper/vol3-origin"));
    EXPECT_EQ(Lines{Rec({"dmsetup", "remove", "vol3-origin"})}, TakeArgs());
    // The device path looks plausible, but /volume0 has no derived name to compare it with, so the
    // removal is refused before any command.
    EXPECT_EQ(-1, VEXOSnapOriginDmRemove("/volume0", "/dev/mapper/vol0-origin"));
    EXPECT_EQ(-1, VEXOSnapOriginDmRemove(nullptr, "/dev/mapper/vol1-origin"));
    EXPECT_TRUE(TakeArgs().empty());
}

TEST(SnapOrigin, PathFillFromExistingDevices) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/mapper/vol1-origin", 2048);
    VEXO_SANDBOX_BODY(sb);

    // An ordinary file at the derived path must not count as an origin, so existence alone is not
    // enough to fill the path of /volume2.
    coretest::WriteText("/dev/mapper/vol2-origin", "not a device");

    Spaces spaces;
    SPACE_INFO *vol1 = spaces.Add("/volume1");
    SPACE_INFO *vol2 = spaces.Add("/volume2");
    SPACE_INFO *vol3 = spaces.Add("/volume3");
    // It has the same reference path as vol1, whose device exists, so only the space type can
    // explain why its path stays empty.
    SPACE_INFO *lun = spaces.Add("/volume1", SPACE_TYPE_ISCSI);
    // This is no derived path and no device backs it, so the check below shows that a non-empty
    // path is neither replaced nor cleared.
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
    // The first run removes the origin names with one and two digits, leaves the unrelated vg1-lv
    // alone, and creates the marker itself.
    EXPECT_EQ(0, VEXOSnapOriginModuleInit());
    EXPECT_NE(0, stat("/dev/mapper/vol1-origin", &st));
    EXPECT_NE(0, stat("/dev/mapper/vol12-origin", &st));
    EXPECT_EQ(0, stat("/dev/mapper/vg1-lv", &st));
    EXPECT_EQ(0, stat(VEXO_SNAP_ORIGIN_INIT_MARK, &st));

    // With the marker in place nothing is removed again.
    coretest::WriteText("/dev/mapper/vol1-origin", "");
    EXPECT_EQ(0, VEXOSnapOriginModuleInit());
    // The entry was put back after the first run. It survives because the marker stops a later
    // call from removing origins created since boot.
    EXPECT_EQ(0, stat("/dev/mapper/vol1-origin", &st));
}


// The layer's status file holds one line per volume, keyed by the array's UUID and listing the
// space path, the origin path and the reference path.
constexpr char kStatus[] = "/tmp/vspace_layer.status";

// The layer switched on for the unit, HA off, dmsetup answering by script.
void LayerFixture(vexotest::Sandbox &sb, const std::string &script) {
    // The factory file states whether the model supports snapshots and the other file holds the
    // user's switch. Both must say "yes" for the layer to be available.
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportsnapshot=\"yes\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", "enable_snapshot_origin=\"yes\"\n");
    sb.WriteFile("/tmp/.ha.not.running", "");
    sb.MakeDir("/etc/space");
    vexotest::PlaceDmsetupStandin(sb, script);
}

// A volume on an md array with a UUID.
SPACE_INFO *MdVolume(Spaces &spaces, const char *ref, const char *md, const char *uuid) {
    SPACE_INFO *s = spaces.Add(ref, SPACE_TYPE_VOLUME, md);
    snprintf(s->szDevicePath, sizeof s->szDevicePath, "%s", md);
    s->deviceType = SPACE_DEVICE_CUSTOM_RAID;
    // Zeroed memory leaves the remaining fields of the list node and the array info at zero or
    // null; only the UUID is filled in, since it becomes the key in the status file.
    s->pRaidList = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
    s->pRaidList->pInfo = static_cast<RAID_INFO *>(calloc(1, sizeof(RAID_INFO)));
    snprintf(s->pRaidList->pInfo->szUuid, sizeof s->pRaidList->pInfo->szUuid, "%s", uuid);
    return s;
}

TEST(SnapOriginLayer, OnAndOffForOneVolume) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.AddDiskDevice("/dev/md2", 2048);
    LayerFixture(sb, "");
    VEXO_SANDBOX_BODY(sb);

    Spaces spaces;
    SPACE_INFO *vol = MdVolume(spaces, "/volume1", "/dev/md2", "uuid-1");
    ASSERT_EQ(0, VEXOSnapOriginEnable(vol));
    EXPECT_EQ(Lines{Rec({"dmsetup", "create", "vol1-origin"})}, TakeArgs());
    EXPECT_EQ("0 2048 snapshot-origin /dev/md2\n", TakeInput());
    // Enabling does more than create the device: it records the volume under its UUID and updates
    // the paths in the record.
    EXPECT_EQ("uuid-1=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n",
              coretest::ReadText(kStatus));
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol->szSnapOriginPath);
    // The origin now sits above the md array, so the top of the volume's stack is the origin and
    // no longer /dev/md2.
    EXPECT_STREQ("/dev/mapper/vol1-origin", vol->szTopLayerPath);

    // Once is enough.
    VLIBCErrCodeSet(0);
    // The error code was reset just before, so the 0xC000 can only come from this refused second
    // call.
    EXPECT_EQ(-1, VEXOSnapOriginEnable(vol));
    EXPECT_EQ(0xC000, VLIBCErrGet());
    EXPECT_TRUE(TakeArgs().empty());

    // Disabling undoes all of it: the device is removed, the volume's status line goes and the
    // origin path in the record is cleared.
    ASSERT_EQ(0, VEXOSnapOriginDisable(vol));
    EXPECT_EQ(Lines{Rec({"dmsetup", "remove", "vol1-origin"})}, TakeArgs());
    EXPECT_EQ("", coretest::ReadText(kStatus));
    EXPECT_STREQ("", vol->szSnapOriginPath);

    // With the switch off the layer is not available.
    coretest::WriteText("/etc/vexoinfo.conf", "enable_snapshot_origin=\"no\"\n");
    // The switch is read again on each call, so rewriting the file is enough to turn the layer
    // off.
    EXPECT_EQ(-1, VEXOSnapOriginEnable(vol));
    EXPECT_EQ(0xD100, VLIBCErrGet());
    // The source line in the message is taken from the error state, so edits that move code do not
    // break the comparison.
    EXPECT_TRUE(sb.SyslogHas("failed to create snapshot-origin on [/volume1] [0xD100 vspace_can_do:" +
                             std::to_string(VLIBCErrLineGet()) + "]"));
    EXPECT_TRUE(TakeArgs().empty());
    EXPECT_EQ(-1, VEXOSnapOriginEnable(nullptr));
    EXPECT_EQ(-1, VEXOSnapOriginDisable(nullptr));
}

TEST(SnapOriginLayer, RowOperations) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    LayerFixture(sb, "");
    VEXO_SANDBOX_BODY(sb);

    // Volumes only, for every action, unloading included.
    for (int action = 0; action <= 12; ++action) {
        // The check answers non-zero for yes and 0 for no, unlike the row operations below, which
        // return 0 for success and -1 for failure.
        const VSPACE_LAYER_CHECK_INPUT volume{SPACE_TYPE_VOLUME, nullptr, action, 0};
        const VSPACE_LAYER_CHECK_INPUT lun{SPACE_TYPE_ISCSI, nullptr, action, 0};
        EXPECT_NE(0, SnapshotOrigin_ParamCheck(&volume)) << action;
        EXPECT_EQ(0, SnapshotOrigin_ParamCheck(&lun)) << action;
    }
    EXPECT_EQ(0, SnapshotOrigin_ParamCheck(nullptr));

    // Available only with the factory support and the switch both "yes".
    struct Case {
        const char *factory, *setting;
        int want;
    } cases[] = {{"supportsnapshot=\"yes\"\n", "enable_snapshot_origin=\"yes\"\n", 1},
                 {"supportsnapshot=\"no\"\n", "enable_snapshot_origin=\"yes\"\n", 0},
                 {"supportsnapshot=\"yes\"\n", "", 0},
                 {"", "enable_snapshot_origin=\"yes\"\n", 0}};
    for (const Case &c : cases) {
        coretest::WriteText("/etc.defaults/vexoinfo.conf", c.factory);
        coretest::WriteText("/etc/vexoinfo.conf", c.setting);
        EXPECT_EQ(c.want, SnapshotOrigin_IsSupport() ? 1 : 0) << c.factory << c.setting;
    }

    Spaces spaces;
    SPACE_INFO *vol = spaces.Add("/volume1");
    char out[VSPACE_LAYER_PATH_SIZE] = "";
    // Each of these inputs lacks a pointer its operation needs: the device below, the whole input,
    // or the space record. Each must be refused with -1.
    const VSPACE_LAYER_INPUT noUnder{nullptr, vol, nullptr};
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, SnapshotOrigin_Create(&noUnder, out));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, SnapshotOrigin_Load(nullptr, out));
    const VSPACE_LAYER_UNLOAD_INPUT noSpace{"/dev/mapper/vol1-origin", nullptr};
    EXPECT_EQ(-1, SnapshotOrigin_UnLoad(&noSpace));
    EXPECT_EQ(-1, SnapshotOrigin_Delete(nullptr));
    const VSPACE_LAYER_SIZE_INPUT noDev{vol, nullptr};
    EXPECT_EQ(-1, SnapshotOrigin_SizeUpdate(&noDev));

    // The origin the record holds: loading gives its path without a command; a resize
    // reloads it; a failed create names the device below.
    snprintf(vol->szSnapOriginPath, sizeof vol->szSnapOriginPath, "/dev/mapper/vol1-origin");
    const VSPACE_LAYER_INPUT in{"/dev/md2", vol, nullptr};
    ASSERT_EQ(0, SnapshotOrigin_Load(&in, out));
    EXPECT_STREQ("/dev/mapper/vol1-origin", out);
    EXPECT_TRUE(TakeArgs().empty());
    const VSPACE_LAYER_SIZE_INPUT size{vol, "/dev/md2"};
    EXPECT_EQ(0, SnapshotOrigin_SizeUpdate(&size));
    // The three commands are the reload, suspend and resume of a normal resize.
    EXPECT_EQ(3u, TakeArgs().size());
    // With the path still set, create would take the origin as present and succeed without running
    // dmsetup, so the scripted failure would not be reached.
    vol->szSnapOriginPath[0] = '\0';
    coretest::WriteText(vexotest::kLvmScript, "dmsetup *\t1\n");
    EXPECT_EQ(-1, SnapshotOrigin_Create(&in, out));
    EXPECT_TRUE(sb.SyslogHas("Failed to create snapshot-origin of /dev/md2 is failed"));
    // The path goes back in because a resize of a record without an origin returns 0 and would
    // hide the failing dmsetup.
    snprintf(vol->szSnapOriginPath, sizeof vol->szSnapOriginPath, "/dev/mapper/vol1-origin");
    EXPECT_EQ(-1, SnapshotOrigin_SizeUpdate(&size));
    EXPECT_TRUE(sb.SyslogHas("failed to update size on /dev/md2"));
    // The device path agrees with the one derived from /volume1, so the failure comes from dmsetup
    // and not from the mismatch check.
    const VSPACE_LAYER_DEL_INPUT del{"/dev/mapper/vol1-origin", vol, "/dev/md2"};
    EXPECT_EQ(-1, SnapshotOrigin_Delete(&del));
    EXPECT_TRUE(sb.SyslogHas("failed to remove snapshot-origin /dev/md2"));
    TakeArgs();

    // The boot clean-up for volumes and LUNs only.
    struct stat st;
    // A pool is not an error: the call returns 0 but does no clean-up and leaves no marker.
    EXPECT_EQ(0, SnapshotOrigin_Init(SPACE_TYPE_POOL));
    EXPECT_NE(0, stat(VEXO_SNAP_ORIGIN_INIT_MARK, &st));
    EXPECT_EQ(0, SnapshotOrigin_Init(SPACE_TYPE_ISCSI));
    EXPECT_EQ(0, stat(VEXO_SNAP_ORIGIN_INIT_MARK, &st));
}

// Two volumes on md2 and md4.
const std::string kTwoVolumes =
    maptest::Map(maptest::VolumeSpace("/dev/md2", "md2-uuid", "raid1", "/volume1") +
                 maptest::VolumeSpace("/dev/md4", "md4-uuid", "raid1", "/volume2"));

// Returns the whole settings file, so the comparisons also catch extra or duplicated lines.
std::string Switch() { return coretest::ReadText("/etc/vexoinfo.conf"); }

TEST(SnapOriginLayer, AllVolumes) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    raidtest::Array md2;
    md2.md = 2;
    md2.level = 1;
    md2.raidDisks = md2.activeDisks = 2;
    md2.members = raidtest::Members({"sda3", "sdb3"});
    // md4 copies the level and disk counts of md2; only its number and members differ.
    raidtest::Array md4 = md2;
    md4.md = 4;
    md4.members = raidtest::Members({"sdc3", "sdd3"});
    raidtest::PlaceArrays(sb, {md2, md4});
    sb.WriteFile("/tmp/space/space_mapping.xml", kTwoVolumes);
    LayerFixture(sb, "dmsetup create *\t1\n");
    // Has to follow LayerFixture, which writes "yes" to the same file. Starting from "no" shows
    // whether the call turns the switch on or puts it back.
    sb.WriteFile("/etc/vexoinfo.conf", "enable_snapshot_origin=\"no\"\n");
    VEXO_SANDBOX_BODY(sb);

    // Every volume failing: the switch goes back.  (The md stand-in gives each array 3 GiB.)
    EXPECT_EQ(-1, VEXOSnapOriginEnableAll());
    EXPECT_EQ("enable_snapshot_origin=\"no\"\n", Switch());
    // The failure on the first volume does not stop the loop; the second is still tried.
    EXPECT_EQ((Lines{Rec({"dmsetup", "create", "vol1-origin"}), Rec({"dmsetup", "create", "vol2-origin"})}),
              TakeArgs());
    // 3 GiB is 3221225472 bytes, and divided by 512 that gives the 6291456 sectors in the table.
    EXPECT_TRUE(sb.SyslogHas("Creating snapshot-origin of [echo 0 6291456 snapshot-origin /dev/md4 | dmsetup create "
                             "vol2-origin 2>&1 > /dev/null] is failed"));

    // One volume enough; a second switch-on finds the origins there and keeps the switch on.
    coretest::WriteText(vexotest::kLvmScript, "dmsetup create vol2-origin\t1\n");
    EXPECT_EQ(0, VEXOSnapOriginEnableAll());
    EXPECT_EQ("enable_snapshot_origin=\"yes\"\n", Switch());
    // Only the volume whose create succeeded is recorded; /volume2 gets no line.
    EXPECT_EQ("md2-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n",
              coretest::ReadText(kStatus));
    coretest::WriteText(vexotest::kLvmScript, "");
    EXPECT_EQ(0, VEXOSnapOriginEnableAll());
    // The call before this one created the missing vol2-origin, so nothing is left to do. A single
    // VEXOSnapOriginEnable answers -1 for a volume that is already on, but here that must not
    // count as every volume failing.
    EXPECT_EQ(0, VEXOSnapOriginEnableAll());
    EXPECT_EQ("enable_snapshot_origin=\"yes\"\n", Switch());
    EXPECT_EQ("md2-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n"
              "md4-uuid=\"SPACE:/dev/md4,SNAPSHOT_ORG:/dev/mapper/vol2-origin,REFERENCE:/volume2\"\n",
              coretest::ReadText(kStatus));
    // Drops the create commands of the last three calls, so the next comparison sees the removals
    // alone.
    TakeArgs();

    // Off for all: the records read from the status file know their origins; the switch stays.
    EXPECT_EQ(0, VEXOSnapOriginDisableAll());
    EXPECT_EQ((Lines{Rec({"dmsetup", "remove", "vol1-origin"}), Rec({"dmsetup", "remove", "vol2-origin"})}),
              TakeArgs());
    EXPECT_EQ("", coretest::ReadText(kStatus));
    EXPECT_EQ("enable_snapshot_origin=\"yes\"\n", Switch());

    // No volumes: on, and the switch stays on.
    coretest::WriteText("/tmp/space/space_mapping.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n");
    coretest::WriteText("/etc/vexoinfo.conf", "enable_snapshot_origin=\"no\"\n");
    // With no volumes nothing can succeed, but nothing fails either, so the switch is not put back
    // to "no".
    EXPECT_EQ(0, VEXOSnapOriginEnableAll());
    EXPECT_EQ("enable_snapshot_origin=\"yes\"\n", Switch());
    EXPECT_TRUE(TakeArgs().empty());
}

}  // namespace
