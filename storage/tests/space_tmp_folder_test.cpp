// What another user leaves at the storage library's names in /tmp (in the sandbox): their
// /tmp/space is never read and is replaced, their entries at the layer lock, the layer status
// file and the boot mount point never keep root from its work, and every file root makes there
// has its own mode whatever the process's umask.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"

#include "tools/planted_entry.h"
#include "sandbox/sandbox.h"
#include "vexo/boot.h"
#include "vexo/ha.h"
#include "vexo/space_lock.h"
#include "vexo/space_map.h"
#include "vexo/vspace.h"
#include "vlibc/err.h"
#include "vspace_test_util.h"

namespace {

namespace fs = std::filesystem;
using vexotest::Sandbox;

constexpr uid_t kUser = 65534;

constexpr char kForgedMap[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
	<space path="/dev/md2" reference="/volume1" >
	</space>
	<space path="/dev/md3" reference="/volume2" >
	</space>
</spaces>
)";

// Runs fn as the user in a child; true when it succeeded.
bool AsUser(const std::function<bool()> &fn) {
    return vexotest::CallBounded([&] {
               if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) {
                   return 100;
               }
               return fn() ? 0 : 1;
           }) == 0;
}

bool WriteAs(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
    return access(path.c_str(), F_OK) == 0;
}

void Prepare(Sandbox &sb) {
    sb.MakeDir("/etc/space");
    sb.MakeDir("/outside");
    sb.MakeDir("/srv/user");
}

TEST(SpaceTmpFolder, AnotherUsersFolderIsNeverReadAndIsReplaced) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    ASSERT_EQ(0, chown("/srv/user", kUser, kUser));
    struct Case {
        const char *name;
        std::function<bool()> plant;  // run as the user
    };
    const Case cases[] = {
        {"a forged map",
         [] { return mkdir("/tmp/space", 0777) == 0 && WriteAs("/tmp/space/space_mapping.xml", kForgedMap); }},
        {"a FIFO at the map", [] { return mkdir("/tmp/space", 0777) == 0 && mkfifo(SPACE_MAP_FILE, 0666) == 0; }},
        {"a link to a folder of the user's with a forged map",
         [] {
             return mkdir("/srv/user/space", 0777) == 0 && WriteAs("/srv/user/space/space_mapping.xml", kForgedMap) &&
                    symlink("/srv/user/space", "/tmp/space") == 0;
         }},
        {"a link at the lock folder",
         [] { return mkdir("/tmp/space", 0777) == 0 && symlink("/outside", "/tmp/space/lock") == 0; }},
        {"a folder of 70 levels", [] { return vexotest::MakeDeep("/tmp/space", 70); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("/tmp/space");
        fs::remove_all("/srv/user/space");
        ASSERT_TRUE(AsUser(c.plant));
        // Read first, in its normal time: nothing of the user's is a space.
        EXPECT_EQ(0, vexotest::CallBounded([] {
                      SPACE_INFO *list = nullptr;
                      const int n = SpaceMapFileParse(SPACE_MAP_FILE, &list);
                      const bool empty = list == nullptr;
                      VEXOSpaceInfoFree(list);
                      return n == 0 && empty ? 0 : 1;
                  }));
        const int semid = VEXOSpaceLock(SPACE_ACTION_BATCH, 1);
        EXPECT_GE(semid, 0);
        VEXOSpaceUnlock(semid);
        EXPECT_EQ(0, VEXOSpaceTmpFolderCreate());
        for (const char *dir : {"/tmp/space", "/tmp/space/lock"}) {
            struct stat st;
            ASSERT_EQ(0, lstat(dir, &st)) << dir;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
            EXPECT_EQ(0u, st.st_uid) << dir;
            EXPECT_EQ(0755u, st.st_mode & 07777) << dir;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(SPACE_MAP_FILE)));
        EXPECT_TRUE(fs::is_empty("/outside"));
    }
    EXPECT_TRUE(sb.SyslogHas("/tmp/space was not a directory of root's own: removed and made anew"));
}

// What root's /tmp/space held while others could write in it (made so before), and another
// user's map left in root's folder, are no map of root's: neither is read, and the open folder
// is replaced by one of root's alone.
TEST(SpaceTmpFolder, RootsOpenFolderAndAnotherUsersMap) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    auto spaces = [] {
        SPACE_INFO *list = nullptr;
        const int n = SpaceMapFileParse(SPACE_MAP_FILE, &list);
        VEXOSpaceInfoFree(list);
        return n;
    };
    ASSERT_EQ(0, mkdir("/tmp/space", 0755));
    ASSERT_EQ(0, chmod("/tmp/space", 0777));
    ASSERT_TRUE(AsUser([] { return WriteAs(SPACE_MAP_FILE, kForgedMap); }));
    EXPECT_EQ(0, spaces());
    EXPECT_EQ(0, VEXOSpaceTmpFolderCreate());
    struct stat st;
    ASSERT_EQ(0, lstat("/tmp/space", &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_FALSE(fs::exists(fs::symlink_status(SPACE_MAP_FILE)));

    std::ofstream(SPACE_MAP_FILE) << kForgedMap;
    ASSERT_EQ(0, chmod(SPACE_MAP_FILE, 0644));
    EXPECT_EQ(2, spaces());  // root's own map is read
    ASSERT_EQ(0, lchown(SPACE_MAP_FILE, kUser, kUser));
    EXPECT_EQ(0, spaces());
    EXPECT_TRUE(sb.SyslogHas(std::string(SPACE_MAP_FILE) + " is not root's alone: not read"));
}

// The process's mask is never changed, and every fixed file made, made under a mask of 0,
// has the mode it should have: nobody else may write any, nor open the lock files root flocks.
TEST(SpaceTmpFolder, ModesOfTheFixedFilesUnderAMaskOfZero) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);
    umask(0);
    ASSERT_EQ(0, VEXOSpaceTmpFolderCreate());
    const int semid = VEXOSpaceLock(SPACE_ACTION_LVM_VG, 1);
    ASSERT_GE(semid, 0);
    VEXOSpaceUnlock(semid);
    vspacetest::Hash h({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"REFERENCE", "/volume1"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("u-1", h.p));
    EXPECT_EQ(0, VEXOHAIsRunning());
    EXPECT_EQ(0, umask(0));
    const struct {
        const char *path;
        mode_t mode;
    } files[] = {
        {"/tmp/space", S_IFDIR | 0755},
        {"/tmp/space/lock", S_IFDIR | 0755},
        {"/tmp/space/lock/action_lvm_vg.lock", S_IFREG | 0644},
        {VSPACE_LAYER_STATUS_FILE, S_IFREG | 0644},
        {VSPACE_LAYER_LOCK_FILE, S_IFREG | 0600},
        {VEXO_HA_NOT_RUNNING_MARK, S_IFREG | 0644},
    };
    for (const auto &f : files) {
        struct stat st;
        ASSERT_EQ(0, lstat(f.path, &st)) << f.path;
        EXPECT_EQ(f.mode, st.st_mode) << f.path << " " << std::oct << st.st_mode;
        EXPECT_EQ(0u, st.st_uid) << f.path;
    }
}

// Another user's file or folder at the layer lock and at the status file: the lock is root's
// again, the write is done, and nothing of the user's is read as a record.
TEST(SpaceTmpFolder, AnotherUsersLayerLockAndStatusFile) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    const std::function<bool()> plants[] = {
        [] { return WriteAs(VSPACE_LAYER_LOCK_FILE, ""); },
        [] { return mkdir(VSPACE_LAYER_LOCK_FILE, 0777) == 0 && WriteAs(VSPACE_LAYER_LOCK_FILE "/f", "x"); },
        [] { return vexotest::MakeDeep(VSPACE_LAYER_LOCK_FILE, 70); },
        [] { return WriteAs(VSPACE_LAYER_STATUS_FILE, "u-9=\"SPACE:/dev/md9,HA:/dev/drbd9,REFERENCE:/volume9\"\n"); },
        [] { return mkdir(VSPACE_LAYER_STATUS_FILE, 0777) == 0; },
    };
    int n = 0;
    for (const auto &plant : plants) {
        SCOPED_TRACE(n++);
        fs::remove_all(VSPACE_LAYER_LOCK_FILE);
        fs::remove_all(VSPACE_LAYER_STATUS_FILE);
        ASSERT_TRUE(AsUser(plant));
        vspacetest::Hash got;
        const VSPACE_LAYER_QUERY q{"u-9", nullptr};
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOVSpaceLayerGet(VSPACE_LAYER_STATUS_FILE, &q, &got.p, nullptr));
        EXPECT_EQ(0x2000, VLIBCErrGet());
        vspacetest::Hash h({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"REFERENCE", "/volume1"}});
        EXPECT_EQ(0, VEXOVSpaceLayerSet("u-1", h.p));
        EXPECT_EQ("u-1=\"SPACE:/dev/md2,HA:/dev/drbd1,REFERENCE:/volume1\"\n",
                  coretest::ReadText(VSPACE_LAYER_STATUS_FILE));
        struct stat st;
        ASSERT_EQ(0, lstat(VSPACE_LAYER_LOCK_FILE, &st));
        EXPECT_EQ(S_IFREG | 0600u, st.st_mode);
        EXPECT_EQ(0u, st.st_uid);
    }
}

// Another user's folder, file or link at the boot mount point: replaced, and the partition is
// mounted and unmounted again.
TEST(SpaceTmpFolder, AnotherUsersBootMountPoint) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.MakeDir("/outside");
    sb.AddBootPartition(2, vexotest::BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    const std::function<bool()> plants[] = {
        [] { return mkdir(VEXO_BOOT_MOUNT_POINT, 0777) == 0; },
        [] { return WriteAs(VEXO_BOOT_MOUNT_POINT, ""); },
        [] { return symlink("/outside", VEXO_BOOT_MOUNT_POINT) == 0; },
        [] { return mkfifo(VEXO_BOOT_MOUNT_POINT, 0666) == 0; },
    };
    int n = 0;
    for (const auto &plant : plants) {
        SCOPED_TRACE(n++);
        fs::remove_all(VEXO_BOOT_MOUNT_POINT);
        ASSERT_TRUE(AsUser(plant));
        const mode_t mask = umask(0);
        ASSERT_EQ(0, VEXOBootPartUnlock());
        umask(mask);
        struct stat st, parent;
        ASSERT_EQ(0, lstat(VEXO_BOOT_MOUNT_POINT, &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        ASSERT_EQ(0, stat("/tmp", &parent));
        EXPECT_NE(parent.st_dev, st.st_dev);  // the partition is mounted there
        EXPECT_EQ(0, VEXOBootPartLock());
        EXPECT_TRUE(fs::is_empty("/outside"));
        // Root's own mount point, mode 0755 whatever the umask it was made under.
        ASSERT_EQ(0, lstat(VEXO_BOOT_MOUNT_POINT, &st));
        EXPECT_EQ(S_IFDIR | 0755u, st.st_mode);
        EXPECT_EQ(0u, st.st_uid);
    }
}

}  // namespace
