// The pool metadata area on plain files: a temporary directory stands for the volume group,
// and the images are written and checked byte for byte from the area's layout (72-byte
// header: 64-byte magic, version and count big-endian; 2048-byte records from byte 72).
#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/space_block.h"
#include "vexo/space_pool_meta.h"
#include "vlibc/err.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

constexpr size_t kMagicWidth = 64;
constexpr size_t kFieldWidth = 1024;

std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Field(const std::string &text, size_t width) { return text + std::string(width - text.size(), '\0'); }
std::string Header(uint32_t count, uint32_t version = 1, const std::string &magic = "VEXOTRON_POOL_META_SUPER_BLOCK") {
    return Field(magic, kMagicWidth) + Be32(version) + Be32(count);
}
std::string Rec(const std::string &key, const std::string &value) {
    return Field(key, kFieldWidth) + Field(value, kFieldWidth);
}
const std::string kFree = "@deleted";

class PoolArea : public testing::Test {
protected:
    std::string Area() const { return dir_ / "vexo_vg_reserved_area"; }
    void Write(const std::string &image) const { coretest::WriteText(Area(), image); }
    std::string Image() const { return coretest::ReadText(Area()); }
    const char *Vg() const { return dir_.path().c_str(); }

    // What an enumeration adds to a hash that already holds one pair.
    std::map<std::string, std::string> Enum(int *rc) const {
        VLIBC_SZHASH *hash = VLIBCSzHashAlloc(256);
        VLIBCSzHashSetValue(&hash, "before", "1");
        *rc = VEXOSpacePoolMetaEnum(Vg(), &hash);
        VLIBC_SZLIST *keys = VLIBCSzListAlloc(256);
        VLIBCSzHashEnumKey(hash, &keys);
        std::map<std::string, std::string> m;
        for (int i = 0; i < keys->nItem; ++i) {
            m[VLIBCSzListGet(keys, i)] = VLIBCSzHashGetValue(hash, VLIBCSzListGet(keys, i));
        }
        VLIBCSzListFree(keys);
        VLIBCSzHashFree(hash);
        return m;
    }
    // A lookup through the module function: its result, and the buffer.
    std::pair<int, std::string> Get(const char *key, const char *value, int cb = 2048) const {
        std::string buf(static_cast<size_t>(cb), '\0');
        buf.replace(0, 4, "old");
        const POOL_META_QUERY q = {key, value};
        const int rc = VEXOSpacePoolMetaGet(Vg(), &q, buf.data(), cb);
        return {rc, buf.c_str()};
    }

    coretest::TempDir dir_;
};

TEST_F(PoolArea, FreshAreaAnswersNothing) {
    Write(Header(0));
    EXPECT_EQ(std::make_pair(0, std::string("old")), Get("a", nullptr));
    EXPECT_EQ(std::make_pair(0, std::string("old")), Get(nullptr, "1"));
    EXPECT_EQ(std::make_pair(0, std::string("old")), Get(nullptr, nullptr));  // neither text
    int rc = -1;
    EXPECT_EQ((std::map<std::string, std::string>{{"before", "1"}}), Enum(&rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, VEXOSpacePoolMetaDelete(Vg(), "a"));
    EXPECT_EQ(Header(0), Image());
}

// Insert a, b, c; delete b; d goes over the free record; the operations in slot order.
TEST_F(PoolArea, InsertDeleteAndReuse) {
    Write(Header(0));
    POOL_META meta;
    POOL_META_OPS ops;
    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    EXPECT_EQ(1u, meta.header.version);
    EXPECT_EQ(Area(), meta.szPath);
    for (const char *k : {"a", "b", "c"}) {
        ASSERT_EQ(0, ops.pfnInsert(&meta, k, (std::string("/volume_") + k).c_str())) << k;
    }
    VEXOSpacePoolMetaClose(&meta);
    EXPECT_EQ(-1, meta.fd);
    EXPECT_EQ(Header(3) + Rec("a", "/volume_a") + Rec("b", "/volume_b") + Rec("c", "/volume_c"), Image());

    EXPECT_EQ(0, VEXOSpacePoolMetaDelete(Vg(), "b"));
    EXPECT_EQ(Header(2) + Rec("a", "/volume_a") + Rec(kFree, "/volume_b") + Rec("c", "/volume_c"), Image());
    EXPECT_EQ(std::make_pair(1, std::string("/volume_c")), Get("c", nullptr));  // read past the free record
    EXPECT_EQ(std::make_pair(0, std::string("old")), Get("b", nullptr));

    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    EXPECT_EQ(0, ops.pfnInsert(&meta, "d", "LUN-d"));
    EXPECT_EQ(Header(3) + Rec("a", "/volume_a") + Rec("d", "LUN-d") + Rec("c", "/volume_c"), Image());

    // The other slots on the same open area: each walks from where the last one left off,
    // which after an insert is right behind the header again.
    char buf[64];
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, ops.pfnInsert(&meta, "a", "again"));  // a live key met first
    EXPECT_EQ(POOL_META_E_EXISTS, VLIBCErrGet());
    ASSERT_EQ(72, lseek(meta.fd, 72, SEEK_SET));
    EXPECT_EQ(1, ops.pfnUpdate(&meta, "c", "/volume_c2"));
    ASSERT_EQ(72, lseek(meta.fd, 72, SEEK_SET));
    EXPECT_EQ(1, ops.pfnGetByValue(&meta, "LUN-d", buf, sizeof buf));
    EXPECT_STREQ("d", buf);
    ASSERT_EQ(72, lseek(meta.fd, 72, SEEK_SET));
    EXPECT_EQ(0, ops.pfnUpdate(&meta, "zz", "x"));
    ASSERT_EQ(72, lseek(meta.fd, 72, SEEK_SET));
    EXPECT_EQ(1, ops.pfnDelete(&meta, "a"));
    EXPECT_EQ(0, ops.pfnDelete(&meta, "a"));
    VEXOSpacePoolMetaClose(&meta);
    VEXOSpacePoolMetaClose(&meta);  // once closed, nothing more
    VEXOSpacePoolMetaClose(nullptr);
    EXPECT_EQ(Header(2) + Rec(kFree, "/volume_a") + Rec("d", "LUN-d") + Rec("c", "/volume_c2"), Image());
}

// A free record before a live key is reused without a look behind it: the key stands twice,
// and the first copy is the one a lookup finds.
TEST_F(PoolArea, ReuseBeforeALiveKeyDuplicatesIt) {
    Write(Header(1) + Rec(kFree, "gone") + Rec("b", "old"));
    POOL_META meta;
    POOL_META_OPS ops;
    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    EXPECT_EQ(0, ops.pfnInsert(&meta, "b", "new"));
    VEXOSpacePoolMetaClose(&meta);
    EXPECT_EQ(Header(2) + Rec("b", "new") + Rec("b", "old"), Image());
    EXPECT_EQ(std::make_pair(1, std::string("new")), Get("b", nullptr));
    EXPECT_EQ(std::make_pair(1, std::string("b")), Get(nullptr, "old"));
    // Deleting frees the first copy only; the second is live again for lookups.
    EXPECT_EQ(0, VEXOSpacePoolMetaDelete(Vg(), "b"));
    EXPECT_EQ(Header(1) + Rec(kFree, "new") + Rec("b", "old"), Image());
    EXPECT_EQ(std::make_pair(1, std::string("old")), Get("b", nullptr));
}

// The walk ends at the count: a record behind the last live one is not read; a count
// larger than the records there fails at the short read.
TEST_F(PoolArea, WalksEndAtTheCount) {
    Write(Header(2) + Rec(kFree, "x") + Rec("a", "1") + Rec(kFree, "y") + Rec("b", "2") + Rec("stale", "9"));
    EXPECT_EQ(std::make_pair(1, std::string("2")), Get("b", nullptr));
    EXPECT_EQ(std::make_pair(0, std::string("old")), Get("stale", nullptr));
    int rc = -1;
    EXPECT_EQ((std::map<std::string, std::string>{{"before", "1"}, {"a", "1"}, {"b", "2"}}), Enum(&rc));
    EXPECT_EQ(0, rc);
    // A new record goes over the first free one, which ends the walk there.
    POOL_META meta;
    POOL_META_OPS ops;
    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    EXPECT_EQ(0, ops.pfnInsert(&meta, "c", "3"));
    VEXOSpacePoolMetaClose(&meta);
    EXPECT_EQ(Header(3) + Rec("c", "3") + Rec("a", "1") + Rec(kFree, "y") + Rec("b", "2") + Rec("stale", "9"),
              Image());

    // Without a free record the new one goes behind the last live one, over whatever is there.
    Write(Header(1) + Rec("a", "1") + Rec("stale", "9"));
    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    EXPECT_EQ(0, ops.pfnInsert(&meta, "stale", "new"));
    VEXOSpacePoolMetaClose(&meta);
    EXPECT_EQ(Header(2) + Rec("a", "1") + Rec("stale", "new"), Image());

    Write(Header(3) + Rec("a", "1") + Rec("b", "2"));
    EXPECT_EQ(-1, Get("c", nullptr).first);
    EXPECT_EQ(-1, VEXOSpacePoolMetaDelete(Vg(), "c"));
    Enum(&rc);
    EXPECT_EQ(-1, rc);
    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    EXPECT_EQ(-1, ops.pfnInsert(&meta, "c", "3"));
    VEXOSpacePoolMetaClose(&meta);
    EXPECT_EQ(Header(3) + Rec("a", "1") + Rec("b", "2"), Image());  // nothing written
}

// Keys and values fill at most 1023 bytes and keep their terminator: a text longer is
// refused, never cut into another key; a field read without one ends at the field.
TEST_F(PoolArea, FullWidthTexts) {
    const std::string full(kFieldWidth, 'k');
    const std::string longest(kFieldWidth - 1, 'k');
    const std::string image = Header(1) + full + Field("v", kFieldWidth);
    Write(image);
    int rc = -1;
    EXPECT_EQ((std::map<std::string, std::string>{{"before", "1"}, {full, "v"}}), Enum(&rc));
    EXPECT_EQ(std::make_pair(1, full), Get(nullptr, "v"));
    EXPECT_EQ(std::make_pair(1, std::string("kkk")), Get(nullptr, "v", 4));  // cut to the buffer
    EXPECT_EQ(std::make_pair(0, std::string("old")), Get(longest.c_str(), nullptr));

    POOL_META meta;
    POOL_META_OPS ops;
    ASSERT_EQ(0, VEXOSpacePoolMetaOpen(Vg(), O_RDWR, &meta, &ops));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, ops.pfnInsert(&meta, full.c_str(), "w"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, ops.pfnInsert(&meta, "w", full.c_str()));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, ops.pfnUpdate(&meta, full.c_str(), "w"));
    EXPECT_EQ(image, Image());
    EXPECT_EQ(0, ops.pfnInsert(&meta, longest.c_str(), longest.c_str()));
    VEXOSpacePoolMetaClose(&meta);
    EXPECT_EQ(Header(2) + full + Field("v", kFieldWidth) + Rec(longest, longest), Image());
    EXPECT_EQ(std::make_pair(1, longest), Get(longest.c_str(), nullptr));
}

// An area that is not one, or of another version, is refused and left closed.
TEST(PoolAreaOpen, RefusedHeadersCloseTheArea) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp/vg1");
    VEXO_SANDBOX_BODY(sb);

    const auto fds = [] {
        int n = 0;
        DIR *d = opendir("/proc/self/fd");
        while (readdir(d)) {
            ++n;
        }
        closedir(d);
        return n;
    };
    const std::string area = "/tmp/vg1/vexo_vg_reserved_area";
    POOL_META meta;
    POOL_META_OPS ops = {};
    syslog(LOG_DEBUG, "counting descriptors");  // the log socket is open from here on
    const int before = fds();
    struct Case {
        std::string image, log;
    } cases[] = {
        {Header(0, 2), "failed to init pool meta operators, version: 2"},
        {Header(0, 1, "VEXOTRON_POOL_META"), "bad magic number: VEXOTRON_POOL_META"},
        {Field("VEXOTRON_POOL_META_SUPER_BLOCK", kMagicWidth) + Be32(1), "failed to read counts"},
        {"", "failed to read magic"},
    };
    for (const Case &c : cases) {
        coretest::WriteText(area, c.image);
        meta.fd = 7;
        EXPECT_EQ(-1, VEXOSpacePoolMetaOpen("/tmp/vg1", O_RDWR, &meta, &ops)) << c.log;
        EXPECT_EQ(-1, meta.fd);
        EXPECT_EQ(nullptr, ops.pfnInsert);
        EXPECT_TRUE(sb.SyslogHas(c.log)) << c.log << testing::PrintToString(sb.SyslogTexts());
    }
    EXPECT_TRUE(sb.SyslogHas("failed to ReadHeader of pool meta operators"));
    int shortReads = 0;
    for (const std::string &t : sb.SyslogTexts()) {
        shortReads += t.starts_with("Failed to vexo-block int: ret = 0(total should be 4), errno=") ||
                      t.starts_with("Failed to vexo-block string: ret = 0(total should be 64), errno=");
    }
    EXPECT_EQ(2, shortReads) << testing::PrintToString(sb.SyslogTexts());
    EXPECT_EQ(before, fds());

    // The module functions say which group failed.
    char buf[16];
    const POOL_META_QUERY q = {"a", nullptr};
    EXPECT_EQ(-1, VEXOSpacePoolMetaGet("/tmp/vg1", &q, buf, sizeof buf));
    EXPECT_TRUE(sb.SyslogHas("Failed to read meta operator: /tmp/vg1"));
    EXPECT_EQ(-1, VEXOSpacePoolMetaDelete("/tmp/vg2", "a"));
    EXPECT_TRUE(sb.SyslogHas("Failed to open path: /tmp/vg2/vexo_vg_reserved_area, errno=No such file or directory"));
    EXPECT_EQ(before, fds());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpacePoolMetaGet("/tmp/vg1", &q, buf, 0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

TEST_F(PoolArea, LvNameParse) {
    Write(Header(1) + Rec("iscsi_7", "LUN-7"));
    VEXO_BLOCK block = {};
    snprintf(block.szSpacePath, sizeof block.szSpacePath, "/volume2");
    block.spaceType = 1;
    struct Case {
        const char *name;
        const VEXO_BLOCK *block;
        int rc;
        std::string path;
        int type;
    } cases[] = {
        {"lv", &block, 0, "/volume2", 1},
        {"lv", nullptr, -1, "untouched", -9},
        {"volume_3", nullptr, 0, "/volume3", 1},
        {"iscsi_7", nullptr, 0, "LUN-7", 2},
        {"iscsi_8", nullptr, 0, "untouched", 2},  // not recorded: the buffer stays
        {"vexo_vg_reserved_area", nullptr, 0, "untouched", -9},
        {"snap_1", nullptr, -1, "untouched", -9},
    };
    for (const Case &c : cases) {
        char buf[64] = "untouched";
        int type = -9;
        const VEXO_POOL_LV_NAME_PARAM p = {c.block, c.name, Vg()};
        EXPECT_EQ(c.rc, VEXOSpacePoolLvNameParse(&p, buf, sizeof buf, &type)) << c.name;
        EXPECT_EQ(c.path, buf) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
    }
    // A path that would not fit is refused whole rather than cut into another volume's.
    char small[9] = "x";
    int type = 0;
    const VEXO_POOL_LV_NAME_PARAM p = {nullptr, "volume_12", Vg()};
    EXPECT_EQ(-1, VEXOSpacePoolLvNameParse(&p, small, sizeof small, &type));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
    // An area that cannot be read fails an iSCSI name.
    const VEXO_POOL_LV_NAME_PARAM q = {nullptr, "iscsi_7", "/nonexistent/vg9"};
    char buf[16];
    EXPECT_EQ(-1, VEXOSpacePoolLvNameParse(&q, buf, sizeof buf, &type));
}

// The name a space gets in a pool whose group has iscsi_0 and iscsi_2 (a map fixture) and
// whose area records iscsi_2 for LUN-C.
TEST(PoolLvNameGet, NamesOfSpacesInAPool) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    raidtest::Array md2;
    md2.members = raidtest::Members({"sda3", "sdb3", "sdc3", "sdd3"});
    raidtest::PlaceArrays(sb, {md2});
    sb.WriteFile("/tmp/space/space_mapping.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<spaces>
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="vg1-uuid" designed_pv_counts="1" status="normal" total_size="1073741824" free_size="0" pe_size="4194304">
				<raids>
					<raid path="/dev/md2" uuid="md2-uuid" level="raid5" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<iscsitrgs>
				<iscsitrg path="LUN-A" dev_path="/dev/vg1/iscsi_0">
				</iscsitrg>
				<iscsitrg path="LUN-C" dev_path="/dev/vg1/iscsi_2">
				</iscsitrg>
			</iscsitrgs>
		</reference>
	</space>
</spaces>
)");
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, mkdir("/dev/vg1", 0755));
    coretest::WriteText("/dev/vg1/vexo_vg_reserved_area", Header(1) + Rec("iscsi_2", "LUN-C"));

    struct Case {
        const char *space, *vg, *lv;
        int rc;
        std::string name;
    } cases[] = {
        {"/volume3", nullptr, nullptr, 0, "volume_3"},
        {"lv", nullptr, nullptr, 0, "lv"},
        {"LUN-C", "/dev/vg1", "iscsi_9", 0, "iscsi_2"},  // the pool knows it already
        {"LUN-N", "/dev/vg1", "iscsi_9", 0, "iscsi_9"},
        {"LUN-N", "/dev/vg1", "", 0, "iscsi_1"},
        {"LUN-N", "/dev/vg1", nullptr, 0, "iscsi_1"},
        {"LUN-N", nullptr, nullptr, -1, "before"},
        {"LUN-N", "/dev/vg7", nullptr, -1, "before"},  // no such space
    };
    for (const Case &c : cases) {
        char buf[32] = "before";
        const VEXO_POOL_LV_PATH_PARAM p = {c.space, c.vg, c.lv};
        EXPECT_EQ(c.rc, VEXOSpacePoolLvNameGet(&p, buf, sizeof buf)) << c.space << " " << (c.lv ? c.lv : "-");
        EXPECT_EQ(c.name, buf) << c.space << " " << (c.lv ? c.lv : "-");
    }
    EXPECT_TRUE(sb.SyslogHas("Failed to get space info: space path='/dev/vg7'"));
    EXPECT_TRUE(sb.SyslogHas("failed to get new lv name for LUN-N"));

    // An area that cannot be read is no answer: the name is made.
    ASSERT_EQ(0, unlink("/dev/vg1/vexo_vg_reserved_area"));
    char buf[32] = "";
    const VEXO_POOL_LV_PATH_PARAM p = {"LUN-C", "/dev/vg1", nullptr};
    EXPECT_EQ(0, VEXOSpacePoolLvNameGet(&p, buf, sizeof buf));
    EXPECT_STREQ("iscsi_1", buf);
    // A name that would not fit is refused, not cut.
    char small[7] = "";  // "iscsi_1" cut would be another volume's name
    EXPECT_EQ(-1, VEXOSpacePoolLvNameGet(&p, small, sizeof small));
}

}  // namespace
