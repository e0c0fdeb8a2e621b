// The space super block on loop-backed disks without a file system: blocks of every version
// written by the test at the offsets of the on-disk format (constants of the test, never the
// code's), read back; blocks written by the code compared byte for byte.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_block.h"
#include "vexo/space_task.h"
#include "vlibc/szlist.h"

namespace {

constexpr off_t kAt = 20480;       // the block on the whole disk
constexpr size_t kRoom = 32256 - 20480;  // up to partition 1 at its earliest

// Where the fields lie in each version of the on-disk format; -1 where a version has none.
struct Offsets {
    int version;
    int type, path, reuse, extra, cross, cacheMode, cacheUuid, lvm, vgPath, vgUuid, pv, count, uuids;
};
constexpr Offsets kV1 = {1, 68, 72, -1, -1, -1, -1, -1, 328, 332, 460, 716, -1, -1};
constexpr Offsets kV2 = {2, 68, 72, -1, -1, -1, -1, -1, 328, 332, 460, 716, 720, 724};
constexpr Offsets kV3 = {3, 68, 72, -1, -1, 328, -1, -1, 332, 336, 464, 720, 724, 728};
constexpr Offsets kV4 = {4, 68, 72, 328, 456, 968, -1, -1, 972, 976, 1104, 1360, 1364, 1368};
constexpr Offsets kV5 = {5, 68, 72, 328, 456, 968, 972, 976, 1232, 1236, 1364, 1620, 1624, 1628};

std::string Be(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The bytes of a block region, built by field offsets.
struct Image {
    std::string bytes = std::string(kRoom, '\0');
    void Put(int off, const std::string &s) {
        if (off >= 0) {
            bytes.replace(size_t(off), s.size(), s);
        }
    }
    void Int(int off, uint32_t v) { Put(off, Be(v)); }
};

void WriteAt(const char *dev, off_t off, const std::string &bytes) {
    const int fd = open(dev, O_WRONLY);
    ASSERT_GE(fd, 0) << dev << ": " << strerror(errno);
    ASSERT_EQ(ssize_t(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), off));
    close(fd);
}

std::string ReadAt(const char *dev, off_t off, size_t n) {
    std::string s(n, '\0');
    const int fd = open(dev, O_RDONLY);
    EXPECT_GE(fd, 0) << dev;
    EXPECT_EQ(ssize_t(n), pread(fd, s.data(), n, off));
    close(fd);
    return s;
}

const std::string kUuid1 = "3a7f09c1:5e2b44d0:91c2aa17:0b6e3f88";
const std::string kLongUuid(64, 'u');  // fills its field: read as 63 characters

// A block of the version with every field the version has set.
Image FullImage(const Offsets &o, uint32_t count = 2) {
    Image im;
    im.Put(0, "VEXOTRON_SUPER_BLOCK");
    im.Int(64, uint32_t(o.version));
    im.Int(o.type, 4);
    im.Put(o.path, "/volume3");
    im.Put(o.reuse, "reuse_2");
    im.Put(o.extra, "note");
    if (o.cross >= 0) im.Int(o.cross, 1);
    if (o.cacheMode >= 0) im.Int(o.cacheMode, 2);
    im.Put(o.cacheUuid, "cache-uuid");
    im.Int(o.lvm, 1);
    im.Put(o.vgPath, "/dev/vg1");
    im.Put(o.vgUuid, "vg-uuid");
    im.Int(o.pv, 2);
    if (o.count >= 0) {
        im.Int(o.count, count);
        im.Put(o.uuids, kUuid1);
        im.Put(o.uuids + 64, kLongUuid);
    }
    return im;
}

using BlockPtr = std::unique_ptr<VEXO_BLOCK, decltype(&VEXOSpaceBlockFree)>;
BlockPtr NewBlock() { return BlockPtr(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree); }

std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; l && i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}

// sdb and sdc: internal disks of 1 MiB without a file system.
void Disks(vexotest::Sandbox &sb) {
    disktest::PortFixture(sb);
    sb.AddDiskDevice("/dev/sdb", 2048);
    sb.AddDiskDevice("/dev/sdc", 2048);
}

TEST(SpaceDiskBlock, ReadsEveryVersionFromItsOffsets) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    const std::string longUuid(63, 'u');
    for (const Offsets &o : {kV1, kV2, kV3, kV4, kV5}) {
        WriteAt("/dev/sdb", kAt, FullImage(o).bytes);
        BlockPtr b = NewBlock();
        // A partition path reads the block of its disk.
        ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb5", b.get())) << o.version;
        EXPECT_STREQ("VEXOTRON_SUPER_BLOCK", b->szMagic);
        EXPECT_EQ(o.version, b->version);
        EXPECT_EQ(4, b->spaceType);
        EXPECT_STREQ("/volume3", b->szSpacePath);
        EXPECT_STREQ(o.reuse >= 0 ? "reuse_2" : "", b->szReuseSpaceId) << o.version;
        EXPECT_STREQ(o.extra >= 0 ? "note" : "", b->szExtra) << o.version;
        EXPECT_EQ(o.cross >= 0 ? 1 : 0, b->isCross) << o.version;
        EXPECT_EQ(o.cacheMode >= 0 ? 2 : 3, b->cacheMode) << o.version;  // 3: no cache
        EXPECT_STREQ(o.cacheUuid >= 0 ? "cache-uuid" : "", b->szCacheUuid) << o.version;
        EXPECT_EQ(1, b->isLvm);
        EXPECT_STREQ("/dev/vg1", b->szVgPath);
        EXPECT_STREQ("vg-uuid", b->szVgUuid);
        EXPECT_EQ(2, b->pvCount);
        EXPECT_EQ(o.count >= 0 ? (std::vector<std::string>{kUuid1, longUuid}) : std::vector<std::string>{},
                  Items(b->pRaidUuidList))
            << o.version;
    }
}

TEST(SpaceDiskBlock, ByteOrderAndDamagedBlocks) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    BlockPtr b = NewBlock();
    // Version 1 stored its integers little-endian; a version-5 block never did.
    Image v1 = FullImage(kV1);
    v1.Put(kV1.type, std::string("\x01\x00\x00\x00", 4));
    v1.Put(64, std::string("\x01\x00\x00\x00", 4));  // the version field too
    v1.Put(kV1.pv, std::string("\x03\x00\x00\x00", 4));
    WriteAt("/dev/sdb", kAt, v1.bytes);
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    EXPECT_EQ(1, b->version);
    EXPECT_EQ(1, b->spaceType);
    EXPECT_EQ(3, b->pvCount);
    Image v5 = FullImage(kV5);
    v5.Put(kV5.type, std::string("\x01\x00\x00\x00", 4));
    v5.Put(64, std::string("\x05\x00\x00\x00", 4));
    WriteAt("/dev/sdb", kAt, v5.bytes);
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    EXPECT_EQ(5, b->version);
    EXPECT_EQ(16777216, b->spaceType);

    // A space path that fills its 256 bytes is cut to 255 in memory.
    Image full = FullImage(kV5);
    full.Put(kV5.path, std::string(256, 'p'));
    WriteAt("/dev/sdb", kAt, full.bytes);
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    EXPECT_EQ(std::string(255, 'p'), b->szSpacePath);
    EXPECT_STREQ("reuse_2", b->szReuseSpaceId);

    // No block: another magic, version 0.
    Image other = FullImage(kV5);
    other.Put(0, "VEXOTRON_SUPER_BLOCX");
    WriteAt("/dev/sdb", kAt, other.bytes);
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    Image zero = FullImage(kV5);
    zero.Int(64, 0);
    WriteAt("/dev/sdb", kAt, zero.bytes);
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));

    // A later version, and counts that would run the block into partition 1.
    Image v6 = FullImage(kV5);
    v6.Int(64, 6);
    WriteAt("/dev/sdb", kAt, v6.bytes);
    EXPECT_EQ(-1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    EXPECT_TRUE(sb.SyslogHas("bad vexoblock version 6 of /dev/sdb"));
    for (uint32_t count : {0xFFFFFFFFu, 159u}) {  // (32256 - 20480 - 1628) / 64 = 158.56
        WriteAt("/dev/sdb", kAt, FullImage(kV5, count).bytes);
        EXPECT_EQ(-1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get())) << count;
    }
    EXPECT_TRUE(sb.SyslogHas("failed to read RAID Count from disk vexoblock"));
    EXPECT_TRUE(sb.SyslogHas("failed to read vexoblock from /dev/sdb"));
    // The largest count that fits reads (158 fields, all but two empty).
    WriteAt("/dev/sdb", kAt, FullImage(kV5, 158).bytes);
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    EXPECT_EQ(158, b->pRaidUuidList->nItem);

    // Disks of no port kind and boot devices are refused.
    for (const char *path : {"/dev/hda", "/dev/vexoboot1"}) {
        EXPECT_EQ(-1, VEXOSpaceDiskBlockGet(path, b.get())) << path;
        EXPECT_TRUE(sb.SyslogHas(std::string("bad paramters: disk path: ") + path)) << path;
    }
    EXPECT_EQ(-1, VEXOSpaceDiskBlockGet(nullptr, b.get()));
    EXPECT_EQ(-1, VEXOSpaceDiskBlockGet("/dev/sdb", nullptr));
}

// A block with every field set, of the version, with the UUIDs given.
BlockPtr FullBlock(int version, const std::vector<std::string> &uuids) {
    BlockPtr b = NewBlock();
    strcpy(b->szMagic, "VEXOTRON_SUPER_BLOCK");
    b->version = version;
    b->spaceType = 4;
    strcpy(b->szSpacePath, "/volume3");
    strcpy(b->szReuseSpaceId, "reuse_2");
    strcpy(b->szExtra, "note");
    b->isCross = 1;
    b->cacheMode = 2;
    strcpy(b->szCacheUuid, "cache-uuid");
    b->isLvm = 1;
    strcpy(b->szVgPath, "/dev/vg1");
    strcpy(b->szVgUuid, "vg-uuid");
    b->pvCount = 2;
    for (const std::string &u : uuids) {
        VLIBCSzListPush(&b->pRaidUuidList, u.c_str());
    }
    return b;
}

TEST(SpaceDiskBlock, WritesTheLayoutOfEachVersion) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    const std::string fill(kRoom, '\xEE');  // what lay there before
    VLIBC_SZLIST *disks = List({"/dev/sdb", "/dev/sdc3"});  // a partition path writes its disk
    struct Case {
        int version;
        Offsets layout;
        size_t size;
    } cases[] = {
        {5, kV5, 1628 + 128}, {4, kV4, 1368 + 128}, {3, kV3, 728 + 128},
        {2, kV2, 724 + 128},  {1, kV1, 720},        {0, kV4, 1368 + 128},  // version 0 as version 4
    };
    for (const Case &c : cases) {
        WriteAt("/dev/sdb", kAt, fill);
        WriteAt("/dev/sdc", kAt, fill);
        BlockPtr b = FullBlock(c.version, {kUuid1, std::string(70, 'w')});
        ASSERT_EQ(0, VEXOSpaceDiskBlockSet(disks, b.get())) << c.version;
        Image want = FullImage(c.layout);
        want.Int(64, uint32_t(c.version));
        if (c.layout.count >= 0) {
            want.Put(c.layout.uuids + 64, std::string(63, 'w') + '\0');  // cut to 63 characters
        }
        const std::string expect = want.bytes.substr(0, c.size) + fill.substr(c.size);
        for (const char *dev : {"/dev/sdb", "/dev/sdc"}) {
            EXPECT_EQ(expect, ReadAt(dev, kAt, kRoom)) << c.version << " " << dev;
        }
    }
    BlockPtr v5 = FullBlock(5, {kUuid1, "second"});
    ASSERT_EQ(0, VEXOSpaceDiskBlockSet(disks, v5.get()));
    EXPECT_EQ(std::string("\0\0\0\x02", 4), ReadAt("/dev/sdb", kAt + 1624, 4));

    // Removal: 64 zero bytes of magic and version 0, so that a read finds no block.
    ASSERT_EQ(0, VEXOSpaceDiskBlockRemove(disks));
    EXPECT_EQ(std::string(68, '\0'), ReadAt("/dev/sdb", kAt, 68));
    BlockPtr back = NewBlock();
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdc", back.get()));

    // A null UUID list writes nothing; a refused disk ends the write, the disks before it keep
    // the new block.
    v5->version = 5;
    VLIBC_SZLIST *keep = v5->pRaidUuidList;
    v5->pRaidUuidList = nullptr;
    EXPECT_EQ(-1, VEXOSpaceDiskBlockSet(disks, v5.get()));
    EXPECT_TRUE(sb.SyslogHas("bad paramters"));
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdb", back.get()));
    v5->pRaidUuidList = keep;
    VLIBC_SZLIST *refused = List({"/dev/sdb", "/dev/hda", "/dev/sdc"});
    EXPECT_EQ(-1, VEXOSpaceDiskBlockSet(refused, v5.get()));
    EXPECT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", back.get()));
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdc", back.get()));
    VLIBCSzListFree(refused);

    // More UUIDs than fit in front of partition 1 are not written.
    BlockPtr huge = FullBlock(5, std::vector<std::string>(159, kUuid1));
    EXPECT_EQ(-1, VEXOSpaceDiskBlockSet(disks, huge.get()));
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdc", back.get()));
    VLIBCSzListFree(disks);
}

TEST(SpaceDiskBlock, WholeDiskMembersOfOldUnitArraysKeepTheirBlock) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    sb.MakeDir("/sys/block/md101/md/dev-sdb");  // sdb whole in an old-style unit array
    sb.MakeDir("/sys/block/md2/md/dev-sdc");    // sdc whole in an ordinary array
    VEXO_SANDBOX_BODY(sb);

    WriteAt("/dev/sdb", kAt, FullImage(kV3).bytes);
    WriteAt("/dev/sdc", kAt, FullImage(kV3).bytes);
    VLIBC_SZLIST *disks = List({"/dev/sdb", "/dev/sdc"});
    BlockPtr b = FullBlock(5, {"new"});
    ASSERT_EQ(0, VEXOSpaceDiskBlockSet(disks, b.get()));
    VLIBCSzListFree(disks);
    BlockPtr back = NewBlock();
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", back.get()));
    EXPECT_EQ(3, back->version);
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdc", back.get()));
    EXPECT_EQ(5, back->version);
    EXPECT_EQ(std::vector<std::string>{"new"}, Items(back->pRaidUuidList));
}

TEST(SpaceRaidBlock, FirstMemberWithABlock) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    WriteAt("/dev/sdc", kAt, FullImage(kV5).bytes);
    RAID_INFO *md = VEXORaidInfoAlloc();
    // Members in the record's order: one that cannot be read, one without a block, one with.
    for (const char *m : {"/dev/sdc2", "/dev/sdb2", "/dev/hda2"}) {
        RAID_DISK_LIST *n = VEXORaidDiskListAlloc();
        strcpy(n->szDevPath, m);
        VEXORaidDiskListPush(&md->pDisks, n);
    }
    BlockPtr b = NewBlock();
    EXPECT_EQ(1, VEXOSpaceRaidBlockGet(md, b.get()));
    EXPECT_STREQ("/volume3", b->szSpacePath);
    EXPECT_TRUE(sb.SyslogHas("Failed to get VEXO-block of '/dev/hda2'"));
    // Without the member that has one: none.
    RAID_DISK_LIST *last = md->pDisks;
    while (last->pNext->pNext) {
        last = last->pNext;
    }
    VEXORaidDiskListFree(last->pNext);
    last->pNext = nullptr;
    EXPECT_EQ(0, VEXOSpaceRaidBlockGet(md, b.get()));
    EXPECT_EQ(-1, VEXOSpaceRaidBlockGet(nullptr, b.get()));
    EXPECT_EQ(-1, VEXOSpaceRaidBlockGet(md, nullptr));
    VEXORaidInfoFree(md);
}

// A space record with arrays of the given members, in order.
struct ArraySpec {
    const char *md;
    std::vector<std::string> members;
};
using SpacePtr = std::unique_ptr<SPACE_INFO, decltype(&VEXOSpaceInfoFree)>;
SpacePtr Space(int deviceType, int spaceType, const char *spacePath, const char *refPath,
               const std::vector<ArraySpec> &arrays) {
    SPACE_INFO *s = VEXOSpaceInfoAlloc();
    s->deviceType = deviceType;
    s->spaceType = spaceType;
    snprintf(s->szSpacePath, sizeof s->szSpacePath, "%s", spacePath);
    snprintf(s->szDevicePath, sizeof s->szDevicePath, "%s", spacePath);
    snprintf(s->szReferencePath, sizeof s->szReferencePath, "%s", refPath);
    for (const ArraySpec &a : arrays) {
        RAID_INFO *r = VEXORaidInfoAlloc();
        snprintf(r->szDevPath, sizeof r->szDevPath, "%s", a.md);
        sscanf(a.md, "/dev/md%d", &r->mdNum);
        for (auto m = a.members.rbegin(); m != a.members.rend(); ++m) {
            RAID_DISK_LIST *n = VEXORaidDiskListAlloc();
            snprintf(n->szDevPath, sizeof n->szDevPath, "%s", m->c_str());
            VEXORaidDiskListPush(&r->pDisks, n);
        }
        VEXORaidListPush(&s->pRaidList, r);
    }
    return SpacePtr(s, VEXOSpaceInfoFree);
}

// sdb and sdc, and sdm in an expansion unit.
void DisksAndUnit(vexotest::Sandbox &sb) {
    Disks(sb);
    sb.AddDiskDevice("/dev/sdm", 2048);
}

TEST(SpaceBlock, OfASpaceFromItsDiskOrItsArrays) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    WriteAt("/dev/sdb", kAt, FullImage(kV5).bytes);
    BlockPtr b = NewBlock();
    // A single disk: the block of the disk behind the space path.
    SpacePtr single = Space(SPACE_DEVICE_SINGLE, 1, "/dev/sdb3", "/volume1", {});
    ASSERT_EQ(1, VEXOSpaceBlockGet(single.get(), b.get()));
    EXPECT_STREQ("/volume3", b->szSpacePath);
    // Arrays in order, each asked for the first member with a block; one that fails is passed by.
    SpacePtr failing = Space(SPACE_DEVICE_CUSTOM_RAID, 1, "/dev/md2", "/volume1",
                             {{"/dev/md2", {"/dev/hda3"}}, {"/dev/md3", {"/dev/sdc5", "/dev/sdb5"}}});
    ASSERT_EQ(1, VEXOSpaceBlockGet(failing.get(), b.get()));
    EXPECT_EQ(std::vector<std::string>({kUuid1, std::string(63, 'u')}), Items(b->pRaidUuidList));

    // Written to every disk of the space once, and removed again.
    SpacePtr raid = Space(SPACE_DEVICE_CUSTOM_RAID, 1, "/dev/md2", "/volume1",
                          {{"/dev/md2", {"/dev/sdc3", "/dev/sdb3"}}, {"/dev/md3", {"/dev/sdb5", "/dev/sdc5"}}});
    BlockPtr fresh = FullBlock(5, {"u1"});
    strcpy(fresh->szSpacePath, "/volume7");
    ASSERT_EQ(0, VEXOSpaceBlockSet(raid.get(), fresh.get()));
    for (const char *d : {"/dev/sdb", "/dev/sdc"}) {
        ASSERT_EQ(1, VEXOSpaceDiskBlockGet(d, b.get())) << d;
        EXPECT_STREQ("/volume7", b->szSpacePath) << d;
    }
    ASSERT_EQ(0, VEXOSpaceBlockRemove(raid.get()));
    EXPECT_EQ(0, VEXOSpaceBlockGet(raid.get(), b.get()));
    EXPECT_EQ(0, VEXOSpaceDiskBlockGet("/dev/sdc", b.get()));

    // A space without disks, and one with a refused disk.
    SpacePtr none = Space(SPACE_DEVICE_CUSTOM_RAID, 1, "/dev/md4", "/volume4", {});
    EXPECT_EQ(-1, VEXOSpaceBlockSet(none.get(), fresh.get()));
    EXPECT_TRUE(sb.SyslogHas("Failed to enum disks of space '/dev/md4'"));
    EXPECT_EQ(-1, VEXOSpaceBlockRemove(none.get()));
    EXPECT_EQ(-1, VEXOSpaceBlockSet(failing.get(), fresh.get()));
    EXPECT_TRUE(sb.SyslogHas("Failed to set disk block of space '/dev/md2'"));
}

TEST(SpaceBlockInit, FromRequestsAndDevicePaths) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *uuids = List({"uuid-a", "uuid-b"});
    VLIBC_SZLIST *mixed = List({"/dev/sdb", "/dev/sdm"});  // an internal disk and one of a unit
    VLIBC_SZLIST *internal = List({"/dev/sdb", "/dev/sdc"});
    // Kind 3: the space path from the device path.
    struct {
        const char *dev;
        const char *path;  // null: refused
    } devices[] = {
        {"/dev/vg1000", "/volume1"}, {"/dev/vg2", "/volume2"}, {"/dev/md101", "/volumeX1"},
        {"/dev/md3", "/volume2"},    {"/dev/sdb", ""},         {"/dev/vgx", nullptr},
        {"/dev/mdx", nullptr},
    };
    for (const auto &c : devices) {
        VEXO_BLOCK_INIT_PARAM req = {};
        req.kind = VEXO_BLOCK_INIT_DEVICE;
        req.isLvm = 1;
        req.pvCount = 2;
        strcpy(req.szVgPath, "/dev/vg1");
        strcpy(req.szVgUuid, "vg-uuid");
        req.pRaidUuidList = uuids;
        req.pDisks = mixed;
        req.szDevPath = c.dev;
        BlockPtr b = NewBlock();
        if (!c.path) {
            EXPECT_EQ(-1, VEXOSpaceBlockInit(&req, b.get())) << c.dev;
            continue;
        }
        ASSERT_EQ(0, VEXOSpaceBlockInit(&req, b.get())) << c.dev;
        EXPECT_STREQ(c.path, b->szSpacePath) << c.dev;
        EXPECT_STREQ("VEXOTRON_SUPER_BLOCK", b->szMagic);
        EXPECT_EQ(5, b->version);
        EXPECT_EQ(1, b->spaceType);
        EXPECT_EQ(1, b->isCross);
        EXPECT_EQ(1, b->isLvm);
        EXPECT_EQ(2, b->pvCount);
        EXPECT_STREQ("/dev/vg1", b->szVgPath);
        EXPECT_EQ(std::vector<std::string>({"uuid-a", "uuid-b"}), Items(b->pRaidUuidList));
    }
    EXPECT_TRUE(sb.SyslogHas("Bad VG path: [/dev/vgx]"));
    EXPECT_TRUE(sb.SyslogHas("Bad RAID path: [/dev/mdx]"));

    // Kind 4: the first volume.
    VEXO_BLOCK_INIT_PARAM req = {};
    req.kind = VEXO_BLOCK_INIT_DEFAULT;
    BlockPtr b = NewBlock();
    b->isCross = 1;
    ASSERT_EQ(0, VEXOSpaceBlockInit(&req, b.get()));
    EXPECT_STREQ("/volume1", b->szSpacePath);
    EXPECT_EQ(1, b->spaceType);
    EXPECT_EQ(0, b->isCross);
    EXPECT_EQ(5, b->version);

    // Kind 2: a new UUID list.
    VLIBCSzListPush(&b->pRaidUuidList, "old");
    req.kind = VEXO_BLOCK_INIT_UUIDS;
    req.pRaidUuidList = uuids;
    req.pDisks = internal;
    ASSERT_EQ(0, VEXOSpaceBlockInit(&req, b.get()));
    EXPECT_EQ(std::vector<std::string>({"uuid-a", "uuid-b"}), Items(b->pRaidUuidList));
    EXPECT_EQ(0, b->isCross);

    // Kind 1: the request's fields; its LVM fields only when its flag is set.
    req = {};
    req.kind = VEXO_BLOCK_INIT_FIELDS;
    req.spaceType = 4;
    strcpy(req.szSpacePath, "/volume5");
    strcpy(req.szReuseSpaceId, "reuse_3");
    strcpy(req.szExtra, "extra");
    req.cacheMode = 1;
    strcpy(req.szCacheUuid, "cache-uuid");
    strcpy(req.szVgPath, "/dev/vg9");
    req.pDisks = mixed;
    b = NewBlock();
    ASSERT_EQ(0, VEXOSpaceBlockInit(&req, b.get()));
    EXPECT_EQ(4, b->spaceType);
    EXPECT_STREQ("/volume5", b->szSpacePath);
    EXPECT_STREQ("reuse_3", b->szReuseSpaceId);
    EXPECT_STREQ("extra", b->szExtra);
    EXPECT_EQ(1, b->cacheMode);
    EXPECT_STREQ("cache-uuid", b->szCacheUuid);
    EXPECT_STREQ("", b->szVgPath);
    EXPECT_EQ(1, b->isCross);
    // An array whose UUID cannot be had fails the request.
    VLIBC_SZLIST *arrays = List({"/dev/md9"});
    req.pRaidPaths = arrays;
    EXPECT_EQ(-1, VEXOSpaceBlockInit(&req, b.get()));

    // Requests without their lists, and unknown kinds.
    req.pDisks = nullptr;
    EXPECT_EQ(-1, VEXOSpaceBlockInit(&req, b.get()));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
    req.kind = 5;
    EXPECT_EQ(-1, VEXOSpaceBlockInit(&req, b.get()));
    for (VLIBC_SZLIST *l : {uuids, mixed, internal, arrays}) {
        VLIBCSzListFree(l);
    }
}

TEST(SpaceBlockInit, FromASpaceRecord) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    // A pool on md2 over sdb5 and sdc5 (an array that does not run here, so its UUID cannot be
    // had), in the volume group vg1 designed for three arrays.
    SpacePtr pool = Space(SPACE_DEVICE_FXR, SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}});
    pool->pVg = VEXOLvmVgInfoAlloc();
    strcpy(pool->pVg->szPath, "/dev/vg1");
    strcpy(pool->pVg->szUuid, "vg-uuid");
    pool->pVg->designedPvCount = 3;
    VEXO_BLOCK_INIT_PARAM req = {};
    req.kind = VEXO_BLOCK_INIT_SPACE;
    req.pSpace = pool.get();
    BlockPtr b = NewBlock();
    ASSERT_EQ(0, VEXOSpaceBlockInit(&req, b.get()));
    // No block on its disks: one from the record, a valid one.
    EXPECT_STREQ("VEXOTRON_SUPER_BLOCK", b->szMagic);
    EXPECT_EQ(5, b->version);
    EXPECT_EQ(SPACE_TYPE_POOL, b->spaceType);
    EXPECT_STREQ("/dev/vg1", b->szSpacePath);
    EXPECT_EQ(1, b->isLvm);
    EXPECT_STREQ("/dev/vg1", b->szVgPath);
    EXPECT_STREQ("vg-uuid", b->szVgUuid);
    EXPECT_EQ(3, b->pvCount);
    EXPECT_EQ(3, b->cacheMode);
    EXPECT_STREQ("reuse_1", b->szReuseSpaceId);  // a pool always gets the first free reuse id
    EXPECT_EQ(std::vector<std::string>{}, Items(b->pRaidUuidList));
    // Written and read back, it is a block.
    VLIBC_SZLIST *disks = List({"/dev/sdb"});
    ASSERT_EQ(0, VEXOSpaceDiskBlockSet(disks, b.get()));
    VLIBCSzListFree(disks);
    BlockPtr back = NewBlock();
    EXPECT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", back.get()));

    // A block on its disks is taken as it is (as version 5), not rebuilt from the record.
    WriteAt("/dev/sdc", kAt, FullImage(kV3).bytes);
    SpacePtr vol = Space(SPACE_DEVICE_CUSTOM_RAID, 1, "/dev/md2", "/volume1", {{"/dev/md2", {"/dev/sdc3"}}});
    req.pSpace = vol.get();
    ASSERT_EQ(0, VEXOSpaceBlockInit(&req, b.get()));
    EXPECT_STREQ("/volume3", b->szSpacePath);
    EXPECT_EQ(5, b->version);
    EXPECT_EQ(std::vector<std::string>({kUuid1, std::string(63, 'u')}), Items(b->pRaidUuidList));
    // An array to add that does not run fails.
    req.szRaidPath = "/dev/md7";
    EXPECT_EQ(-1, VEXOSpaceBlockInit(&req, b.get()));
    EXPECT_TRUE(sb.SyslogHas("Failed to get RAID [/dev/md7] info"));
}

TEST(SpaceBlockUpdate, NewDisksAndTheSpacesDisksGetTheBlock) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    DisksAndUnit(sb);
    VEXO_SANDBOX_BODY(sb);

    SpacePtr space = Space(SPACE_DEVICE_CUSTOM_RAID, 1, "/dev/md2", "/volume1", {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}});
    BlockPtr old = FullBlock(5, {"uuid-1", "uuid-2"});
    old->isCross = 0;
    VLIBC_SZLIST *own = List({"/dev/sdb", "/dev/sdc"});
    ASSERT_EQ(0, VEXOSpaceDiskBlockSet(own, old.get()));
    VLIBC_SZLIST *added = List({"/dev/sdm"});

    // An old UUID the block does not hold: the block as it was, but for the cross flag, now that
    // a disk of an expansion unit joins.
    VEXO_BLOCK_UPDATE_PARAM up = {space.get(), nullptr, nullptr, "uuid-absent", "uuid-9", added};
    ASSERT_EQ(0, VEXOSpaceBlockUpdate(&up));
    for (const char *d : {"/dev/sdb", "/dev/sdc", "/dev/sdm"}) {
        BlockPtr b = NewBlock();
        ASSERT_EQ(1, VEXOSpaceDiskBlockGet(d, b.get())) << d;
        EXPECT_EQ(1, b->isCross) << d;
        EXPECT_STREQ("/volume3", b->szSpacePath) << d;
        EXPECT_STREQ("reuse_2", b->szReuseSpaceId) << d;
        EXPECT_EQ(2, b->cacheMode) << d;
        EXPECT_EQ(std::vector<std::string>({"uuid-1", "uuid-2"}), Items(b->pRaidUuidList)) << d;
    }
    // A UUID it holds is replaced in place.
    up.szOldUuid = "uuid-1";
    ASSERT_EQ(0, VEXOSpaceBlockUpdate(&up));
    BlockPtr b = NewBlock();
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdc", b.get()));
    EXPECT_EQ(std::vector<std::string>({"uuid-9", "uuid-2"}), Items(b->pRaidUuidList));
    // The new disks are required.
    up.pNewDisks = nullptr;
    EXPECT_EQ(-1, VEXOSpaceBlockUpdate(&up));
    EXPECT_TRUE(sb.SyslogHas("Failed to set disk vexo block"));
    VLIBCSzListFree(own);
    VLIBCSzListFree(added);
}

TEST(SpaceCacheInfoDelete, InTheBlockOrInThePoolMetadata) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);

    // A space type without a cache: nothing to do.
    SpacePtr unused = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_UNUSED, "/dev/md2", "@unused", {});
    EXPECT_EQ(0, VEXOSpaceCacheInfoDelete(unused.get()));
    // No volume group: the block loses its binding, and keeps the rest.
    WriteAt("/dev/sdb", kAt, FullImage(kV5).bytes);
    SpacePtr vol = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME, "/dev/md2", "/volume1", {{"/dev/md2", {"/dev/sdb3"}}});
    ASSERT_EQ(0, VEXOSpaceCacheInfoDelete(vol.get()));
    BlockPtr b = NewBlock();
    ASSERT_EQ(1, VEXOSpaceDiskBlockGet("/dev/sdb", b.get()));
    EXPECT_EQ(3, b->cacheMode);
    EXPECT_STREQ("", b->szCacheUuid);
    EXPECT_STREQ("/volume3", b->szSpacePath);
    // A space without a block.
    SpacePtr bare = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME, "/dev/md3", "/volume2", {{"/dev/md3", {"/dev/sdc3"}}});
    EXPECT_EQ(-1, VEXOSpaceCacheInfoDelete(bare.get()));
    EXPECT_TRUE(sb.SyslogHas("Fail to get vexoblock of space [/dev/md3]"));

    // In a volume group: its record is required, and a logical volume path.
    SpacePtr lv = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, "/dev/vg1/lv", "/volume1", {});
    strcpy(lv->szDevicePath, "/dev/vg1");
    EXPECT_EQ(-1, VEXOSpaceCacheInfoDelete(lv.get()));
    lv->pVg = VEXOLvmVgInfoAlloc();
    strcpy(lv->pVg->szPath, "/dev/vg1");
    strcpy(lv->szSpacePath, "/dev/vgx");
    EXPECT_EQ(-1, VEXOSpaceCacheInfoDelete(lv.get()));
    EXPECT_TRUE(sb.SyslogHas("Fail to parse lv name from [/dev/vgx]"));
    // A group without its metadata area fails at the first key.
    strcpy(lv->szSpacePath, "/dev/vg1/lv");
    EXPECT_EQ(-1, VEXOSpaceCacheInfoDelete(lv.get()));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged = logged || t.rfind("Fail to delete space meta [lv_cache_mode] of [/dev/vg1]. [0x", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
