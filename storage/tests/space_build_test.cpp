// The building-space files of /tmp/space, read in the sandbox: records of live builders,
// stale files removed, other names ignored.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/space_build.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; l && i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The pid of a child that has ended and been reaped.
int ReapedPid() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

TEST(SpaceBuildFileGet, LiveFilesReadStaleOnesRemoved) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    SPACE_BUILD_INFO *list = nullptr;
    ASSERT_EQ(0, VEXOSpaceBuildFileGet(&list));  // no /tmp/space
    EXPECT_EQ(nullptr, list);

    const std::string me = std::to_string(getpid());
    const std::string dead = std::to_string(ReapedPid());
    ASSERT_EQ(0, mkdir("/tmp/space", 0755));
    coretest::WriteText("/tmp/space/space_building_" + me + "_7",
                        "# written by the builder\n"
                        "pid=" + me + "\n"
                        "path=/volume1\n"
                        "path=/volume9\n"
                        "space_type=1\n"
                        "device_type=2\n"
                        "step=3\n"
                        "build_task=5\n"
                        "is_add_spare=1\n"
                        "pool_path=/dev/vg1\n"
                        "building_devices=/dev/md2\n"
                        "disks=/dev/sda5,,/dev/sdb5\n"
                        "raid_level=4\n"
                        "reuse_space_id=\"reuse-1\"\n"
                        "target_space_path=/dev/md3\n"
                        "other=x\n");
    coretest::WriteText("/tmp/space/space_building_" + dead + "_1", "pid=" + dead + "\n");
    coretest::WriteText("/tmp/space/space_building_12", "");
    coretest::WriteText("/tmp/space/space_mapping.xml", "");
    // A name whose path does not fit its 64 bytes is skipped, never read or removed under a
    // cut name (this one would fail the call: the cut name does not exist).
    const std::string longName = "space_building_" + me + "_2" + std::string(60, 'x');
    coretest::WriteText("/tmp/space/" + longName, "");

    ASSERT_EQ(0, VEXOSpaceBuildFileGet(&list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, list->pNext);
    EXPECT_EQ(getpid(), list->pid);
    EXPECT_EQ(7, list->seq);
    EXPECT_STREQ("/volume1", list->szPath);  // the first occurrence of a key wins
    EXPECT_EQ(1, list->spaceType);
    EXPECT_EQ(2, list->deviceType);
    EXPECT_EQ(3, list->step);
    EXPECT_EQ(5, list->buildTask);
    EXPECT_EQ(1, list->isAddSpare);
    EXPECT_STREQ("/dev/vg1", list->szPoolPath);
    EXPECT_EQ((std::vector<std::string>{"/dev/md2"}), Items(list->pBuildingDevices));
    EXPECT_EQ((std::vector<std::string>{"/dev/sda5", "/dev/sdb5"}), Items(list->pDisks));
    EXPECT_EQ(4, list->raidLevel);
    EXPECT_STREQ("reuse-1", list->szReuseSpaceId);
    EXPECT_STREQ("/dev/md3", list->szTargetSpacePath);
    VEXOSpaceBuildObjFree(list);

    EXPECT_FALSE(Exists("/tmp/space/space_building_" + dead + "_1"));
    EXPECT_TRUE(Exists("/tmp/space/space_building_12"));
    EXPECT_TRUE(Exists("/tmp/space/" + longName));

    // The list must be empty on entry.
    SPACE_BUILD_INFO *held = VEXOSpaceBuildObjAlloc();
    EXPECT_EQ(-1, VEXOSpaceBuildFileGet(&held));
    EXPECT_EQ(-1, VEXOSpaceBuildFileGet(nullptr));

    // An empty file of a live builder fails the whole call.
    coretest::WriteText("/tmp/space/space_building_" + me + "_8", "");
    list = nullptr;
    EXPECT_EQ(-1, VEXOSpaceBuildFileGet(&list));
    EXPECT_EQ(nullptr, list);
    // So does a file that cannot be opened (0x0700).
    unlink(("/tmp/space/space_building_" + me + "_8").c_str());
    ASSERT_EQ(0, mkdir(("/tmp/space/space_building_" + me + "_9").c_str(), 0755));
    EXPECT_EQ(-1, VEXOSpaceBuildFileGet(&list));
    EXPECT_EQ(VLIBC_E_MISSING, VLIBCErrGet());
    EXPECT_EQ(nullptr, list);
    VEXOSpaceBuildObjFree(held);
}

TEST(SpaceBuildObjInsert, LaterRecordsGoRightAfterTheHead) {
    SPACE_BUILD_INFO *list = nullptr;
    for (int seq : {1, 2, 3}) {
        SPACE_BUILD_INFO *info = VEXOSpaceBuildObjAlloc();
        ASSERT_NE(nullptr, info);
        ASSERT_NE(nullptr, info->pDisks);
        ASSERT_NE(nullptr, info->pBuildingDevices);
        info->seq = seq;
        SpaceBuildObjInsert(&list, info);
    }
    std::vector<int> order;
    for (const SPACE_BUILD_INFO *i = list; i; i = i->pNext) {
        order.push_back(i->seq);
    }
    EXPECT_EQ((std::vector<int>{1, 3, 2}), order);
    VEXOSpaceBuildObjFree(list);
    VEXOSpaceBuildObjFree(nullptr);
}

}  // namespace
