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
    if (!list) {
        return;  // allowed, and nothing to tell
    }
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


constexpr char kHaOnly[] = "uuid-1=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n";
constexpr char kCacheOnly[] = "uuid-2=\"SPACE:/dev/md3,FCACHE:/dev/fc3,REFERENCE:/volume2\"\n";

TEST(VSpaceCanDo, RowChecksThenTheActionTable) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, std::string(kHaOnly) + kCacheOnly);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    Volume ha("/dev/md2", "/volume1", "uuid-1");
    Volume cache("/dev/md3", "/volume2", "uuid-2");
    Volume bare("/dev/md4", "/volume3", "uuid-3");
    constexpr int kUntouched = 42;
    struct Case {
        SPACE_INFO *space;
        int action, mask;
        int allowed, code, takeDown;  // code 0: none expected
    } cases[] = {
        // Adding kinds of actions: refused where the layer is there.
        {ha.get(), 0, 2, 1, 0, 1},
        {ha.get(), 0, 4, 0, 0xC000, 0},
        {ha.get(), 2, 4, 0, 0xC000, 0},
        {ha.get(), 5, 7, 0, 0xC000, 0},
        {bare.get(), 7, 7, 1, 0, 1},
        {bare.get(), 8, 0, 1, 0, 1},
        // Removing kinds: always; the layers come down when the space has any.
        {ha.get(), 1, 2, 1, 0, 1},
        {bare.get(), 3, 2, 1, 0, 0},
        {cache.get(), 10, 0, 1, 0, 1},
        // A reference change needs the layer.
        {ha.get(), 4, 4, 1, 0, 1},
        {ha.get(), 4, 2, 0, 0, 1},
        // A resize takes down only layers that cannot follow it online.
        {ha.get(), 11, 7, 1, 0, 0},
        {cache.get(), 11, 7, 1, 0, 1},
        {bare.get(), 11, 7, 1, 0, 0},
        {cache.get(), 12, 7, 1, 0, 0},
        // Unknown actions and masks of two bits: refused, the flag left alone.
        {ha.get(), 13, 7, 0, 0x0D00, kUntouched},
        {ha.get(), -1, 0, 0, 0x0D00, kUntouched},
        {ha.get(), 0, 6, 0, 0xBC00, kUntouched},
    };
    for (const Case &c : cases) {
        VLIBCErrCodeSet(0);
        int takeDown = kUntouched;
        EXPECT_EQ(c.allowed, VEXOVSpaceCanDo(c.space, c.action, c.mask, &takeDown))
            << c.space->szReferencePath << " " << c.action << " " << c.mask;
        EXPECT_EQ(c.takeDown, takeDown) << c.space->szReferencePath << " " << c.action << " " << c.mask;
        if (c.code) {
            EXPECT_EQ(c.code, VLIBCErrGet()) << c.action << " " << c.mask;
        }
    }
    EXPECT_TRUE(sb.SyslogHas("bad action (13) [/dev/md2]"));
    EXPECT_EQ(1, VEXOVSpaceCanDo(ha.get(), 1, 2, nullptr));

    // The row's own checks, in order, each time with its configuration list freed.
    TakeCalls();
    g_checks.clear();
    EXPECT_EQ(1, VEXOVSpaceCanDo(bare.get(), 0, 1, nullptr));
    ASSERT_EQ(1u, g_checks.size());
    EXPECT_EQ(SPACE_TYPE_VOLUME, g_checks[0].spaceType);
    EXPECT_EQ(&g_confs[1], g_checks[0].pConf);
    EXPECT_EQ(0, g_checks[0].action);
    EXPECT_EQ(1, g_checks[0].flags);  // a create is checked without a configuration
    EXPECT_EQ(1, VEXOVSpaceCanDo(bare.get(), 3, 1, nullptr));
    EXPECT_EQ(0, g_checks[1].flags);
    EXPECT_EQ((Lines{"ConfFree FCACHE", "ConfFree FCACHE"}), TakeCalls());

    int takeDown = kUntouched;
    g_allow[1] = 0;
    EXPECT_EQ(0, VEXOVSpaceCanDo(bare.get(), 1, 1, &takeDown));
    EXPECT_EQ(0x0300, VLIBCErrGet());
    g_support[1] = 0;
    g_checks.clear();
    EXPECT_EQ(0, VEXOVSpaceCanDo(bare.get(), 1, 1, &takeDown));
    EXPECT_EQ(0xD100, VLIBCErrGet());
    EXPECT_TRUE(g_checks.empty());
    EXPECT_EQ(kUntouched, takeDown);
    EXPECT_EQ((Lines{"ConfFree FCACHE", "ConfFree FCACHE"}), TakeCalls());

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOVSpaceCanDo(nullptr, 0, 0, &takeDown));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

constexpr char kHaCache[] = "uuid-1=\"SPACE:/dev/md2,HA:/dev/drbd2,FCACHE:/dev/fc1,REFERENCE:/volume1\"\n";

TEST(VSpaceCreate, InTheMiddleOfTheStack) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, kHaCache);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    // The cache comes down, the origin goes on the HA device with its configuration, the
    // line is written and the cache goes up again on the origin.
    Volume vol("/dev/md2", "/volume1", "uuid-1");
    char out[128] = "";
    ASSERT_EQ(0, VEXOVSpaceCreate(vol.get(), 2, nullptr, out, sizeof out));
    EXPECT_EQ((Lines{"ConfFree SNAPSHOT_ORG", "Unload FCACHE /dev/fc1", "Create SNAPSHOT_ORG on /dev/drbd2 with conf",
                     "Load FCACHE on /dev/new-SNAPSHOT_ORG", "ConfFree FCACHE", "ConfFree SNAPSHOT_ORG"}),
              TakeCalls());
    EXPECT_STREQ("/dev/up-FCACHE", out);
    EXPECT_EQ("uuid-1=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/new-SNAPSHOT_ORG,FCACHE:/dev/fc1,"
              "REFERENCE:/volume1\"\n",
              Status());
    EXPECT_STREQ("/dev/new-SNAPSHOT_ORG", vol->szSnapOriginPath);
    EXPECT_STREQ("/dev/fc1", vol->szTopLayerPath);

    // A layer the space carries is refused before anything comes down.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOVSpaceCreate(vol.get(), 4, nullptr, out, sizeof out));
    EXPECT_EQ(0xC000, VLIBCErrGet());
    EXPECT_EQ(Lines{"ConfFree HA"}, TakeCalls());
}

TEST(VSpaceCreate, FailuresBringTheLayersAboveBack) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, kHaCache);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    // A failed create: the cache goes up again on the device below the failed layer; the
    // configuration given is used as it is.
    Volume vol("/dev/md2", "/volume1", "uuid-1");
    int conf = 0;
    g_fail = {"Create SNAPSHOT_ORG"};
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOVSpaceCreate(vol.get(), 2, &conf, nullptr, 0));
    EXPECT_EQ(0x8100, VLIBCErrGet());
    EXPECT_EQ((Lines{"ConfFree SNAPSHOT_ORG", "Unload FCACHE /dev/fc1", "Create SNAPSHOT_ORG on /dev/drbd2",
                     "Load FCACHE on /dev/drbd2", "ConfFree FCACHE"}),
              TakeCalls());
    EXPECT_EQ(kHaCache, Status());
    EXPECT_STREQ("", vol->szSnapOriginPath);

    // Nothing came down: nothing goes up.
    g_fail = {"Unload FCACHE"};
    EXPECT_EQ(-1, VEXOVSpaceCreate(vol.get(), 2, nullptr, nullptr, 0));
    EXPECT_EQ(0x8100, VLIBCErrGet());
    EXPECT_EQ((Lines{"ConfFree SNAPSHOT_ORG", "Unload FCACHE /dev/fc1"}), TakeCalls());
    EXPECT_TRUE(sb.SyslogHas("Failed to unload top layer of space type [2] of space [/dev/md2]"));
    g_fail.clear();
    g_support[2] = 0;
    EXPECT_EQ(-1, VEXOVSpaceCreate(vol.get(), 2, nullptr, nullptr, 0));
    EXPECT_EQ(0xD100, VLIBCErrGet());
    EXPECT_EQ(Lines{"ConfFree SNAPSHOT_ORG"}, TakeCalls());
    EXPECT_EQ(kHaCache, Status());
    EXPECT_EQ(-1, VEXOVSpaceCreate(nullptr, 2, nullptr, nullptr, 0));
}

constexpr char kHaOrigin[] =
    "uuid-1=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";

TEST(VSpaceDelete, BelowALayerAndLayersNotCarried) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, std::string(kOther) + kHaOrigin);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    // The origin comes down, HA goes, and the origin goes up on the space's own device.
    Volume vol("/dev/md2", "/volume1", "uuid-1");
    char out[128] = "";
    ASSERT_EQ(0, VEXOVSpaceDelete(vol.get(), 4, out, sizeof out));
    EXPECT_EQ((Lines{"ConfFree HA", "Unload SNAPSHOT_ORG /dev/mapper/vol1-origin", "Delete HA /dev/drbd2 on /dev/md2",
                     "Load SNAPSHOT_ORG on /dev/md2", "ConfFree SNAPSHOT_ORG"}),
              TakeCalls());
    EXPECT_STREQ("/dev/up-SNAPSHOT_ORG", out);
    const std::string originOnly =
        std::string(kOther) + "uuid-1=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    EXPECT_EQ(originOnly, Status());

    // A layer the space does not carry: its Delete is given the space path.
    ASSERT_EQ(0, VEXOVSpaceDelete(vol.get(), 1, out, sizeof out));
    EXPECT_EQ((Lines{"ConfFree FCACHE", "Delete FCACHE /dev/md2 on /dev/mapper/vol1-origin"}), TakeCalls());
    EXPECT_EQ(originOnly, Status());
}

TEST(VSpaceDelete, FailureAndSpaceWithoutUuid) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, std::string(kHaOrigin) +
                    "=\"SPACE:/dev/md3,HA:/dev/drbd3,SNAPSHOT_ORG:/dev/mapper/vol3-origin,REFERENCE:/volume3\"\n");
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    // A failed delete reloads the origin on the layer that stayed; the line is unchanged.
    Volume vol("/dev/md2", "/volume1", "uuid-1");
    g_fail = {"Delete HA"};
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOVSpaceDelete(vol.get(), 4, nullptr, 0));
    EXPECT_EQ(0x8100, VLIBCErrGet());
    EXPECT_EQ((Lines{"ConfFree HA", "Unload SNAPSHOT_ORG /dev/mapper/vol1-origin", "Delete HA /dev/drbd2 on /dev/md2",
                     "Load SNAPSHOT_ORG on /dev/drbd2", "ConfFree SNAPSHOT_ORG"}),
              TakeCalls());
    EXPECT_NE(std::string::npos, Status().find(kHaOrigin));

    // Without a UUID one layer deleted removes the space's whole line.
    g_fail.clear();
    Volume noUuid("/dev/md3", "/volume3", "");
    ASSERT_EQ(0, VEXOVSpaceDelete(noUuid.get(), 2, nullptr, 0));
    EXPECT_EQ((Lines{"ConfFree SNAPSHOT_ORG", "Delete SNAPSHOT_ORG /dev/mapper/vol3-origin on /dev/drbd3"}),
              TakeCalls());
    EXPECT_EQ(kHaOrigin, Status());
    EXPECT_EQ(kHaOrigin, coretest::ReadText(kArchive));
}

std::vector<std::vector<int>> g_events;
void Record(const VSPACE_CHANGE_EVENT *ev) { g_events.push_back({ev->event, ev->arg, ev->reserved}); }

TEST(VSpaceChangeAll, NewUuidAndReferencePath) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, std::string(kOther) + kHaOrigin);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    // The layers follow, the line moves to the new UUID, the record takes both values.
    Volume vol("/dev/md2", "/volume1", "uuid-1");
    g_events.clear();
    VSPACE_CHANGE_REQUEST req{VSPACE_CHANGE_RAID_UUID | VSPACE_CHANGE_REFERENCE, vol.get(), "/volume5", "uuid-new",
                              Record};
    ASSERT_EQ(0, VEXOVSpaceChangeAll(&req));
    EXPECT_EQ((Lines{"ReferenceChange HA 3 uuid-1 uuid-new /volume5",
                     "ReferenceChange SNAPSHOT_ORG 3 uuid-1 uuid-new /volume5"}),
              TakeCalls());
    const std::string moved =
        std::string(kOther) +
        "uuid-new=\"SPACE:/dev/md2,HA:/dev/drbd2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume5\"\n";
    EXPECT_EQ(moved, Status());
    EXPECT_EQ(moved, coretest::ReadText(kArchive));
    EXPECT_STREQ("uuid-new", vol->pRaidList->pInfo->szUuid);
    EXPECT_STREQ("/volume5", vol->szReferencePath);
    // A change needs no take-down: no events.
    EXPECT_TRUE(g_events.empty());

    // The same UUID again keeps its one line.
    req.flags = VSPACE_CHANGE_RAID_UUID;
    ASSERT_EQ(0, VEXOVSpaceChangeAll(&req));
    EXPECT_EQ(moved, Status());

    // A write under the new UUID that fails (a value the file cannot hold) keeps the old line.
    req.flags = VSPACE_CHANGE_RAID_UUID | VSPACE_CHANGE_REFERENCE;
    req.szNewReferencePath = "/volume6,x";
    req.szNewRaidUuid = "uuid-7";
    TakeCalls();
    EXPECT_EQ(0, VEXOVSpaceChangeAll(&req));
    EXPECT_EQ(moved, Status());
}

TEST(VSpaceChangeAll, RequestsAndSpacesWithoutRaid) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, kOther);
    VEXO_SANDBOX_BODY(sb);
    UseRecordingRows();

    Volume vol("/dev/md2", "/volume1", "uuid-1");
    const VSPACE_CHANGE_REQUEST bad[] = {
        {0, vol.get(), "/volume2", "u", nullptr},
        {VSPACE_CHANGE_REFERENCE, nullptr, "/volume2", nullptr, nullptr},
        {VSPACE_CHANGE_REFERENCE, vol.get(), nullptr, nullptr, nullptr},
        {VSPACE_CHANGE_RAID_UUID, vol.get(), nullptr, nullptr, nullptr},
    };
    for (const VSPACE_CHANGE_REQUEST &r : bad) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOVSpaceChangeAll(&r));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VEXOVSpaceChangeAll(nullptr));

    // A single disk has no RAID whose UUID could change: logged, the call succeeds.
    SPACE_INFO *disk = VEXOSpaceInfoAlloc();
    snprintf(disk->szSpacePath, sizeof disk->szSpacePath, "/dev/sdb3");
    snprintf(disk->szReferencePath, sizeof disk->szReferencePath, "/volume2");
    disk->spaceType = SPACE_TYPE_VOLUME;
    disk->deviceType = SPACE_DEVICE_SINGLE;
    const VSPACE_CHANGE_REQUEST req{VSPACE_CHANGE_RAID_UUID, disk, nullptr, "uuid-x", nullptr};
    EXPECT_EQ(0, VEXOVSpaceChangeAll(&req));
    EXPECT_TRUE(sb.SyslogHas("Not found RAID. Failed to change RAID UUID [uuid-x] of space [/dev/sdb3]"));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(kOther, Status());
    VEXOSpaceInfoFree(disk);

    g_events.clear();
    VEXOVSpaceChangeNotify(Record, 8);
    VEXOVSpaceChangeNotify(nullptr, 9);
    EXPECT_EQ((std::vector<std::vector<int>>{{8, 0, 0}}), g_events);
}

TEST(VSpaceConfEnum, EveryTypeInLayerOrder) {
    UseRecordingRows();
    VSPACE_CONF *conf = nullptr;
    ASSERT_EQ(3, VEXOVSpaceConfEnum(&conf));
    ASSERT_NE(nullptr, conf);
    EXPECT_EQ(4, conf[0].type);
    EXPECT_EQ(&g_lists[4], conf[0].pConfList);
    EXPECT_EQ(2, conf[1].type);
    EXPECT_EQ(1, conf[2].type);
    EXPECT_EQ(&g_lists[1], conf[2].pConfList);
    EXPECT_EQ(0, conf[3].type);
    VEXOVSpaceConfFree(conf);
    EXPECT_EQ((Lines{"ConfFree HA", "ConfFree SNAPSHOT_ORG", "ConfFree FCACHE"}), TakeCalls());
    VEXOVSpaceConfFree(nullptr);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOVSpaceConfEnum(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    vexovspace::LayerTableSet(nullptr);
}

}  // namespace
