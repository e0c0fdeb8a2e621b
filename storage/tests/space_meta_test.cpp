// Space meta records and /tmp/space/space_meta.status (in the sandbox), and the device paths
// of a data-partition plan.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/space_meta.h"
#include "vexo/space_partition.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// Builds small record lists, dumps them to the status file and reads them back through filters,
// then checks that a refused or failed dump leaves the earlier content in place. Records come from
// Meta, are chained by VEXOSpaceMetaPush and end up compared as plain name vectors through Names.
// The file tests run inside a sandbox, and the folder must exist before a dump can succeed. The
// last test needs no sandbox: it chains plan elements by hand and checks the device paths formed
// from their partition numbers and disks.
SPACE_META *Meta(const char *name, const char *desc, const char *reuse) {
    SPACE_META *m = VEXOSpaceMetaAlloc();
    snprintf(m->szName, sizeof m->szName, "%s", name);
    snprintf(m->szDesc, sizeof m->szDesc, "%s", desc);
    snprintf(m->szReuseSpaceId, sizeof m->szReuseSpaceId, "%s", reuse);
    return m;
}

// A null list gives an empty vector, so a filter that matches nothing compares equal to an empty
// want.
std::vector<std::string> Names(const SPACE_META *l) {
    std::vector<std::string> v;
    for (; l; l = l->pNext) {
        v.emplace_back(l->szName);
    }
    return v;
}

TEST(SpaceMeta, FileWrittenByteForByteAndReadBackThroughFilters) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp/space");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(0, VEXOSpaceMetaEnum(nullptr, nullptr));  // no file yet

    SPACE_META *list = nullptr;
    ASSERT_EQ(0, VEXOSpaceMetaPush(&list, Meta("/dev/vg1/lv", "data", "")));
    ASSERT_EQ(0, VEXOSpaceMetaPush(&list, Meta("/dev/md2", "old space", "reuse_2")));
    ASSERT_EQ(0, VEXOSpaceMetaPush(&list, Meta("/dev/vg3/iscsi_1", "lun", "reuse_2")));
    // Clears the error first, so the 0x0D00 below can come only from the refused push.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpaceMetaPush(&list, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    ASSERT_EQ(0, VEXOSpaceMetaDump2File(list));
    // Sections stand in push order, and an empty reuse id still gets its own line with empty
    // quotes.
    EXPECT_EQ("[/dev/vg1/lv]\n"
              "\t desc=\"data\"\n"
              "\t reuse_space_id=\"\"\n"
              "[/dev/md2]\n"
              "\t desc=\"old space\"\n"
              "\t reuse_space_id=\"reuse_2\"\n"
              "[/dev/vg3/iscsi_1]\n"
              "\t desc=\"lun\"\n"
              "\t reuse_space_id=\"reuse_2\"\n",
              coretest::ReadText(SPACE_META_FILE));

    // Search in a list.
    SPACE_META *found = nullptr;
    // A null field matches anything; here just the reuse id is tested.
    SPACE_META_FILTER f{nullptr, "reuse_2", nullptr};
    // Two records carry reuse_2, yet the result is 1: the search ends at the first match in list
    // order, /dev/md2.
    EXPECT_EQ(1, VEXOSpaceMetaSearch(&f, list, &found));
    EXPECT_STREQ("/dev/md2", found->szName);
    // The fields are combined with and: /dev/md2 shares the reuse id but not the description, so
    // the match has to be the third record. The result pointer may be null when the answer alone
    // is wanted.
    f = {nullptr, "reuse_2", "lun"};
    EXPECT_EQ(1, VEXOSpaceMetaSearch(&f, list, nullptr));
    // Each field matches some record, but no single record has both.
    f = {"/dev/md2", nullptr, "lun"};
    EXPECT_EQ(0, VEXOSpaceMetaSearch(&f, list, &found));
    VLIBCErrCodeSet(0);
    // Unlike VEXOSpaceMetaEnum, the search treats a null filter as an error. It still returns 0,
    // so the error code is what tells this from a plain miss.
    EXPECT_EQ(0, VEXOSpaceMetaSearch(nullptr, list, &found));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VEXOSpaceMetaFree(list);

    // Read back, whole and filtered.
    struct {
        SPACE_META_FILTER filter;
        // Names in file order; their number is also the expected return value. An empty string in
        // a filter is a real condition, unlike null: it selects the record whose reuse id is
        // empty.
        std::vector<std::string> want;
    } cases[] = {
        {{nullptr, nullptr, nullptr}, {"/dev/vg1/lv", "/dev/md2", "/dev/vg3/iscsi_1"}},
        {{nullptr, "reuse_2", nullptr}, {"/dev/md2", "/dev/vg3/iscsi_1"}},
        {{nullptr, "", nullptr}, {"/dev/vg1/lv"}},
        {{nullptr, nullptr, "lun"}, {"/dev/vg3/iscsi_1"}},
        {{"/dev/md2", "reuse_2", "old space"}, {"/dev/md2"}},
        {{"/dev/md2", "other", nullptr}, {}},
    };
    for (const auto &c : cases) {
        SPACE_META *got = nullptr;
        EXPECT_EQ(int(c.want.size()), VEXOSpaceMetaEnum(&c.filter, &got));
        EXPECT_EQ(c.want, Names(got));
        VEXOSpaceMetaFree(got);
    }
    SPACE_META *all = nullptr;
    ASSERT_EQ(3, VEXOSpaceMetaEnum(nullptr, &all));
    // The cases above compare names alone, so the other two fields are checked here on the second
    // record.
    EXPECT_STREQ("old space", all->pNext->szDesc);
    EXPECT_STREQ("reuse_2", all->pNext->szReuseSpaceId);
    VEXOSpaceMetaFree(all);

    // By name; an absent name is 0x2200.
    SPACE_META *got = nullptr;
    ASSERT_EQ(0, VEXOSpaceMetaGet("/dev/vg3/iscsi_1", &got));
    EXPECT_EQ(std::vector<std::string>{"/dev/vg3/iscsi_1"}, Names(got));
    VEXOSpaceMetaFree(got);
    // Reset so that the null check below shows the failed lookup left the result unset.
    got = nullptr;
    EXPECT_EQ(-1, VEXOSpaceMetaGet("/dev/md9", &got));
    EXPECT_EQ(0x2200, VLIBCErrGet());
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(-1, VEXOSpaceMetaGet(nullptr, &got));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // An empty list leaves an empty file.
    ASSERT_EQ(0, VEXOSpaceMetaDump2File(nullptr));
    EXPECT_EQ("", coretest::ReadText(SPACE_META_FILE));
    EXPECT_EQ(0, VEXOSpaceMetaEnum(nullptr, nullptr));
}

TEST(SpaceMeta, FullFolderLeavesTheOldFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    // The dump does not create the folder, so even an empty list fails without it.
    EXPECT_EQ(-1, VEXOSpaceMetaDump2File(nullptr));  // no /tmp/space
    EXPECT_TRUE(sb.SyslogHas("failed to write space meta file [/tmp/space/space_meta.status], errno=No such file "
                             "or directory"));

    ASSERT_EQ(0, mkdir("/tmp/space", 0755));
    // A tiny file system makes the write itself run out of room. It must be mounted before the
    // first dump, or that file would be hidden beneath the mount.
    ASSERT_EQ(0, mount("tmpfs", "/tmp/space", "tmpfs", 0, "size=8k")) << strerror(errno);
    SPACE_META *one = Meta("/dev/md2", "kept", "");
    ASSERT_EQ(0, VEXOSpaceMetaDump2File(one));
    const std::string before = coretest::ReadText(SPACE_META_FILE);
    SPACE_META *big = nullptr;
    // Forty descriptions of up to 500 characters come to as much as 20,000 bytes, against the 8
    // KiB of the mount.
    const std::string desc(500, 'd');
    for (int i = 0; i < 40; ++i) {
        VEXOSpaceMetaPush(&big, Meta(("/dev/md" + std::to_string(i)).c_str(), desc.c_str(), ""));
    }
    EXPECT_EQ(-1, VEXOSpaceMetaDump2File(big));
    EXPECT_EQ(before, coretest::ReadText(SPACE_META_FILE));
    VEXOSpaceMetaFree(big);
    VEXOSpaceMetaFree(one);
    umount("/tmp/space");
}

// A line break in any field would end its line in the file and could start a forged section
// (three records read back for two, another space's reuse id): the dump is refused whole and
// the file stays as it was.
TEST(SpaceMeta, ALineBreakInAFieldIsRefusedAndTheOldFileKept) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp/space");
    VEXO_SANDBOX_BODY(sb);

    SPACE_META *sound = Meta("/dev/md2", "kept", "reuse_2");
    ASSERT_EQ(0, VEXOSpaceMetaDump2File(sound));
    const std::string before = coretest::ReadText(SPACE_META_FILE);
    // The line break is the second character, so it survives if Meta cuts the text to the size of
    // a field.
    constexpr char kForged[] = "x\n[/dev/md9]\n\t reuse_space_id=\"reuse_2\"";
    struct Case {
        const char *name, *desc, *reuse;
    } cases[] = {
        {kForged, "d", "r"},
        {"/dev/md3", kForged, "r"},
        {"/dev/md3", "d", kForged},
        {"/dev/md3", "a\rb", "r"},
    };
    // Each field carries the break in turn; the last case shows that a lone carriage return is
    // refused too.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.desc + "|" + c.reuse);
        SPACE_META *list = nullptr;
        // A good record goes first: a dump that wrote records as it checked them would have
        // touched the file before reaching the bad one.
        ASSERT_EQ(0, VEXOSpaceMetaPush(&list, Meta("/dev/md1", "first", "")));
        ASSERT_EQ(0, VEXOSpaceMetaPush(&list, Meta(c.name, c.desc, c.reuse)));
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOSpaceMetaDump2File(list));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
        VEXOSpaceMetaFree(list);
        EXPECT_EQ(before, coretest::ReadText(SPACE_META_FILE));
        SPACE_META *read = nullptr;
        EXPECT_EQ(1, VEXOSpaceMetaEnum(nullptr, &read));
        EXPECT_EQ(std::vector<std::string>{"/dev/md2"}, Names(read));
        VEXOSpaceMetaFree(read);
    }
    VEXOSpaceMetaFree(sound);
}

SPACE_PARTITION *Element(int num, const std::vector<std::string> &disks) {
    // Zeroed memory leaves pNext null, so an element ends its list until the caller links another
    // behind it.
    auto *p = static_cast<SPACE_PARTITION *>(calloc(1, sizeof(SPACE_PARTITION)));
    p->num = num;
    p->pDisks = VLIBCSzListAlloc(128);
    for (const std::string &d : disks) {
        VLIBCSzListPush(&p->pDisks, d.c_str());
    }
    return p;
}

std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; l && i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

TEST(SpacePartitionDump2List, OnePathPerDiskOrFailure) {
    SPACE_PARTITION *plan = Element(5, {"/dev/sda", "/dev/sdb"});
    plan->pNext = Element(6, {"/dev/sdb"});
    // A whole-disk element adds no number, so its paths are the bare disk names.
    plan->pNext->pNext = Element(SPACE_PARTITION_WHOLE_DISK, {"/dev/sdc", "/dev/sdd"});
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    // Paths follow element order, then disk order within an element; /dev/sdb is in two elements
    // and so yields both /dev/sdb5 and /dev/sdb6.
    ASSERT_EQ(0, VEXOSpacePartitionDump2List(plan, &list));
    EXPECT_EQ((std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdb6", "/dev/sdc", "/dev/sdd"}),
              Items(list));

    EXPECT_EQ(-1, VEXOSpacePartitionDump2List(nullptr, &list));
    EXPECT_EQ(-1, VEXOSpacePartitionDump2List(plan, nullptr));
    // The caller must allocate the list beforehand; a pointer to a null list is refused like a
    // null pointer.
    VLIBC_SZLIST *none = nullptr;
    EXPECT_EQ(-1, VEXOSpacePartitionDump2List(plan, &none));

    // A path longer than 15 characters, or one that cannot be formed, is never pushed cut,
    // empty or repeated.
    struct {
        int num;
        const char *disk;
    } bad[] = {
        {5, "/dev/sdaaaaaaaa"},           // /dev/sdaaaaaaaa5: 16 characters
        {SPACE_PARTITION_WHOLE_DISK, "/dev/sdaaaaaaaaa"},
        {5, "/dev/vexoboot"},             // boot devices have no data partitions
    };
    // The first bad name is exactly 15 characters and fails only once its 5 is added; the second
    // is already 16 without a number.
    for (const auto &b : bad) {
        SPACE_PARTITION *p = Element(b.num, {"/dev/sde", b.disk});
        // Emptied for each case so that the count below covers this call alone.
        VLIBCSzListRemoveAll(list);
        EXPECT_EQ(-1, VEXOSpacePartitionDump2List(p, &list)) << b.disk;
        // The path of /dev/sde was pushed before the bad disk was reached and stays there, so
        // after a failure the list can hold part of a plan.
        EXPECT_EQ(1, list->nItem) << b.disk;
        VEXOSpacePartitionListFree(p);
    }
    VLIBCSzListFree(list);
    VEXOSpacePartitionListFree(plan);
    VEXOSpacePartitionListFree(nullptr);
}

}  // namespace
