// Creating, deleting and changing virtual-space layers over recording rows (the table seam)
// and a real status file, in the sandbox.
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../vspace/vspace_internal.h"
#include "sandbox/sandbox.h"
#include "vexo/space.h"
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vlibc/err.h"
#include "vspace_test_util.h"

namespace {

using Lines = std::vector<std::string>;

// What the rows were asked, in order, and what they are told to refuse.
Lines g_calls;
std::set<std::string> g_fail;  // "<operation> <layer name>"
std::map<int, int> g_support;  // IsSupport per type (1 when absent)
std::map<int, int> g_allow;    // ParamCheck per type (1 when absent)
std::vector<VSPACE_LAYER_CHECK_INPUT> g_checks;
int g_lists[8];  // the configuration list of each type is the address of its slot
int g_confs[8];  // the configuration ConfSearch finds

const char *Name(int type) { return type == 4 ? "HA" : type == 2 ? "SNAPSHOT_ORG" : "FCACHE"; }

bool Call(const std::string &op, int type, const std::string &args) {
    g_calls.push_back(op + " " + Name(type) + (args.empty() ? "" : " " + args));
    return g_fail.count(op + " " + Name(type)) == 0;
}

template <int T>
int Create(const VSPACE_LAYER_INPUT *in, char *out) {
    const bool conf = in->pConf == &g_confs[T];
    if (!Call("Create", T, std::string("on ") + in->szUnderPath + (conf ? " with conf" : ""))) {
        return -1;
    }
    snprintf(out, VSPACE_LAYER_PATH_SIZE, "/dev/new-%s", Name(T));
    return 0;
}
template <int T>
int Load(const VSPACE_LAYER_INPUT *in, char *out) {
    if (!Call("Load", T, std::string("on ") + in->szUnderPath)) {
        return -1;
    }
    snprintf(out, VSPACE_LAYER_PATH_SIZE, "/dev/up-%s", Name(T));
    return 0;
}
template <int T>
int Delete(const VSPACE_LAYER_DEL_INPUT *in) {
    return Call("Delete", T, std::string(in->szLayerPath) + " on " + in->szUnderPath) ? 0 : -1;
}
template <int T>
int Unload(const VSPACE_LAYER_UNLOAD_INPUT *in) {
    return Call("Unload", T, in->szLayerPath) ? 0 : -1;
}
template <int T>
int SizeUpdate(const VSPACE_LAYER_SIZE_INPUT *) {
    return 0;
}
template <int T>
int ReferenceChange(const VSPACE_LAYER_CHANGE_INPUT *in) {
    return Call("ReferenceChange", T,
                std::to_string(in->flags) + " " + (in->szOldRaidUuid ? in->szOldRaidUuid : "null") + " " +
                    (in->szNewRaidUuid ? in->szNewRaidUuid : "null") + " " +
                    (in->szNewReferencePath ? in->szNewReferencePath : "null"))
               ? 0
               : -1;
}
template <int T>
int IsSupport() {
    return g_support.count(T) ? g_support[T] : 1;
}
template <int T>
int ParamCheck(const VSPACE_LAYER_CHECK_INPUT *in) {
    g_checks.push_back(*in);
    return g_allow.count(T) ? g_allow[T] : 1;
}
template <int T>
void *ConfGet() {
    return &g_lists[T];
}
template <int T>
int ConfSearch(const VSPACE_LAYER_SEARCH_INPUT *in, void **ppConf) {
    if (in->pConfList != &g_lists[T]) {
        return 0;
    }
    *ppConf = &g_confs[T];
    return 1;
}
template <int T>
void ConfFree(void *list) {
    g_calls.push_back(std::string("ConfFree ") + Name(T) + (list == &g_lists[T] ? "" : " foreign"));
}

template <int T>
VSPACE_LAYER_OPS Row(bool sizeUpdate) {
    VSPACE_LAYER_OPS row{};
    row.type = T;
    row.name = Name(T);
    row.pfnCreate = Create<T>;
    row.pfnDelete = Delete<T>;
    row.pfnLoad = Load<T>;
    row.pfnUnload = Unload<T>;
    row.pfnReferenceChange = ReferenceChange<T>;
    row.pfnSizeUpdate = sizeUpdate ? SizeUpdate<T> : nullptr;
    row.pfnParamCheck = ParamCheck<T>;
    row.pfnIsSupport = IsSupport<T>;
    row.pfnConfSearch = ConfSearch<T>;
    row.pfnConfGet = ConfGet<T>;
    row.pfnConfFree = ConfFree<T>;
    return row;
}

// The recording rows in layer order; the SSD cache cannot follow a size change online.
const VSPACE_LAYER_OPS kRows[] = {Row<4>(true), Row<2>(true), Row<1>(false), VSPACE_LAYER_OPS{}};

Lines TakeCalls() {
    Lines calls;
    calls.swap(g_calls);
    return calls;
}

// Points the table at the recording rows for the body and forgets what they were told.
void UseRecordingRows() {
    vexovspace::LayerTableSet(kRows);
    g_calls.clear();
    g_fail.clear();
    g_support.clear();
    g_allow.clear();
    g_checks.clear();
}

// A volume on an md array whose UUID is the space's UUID ("" for a space without one).
class Volume {
public:
    Volume(const char *md, const char *ref, const char *uuid) : s_(VEXOSpaceInfoAlloc()) {
        snprintf(s_->szSpacePath, sizeof s_->szSpacePath, "%s", md);
        snprintf(s_->szDevicePath, sizeof s_->szDevicePath, "%s", md);
        snprintf(s_->szReferencePath, sizeof s_->szReferencePath, "%s", ref);
        s_->spaceType = SPACE_TYPE_VOLUME;
        s_->deviceType = SPACE_DEVICE_CUSTOM_RAID;
        s_->pRaidList = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
        s_->pRaidList->pInfo = static_cast<RAID_INFO *>(calloc(1, sizeof(RAID_INFO)));
        snprintf(s_->pRaidList->pInfo->szUuid, sizeof s_->pRaidList->pInfo->szUuid, "%s", uuid);
    }
    ~Volume() { VEXOSpaceInfoFree(s_); }
    SPACE_INFO *get() const { return s_; }
    SPACE_INFO *operator->() const { return s_; }

private:
    SPACE_INFO *s_;
};

constexpr char kStatus[] = "/tmp/vspace_layer.status";
constexpr char kArchive[] = "/etc/space/vspace_layer.conf";
constexpr char kOther[] = "uuid-9=\"SPACE:/dev/md9,HA:/dev/drbd9,REFERENCE:/volume9\"\n";
constexpr char kAll3[] =
    "uuid-1=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/fc1,"
    "REFERENCE:/volume1\"\n";

std::string Status() { return coretest::ReadText(kStatus); }

void Fixture(vexotest::Sandbox &sb, const std::string &status) {
    sb.MakeDir("/etc/space");
    sb.WriteFile(kStatus, status);
    vspacetest::UseSleepShim(sb);
}

TEST(VSpaceDeleteAll, TopDownAndALineThatFollowsAFailure) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, std::string(kOther) + kAll3);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    Volume vol("/dev/md2", "/volume1", "uuid-1");
    char out[128] = "";
    // The snapshot origin refuses after the cache went: the line no longer names the cache,
    // so the next try starts with the origin.
    g_fail = {"Delete SNAPSHOT_ORG"};
    EXPECT_EQ(-1, VEXOVSpaceDeleteAll(vol.get(), out, sizeof out));
    EXPECT_EQ((Lines{"Delete FCACHE /dev/fc1 on /dev/mapper/vol1-origin",
                     "Delete SNAPSHOT_ORG /dev/mapper/vol1-origin on /dev/drbd2"}),
              TakeCalls());
    EXPECT_TRUE(sb.SyslogHas("Failed to delete [SNAPSHOT_ORG]"));
    const std::string left = std::string(kOther) +
                             "uuid-1=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,"
                             "REFERENCE:/volume1\"\n";
    EXPECT_EQ(left, Status());
    EXPECT_EQ(left, coretest::ReadText(kArchive));

    g_fail.clear();
    ASSERT_EQ(0, VEXOVSpaceDeleteAll(vol.get(), out, sizeof out));
    EXPECT_EQ((Lines{"Delete SNAPSHOT_ORG /dev/mapper/vol1-origin on /dev/drbd2", "Delete HA /dev/drbd2 on /dev/md2"}),
              TakeCalls());
    EXPECT_STREQ("/dev/md2", out);
    EXPECT_EQ(kOther, Status());
    EXPECT_EQ(kOther, coretest::ReadText(kArchive));

    // The first layer failing leaves the line as it was.
    coretest::WriteText(kStatus, kAll3);
    g_fail = {"Delete FCACHE"};
    EXPECT_EQ(-1, VEXOVSpaceDeleteAll(vol.get(), nullptr, 0));
    EXPECT_EQ(Lines{"Delete FCACHE /dev/fc1 on /dev/mapper/vol1-origin"}, TakeCalls());
    EXPECT_EQ(kAll3, Status());

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOVSpaceDeleteAll(nullptr, out, sizeof out));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(VSpaceDeleteAll, SpaceWithoutUuidAndEmptyLayers) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, std::string(kOther) + "=\"SPACE:/dev/md3,HA:,FCACHE:/dev/fc3,REFERENCE:/volume3\"\n");
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    // The line of a space without UUID is the one under the empty key; an empty value is
    // no layer, so the cache sits on the space's own device.
    Volume vol("/dev/md3", "/volume3", "");
    char out[128] = "";
    ASSERT_EQ(0, VEXOVSpaceDeleteAll(vol.get(), out, sizeof out));
    EXPECT_EQ(Lines{"Delete FCACHE /dev/fc3 on /dev/md3"}, TakeCalls());
    EXPECT_STREQ("/dev/md3", out);
    EXPECT_EQ(kOther, Status());

    // A space without a line: nothing to delete.
    ASSERT_EQ(0, VEXOVSpaceDeleteAll(vol.get(), out, sizeof out));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(kOther, Status());
}

}  // namespace
