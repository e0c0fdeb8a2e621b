// md arrays: the records, lists and status rules as plain functions; reading
// arrays through the md device stand-in (tests/mdshim), which answers the two
// Linux requests and logs every request, with a fixture /sys of the kernel's
// shape; the status requests of the platform layer from the same sysfs files;
// superblock facts from the mdadm stand-in's -E texts; the system-disk state
// with the swap list.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../raid/raid_internal.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/mdadm_standin.h"
#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

using raidtest::Array;
using raidtest::Member;
using raidtest::Members;

// --- records built by hand

RAID_DISK_LIST *Node(const char *path, int status, int slot = 0) {
    // The node comes from the library's own allocator because the lists built from it are released
    // with VEXORaidDiskListFree. Whoever pushes the node hands it over to the list; a node that is
    // never pushed has to be freed by the test.
    RAID_DISK_LIST *n = VEXORaidDiskListAlloc();
    snprintf(n->szDevPath, sizeof n->szDevPath, "%s", path);
    n->status = status;
    n->slot = slot;
    return n;
}

// A member list in the given order.
RAID_DISK_LIST *Disks(const std::vector<std::pair<const char *, int>> &members) {
    // VEXORaidDiskListPush puts a node at the head, so the members are walked backwards to come
    // out in the written order. For {sda3, sdb3} the loop pushes sdb3 first and sda3 second, which
    // leaves sda3 in front of sdb3.
    RAID_DISK_LIST *list = nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        VEXORaidDiskListPush(&list, Node(it->first, it->second));
    }
    return list;
}

// Flattens a member list into strings so that order and length can be compared in one expectation.
// It only reads the nodes, so the list still belongs to the caller, and a null list gives an empty
// vector.
std::vector<std::string> Paths(const RAID_DISK_LIST *l) {
    std::vector<std::string> p;
    for (; l; l = l->pNext) {
        p.push_back(l->szDevPath);
    }
    return p;
}

// Builds a record without any device. The record takes over the member list, so VEXORaidInfoFree
// on the record, or freeing a list that holds it, releases the nodes too. The array number is read
// from the path, so "/dev/md2" gives mdNum 2. The level is one of the RAID_LEVEL_ bits, not the
// kernel's number.
RAID_INFO *Record(const char *md, uint32_t level, RAID_DISK_LIST *disks, int syncState = 0) {
    RAID_INFO *r = VEXORaidInfoAlloc();
    snprintf(r->szDevPath, sizeof r->szDevPath, "%s", md);
    sscanf(md, "/dev/md%d", &r->mdNum);
    r->level = level;
    r->pDisks = disks;
    r->syncStatus.state = syncState;
    return r;
}

// Short name that keeps the member tables below readable, since most of their rows are about how
// many members are in sync.
constexpr int S = RAID_DISK_IN_SYNC;

// The status follows from how many of raid_disks are in sync, compared with what the level can
// lose. A raid5 of 4 with 3 in sync lacks one, which its single parity disk covers, so it is
// degraded; with 2 in sync it lacks two and has crashed. Spares do not count as in sync. A member
// in error outweighs the count: the raid5 row with 3 in sync plus one in error is crashed, not
// degraded.
TEST(RaidStatus, DecidedFromMembers) {
    struct Case {
        const char *what;
        int level;  // the kernel's
        int raidDisks;
        std::vector<int> members;
        int status;
    } cases[] = {
        {"raid5 of 4, 4 in sync", 5, 4, {S, S, S, S}, RAID_STATUS_NORMAL},
        {"raid5 of 4, 3 in sync", 5, 4, {S, S, S}, RAID_STATUS_DEGRADED},
        {"raid5 of 4, 3 in sync and a hot spare", 5, 4, {S, S, S, RAID_DISK_SPARE}, RAID_STATUS_DEGRADED},
        {"raid5 of 4, 2 in sync", 5, 4, {S, S, RAID_DISK_FAULTY, RAID_DISK_SPARE_SLOT}, RAID_STATUS_CRASHED},
        {"raid5 with a member in error", 5, 4, {S, S, S, RAID_DISK_ERROR}, RAID_STATUS_CRASHED},
        {"raid1 with a member in error", 1, 2, {S, RAID_DISK_ERROR}, RAID_STATUS_CRASHED},
        {"raid1 of 2, 1 in sync", 1, 2, {S}, RAID_STATUS_DEGRADED},
        {"raid1 of 4, 1 in sync", 1, 4, {S, RAID_DISK_FAULTY}, RAID_STATUS_DEGRADED},
        {"raid6 of 5, 3 in sync", 6, 5, {S, S, S}, RAID_STATUS_DEGRADED},
        {"raid6 of 5, 2 in sync", 6, 5, {S, S}, RAID_STATUS_CRASHED},
        {"raid10 of 4, 2 in sync", 10, 4, {S, S}, RAID_STATUS_DEGRADED},
        {"raid0 of 2", 0, 2, {S, S}, RAID_STATUS_NORMAL},
        {"raid0 of 2, 1 in sync", 0, 2, {S}, RAID_STATUS_CRASHED},
        {"linear of 3, 1 faulty", -1, 3, {S, S, RAID_DISK_FAULTY}, RAID_STATUS_CRASHED},
        {"no members", 1, 2, {}, RAID_STATUS_CRASHED},
    };
    for (const Case &c : cases) {
        mdu_array_info_t ai = {};
        ai.level = c.level;
        ai.raid_disks = c.raidDisks;
        RAID_DISK_LIST *list = nullptr;
        for (int st : c.members) {
            // All nodes carry the same path, and pushing reverses their order. Neither matters
            // here, because the decision rests on the members' statuses alone.
            VEXORaidDiskListPush(&list, Node("/dev/sda3", st));
        }
        // Starts at a value that is no expected status, so a call that returns 0 without writing
        // its result fails the comparison below.
        int status = -1;
        EXPECT_EQ(0, VEXORaidDecideStatus(&ai, list, &status)) << c.what;
        EXPECT_EQ(c.status, status) << c.what;
        VEXORaidDiskListFree(list);
    }
    // Kernel levels without a level bit.
    for (int level : {2, 3, 4, 7, 8, 9, 11, -2}) {
        // With such a level the call must fail and leave the output alone, which is why status is
        // still expected to be -1 afterwards.
        mdu_array_info_t ai = {};
        ai.level = level;
        int status = -1;
        EXPECT_EQ(-1, VEXORaidDecideStatus(&ai, nullptr, &status)) << level;
        EXPECT_EQ(-1, status);
    }
    mdu_array_info_t ai = {};
    int status;
    EXPECT_EQ(-1, VEXORaidDecideStatus(nullptr, nullptr, &status));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidDecideStatus(&ai, nullptr, nullptr));
}

// This function takes the level bit, unlike VEXORaidDecideStatus, which takes the kernel's number
// inside the array information. A raid1 can lose all disks but one, so 4 disks give 3. A raid10
// gives half of its disks rounded down, so both 4 and 5 disks give 2. The values 0, 3 and 64 match
// no single known level and give -1.
TEST(RaidStatus, ParityCounts) {
    struct {
        uint32_t level;
        int disks, parity;
    } cases[] = {
        {RAID_LEVEL_0, 4, 0}, {RAID_LEVEL_LINEAR, 3, 0}, {RAID_LEVEL_1, 2, 1}, {RAID_LEVEL_1, 4, 3},
        {RAID_LEVEL_5, 8, 1}, {RAID_LEVEL_6, 8, 2}, {RAID_LEVEL_10, 4, 2}, {RAID_LEVEL_10, 5, 2},
        {0, 4, -1}, {3, 4, -1}, {64, 4, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.parity, VEXORaidParityDiskCount(c.level, c.disks)) << c.level << " " << c.disks;
    }
    // A null argument is accepted here and still gives the fixed 64 KiB.
    EXPECT_EQ(65536u, VEXORaidSuperblockSizeGet(nullptr));
}

TEST(RaidRecords, PushAndCopyOrders) {
    // Arrays: first, last, ..., second.
    RAID_LIST *list = nullptr;
    // A new record goes in right behind the head, so the head pointer stays the same after the
    // first push. The list grows as md2, then md2 md3, then md2 md4 md3, then md2 md5 md4 md3.
    // Callers that walk a list must not expect the order of pushing.
    for (const char *md : {"/dev/md2", "/dev/md3", "/dev/md4", "/dev/md5"}) {
        ASSERT_EQ(0, VEXORaidListPush(&list, Record(md, RAID_LEVEL_1, nullptr)));
    }
    std::vector<std::string> order;
    for (RAID_LIST *n = list; n; n = n->pNext) {
        order.push_back(n->pInfo->szDevPath);
    }
    EXPECT_EQ((std::vector<std::string>{"/dev/md2", "/dev/md5", "/dev/md4", "/dev/md3"}), order);
    EXPECT_EQ(4, VEXORaidListCount(list));
    // A null list counts as an error, not as an empty list of 0.
    EXPECT_EQ(-1, VEXORaidListCount(nullptr));
    EXPECT_EQ(-1, VEXORaidListPush(&list, nullptr));
    // A push that fails does not take over the record, so the test still owns it and frees it
    // itself below.
    RAID_INFO *lone = Record("/dev/md9", 0, nullptr);
    EXPECT_EQ(-1, VEXORaidListPush(nullptr, lone));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VEXORaidInfoFree(lone);

    // A shared list survives the release of all holders but the last.
    list->refCount = 2;
    // The count sits in the head node. This first release only lowers it from 2 to 1 and must
    // leave the nodes and their records readable; the second one does the freeing.
    VEXORaidListFree(list);
    EXPECT_EQ(1, list->refCount);
    EXPECT_STREQ("/dev/md2", list->pInfo->szDevPath);
    VEXORaidListFree(list);  // freed: the sanitizer build sees a leak or a reuse otherwise
    VEXORaidListFree(nullptr);

    // Members: the copy lists them in reverse and owns its own nodes.
    RAID_INFO *r = Record("/dev/md2", RAID_LEVEL_5, Disks({{"/dev/sda3", S}, {"/dev/sdb3", S}, {"/dev/sdc3", 8}}));
    // The size and the UUID are set so that the copy can be seen to carry plain fields as well as
    // the member list.
    r->ullSize = 123456789;
    snprintf(r->szUuid, sizeof r->szUuid, "%s", "u-1");
    RAID_INFO *copy = VEXORaidInfoDup(r);
    ASSERT_NE(nullptr, copy);
    // Duplicating pushes each source member at the head of the new list. The source order sda3,
    // sdb3, sdc3 therefore becomes sdc3, sdb3, sda3, and the status 8 given to sdc3 is now found
    // in the first node.
    EXPECT_EQ((std::vector<std::string>{"/dev/sdc3", "/dev/sdb3", "/dev/sda3"}), Paths(copy->pDisks));
    EXPECT_EQ(8, copy->pDisks->status);
    EXPECT_EQ(123456789u, copy->ullSize);
    EXPECT_STREQ("u-1", copy->szUuid);
    // The source is released before the copy is read again. If the two shared nodes, the walk on
    // the next line would touch freed memory.
    VEXORaidInfoFree(r);
    EXPECT_EQ(3u, Paths(copy->pDisks).size());
    VEXORaidInfoFree(copy);
    EXPECT_EQ(nullptr, VEXORaidInfoDup(nullptr));
    VEXORaidInfoFree(nullptr);
}

// The search compares the disk and ignores the partition number, so /dev/sda1 finds the member
// /dev/sda3. The names must match as whole disks: /dev/sdab finds sdab3 and not sda3. A name
// without /dev/ is simply not found, which is 0 and not an error.
TEST(RaidRecords, MemberListOperations) {
    RAID_DISK_LIST *list = Disks({{"/dev/sda3", S}, {"/dev/sdb5", RAID_DISK_SPARE}, {"/dev/sdab3", 2},
                                  {"/dev/sdc3", RAID_DISK_SPARE_SLOT}});
    struct {
        const char *disk;
        int found;
        const char *member;
    } cases[] = {
        {"/dev/sda", 1, "/dev/sda3"}, {"/dev/sda1", 1, "/dev/sda3"}, {"/dev/sdb", 1, "/dev/sdb5"},
        {"/dev/sdab", 1, "/dev/sdab3"}, {"/dev/sdd3", 0, nullptr}, {"sda", 0, nullptr},
    };
    for (const auto &c : cases) {
        // Reset for each case, so that a pointer left by an earlier hit cannot satisfy the checks
        // of a later one.
        RAID_DISK_LIST *found = nullptr;
        EXPECT_EQ(c.found, VEXORaidDiskListSearch(list, c.disk, &found)) << c.disk;
        if (c.member) {
            ASSERT_NE(nullptr, found);
            EXPECT_STREQ(c.member, found->szDevPath);
        }
    }
    // The output pointer is optional, for callers that only need to know whether the disk is in
    // the list.
    EXPECT_EQ(1, VEXORaidDiskListSearch(list, "/dev/sdc", nullptr));
    EXPECT_EQ(0, VEXORaidDiskListSearch(nullptr, "/dev/sdc", nullptr));
    EXPECT_EQ(-1, VEXORaidDiskListSearch(list, nullptr, nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // The second argument is a mask of status bits, and a member counts when its status is among
    // them. The three-bit mask finds sda3, sdb5 and sdc3, while sdab3 with its status of 2 stays
    // out, hence 3 of 4.
    EXPECT_EQ(1, VEXORaidDiskCount(list, S));
    EXPECT_EQ(3, VEXORaidDiskCount(list, S | RAID_DISK_SPARE | RAID_DISK_SPARE_SLOT));
    EXPECT_EQ(0, VEXORaidDiskCount(list, RAID_DISK_ERROR));
    // A null list and a list without a match both return 0, and only the error code tells them
    // apart. It is cleared first so that a code from an earlier call cannot be taken for this one.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VEXORaidDiskCount(nullptr, S));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    VLIBCErrCodeSet(0);
    // A null node is reported with the out-of-memory code, not with VLIBC_E_ARG as a null disk
    // name is in the search above.
    EXPECT_EQ(-1, VEXORaidDiskListPush(&list, nullptr));
    EXPECT_EQ(VLIBC_E_NOMEM, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidDiskListPush(nullptr, nullptr));
    VEXORaidDiskListFree(list);
}

// The word reader on a text.
std::vector<std::string> Words(const std::string &text) {
    // The stream reads straight from the string's buffer, so text has to live until the fclose
    // below. It is opened for reading only, so the const_cast leads to no write. The test closes
    // the stream itself; the reader merely borrows it.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    vexoraid::WordReader reader(fp);
    std::vector<std::string> words;
    for (std::string w; reader.Next(&w);) {
        words.push_back(w);
    }
    fclose(fp);
    return words;
}

TEST(RaidWordReader, WordsCommentsQuotesAndStatusRules) {
    using W = std::vector<std::string>;
    // White space of any kind separates words and line ends carry no meaning of their own, so a
    // caller that needs line structure cannot get it from this reader.
    EXPECT_EQ((W{"Block", "devices:", "9", "md", "254", "mdp"}), Words("Block devices:\n  9 md\n254 mdp\n"));
    // A # at the start of a word drops the rest of that line only, so "d" on the next line is read
    // again. The next case shows that a # inside a word is an ordinary character.
    EXPECT_EQ((W{"a", "d"}), Words("a # b c\n\td"));
    EXPECT_EQ((W{"x#y"}), Words("x#y"));
    // Quotes group characters and are removed. A quote may begin in the middle of a word, so
    // mi'xed quo'tes becomes one word with a space in it, and a single quote inside double quotes
    // is kept as it is.
    EXPECT_EQ((W{"one word", "it's", "mixed quotes"}), Words("\"one word\" \"it's\" mi'xed quo'tes"));
    // A word that ends in "active" is cut before an opening parenthesis, so that the state and its
    // note come out as two words even when no space separates them.
    EXPECT_EQ((W{"active", "(auto-read-only)", "raid1"}), Words("active(auto-read-only) raid1"));
    // Here the parenthesis is absent from the input, and the reader puts it in front of the note.
    // Both spellings therefore reach the caller as the same two words.
    EXPECT_EQ((W{"active", "(auto-read-only)"}), Words("active auto-read-only)"));
    EXPECT_EQ((W{"inactive", "(x)"}), Words("inactive(x)"));  // also ends in "active"
    // "act" does not end in "active", so the splitting rule does not apply and the parenthesis
    // stays inside the word.
    EXPECT_EQ((W{"act(x)"}), Words("act(x)"));
    EXPECT_EQ(W{}, Words(" \t\n# only a comment"));
}

// --- arrays read through the stand-in, in the sandbox

// The severity of the first log line whose text (after "unit:line ") begins with prefix; -1 when none.
int SeverityOfPrefix(const vexotest::Sandbox &sb, std::string_view prefix) {
    // Comparing only the beginning lets a test check a line whose end is an errno text it does not
    // want to fix. The numbers are syslog severities: 3 is an error and 7 is debug. A text shorter
    // than the prefix cannot match, because the cut piece is then shorter as well.
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        if (vexotest::StripUnitPrefix(l.text).substr(0, prefix.size()) == prefix) {
            return l.severity();
        }
    }
    return -1;
}

// The stand-in's request lines since the last call, opens and closes left out.
std::vector<std::string> Requests() {
    std::vector<std::string> lines = vexotest::TakeShimLog(raidtest::kShimLog);
    // rfind with position 0 can match only at the very start, so a request line that merely
    // contains "open " further on is kept.
    std::erase_if(lines, [](const std::string &l) { return l.rfind("open ", 0) == 0 || l.rfind("close ", 0) == 0; });
    return lines;
}

// No request beyond the two that Linux has reached the device.
void ExpectOnlyLinuxRequests(const std::vector<std::string> &lines) {
    for (const std::string &l : lines) {
        // The spaces around each name make it match as a whole word, so a longer request name that
        // contains one of them does not pass.
        EXPECT_TRUE(l.find(" get_array_info ") != std::string::npos || l.find(" blkgetsize64 ") != std::string::npos)
            << l;
    }
}

// Frees the record when the scope ends, including when a failed ASSERT leaves the test early. An
// unfilled holder is fine because VEXORaidInfoFree accepts null. Copying a holder would free the
// same record twice.
struct InfoHolder {
    RAID_INFO *p = nullptr;
    ~InfoHolder() { VEXORaidInfoFree(p); }
};

// The record is put together from two sources. The level, the disk counts, the version and the
// sizes come from the device requests, while the members and the sync state come from sysfs. Each
// member entry gives the name, the text of its state file and the text of its slot file.
TEST(RaidInfo, ReadsArrayFromRequestsAndSysfs) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Array md2;
    md2.md = 2;
    md2.level = 5;
    md2.raidDisks = 4;
    md2.activeDisks = 3;
    md2.spareDisks = 2;
    md2.infoSize = 976630336;  // KiB per member, below 2^31
    md2.bytes = 3000000000ULL;
    md2.members = {{"sda3", "in_sync\n", "0\n"},
                   {"sdb3", "in_sync\n", "1\n"},
                   {"sdc3", "spare\n", "none\n"},            // hot spare
                   {"sdd3", "spare\n", "3\n"},               // being rebuilt into slot 3
                   {"sde3", "in_sync,write_mostly\n", "2\n"}};
    // The recovery has reached its total, yet sync_action still names it, so it must be reported
    // as running. The counts are 512-byte sectors: 976630336 KiB per member times 2 is 1953260672.
    md2.syncAction = "recover\n";
    md2.syncCompleted = "1953260672 / 1953260672\n";
    md2.degraded = "1\n";
    raidtest::PlaceArrays(sb, {md2});
    VEXO_SANDBOX_BODY(sb);

    InfoHolder info;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &info.p));
    RAID_INFO &r = *info.p;
    EXPECT_EQ(2, r.mdNum);
    EXPECT_STREQ("/dev/md2", r.szDevPath);
    EXPECT_STREQ("", r.szUuid);
    EXPECT_EQ(uint32_t(RAID_LEVEL_5), r.level);
    EXPECT_EQ(1, r.majorVersion);
    EXPECT_EQ(2, r.minorVersion);
    EXPECT_EQ(3000000000ULL, r.ullSize);
    // The information gives KiB and the record holds bytes. The array's 3000000000 bytes lie below
    // 0xFFFFFFFF, so the information's size is used. The product, 1000069464064, does not fit in
    // 32 bits, which is why the factor is made 64-bit before multiplying.
    EXPECT_EQ(976630336ULL * 1024, r.ullComponentSize);
    EXPECT_EQ(4, r.raidDisks);
    EXPECT_EQ(3, r.activeDisks);
    EXPECT_EQ(2, r.spareDisks);
    EXPECT_EQ(RAID_STATUS_DEGRADED, r.status);  // three of four members in sync
    EXPECT_EQ(RAID_SYNC_RUNNING, r.syncStatus.state);
    EXPECT_EQ(1953260672u, r.syncStatus.done);
    EXPECT_EQ(1953260672u, r.syncStatus.total);
    // Pushed at the head: the reverse of the sorted folder names.
    EXPECT_EQ((std::vector<std::string>{"/dev/sde3", "/dev/sdd3", "/dev/sdc3", "/dev/sdb3", "/dev/sda3"}),
              Paths(r.pDisks));
    // The rows follow the list order, sde3 down to sda3. A spare with a slot number is being
    // rebuilt into that slot and gets its own status, while a slot text of "none" leaves a plain
    // spare with slot -1. The extra flag write_mostly does not stop sde3 from counting as in sync.
    struct {
        int status, slot;
    } want[] = {{S, 2}, {RAID_DISK_SPARE_SLOT, 3}, {RAID_DISK_SPARE, -1}, {S, 1}, {S, 0}};
    int i = 0;
    for (RAID_DISK_LIST *d = r.pDisks; d; d = d->pNext, ++i) {
        EXPECT_EQ(want[i].status, d->status) << d->szDevPath;
        EXPECT_EQ(want[i].slot, d->slot) << d->szDevPath;
    }
    // One read costs exactly one information request and one size request. The log is taken here,
    // before VEXORaidIsDetected adds requests of its own.
    std::vector<std::string> requests = Requests();
    EXPECT_EQ((std::vector<std::string>{"md2 get_array_info rc=0", "md2 blkgetsize64 rc=0"}), requests);
    EXPECT_EQ(1, VEXORaidIsDetected("/dev/md2"));
    ExpectOnlyLinuxRequests(Requests());
}

// Checks how the member statuses, the level and the kernel's own sysfs texts together lead to one
// status. Where the members and the kernel disagree, the worse answer is expected.
TEST(RaidInfo, MemberStatesAndLevels) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    std::vector<Array> arrays;
    // md2: a member in error crashes any array; md3: raid1 of 2, one in sync, one faulty;
    // md4: raid4 (a kernel level without a bit); md5: raid10 of 4 all in sync, the kernel
    // says degraded; md6: raid10 the kernel calls broken; md7: raid6 with 2 of 4.
    Array a;
    a.md = 2;
    a.members = {{"sda3", "in_sync\n"}, {"sdb3", "in_sync\n"}, {"sdc3", "in_sync\n"}, {"sdd3", "write_error\n"}};
    arrays.push_back(a);
    // Starts again from the defaults, a raid5 of 4, so that no field of the previous array carries
    // over.
    a = Array{};
    a.md = 3;
    a.level = 1;
    a.raidDisks = 2;
    a.members = {{"sda5", "in_sync\n"}, {"sdb5", "faulty\n"}};
    arrays.push_back(a);
    a = Array{};
    a.md = 4;
    a.level = 4;
    a.members = Members({"sda6", "sdb6", "sdc6", "sdd6"});
    arrays.push_back(a);
    a = Array{};
    a.md = 5;
    a.level = 10;
    a.members = Members({"sda7", "sdb7", "sdc7", "sdd7"});
    // Four members in sync would make this array normal. The kernel's count of one missing member
    // lowers it to degraded.
    a.degraded = "1\n";
    arrays.push_back(a);
    // No reset this time: md6 keeps the raid10 level and the four members in sync from md5. Only
    // the kernel's texts differ, so they alone turn the result from degraded into crashed.
    a.md = 6;
    a.degraded = "2\n";
    a.arrayState = "broken\n";
    arrays.push_back(a);
    a = Array{};
    a.md = 7;
    a.level = 6;
    // Two of four members are missing, which is just what raid6 can lose, so the array is degraded
    // and not crashed.
    a.members = Members({"sda8", "sdb8"});
    arrays.push_back(a);
    raidtest::PlaceArrays(sb, arrays);
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *md;
        uint32_t level;
        int status;
    } cases[] = {
        {"/dev/md2", RAID_LEVEL_5, RAID_STATUS_CRASHED},   {"/dev/md3", RAID_LEVEL_1, RAID_STATUS_DEGRADED},
        {"/dev/md5", RAID_LEVEL_10, RAID_STATUS_DEGRADED}, {"/dev/md6", RAID_LEVEL_10, RAID_STATUS_CRASHED},
        {"/dev/md7", RAID_LEVEL_6, RAID_STATUS_DEGRADED},
    };
    for (const auto &c : cases) {
        // A fresh holder for each turn frees the previous record and gives every call a null
        // pointer to fill.
        InfoHolder info;
        ASSERT_EQ(1, VEXORaidInfoGet(c.md, &info.p)) << c.md;
        EXPECT_EQ(c.level, info.p->level) << c.md;
        EXPECT_EQ(c.status, info.p->status) << c.md;
    }
    // raid4 has no level bit: logged, read on, and its status cannot be decided.
    InfoHolder info;
    EXPECT_EQ(-1, VEXORaidInfoGet("/dev/md4", &info.p));
    EXPECT_EQ(nullptr, info.p);
    // The level that has no bit is logged at debug priority, because reading goes on from there.
    // The status that cannot be decided ends the read and is logged as an error.
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Not supported RAID level: 4"));
    EXPECT_EQ(3, disktest::SeverityOf(sb, "unknown raid level: 4"));
    ExpectOnlyLinuxRequests(Requests());
}

// The size per member comes from the information when that can be relied on and from sysfs
// otherwise. With 1.x metadata, the information is used only if it holds a positive size and the
// array is below 0xFFFFFFFF bytes. For example, md2 at 4000000000 bytes takes its 1000 KiB, while
// md3 at exactly 4294967295 takes 5000 from sysfs. Levels without redundancy give 0 whatever
// either source says.
TEST(RaidInfo, ComponentSizeRule) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    struct Case {
        int md, level, major;
        int32_t infoSize;
        uint64_t bytes;
        uint64_t componentKiB;
    };
    // sysfs says 5000 KiB for every array.
    const std::vector<Case> cases = {
        {2, 1, 1, 1000, 4000000000ULL, 1000},       // a small array: the information's size
        {3, 1, 1, 1000, 0xFFFFFFFFULL, 5000},       // not below 0xFFFFFFFF bytes: sysfs
        {4, 1, 1, 0, 1000000, 5000},                // no size in the information: sysfs
        {5, 5, 0, 2000, 9000000000000ULL, 2000},    // 0.90 metadata: always the information's
        {6, 1, 0, -1, 6000000000000ULL, 5000},      // md's -1 for a member above 2 TiB: sysfs
        {7, 5, 1, -1, 1000000, 5000},
        {8, 0, 1, 1000, 1000000, 0},                // raid0: none
        {9, -1, 0, 1000, 1000000, 0},               // linear: none
    };
    std::vector<Array> arrays;
    for (const Case &c : cases) {
        Array a;
        a.md = c.md;
        a.level = c.level;
        a.majorVersion = c.major;
        a.infoSize = c.infoSize;
        a.bytes = c.bytes;
        a.raidDisks = 2;
        a.members = Members({"sda3", "sdb3"});
        a.componentSize = "5000\n";
        arrays.push_back(a);
    }
    // Without a readable sysfs size: 0.
    Array a10 = arrays[1];
    // Copied from md3, whose size must come from sysfs. When that file is unusable the result is
    // 0; the information's 1000 KiB is not taken as a substitute.
    a10.md = 10;
    a10.componentSize = "";
    arrays.push_back(a10);
    Array a11 = arrays[1];
    a11.md = 11;
    a11.componentSize = std::string(49, '1') + "\n";  // all of the 50 bytes read: not a number
    arrays.push_back(a11);
    raidtest::PlaceArrays(sb, arrays);
    VEXO_SANDBOX_BODY(sb);

    std::vector<Case> all = cases;
    // Expected rows for the two arrays added by hand above. They repeat md3's inputs and differ
    // only in the expected size of 0.
    all.push_back({10, 1, 1, 1000, 0xFFFFFFFFULL, 0});
    all.push_back({11, 1, 1, 1000, 0xFFFFFFFFULL, 0});
    for (const Case &c : all) {
        InfoHolder info;
        const std::string md = "/dev/md" + std::to_string(c.md);
        ASSERT_EQ(1, VEXORaidInfoGet(md.c_str(), &info.p)) << md;
        EXPECT_EQ(c.componentKiB * 1024, info.p->ullComponentSize) << md;
    }
}

// The record's sysfs folder has to follow the device number and not the path. Major 253 is the mdp
// major in the block section of /proc/devices, and partitionable arrays use 64 minors each, so
// minor 128 is array 2 and the folder is md_d2, although the node is called /dev/md3.
TEST(RaidInfo, PartitionableArrayFromProcDevices) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Array a;
    a.md = 3;
    a.level = 1;
    a.raidDisks = 2;
    a.members = Members({"sda3", "sdb3"});
    // At this size the component size has to be read from sysfs, which makes the choice of folder
    // visible in the result.
    a.bytes = 0xFFFFFFFFULL;
    a.rdev = (253 << 8) | 128;  // md_d2 of the mdp major 253
    a.componentSize = "7777\n";
    raidtest::PlaceArrays(sb, {a});
    // The two folders hold different sizes, 7777 under md3 and 4242 under md_d2, so the number
    // read back tells which one was used.
    sb.WriteFile("/sys/block/md_d2/md/component_size", "4242\n");
    // A "mdp" among the character devices, and a commented one, do not count.
    sb.WriteProcFile("/proc/devices",
                     "Character devices:\n  1 mem\n250 mdp\n\nBlock devices:\n  7 loop\n  9 md\n"
                     "# 252 mdp\n253 mdp\n259 blkext\n");
    VEXO_SANDBOX_BODY(sb);

    InfoHolder info;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md3", &info.p));
    EXPECT_EQ(4242u * 1024, info.p->ullComponentSize);
}

// Reading an array has three outcomes that callers must keep apart: 1 for a running array, 0 for
// one that exists but does not run, and -1 for a failure. In the last two cases no record is
// handed out.
TEST(RaidInfo, ArraysThatDoNotRunOrOpen) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Array run;
    run.md = 0;
    run.level = 1;
    run.raidDisks = 2;
    run.members = Members({"sda1", "sdb1"});
    Array stopped;
    stopped.md = 3;
    stopped.infoErrno = 19;  // ENODEV: exists, does not run
    stopped.arrayState = "inactive\n";
    Array broken;
    broken.md = 4;
    broken.infoErrno = 5;  // EIO
    Array swap = run;
    swap.md = 1;
    swap.members = Members({"sda2", "sdb2"});
    Array data = run;
    data.md = 12;
    data.members = Members({"sda3", "sdb3"});
    raidtest::PlaceArrays(sb, {run, stopped, broken, swap, data});
    sb.MakeDir("/sys/block/md5/md");  // in sysfs, no device node
    sb.MakeDir("/sys/block/md_d0/md");  // not an "md<N>" name
    VEXO_SANDBOX_BODY(sb);

    InfoHolder info;
    EXPECT_EQ(0, VEXORaidInfoGet("/dev/md3", &info.p));
    EXPECT_EQ(nullptr, info.p);
    EXPECT_EQ(0, VEXORaidIsDetected("/dev/md3"));
    // The error code is set even though the result is 0 and not -1, so callers have to look at the
    // return value before the code.
    EXPECT_EQ(VLIBC_E_NOOBJ, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidInfoGet("/dev/md4", &info.p));
    EXPECT_EQ(VLIBC_E_SYSTEM, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidIsDetected("/dev/md4"));
    // Not running is no failure: only the other request failure is logged.
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Failed to ioctl /dev/md4, errno=0X8000"));
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Failed to ioctl GET_ARRAY_INFO, errno=Input/output error"));
    EXPECT_EQ(-1, SeverityOfPrefix(sb, "Failed to ioctl /dev/md3"));
    EXPECT_EQ(-1, SeverityOfPrefix(sb, "Failed to ioctl GET_ARRAY_INFO, errno=No such device"));
    // A folder in sysfs is not enough: without a device node the array cannot be opened, and that
    // is a failure, not the 0 of a stopped array.
    EXPECT_EQ(-1, VEXORaidInfoGet("/dev/md5", &info.p));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidIsDetected("/dev/md5"));
    // Only paths of the form /dev/md followed by a number are accepted. The partitionable name
    // md_d0 is turned down as well, before anything is opened.
    for (const char *bad : {"/dev/sda", "md2", "/dev/md_d0"}) {
        EXPECT_EQ(-1, VEXORaidInfoGet(bad, &info.p)) << bad;
        EXPECT_EQ(VEXO_RAID_E_PATH, VLIBCErrGet()) << bad;
    }
    // The text has to match the logged line letter for letter, spelling included. Only the
    // beginning is compared because an errno text follows.
    EXPECT_EQ(7, SeverityOfPrefix(sb, "invalide path md2, errno="));
    EXPECT_EQ(-1, VEXORaidInfoGet(nullptr, &info.p));
    EXPECT_EQ(-1, VEXORaidInfoGet("/dev/md0", nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    // The holder is still empty after all the failing calls above, which shows that none of them
    // wrote to it.
    EXPECT_EQ(nullptr, info.p);
    EXPECT_EQ(-1, VEXORaidIsDetected(nullptr));

    // Only running arrays are listed: sorted sysfs names, md3 to md5 left out.
    VLIBC_SZLIST *paths = VLIBCSzListAlloc(512);
    ASSERT_EQ(0, VEXORaidPathEnum(&paths));
    std::vector<std::string> listed(paths->ppszItem, paths->ppszItem + paths->nItem);
    // The listing succeeds although several candidates drop out: md3 does not run, md4 fails its
    // request, md5 has no device node and md_d0 does not parse. An array that cannot be detected
    // is passed over and does not end the listing.
    EXPECT_EQ((std::vector<std::string>{"/dev/md0", "/dev/md1", "/dev/md12"}), listed);
    EXPECT_EQ(7, SeverityOfPrefix(sb, "Failed to parse raid path /sys/block/md_d0, errno="));
    VLIBCSzListFree(paths);
    EXPECT_EQ(-1, VEXORaidPathEnum(nullptr));

    // Every running array, pushed first, last, ..., second.
    RAID_LIST *list = nullptr;
    // The return value is the number of arrays, not 0. The failing md4 does not disturb this call,
    // because only arrays that can be detected are read. The next test covers one that is detected
    // and then fails.
    ASSERT_EQ(3, VEXORaidInfoEnum(&list));
    std::vector<std::string> order;
    for (RAID_LIST *n = list; n; n = n->pNext) {
        order.push_back(n->pInfo->szDevPath);
    }
    // The records are pushed as md0, md1, md12, and each goes in behind the head, which gives md0,
    // md12, md1.
    EXPECT_EQ((std::vector<std::string>{"/dev/md0", "/dev/md12", "/dev/md1"}), order);
    VEXORaidListFree(list);
    EXPECT_EQ(-1, VEXORaidInfoEnum(nullptr));
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));

    // The system arrays.
    RAID_SYSTEM_INFO sys = {};
    // The system arrays are fixed by number, md0 for root and md1 for swap. Releasing them also
    // sets both pointers to null, so the struct holds nothing stale afterwards.
    ASSERT_EQ(0, VEXORaidSystemGet(&sys));
    EXPECT_STREQ("/dev/md0", sys.pRoot->szDevPath);
    EXPECT_STREQ("/dev/md1", sys.pSwap->szDevPath);
    VEXORaidSystemFree(&sys);
    EXPECT_EQ(nullptr, sys.pRoot);
    EXPECT_EQ(nullptr, sys.pSwap);
    VEXORaidSystemFree(nullptr);
    EXPECT_EQ(-1, VEXORaidSystemGet(nullptr));
}

TEST(RaidInfo, EnumStopsAtAnArrayThatFailsOtherwise) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Array good;
    good.md = 2;
    good.members = Members({"sda3", "sdb3", "sdc3", "sdd3"});
    Array bad = good;
    bad.md = 3;
    bad.level = 4;  // its status cannot be decided
    raidtest::PlaceArrays(sb, {good, bad});
    VEXO_SANDBOX_BODY(sb);

    // A marker address that is only compared and never followed. It shows that a failing call
    // leaves the caller's pointer alone. md2 sorts before md3 and reads without trouble, so this
    // also covers a list that was already partly built.
    RAID_LIST *const untouched = reinterpret_cast<RAID_LIST *>(0x1);
    RAID_LIST *list = untouched;
    VLIBCErrCodeSet(0);  // the undecided status records no code of its own
    EXPECT_EQ(-1, VEXORaidInfoEnum(&list));
    EXPECT_EQ(untouched, list);
    EXPECT_TRUE(sb.SyslogHas("Failed to get RAID information /dev/md3, errno=0X0"));
    EXPECT_EQ(3, disktest::SeverityOf(sb, "failed to enum RAID info"));
}

TEST(RaidInfo, SystemArraysMustBothRead) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Array root;
    root.md = 0;
    root.level = 1;
    root.raidDisks = 2;
    root.members = Members({"sda1", "sdb1"});
    Array swap = root;
    swap.md = 1;
    swap.infoErrno = 19;
    raidtest::PlaceArrays(sb, {root, swap});
    VEXO_SANDBOX_BODY(sb);

    // Both pointers start as values that must not be followed. The call has to replace them with
    // null on failure, even for md0, which reads correctly, so a caller never receives half a
    // pair.
    RAID_SYSTEM_INFO sys = {reinterpret_cast<RAID_INFO *>(1), reinterpret_cast<RAID_INFO *>(1)};
    EXPECT_EQ(-1, VEXORaidSystemGet(&sys));
    // A stopped array is a plain 0 for VEXORaidInfoGet, but a missing system array is a failure
    // here and gets a code of its own.
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
    EXPECT_EQ(nullptr, sys.pRoot);
    EXPECT_EQ(nullptr, sys.pSwap);
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Failed to get information of /dev/md1, errno=0x600."));
}

// --- the platform's status requests, from sysfs

TEST(RaidPlatformStatus, SyncAndRaidStatusFromSysfs) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    struct Sys {
        std::string state, action, completed, degraded, component;
    };
    // Row i becomes array i + 2. Every array is a raid10 with four members in sync, so all
    // differences in the results come from the texts in these rows and not from the members.
    const std::vector<Sys> sys = {
        {"clean\n", "idle\n", "none\n", "0\n", "1000\n"},                  // md2
        {"active\n", "resync\n", "100 / 1000\n", "0\n", "1000\n"},         // md3
        {"active\n", "recover\n", "delayed\n", "1\n", "3000\n"},           // md4
        {"active\n", "check\n", "0 / 2000\n", "0\n", "1000\n"},            // md5
        {"clean\n", "frozen\n", "5 / 10\n", "4\n", "1000\n"},              // md6: all four missing
        {"clean\n", "", "", "", "1000\n"},                                 // md7: no redundancy
        {"broken\n", "idle\n", "none\n", "0\n", "1000\n"},                 // md8
        {"active\n", "resync\n", "half\n", "0\n", "1000\n"},               // md9
        {"clear\n", "idle\n", "none\n", "0\n", "1000\n"},                  // md10
        {"active\n", "resync\n", "none\n", "x\n", "1000\n"},               // md11
    };
    std::vector<Array> arrays;
    for (size_t i = 0; i < sys.size(); ++i) {
        Array a;
        a.md = int(i) + 2;
        a.level = 10;
        a.members = Members({"sda3", "sdb3", "sdc3", "sdd3"});
        a.arrayState = sys[i].state;
        a.syncAction = sys[i].action;
        a.syncCompleted = sys[i].completed;
        a.degraded = sys[i].degraded;
        a.componentSize = sys[i].component;
        arrays.push_back(a);
    }
    raidtest::PlaceArrays(sb, arrays);
    VEXO_SANDBOX_BODY(sb);

    // Totals are in 512-byte sectors. When sync_completed gives no numbers, the total is the
    // component size in KiB times 2: md4 is delayed with 3000 KiB, so it is pending with 0 of
    // 6000, and md11 gets 2000 the same way. A frozen array reports no sync at all, whatever its
    // counts say, as md6 shows with "5 / 10".
    struct {
        int md;
        int rc;  // of the sync status
        int state;
        uint64_t done, total;
        int statusRc, status;  // of the RAID status
        int err;               // the code of a failure
    } cases[] = {
        {2, 0, RAID_SYNC_NONE, 0, 0, 0, RAID_STATUS_NORMAL, 0},
        {3, 0, RAID_SYNC_RUNNING, 100, 1000, 0, RAID_STATUS_NORMAL, 0},
        {4, 0, RAID_SYNC_PENDING, 0, 6000, 0, RAID_STATUS_DEGRADED, 0},
        {5, 0, RAID_SYNC_PENDING, 0, 2000, 0, RAID_STATUS_NORMAL, 0},
        {6, 0, RAID_SYNC_NONE, 0, 0, 0, RAID_STATUS_CRASHED, 0},
        {7, 0, RAID_SYNC_NONE, 0, 0, 0, RAID_STATUS_NORMAL, 0},
        {8, 0, RAID_SYNC_NONE, 0, 0, 0, RAID_STATUS_CRASHED, 0},
        {9, -1, 0, 0, 0, 0, RAID_STATUS_NORMAL, VLIBC_E_SYSTEM},
        {10, -1, 0, 0, 0, -1, 0, VLIBC_E_NOOBJ},
        {11, 0, RAID_SYNC_PENDING, 0, 2000, -1, 0, VLIBC_E_SYSTEM},
    };
    for (const auto &c : cases) {
        const std::string md = "/dev/md" + std::to_string(c.md);
        int fd = open(md.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << md;
        RAID_SYNC_STATUS sync;
        // Filled with a pattern so that the zeros expected below must have been written by the
        // call and cannot be left over.
        memset(&sync, 0x5A, sizeof sync);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXORaidRebuildStatusGet(fd, &sync)) << md;
        if (c.rc == 0) {
            EXPECT_EQ(c.state, sync.state) << md;
            EXPECT_EQ(c.done, sync.done) << md;
            EXPECT_EQ(c.total, sync.total) << md;
        } else {
            // One code per row is enough. In md9 only the sync status fails, in md11 only the RAID
            // status fails, and in md10 both fail with the same code.
            EXPECT_EQ(c.err, VLIBCErrGet()) << md;
            EXPECT_EQ(0, sync.state) << md;  // cleared first
        }
        int status = -1;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.statusRc, VEXORaidIoctlStatus(fd, &status)) << md;
        if (c.statusRc == 0) {
            EXPECT_EQ(c.status, status) << md;
        } else {
            EXPECT_EQ(c.err, VLIBCErrGet()) << md;
        }
        close(fd);
    }
    // A not-running array logs nothing; other failures are logged at debug priority.
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Failed to ioctl for sync status, errno=Input/output error"));
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Failed to ioctl for raid status, errno=Input/output error"));
    EXPECT_FALSE(sb.SyslogHas("Failed to ioctl for sync status, errno=No such device"));
    // No appliance request reached the device: the platform read sysfs.
    EXPECT_TRUE(Requests().empty());

    // Progress over several arrays: running adds both, pending the total only.
    VLIBC_SZLIST *paths = VLIBCSzListAlloc(512);
    for (const char *p : {"/dev/md2", "/dev/md3", "/dev/md4", "/dev/md6"}) {
        VLIBCSzListPush(&paths, p);
    }
    // Both start at 7 to show that the call sets them and does not add to them. md2 and md6 have
    // no sync and add nothing, md3 adds 100 of 1000 and md4 adds 0 of 6000, which makes 100 of
    // 7000.
    uint64_t done = 7, total = 7;
    ASSERT_EQ(0, VEXORaidRebuildProgressCalc(paths, &done, &total));
    EXPECT_EQ(100u, done);
    EXPECT_EQ(7000u, total);
    VLIBCSzListPush(&paths, "/dev/md10");
    EXPECT_EQ(-1, VEXORaidRebuildProgressCalc(paths, &done, &total));
    EXPECT_TRUE(sb.SyslogHas("Failed to get rebuilding status for /dev/md10, errno=0X600"));
    VLIBCSzListPush(&paths, "/dev/md99");
    // Index 4 is md10, the fifth path pushed. Taking it out leaves md99 as the only path that
    // fails, so the error seen next is the failed open.
    VLIBCSzListRemove(paths, 4);
    EXPECT_EQ(-1, VEXORaidRebuildProgressCalc(paths, &done, &total));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to open /dev/md99, errno=No such file or directory"));
    // Two failing calls later the earlier sum is still there: the outputs are written only when
    // every array could be read.
    EXPECT_EQ(100u, done);
    VLIBCSzListFree(paths);
    EXPECT_EQ(-1, VEXORaidRebuildProgressCalc(nullptr, &done, &total));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidRebuildStatusGet(-1, nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

// --- sysfs files of one array

TEST(RaidSysfs, ArrayStateSyncActionAndMemberFolders) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    // For md0 to md6, the sync_action keywords are placed so that the array number equals the
    // action number the reader must return. The loop further down relies on this, so a keyword
    // cannot be moved to another array here without breaking it. The empty and odd texts are the
    // failure cases.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/sys/block/md2/md/array_state", "clean\n"},  {"/sys/block/md3/md/array_state", "active\n"},
        {"/sys/block/md4/md/array_state", ""},         {"/sys/block/md5/md/array_state", "clean-ish\n"},
        {"/sys/block/md0/md/sync_action", "idle\n"},   {"/sys/block/md1/md/sync_action", "frozen\n"},
        {"/sys/block/md2/md/sync_action", "reshape\n"}, {"/sys/block/md3/md/sync_action", "resync\n"},
        {"/sys/block/md4/md/sync_action", "check\n"},  {"/sys/block/md5/md/sync_action", "repair\n"},
        {"/sys/block/md6/md/sync_action", "recover\n"}, {"/sys/block/md7/md/sync_action", "rebuild\n"},
        {"/sys/block/md8/md/sync_action", ""},         {"/sys/block/md9/md/sync_action", "re\n"},
    };
    for (const auto &[path, text] : files) {
        sb.WriteFile(path, text);
    }
    const std::string dir = "/sys/block/md2/md/";
    // Each of the member folders from here on lacks or spoils one thing, so that every step of
    // reading a member can be seen to fail alone. Only this first one is complete.
    sb.MakeDir(dir + "dev-" + std::string(40, 'x'));
    sb.WriteFile(dir + "dev-" + std::string(40, 'x') + "/state", "in_sync\n");
    sb.WriteFile(dir + "dev-" + std::string(40, 'x') + "/slot", "7\n");
    sb.MakeDir(dir + "dev-nostate");
    sb.MakeDir(dir + "dev-emptystate");
    sb.WriteFile(dir + "dev-emptystate/state", "");
    sb.MakeDir(dir + "dev-noslot");
    sb.WriteFile(dir + "dev-noslot/state", "in_sync\n");
    sb.MakeDir(dir + "dev-spare");
    sb.WriteFile(dir + "dev-spare/state", "spare\n");
    sb.MakeDir(dir + "dev-emptyslot");
    sb.WriteFile(dir + "dev-emptyslot/state", "faulty\n");
    sb.WriteFile(dir + "dev-emptyslot/slot", "");
    sb.MakeDir("/sys/block/md2/md/nodash");
    VEXO_SANDBOX_BODY(sb);

    // The answer is 1 for a text that begins with "clean", and so for "clean-ish" too. The text
    // "active" gives 0, whatever the function's name suggests.
    EXPECT_EQ(1, VEXORaidCheckActive("/dev/md2"));
    EXPECT_EQ(0, VEXORaidCheckActive("/dev/md3"));
    EXPECT_EQ(1, VEXORaidCheckActive("/dev/md5"));
    EXPECT_EQ(-1, VEXORaidCheckActive("/dev/md4"));
    EXPECT_TRUE(sb.SyslogHas("Fail to get result from [/sys/block/md4/md/array_state]"));
    EXPECT_EQ(-1, VEXORaidCheckActive("/dev/md6"));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidCheckActive("/dev/sda"));
    EXPECT_EQ(VEXO_RAID_E_PATH, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidCheckActive(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    for (int md = 0; md <= 6; ++md) {
        int action = -1;
        EXPECT_EQ(0, RaidSyncActionGet(md, &action)) << md;
        EXPECT_EQ(md, action) << md;
    }
    // Starts at a value that is no action number. Once the short text has set it to 2, it must
    // survive the three failing calls below, as the last check of this group shows.
    int action = -7;
    EXPECT_EQ(-1, RaidSyncActionGet(7, &action));  // no such keyword
    EXPECT_EQ(0, RaidSyncActionGet(9, &action));   // "re" begins "reshape", the first it begins
    EXPECT_EQ(2, action);
    EXPECT_EQ(-1, RaidSyncActionGet(8, &action));
    EXPECT_TRUE(sb.SyslogHas("failed to get line from \"/sys/block/md8/md/sync_action\""));
    EXPECT_EQ(-1, RaidSyncActionGet(10, &action));
    EXPECT_TRUE(sb.SyslogHas("open \"/sys/block/md10/md/sync_action\" failed"));
    EXPECT_EQ(-1, RaidSyncActionGet(-1, &action));
    EXPECT_EQ(2, action);

    // Member folders.
    RAID_DISK_LIST *node = nullptr;
    ASSERT_EQ(0, VEXORaidDiskCreate((dir + "dev-" + std::string(40, 'x')).c_str(), &node));
    EXPECT_EQ("/dev/" + std::string(31, 'x'), node->szDevPath);  // the name is cut to 31 characters
    EXPECT_EQ(7, node->slot);
    EXPECT_EQ(S, node->status);
    VEXORaidDiskListFree(node);
    // Cleared so that the check at the end of the loop can show that a failed read leaves the
    // pointer alone.
    node = nullptr;
    // The state is read before the slot, and the table shows where each folder stops. A member in
    // sync needs no slot for its status, so dev-noslot fails only when the slot itself is read. A
    // spare needs its slot to tell a hot spare from one being rebuilt, so dev-spare already fails
    // while its status is being decided.
    struct {
        const char *name;
        int code;
        const char *log;
        int severity;
    } bad[] = {
        {"nodash", VEXO_RAID_E_MEMBER, "Failed to strstr /sys/block/md2/md/nodash, errno=", 7},
        {"dev-nostate", VLIBC_E_OPEN, "Failed to fopen /sys/block/md2/md/dev-nostate/state, errno=No such file or directory", 7},
        {"dev-emptystate", VLIBC_E_READ, "Failed to fgets /sys/block/md2/md/dev-emptystate/state, errno=", 7},
        {"dev-noslot", VLIBC_E_OPEN, "failed to fopen /sys/block/md2/md/dev-noslot/slot, errno=No such file or directory", 3},
        {"dev-spare", VLIBC_E_OPEN, "Failed to get status from /sys/block/md2/md/dev-spare, errno=0X900", 7},
        {"dev-emptyslot", VLIBC_E_READ, "Failed get disk slot, errno=", 3},
    };
    for (const auto &b : bad) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXORaidDiskCreate((dir + b.name).c_str(), &node)) << b.name;
        EXPECT_EQ(b.code, VLIBCErrGet()) << b.name;
        EXPECT_EQ(b.severity, SeverityOfPrefix(sb, b.log)) << b.log;
        EXPECT_EQ(nullptr, node);
    }
    EXPECT_TRUE(sb.SyslogHas("Failed to get path from /sys/block/md2/md/nodash ,errno=0X9A00"));
    EXPECT_TRUE(sb.SyslogHas("Failed to get slot of /sys/block/md2/md/dev-noslot, errno=0X900"));
    EXPECT_EQ(-1, VEXORaidDiskCreate(nullptr, &node));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // The list skips the members that cannot be read.
    RAID_DISK_LIST *list = nullptr;
    // One unreadable member does not fail the list. Callers therefore get 0 even when members are
    // left out, and can see the gap only by comparing with the expected number of disks.
    ASSERT_EQ(0, VEXORaidDiskListGet("/dev/md2", &list));
    EXPECT_EQ((std::vector<std::string>{"/dev/" + std::string(31, 'x')}), Paths(list));
    EXPECT_TRUE(sb.SyslogHas("Failed to create disk info from /sys/block/md2/md/dev-noslot ,errno=0X900"));
    VEXORaidDiskListFree(list);
    // No member folder: nothing is written.
    list = Node("/dev/untouched", 0);
    EXPECT_EQ(0, VEXORaidDiskListGet("/dev/md3", &list));
    // The call returns 0 without touching the pointer, so callers must set it to null beforehand
    // or they will take an old list for the result.
    EXPECT_STREQ("/dev/untouched", list->szDevPath);
    VEXORaidDiskListFree(list);
    EXPECT_EQ(-1, VEXORaidDiskListGet("/dev/sdb", &list));
    EXPECT_EQ(VEXO_RAID_E_PATH, VLIBCErrGet());
}

// --- superblocks, through the mdadm stand-in

vexotest::MdadmMember MemberText(const std::string &dev, const std::string &name, const std::string &level,
                                 int role, const std::string &uuid = "8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d") {
    vexotest::MdadmMember m;
    m.device = dev;
    m.name = name;
    m.level = level;
    m.role = role;
    m.uuid = uuid;
    return m;
}

std::string TakeMdadmArgs() {
    // The log is deleted once read, so each call returns only the runs since the previous one. A
    // run is one line with every argument in its own brackets, which shows where arguments begin
    // and end.
    std::string log = coretest::ReadText(vexotest::kMdadmArgsLog);
    unlink(vexotest::kMdadmArgsLog);
    return log;
}

// The facts are parsed from the text that mdadm prints for one device. The result is 1 when
// something was printed and parsed, 0 when nothing was printed and -1 when a line has a bad
// format.
TEST(RaidSuperblock, FactsFromExamineTexts) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    vexotest::MdadmMember old = MemberText("/dev/sda1", "", "raid1", 3, "3aaa0122:29827cfa:5331ad66:ca767371");
    // The old format has no array name, so the md path comes from the preferred minor: 0 gives
    // /dev/md0. In the newer format it comes from the number after the colon in the name, so
    // "kxm:2" gives /dev/md2.
    old.preferredMinor = 0;
    old.raidDevices = 4;
    old.events = 1234;
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sda1"), vexotest::MdadmExamine090(old));
    vexotest::MdadmMember cur = MemberText("/dev/sdb3", "kxm:2", "raid6", 2);
    cur.raidDevices = 5;
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdb3"), vexotest::MdadmExamine12(cur));
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdc3"), vexotest::MdadmExamine12(MemberText("/dev/sdc3", "7", "raid4", -1)));
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdd3"), vexotest::MdadmExamine12(MemberText("/dev/sdd3", "kxm:data", "raid10", 0)));
    for (const char *level : {"raid5", "raid0", "linear", "multipath"}) {
        sb.WriteFile(vexotest::MdadmExaminePath(std::string("/dev/l-") + level),
                     vexotest::MdadmExamine12(MemberText(std::string("/dev/l-") + level, "kxm:4", level, 1)));
    }
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/badversion"), "        Version : 1\n");
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/badrole"),
                 "        Version : 1.2\n   Device Role : Replacement device 1\n     Raid Level : raid1\n");
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/noise"), "\nno colon here\n");
    VEXO_SANDBOX_BODY(sb);

    RAID_SUPERBLOCK s;
    // Cleared before a read so that a value left by the previous text cannot pass for a newly
    // parsed one.
    memset(&s, 0, sizeof s);
    ASSERT_EQ(1, VEXORaidSuperblockGet("/dev/sda1", &s));
    EXPECT_EQ(0, s.majorVersion);
    EXPECT_EQ(90, s.minorVersion);
    EXPECT_STREQ("3aaa0122:29827cfa:5331ad66:ca767371", s.szUuid);  // cut before " (local ..."
    EXPECT_STREQ("/dev/md0", s.szMdPath);
    EXPECT_EQ(uint32_t(RAID_LEVEL_1), s.level);
    EXPECT_EQ(4, s.raidDevices);
    EXPECT_EQ(3, s.role);  // from the "this" line
    EXPECT_EQ(1234, s.events);
    EXPECT_EQ("[-E][/dev/sda1]\n", TakeMdadmArgs());

    memset(&s, 0, sizeof s);
    ASSERT_EQ(1, VEXORaidSuperblockGet("/dev/sdb3", &s));
    EXPECT_EQ(1, s.majorVersion);
    EXPECT_EQ(2, s.minorVersion);
    EXPECT_STREQ("8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d", s.szUuid);  // "Array UUID", not "Device UUID"
    EXPECT_STREQ("/dev/md2", s.szMdPath);
    EXPECT_EQ(uint32_t(RAID_LEVEL_6), s.level);
    EXPECT_EQ(5, s.raidDevices);
    EXPECT_EQ(2, s.role);
    EXPECT_EQ(42, s.events);

    memset(&s, 0, sizeof s);
    ASSERT_EQ(1, VEXORaidSuperblockGet("/dev/sdc3", &s));
    EXPECT_EQ(uint32_t(RAID_LEVEL_5), s.level);  // raid4: any other text gives the raid5 bit
    EXPECT_EQ(-1, s.role);                       // a spare
    EXPECT_STREQ("/dev/md7", s.szMdPath);        // a name without ':' is the number itself
    memset(&s, 0, sizeof s);
    ASSERT_EQ(1, VEXORaidSuperblockGet("/dev/sdd3", &s));
    EXPECT_STREQ("", s.szMdPath);  // a name that is no number names no md device
    EXPECT_EQ(uint32_t(RAID_LEVEL_10), s.level);
    struct {
        const char *level;
        uint32_t bit;
    } levels[] = {{"raid5", RAID_LEVEL_5}, {"raid0", RAID_LEVEL_0}, {"linear", RAID_LEVEL_LINEAR},
                  {"multipath", RAID_LEVEL_5}};
    for (const auto &l : levels) {
        memset(&s, 0, sizeof s);
        ASSERT_EQ(1, VEXORaidSuperblockGet((std::string("/dev/l-") + l.level).c_str(), &s));
        EXPECT_EQ(l.bit, s.level) << l.level;
    }

    // Nothing printed: no superblock.
    memset(&s, 0, sizeof s);
    EXPECT_EQ(0, VEXORaidSuperblockGet("/dev/sde", &s));
    // Any output at all counts as a superblock, even when no line of it can be used. A result of 1
    // therefore does not promise that the fields were filled.
    EXPECT_EQ(1, VEXORaidSuperblockGet("/dev/noise", &s));
    EXPECT_EQ(-1, VEXORaidSuperblockGet("/dev/badversion", &s));
    EXPECT_TRUE(sb.SyslogHas("bad version format: '1'."));
    EXPECT_EQ(-1, VEXORaidSuperblockGet("/dev/badrole", &s));
    EXPECT_TRUE(sb.SyslogHas("bad device order format: 'Replacement device 1'."));
    EXPECT_EQ(0u, s.level);  // the reading stopped at the bad line
    EXPECT_EQ(-1, VEXORaidSuperblockGet(nullptr, &s));
    EXPECT_EQ(-1, VEXORaidSuperblockGet("/dev/sda1", nullptr));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));

    // A device path reaches mdadm as one argument.
    TakeMdadmArgs();
    EXPECT_EQ(0, VEXORaidSuperblockGet("/dev/sd$(touch /tmp/p1);touch /tmp/p2 x", &s));
    EXPECT_EQ("[-E][/dev/sd$(touch /tmp/p1);touch /tmp/p2 x]\n", TakeMdadmArgs());
    // If a shell had expanded the path, one of its touch commands would have created a file. Both
    // checks must find nothing, in addition to the argument arriving whole.
    EXPECT_NE(0, access("/tmp/p1", F_OK));
    EXPECT_NE(0, access("/tmp/p2", F_OK));
}

// md2 (members sda3 and sdb3, sdb3 listed first), md3 with no members, md4 whose first
// member has no superblock, md0 and md1 the system arrays.
void ArraysWithSuperblocks(vexotest::Sandbox &sb) {
    Array md2;
    md2.md = 2;
    md2.level = 1;
    md2.raidDisks = 2;
    md2.members = Members({"sda3", "sdb3"});
    Array md3 = md2;
    md3.md = 3;
    // Without members there is no disk to ask for a superblock, which is the case that UUID and
    // membership lookups must report as a failure.
    md3.members = {};
    Array md4 = md2;
    md4.md = 4;
    md4.members = Members({"sdc3"});
    Array stopped = md2;
    stopped.md = 5;
    stopped.infoErrno = 19;
    raidtest::PlaceArrays(sb, {md2, md3, md4, stopped});
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    // Both members of md2 carry this UUID and sdd3 carries a different one, although all three
    // give the same array name. That separates lookups by name from lookups by UUID.
    const std::string u2 = "11111111:22222222:33333333:44444444";
    for (const char *dev : {"/dev/sda3", "/dev/sdb3"}) {
        sb.WriteFile(vexotest::MdadmExaminePath(dev), vexotest::MdadmExamine12(MemberText(dev, "kxm:2", "raid1", 0, u2)));
    }
    // sdd3 belongs to another array; sde5 names md6; sdf as a whole disk names md101,
    // sdg md100, sdh a name that is no number; sdk is laid out as the standard layout.
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdd3"),
                 vexotest::MdadmExamine12(MemberText("/dev/sdd3", "kxm:2", "raid1", 0, "99999999:0:0:0")));
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sde5"), vexotest::MdadmExamine12(MemberText("/dev/sde5", "kxm:6", "raid5", 0)));
    for (auto [dev, name] : {std::pair{"/dev/sdf", "kxm:101"}, {"/dev/sdg", "kxm:100"}, {"/dev/sdh", "kxm:big"},
                             {"/dev/sdk", "kxm:101"}}) {
        sb.WriteFile(vexotest::MdadmExaminePath(dev), vexotest::MdadmExamine12(MemberText(dev, name, "raid1", 0)));
    }
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdh3"), "Name : kxm:big\n");
    disktest::FactorySettings(sb, std::string("supportraid=\"yes\"\n") + disktest::kPortMaps);
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin(raidtest::LayoutParts("sdk", 256, 4980480, 0xfd, 4194304, 0xfd)));
}

TEST(RaidSuperblock, UuidMembershipAndBelonging) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ArraysWithSuperblocks(sb);
    VEXO_SANDBOX_BODY(sb);

    char uuid[64] = "untouched";
    EXPECT_EQ(1, VEXORaidUuidGet("/dev/md2", uuid, sizeof uuid));
    EXPECT_STREQ("11111111:22222222:33333333:44444444", uuid);
    // Members are pushed at the head, so the list begins with the last folder, sdb3. One mdadm run
    // is enough because no other member is asked.
    EXPECT_EQ("[-E][/dev/sdb3]\n", TakeMdadmArgs());  // the first member in the list
    // Room for 8 characters and the terminating zero, so the UUID is cut to its first group and
    // the call still succeeds.
    char small[9];
    EXPECT_EQ(1, VEXORaidUuidGet("/dev/md2", small, sizeof small));
    EXPECT_STREQ("11111111", small);
    // A stopped array is passed on as 0, while an array without members, a member without a
    // superblock and an array that cannot be opened are all failures.
    EXPECT_EQ(0, VEXORaidUuidGet("/dev/md5", uuid, sizeof uuid));
    EXPECT_EQ(-1, VEXORaidUuidGet("/dev/md3", uuid, sizeof uuid));
    EXPECT_EQ(VEXO_RAID_E_NODISK, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidUuidGet("/dev/md4", uuid, sizeof uuid));
    EXPECT_TRUE(sb.SyslogHas("Disk [/dev/sdc3] in RAID [/dev/md4] has no RAID superblock, ret=0"));
    EXPECT_EQ(-1, VEXORaidUuidGet("/dev/md9", uuid, sizeof uuid));
    EXPECT_TRUE(sb.SyslogHas("Failed to get RAID info [/dev/md9], ret = -1"));
    EXPECT_EQ(-1, VEXORaidUuidGet("/dev/md2", uuid, 0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // The number comes from the name in the superblock and not from the UUID, so sdd belongs to
    // md2 here although its UUID differs. A bare "sdd" works like a full path. Number 101 is
    // accepted from a whole disk and 100 is not.
    struct {
        const char *disk;
        int used, md;
    } cases[] = {
        {"/dev/sda", 1, 2},  {"/dev/sdb", 1, 2},   {"sdd", 1, 2},  // partition 3
        {"/dev/sde", 1, 6},                                          // partition 5
        {"/dev/sdf", 1, 101},                                        // the whole disk, off the layout
        {"/dev/sdg", 0, -7}, {"/dev/sdh", 0, -7},  {"/dev/sdk", 0, -7}, {"/dev/sdz", 0, -7},
    };
    for (const auto &c : cases) {
        // A value no array has. For an unused disk it must still be there afterwards, so callers
        // may read the number only when the result is 1.
        int md = -7;
        EXPECT_EQ(c.used, VEXORaidDiskIsUsedByRaid(c.disk, &md)) << c.disk;
        EXPECT_EQ(c.md, md) << c.disk;
    }
    EXPECT_EQ(1, VEXORaidDiskIsUsedByRaid("/dev/sda", nullptr));
    EXPECT_EQ(3, disktest::SeverityOf(sb, "Failed to sscanf [], errno=Invalid argument"));
    EXPECT_EQ(-1, VEXORaidDiskIsUsedByRaid(nullptr, nullptr));

    InfoHolder md2;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2.p));
    // With partition 0 the number is taken from the array's own members: they are sda3 and sdb3,
    // so /dev/sda3 is examined. The call also fills in the UUID of the record it is given.
    EXPECT_TRUE(VEXORaidIsDiskBelongTo(md2.p, 0, "/dev/sda"));
    EXPECT_STREQ("11111111:22222222:33333333:44444444", md2.p->szUuid);
    TakeMdadmArgs();
    EXPECT_TRUE(VEXORaidIsDiskBelongTo(md2.p, 3, "/dev/sdb"));
    // The record already holds its UUID from the first call, yet it is read from the array again,
    // so every check costs two mdadm runs.
    EXPECT_EQ("[-E][/dev/sdb3]\n[-E][/dev/sdb3]\n", TakeMdadmArgs());  // the UUID, then the partition
    EXPECT_FALSE(VEXORaidIsDiskBelongTo(md2.p, -1, "/dev/sdd"));  // another UUID
    EXPECT_FALSE(VEXORaidIsDiskBelongTo(md2.p, 5, "/dev/sda"));   // no superblock there
    EXPECT_FALSE(VEXORaidIsDiskBelongTo(nullptr, 3, "/dev/sda"));
    EXPECT_FALSE(VEXORaidIsDiskBelongTo(md2.p, 3, nullptr));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
    InfoHolder md3;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md3", &md3.p));
    EXPECT_FALSE(VEXORaidIsDiskBelongTo(md3.p, 0, "/dev/sda"));
    EXPECT_TRUE(sb.SyslogHas("Bad disk path []"));
    // A given partition removes the need for a member to copy the number from, so this call gets
    // further than the one above. It then fails at the array's UUID, which also needs a member.
    EXPECT_FALSE(VEXORaidIsDiskBelongTo(md3.p, 3, "/dev/sda"));
    EXPECT_TRUE(sb.SyslogHas("Failed to get RAID uuid [/dev/md3]"));
}

// --- searches that parse disk paths, and the system-disk state

TEST(RaidListSearch, ByKeyPartitionAndSync) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(disktest::kFactory, disktest::kPortMaps);
    VEXO_SANDBOX_BODY(sb);

    RAID_LIST *list = nullptr;
    VEXORaidListPush(&list, Record("/dev/md2", RAID_LEVEL_5, Disks({{"/dev/sda3", S}, {"/dev/sdb3", S}}), 0));
    VEXORaidListPush(&list, Record("/dev/md3", RAID_LEVEL_0, Disks({{"/dev/sdc5", S}}), 1));
    VEXORaidListPush(&list, Record("/dev/md4", RAID_LEVEL_1, Disks({{"/dev/sdd6", S}}), 2));
    list->pNext->pNext->pNext = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));  // a node without a record
    // Order now: md2, md4, md3, (empty).
    char md3[] = "/dev/md3", sdb[] = "/dev/sdb", sdz[] = "/dev/sdz", md9[] = "/dev/md9";
    // The filter takes pointers so that null can mean "not asked for"; 0 is a real sync value and
    // could not serve for that.
    int part5 = 5, part6 = 6, part9 = 9, sync0 = 0, sync1 = 1;
    // The criteria are alternatives, not conditions that must all hold: sdz is in no array, yet
    // partition 5 still finds md3 through sdc5. An md path is the exception, since md9 with
    // partition 5 finds nothing. A key of an unknown kind matches nothing, and neither does a
    // filter with no criterion.
    struct {
        RAID_FILTER f;
        int found;
        const char *md;
    } cases[] = {
        {{md3, nullptr, nullptr, RAID_FILTER_KEY_MD}, 1, "/dev/md3"},
        {{md9, nullptr, &part5, RAID_FILTER_KEY_MD}, 0, nullptr},  // a different md path skips outright
        {{sdb, nullptr, nullptr, RAID_FILTER_KEY_DISK}, 1, "/dev/md2"},
        {{sdz, nullptr, &part5, RAID_FILTER_KEY_DISK}, 1, "/dev/md3"},
        {{nullptr, nullptr, &part6, 0}, 1, "/dev/md4"},
        {{nullptr, nullptr, &part9, 0}, 0, nullptr},
        {{nullptr, &sync0, nullptr, 0}, 1, "/dev/md2"},
        {{nullptr, &sync1, nullptr, 0}, 1, "/dev/md4"},  // resynchronising raid1; md3 is raid0
        {{sdb, nullptr, nullptr, 7}, 0, nullptr},
        {{nullptr, nullptr, nullptr, 0}, 0, nullptr},
    };
    for (const auto &c : cases) {
        RAID_INFO *found = nullptr;
        EXPECT_EQ(c.found, VEXORaidListSearch(list, &c.f, &found)) << (c.md ? c.md : "none");
        if (c.md) {
            ASSERT_NE(nullptr, found);
            EXPECT_STREQ(c.md, found->szDevPath);
        }
    }
    EXPECT_EQ(1, VEXORaidListSearch(list, &cases[0].f, nullptr));
    // Searches that find nothing walk to the end and meet the node without a record. It is logged
    // and passed over, and the count below leaves it out as well.
    EXPECT_EQ(7, disktest::SeverityOf(sb, "RAID_INFO is NULL"));
    EXPECT_EQ(-1, VEXORaidListSearch(list, nullptr, nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(3, VEXORaidListCount(list));
    VEXORaidListFree(list);
}

TEST(RaidSystemDisk, StateWithTheSwapList) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(disktest::kFactory, disktest::kPortMaps);
    // sda, sdb and sdd assigned to swap.
    sb.WriteFile("/etc/vexoinfo.conf", "swap_disks=\"1 2 4\"\n");
    VEXO_SANDBOX_BODY(sb);

    RAID_SYSTEM_INFO sys;
    sys.pRoot = Record("/dev/md0", RAID_LEVEL_1,
                       Disks({{"/dev/sda1", S}, {"/dev/sdb1", S}, {"/dev/sdc1", S}, {"/dev/sdd1", RAID_DISK_FAULTY},
                              {"/dev/sdf1", S}, {"/dev/hda1", S}}));
    sys.pSwap = Record("/dev/md1", RAID_LEVEL_1,
                       Disks({{"/dev/sda2", S}, {"/dev/sdc2", S}, {"/dev/sdd2", S}, {"/dev/sde2", S},
                              {"/dev/hda2", S}}));
    // A disk is normal when its root member is in sync and its swap side agrees with the list: a
    // listed disk must be in sync in md1, an unlisted one must be absent from it. A disk in only
    // one of the arrays still returns 1, and a disk in neither returns 0.
    struct {
        const char *disk;
        int rc, state, root, swap;
    } cases[] = {
        {"/dev/sda", 1, RAID_SYSTEM_DISK_NORMAL, S, S},
        {"/dev/sda3", 1, RAID_SYSTEM_DISK_NORMAL, S, S},            // any partition names the disk
        {"/dev/sdb", 1, RAID_SYSTEM_DISK_ABNORMAL, S, RAID_DISK_NOT_MEMBER},  // on the list, missing from md1
        {"/dev/sdc", 1, RAID_SYSTEM_DISK_ABNORMAL, S, S},           // not on the list, yet in md1
        {"/dev/sdd", 1, RAID_SYSTEM_DISK_ABNORMAL, RAID_DISK_FAULTY, S},
        {"/dev/sde", 1, RAID_SYSTEM_DISK_ABNORMAL, RAID_DISK_NOT_MEMBER, S},  // (sde is eSATA: not listed)
        {"/dev/sdf", 1, RAID_SYSTEM_DISK_NORMAL, S, RAID_DISK_NOT_MEMBER},    // not on the list, not in md1
        {"/dev/sdz", 0, RAID_SYSTEM_DISK_NONE, RAID_DISK_NOT_MEMBER, RAID_DISK_NOT_MEMBER},
    };
    for (const auto &c : cases) {
        int root = -1, swap = -1, state = -1;
        EXPECT_EQ(c.rc, VEXORaidSystemDiskStatusDetailGet(&sys, c.disk, &root, &swap)) << c.disk;
        EXPECT_EQ(c.root, root) << c.disk;
        EXPECT_EQ(c.swap, swap) << c.disk;
        EXPECT_EQ(c.rc, VEXORaidSystemDiskStatusGet(&sys, c.disk, &state)) << c.disk;
        EXPECT_EQ(c.state, state) << c.disk;
        // The state is optional here too, and leaving it out must not change the return value.
        EXPECT_EQ(c.rc, VEXORaidSystemDiskStatusGet(&sys, c.disk, nullptr)) << c.disk;
    }
    // A failed swap query (a disk whose path cannot be parsed) makes a member abnormal.
    int state = -1;
    // Both of hda's partitions are in sync, so the members alone would make it normal. Only the
    // failed query changes the result.
    EXPECT_EQ(1, VEXORaidSystemDiskStatusGet(&sys, "/dev/hda", &state));
    EXPECT_EQ(RAID_SYSTEM_DISK_ABNORMAL, state);
    EXPECT_TRUE(sb.SyslogHas("Failed to parse disk /dev/hda topology"));
    // No swap list at all (2): a member's swap partition must be good.
    unlink("/tmp/swap_disks");
    coretest::WriteText("/etc/vexoinfo.conf", "");
    EXPECT_EQ(1, VEXORaidSystemDiskStatusGet(&sys, "/dev/sda", &state));
    EXPECT_EQ(RAID_SYSTEM_DISK_NORMAL, state);
    // With the list in place this disk was normal without a swap partition. With no list to excuse
    // it, the same disk is now abnormal.
    EXPECT_EQ(1, VEXORaidSystemDiskStatusGet(&sys, "/dev/sdf", &state));
    EXPECT_EQ(RAID_SYSTEM_DISK_ABNORMAL, state);

    // Borrows the root record from sys and must not be released on its own, because freeing sys at
    // the end releases that record.
    RAID_SYSTEM_INFO half = {sys.pRoot, nullptr};
    EXPECT_EQ(-1, VEXORaidSystemDiskStatusGet(&half, "/dev/sda", &state));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidSystemDiskStatusDetailGet(&sys, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, VEXORaidSystemDiskStatusGet(nullptr, "/dev/sda", &state));
    VEXORaidSystemFree(&sys);
}

}  // namespace
