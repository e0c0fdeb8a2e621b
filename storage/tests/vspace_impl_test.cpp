// The layer table and its dispatchers: over recording rows of the three
// layer types (pointed at through the table's seam), and the HA row over the
// stand-in of the HA library in the sandbox.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../vspace/vspace_internal.h"

#include "sandbox/sandbox.h"
#include "tools/ha_standin.h"
#include "vexo/ha.h"
#include "vexo/vspace.h"
#include "vlibc/err.h"
#include "vspace_test_util.h"

namespace {

using vexotest::Sandbox;
using vspacetest::Hash;
using vspacetest::Pairs;
using vspacetest::PairsOf;
using Lines = std::vector<std::string>;

// --- recording rows: every call is one line of g_calls; the answers come from g_answers.

struct Answers {
    // Tests also fill this struct by position, so the field order matters: {0, "/dev/drbd1",
    // false, true} means success, that path, load refused, create allowed, and unload left at its
    // default of true.
    int rc = 0;          // result of Create, Load, Delete, Unload, SizeUpdate
    std::string path;    // what Create and Load write
    bool allowLoad = true;
    bool allowCreate = true;
    bool allowUnload = true;
};
// Tests compare this list as a whole, so it checks the order of calls and the absence of extra
// ones. A test that checks several steps clears it between them.
Lines g_calls;
// The rows read it with operator[], so a row without an entry gets a default one: rc 0, an empty
// path and every action allowed.
std::map<std::string, Answers> g_answers;  // by row name
// Only the addresses of these two ints matter. They let Ptr tell a list from a configuration, so a
// dispatcher that mixes them up shows in the recorded line.
int g_list;  // the address handed out as a configuration list
int g_conf;  // the address handed out as the configuration found

constexpr const char *kNames[] = {"HA", "SNAPSHOT_ORG", "FCACHE"};
constexpr int kTypes[] = {VSPACE_LAYER_HA, VSPACE_LAYER_SNAPSHOT_ORG, VSPACE_LAYER_FCACHE};

// Turns a pointer into a fixed word, because real addresses differ between runs and could not
// stand in an expected line.
std::string Ptr(const void *p) {
    return p == &g_list ? "list" : p == &g_conf ? "conf" : p ? "other" : "null";
}

// The operations are templates because a plain function pointer carries no context: each
// instantiation knows its row through I. The path is written even when rc reports a failure, so a
// test can check that the dispatcher drops it.
template <int I>
int Create(const VSPACE_LAYER_INPUT *in, char *out) {
    g_calls.push_back(std::string("Create ") + kNames[I] + " on " + in->szUnderPath + " conf=" + Ptr(in->pConf));
    // An empty answer still writes the terminator, so the caller gets "" and not an unwritten
    // buffer.
    snprintf(out, VSPACE_LAYER_PATH_SIZE, "%s", g_answers[kNames[I]].path.c_str());
    return g_answers[kNames[I]].rc;
}
template <int I>
int Load(const VSPACE_LAYER_INPUT *in, char *out) {
    g_calls.push_back(std::string("Load ") + kNames[I] + " on " + in->szUnderPath + " conf=" + Ptr(in->pConf));
    snprintf(out, VSPACE_LAYER_PATH_SIZE, "%s", g_answers[kNames[I]].path.c_str());
    return g_answers[kNames[I]].rc;
}
// Has no output buffer, so the path a caller gets back after a delete is worked out by the
// dispatcher, not by the row.
template <int I>
int Delete(const VSPACE_LAYER_DEL_INPUT *in) {
    g_calls.push_back(std::string("Delete ") + kNames[I] + " " + in->szLayerPath + " over " + in->szUnderPath);
    return g_answers[kNames[I]].rc;
}
// The brackets keep an empty layer path visible, as in "Unload SNAPSHOT_ORG []".
template <int I>
int Unload(const VSPACE_LAYER_UNLOAD_INPUT *in) {
    g_calls.push_back(std::string("Unload ") + kNames[I] + " [" + in->szLayerPath + "]");
    return g_answers[kNames[I]].rc;
}
template <int I>
int SizeUpdate(const VSPACE_LAYER_SIZE_INPUT *in) {
    g_calls.push_back(std::string("SizeUpdate ") + kNames[I] + " over " + in->szUnderPath);
    return g_answers[kNames[I]].rc;
}
template <int I>
int ReferenceChange(const VSPACE_LAYER_CHANGE_INPUT *in) {
    g_calls.push_back(std::string("ReferenceChange ") + kNames[I] + " " + std::to_string(in->flags) + " " +
                      in->szNewReferencePath + " " + in->szOldRaidUuid + " " + in->szNewRaidUuid);
    return g_answers[kNames[I]].rc;
}
// Records the action as a number; the expected lines below show 2 for a load and 0 for a create.
// An action that is neither of these is answered with allowUnload.
template <int I>
int ParamCheck(const VSPACE_LAYER_CHECK_INPUT *in) {
    g_calls.push_back(std::string("ParamCheck ") + kNames[I] + " " + std::to_string(in->spaceType) + " " +
                      Ptr(in->pConf) + " " + std::to_string(in->action) + " " + std::to_string(in->flags));
    const Answers &a = g_answers[kNames[I]];
    return in->action == VSPACE_ACTION_LOAD ? a.allowLoad
           : in->action == VSPACE_ACTION_CREATE ? a.allowCreate
                                                : a.allowUnload;
}
int Supported() { return 1; }
template <int I>
void *ConfGet() {
    g_calls.push_back(std::string("ConfGet ") + kNames[I]);
    return &g_list;
}
// Finds a configuration whatever the list holds: the return value 1 reports the hit and *conf
// carries it. The recorded word shows whether the list from ConfGet was really passed along.
template <int I>
int ConfSearch(const VSPACE_LAYER_SEARCH_INPUT *in, void **conf) {
    g_calls.push_back(std::string("ConfSearch ") + kNames[I] + " " + Ptr(in->pConfList));
    *conf = &g_conf;
    return 1;
}
// Only records the call; the list is the static g_list, so there is nothing to release.
template <int I>
void ConfFree(void *list) {
    g_calls.push_back(std::string("ConfFree ") + kNames[I] + " " + Ptr(list));
}

// Builds one table row. Value initialisation leaves the operations not set here null, which is how
// the tests reach the dispatchers' handling of a missing operation.
template <int I>
VSPACE_LAYER_OPS Row() {
    VSPACE_LAYER_OPS r{};
    r.type = kTypes[I];
    r.name = kNames[I];
    r.pfnCreate = Create<I>;
    r.pfnDelete = Delete<I>;
    r.pfnLoad = Load<I>;
    r.pfnUnload = Unload<I>;
    r.pfnParamCheck = ParamCheck<I>;
    r.pfnIsSupport = Supported;
    r.pfnConfFree = ConfFree<I>;
    if (I != 2) {
        r.pfnSizeUpdate = SizeUpdate<I>;  // the SSD cache cannot follow a size change
    } else {
        // Only FCACHE gets these three, so in the expected lines ConfGet, ConfSearch and
        // ReferenceChange appear for FCACHE alone, while the other rows work with a null
        // configuration.
        r.pfnReferenceChange = ReferenceChange<I>;
        r.pfnConfGet = ConfGet<I>;
        r.pfnConfSearch = ConfSearch<I>;
    }
    return r;
}

// Points the table at the recording rows for the life of the fixture.
class VSpaceImpl : public testing::Test {
protected:
    // The rows are rebuilt for each test because a test may change them, as the one that sets
    // rows_[1].pfnCreate to null does. The error code is reset so that a code left by an earlier
    // test cannot satisfy a check.
    void SetUp() override {
        g_calls.clear();
        g_answers.clear();
        rows_[0] = Row<0>();
        rows_[1] = Row<1>();
        rows_[2] = Row<2>();
        // The zeroed row, with type 0, ends the table; a walk over it relies on this row to stop.
        rows_[3] = VSPACE_LAYER_OPS{};
        vexovspace::LayerTableSet(rows_);
        VLIBCErrCodeSet(0);
    }
    // The rows die with the fixture, so the table must stop pointing at them. The tests outside
    // this fixture expect the system's own rows.
    void TearDown() override { vexovspace::LayerTableSet(nullptr); }
    VSPACE_LAYER_OPS rows_[4];
};

// A single-device volume on /dev/md2 mounted at /volume1. The remaining fields are zero, so the
// layer paths start out empty and any text found in them later was put there by the call under
// test.
SPACE_INFO Space() {
    SPACE_INFO s{};
    snprintf(s.szSpacePath, sizeof s.szSpacePath, "/dev/md2");
    snprintf(s.szReferencePath, sizeof s.szReferencePath, "/volume1");
    s.spaceType = SPACE_TYPE_VOLUME;
    s.deviceType = SPACE_DEVICE_SINGLE;
    return s;
}

// A record with all three layers present. From the bottom up the devices are md2, drbd1,
// vol1-origin and cachedev1.
const Pairs kAll = {{"SPACE", "/dev/md2"},
                    {"HA", "/dev/drbd1"},
                    {"SNAPSHOT_ORG", "/dev/mapper/vol1-origin"},
                    {"FCACHE", "/dev/mapper/cachedev1"},
                    {"REFERENCE", "/volume1"},
                    {"UUID", "u-1"}};

// The under path is the value of the nearest lower layer that is present and not empty, or else
// the SPACE device. For FCACHE over SPACE, HA and no snapshot layer it is HA's /dev/drbd1; with HA
// recorded as "" it falls through to /dev/md2. The type asked about need not be in the record
// itself.
TEST_F(VSpaceImpl, UnderAndTopPaths) {
    struct Case {
        Pairs record;
        int type;
        int rc;
        const char *under;
    } cases[] = {
        {{{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"FCACHE", "/dev/mapper/cachedev1"}}, VSPACE_LAYER_FCACHE, 0,
         "/dev/drbd1"},
        {{{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"FCACHE", "/dev/mapper/cachedev1"}},
         VSPACE_LAYER_SNAPSHOT_ORG, 0, "/dev/drbd1"},
        {{{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"FCACHE", "/dev/mapper/cachedev1"}}, VSPACE_LAYER_HA, 0,
         "/dev/md2"},
        {{{"SPACE", "/dev/md2"}, {"HA", ""}, {"FCACHE", "/dev/mapper/cachedev1"}}, VSPACE_LAYER_FCACHE, 0, "/dev/md2"},
        {kAll, VSPACE_LAYER_FCACHE, 0, "/dev/mapper/vol1-origin"},
        {kAll, 8, 0, "/dev/md2"},  // not in the table: the space's own device
        {{{"HA", "/dev/drbd1"}}, VSPACE_LAYER_HA, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.record.size());
        Hash h(c.record);
        // A fresh empty buffer for each case, so a path left by the case before cannot pass for a
        // result. The last case has no SPACE key and expects -1 with the buffer still empty.
        char buf[128] = "";
        EXPECT_EQ(c.rc, VEXOVSpaceImplUnderPathGet(c.type, h.p, buf, sizeof buf));
        EXPECT_STREQ(c.under, buf);
    }

    // The top path counts an empty value; no layer copies nothing.
    Hash h({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"FCACHE", ""}});
    // Filled beforehand so that copying FCACHE's empty value can be told from copying nothing.
    char buf[128] = "x";
    EXPECT_EQ(0, VEXOVSpaceImplTopPathGet(h.p, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    Hash bare({{"SPACE", "/dev/md2"}});
    // Returning 0 does not mean the buffer was written: with no layer in the record the old text
    // stays, so a caller has to preset the buffer with what it wants in that case.
    snprintf(buf, sizeof buf, "kept");
    EXPECT_EQ(0, VEXOVSpaceImplTopPathGet(bare.p, buf, sizeof buf));
    EXPECT_STREQ("kept", buf);
    // Unlike the top path, asking for one named layer that the record lacks is an error, and so is
    // a null record.
    EXPECT_EQ(-1, VEXOVSpaceImplLayerPathGet(h.p, VSPACE_LAYER_SNAPSHOT_ORG, buf, sizeof buf));
    EXPECT_EQ(0, VEXOVSpaceImplLayerPathGet(h.p, VSPACE_LAYER_HA, buf, sizeof buf));
    EXPECT_STREQ("/dev/drbd1", buf);
    EXPECT_EQ(-1, VEXOVSpaceImplLayerPathGet(nullptr, VSPACE_LAYER_HA, buf, sizeof buf));

    // The space record's paths.
    Hash all(kAll);
    SPACE_INFO s = Space();
    EXPECT_EQ(0, VEXOVSpaceImplSpaceInfoFill(all.p, &s));
    // The top layer path is FCACHE's device, while the snapshot origin path is the SNAPSHOT_ORG
    // value even though another layer lies above it.
    EXPECT_STREQ("/dev/mapper/cachedev1", s.szTopLayerPath);
    EXPECT_STREQ("/dev/mapper/vol1-origin", s.szSnapOriginPath);
}

TEST_F(VSpaceImpl, TableAccess) {
    // Find returns the row in the table and not a copy, so the pointer can be handed on to calls
    // that take a row, such as VEXOVSpaceImplLoadOrCreate.
    EXPECT_EQ(&rows_[1], VEXOVSpaceImplFind(VSPACE_LAYER_SNAPSHOT_ORG));
    EXPECT_EQ(nullptr, VEXOVSpaceImplFind(3));
    EXPECT_STREQ("FCACHE", VEXOVSpaceImplNameGet(VSPACE_LAYER_FCACHE));
    EXPECT_EQ(nullptr, VEXOVSpaceImplNameGet(0));
    EXPECT_EQ(&g_list, VEXOVSpaceImplConfGet(VSPACE_LAYER_FCACHE));
    EXPECT_EQ(nullptr, VEXOVSpaceImplConfGet(VSPACE_LAYER_HA));  // no ConfGet
    SPACE_INFO s = Space();
    const VSPACE_LAYER_SEARCH_INPUT search{&s, &g_list};
    EXPECT_EQ(&g_conf, VEXOVSpaceImplConfSearch(VSPACE_LAYER_FCACHE, &search));
    // A row without ConfSearch gives null even when a list is supplied, the same answer as for a
    // row without ConfGet.
    EXPECT_EQ(nullptr, VEXOVSpaceImplConfSearch(VSPACE_LAYER_HA, &search));
    VEXOVSpaceImplConfFree(VSPACE_LAYER_FCACHE, nullptr);  // a NULL list is not handed on
    VEXOVSpaceImplConfFree(VSPACE_LAYER_FCACHE, &g_list);
    // Three lines for six calls: the requests for HA and the null list reached no row.
    EXPECT_EQ((Lines{"ConfGet FCACHE", "ConfSearch FCACHE list", "ConfFree FCACHE list"}), g_calls);

    // The argument is a mask of layer types, and the answer is 1 only if every row named in it has
    // a SizeUpdate. FCACHE has none, so it turns the first mask to 0; an empty mask has nothing to
    // object and gives 1.
    EXPECT_EQ(0, VEXOVSpaceImplCanResizeOnline(VSPACE_LAYER_FCACHE | VSPACE_LAYER_HA));
    EXPECT_EQ(1, VEXOVSpaceImplCanResizeOnline(VSPACE_LAYER_HA | VSPACE_LAYER_SNAPSHOT_ORG));
    EXPECT_EQ(1, VEXOVSpaceImplCanResizeOnline(0));
}

TEST_F(VSpaceImpl, UnloadAboveThenLoadAbove) {
    Hash h(kAll);
    SPACE_INFO s = Space();
    char out[128] = "";
    // Mode 2: the type's own device; only the layer above it goes down and its key stays.
    ASSERT_EQ(0, VEXOVSpaceImplUnloadAbove("u-1", &s, VSPACE_LAYER_SNAPSHOT_ORG, h.p, 2, out, sizeof out));
    EXPECT_STREQ("/dev/mapper/vol1-origin", out);
    EXPECT_EQ((Lines{"Unload FCACHE [/dev/mapper/cachedev1]"}), g_calls);
    // Keeping the keys matters because the load that follows works from this same record to bring
    // the layers back.
    EXPECT_EQ(kAll, PairsOf(h.p));

    // It comes back on the snapshot origin's device with its configuration searched afresh; every
    // row's ConfFree gets its list.
    g_calls.clear();
    // Without this answer the row would write an empty path, and the record could not end up equal
    // to kAll again.
    g_answers["FCACHE"].path = "/dev/mapper/cachedev1";
    ASSERT_EQ(0, VEXOVSpaceImplLoadAbove(VSPACE_LAYER_SNAPSHOT_ORG, "/dev/mapper/vol1-origin", "u-1", &s, h.p, out,
                                         sizeof out));
    EXPECT_STREQ("/dev/mapper/cachedev1", out);
    // The lists are released after the loads, once per row. HA and SNAPSHOT_ORG have no ConfGet
    // and are handed null here, so a row's ConfFree must accept null on this path.
    EXPECT_EQ((Lines{"ConfGet FCACHE", "ConfSearch FCACHE list", "Load FCACHE on /dev/mapper/vol1-origin conf=conf",
                     "ConfFree HA null", "ConfFree SNAPSHOT_ORG null", "ConfFree FCACHE list"}),
              g_calls);
    EXPECT_EQ(kAll, PairsOf(h.p));

    // Mode 1 gives the under path; the other modes the space path.  Keys with empty values go
    // down and come up too, top down and bottom up.
    Hash e({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"SNAPSHOT_ORG", ""}, {"FCACHE", "/dev/mapper/c"}});
    g_calls.clear();
    // HA sits directly on the space, so its under path is /dev/md2. Both layers above go down,
    // FCACHE before SNAPSHOT_ORG, since a layer has to go before the one it rests on.
    ASSERT_EQ(0, VEXOVSpaceImplUnloadAbove("u-1", &s, VSPACE_LAYER_HA, e.p, 1, out, sizeof out));
    EXPECT_STREQ("/dev/md2", out);
    EXPECT_EQ((Lines{"Unload FCACHE [/dev/mapper/c]", "Unload SNAPSHOT_ORG []"}), g_calls);
    // FCACHE is the topmost layer, so nothing lies above it and only the choice of the returned
    // path is at stake.
    ASSERT_EQ(0, VEXOVSpaceImplUnloadAbove("u-1", &s, VSPACE_LAYER_FCACHE, e.p, 0, out, sizeof out));
    EXPECT_STREQ("/dev/md2", out);
    g_calls.clear();
    // Each load runs on the path the load before it wrote: SNAPSHOT_ORG goes on /dev/drbd1 and
    // answers /dev/mapper/o, which is then the device under FCACHE.
    g_answers["SNAPSHOT_ORG"].path = "/dev/mapper/o";
    ASSERT_EQ(0, VEXOVSpaceImplLoadAbove(VSPACE_LAYER_HA, "/dev/drbd1", "u-1", &s, e.p, out, sizeof out));
    EXPECT_EQ((Lines{"Load SNAPSHOT_ORG on /dev/drbd1 conf=null", "ConfGet FCACHE", "ConfSearch FCACHE list",
                     "Load FCACHE on /dev/mapper/o conf=conf", "ConfFree HA null", "ConfFree SNAPSHOT_ORG null",
                     "ConfFree FCACHE list"}),
              g_calls);

    // Failures stop the walk; the lists still go back.
    g_calls.clear();
    // Going down, FCACHE comes first, so its failure leaves SNAPSHOT_ORG untouched. Coming up,
    // SNAPSHOT_ORG is loaded before FCACHE fails, and no line shows it being unloaded again.
    g_answers["FCACHE"].rc = -1;
    EXPECT_EQ(-1, VEXOVSpaceImplUnloadAbove("u-1", &s, VSPACE_LAYER_HA, h.p, 1, out, sizeof out));
    EXPECT_EQ(-1, VEXOVSpaceImplLoadAbove(VSPACE_LAYER_HA, "/dev/drbd1", "u-1", &s, h.p, out, sizeof out));
    EXPECT_EQ((Lines{"Unload FCACHE [/dev/mapper/cachedev1]", "Load SNAPSHOT_ORG on /dev/drbd1 conf=null",
                     "ConfGet FCACHE", "ConfSearch FCACHE list", "Load FCACHE on /dev/mapper/o conf=conf",
                     "ConfFree HA null", "ConfFree SNAPSHOT_ORG null", "ConfFree FCACHE list"}),
              g_calls);
    // A null id is an argument error, told apart from a layer's failure by the error code.
    EXPECT_EQ(-1, VEXOVSpaceImplUnloadAbove(nullptr, &s, VSPACE_LAYER_HA, h.p, 1, out, sizeof out));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

TEST_F(VSpaceImpl, CreateAndDeleteChangeTheRecordOnlyOnSuccess) {
    SPACE_INFO s = Space();
    Hash h({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"UUID", "u-1"}});
    const Pairs before = PairsOf(h.p);
    // A marker text: if it survives a call, the call did not write to the buffer.
    char out[128] = "untouched";

    // The row fails but still writes a path. Neither the record nor the caller's buffer may pick
    // it up.
    g_answers["FCACHE"] = {-1, "/dev/mapper/x"};
    EXPECT_EQ(-1, VEXOVSpaceImplCreate(VSPACE_LAYER_FCACHE, "/dev/drbd1", &s, nullptr, &h.p, out, sizeof out));
    EXPECT_EQ(before, PairsOf(h.p));
    EXPECT_STREQ("untouched", out);

    // A layer that writes no path is recorded with an empty value.
    g_answers["FCACHE"] = {0, ""};
    ASSERT_EQ(0, VEXOVSpaceImplCreate(VSPACE_LAYER_FCACHE, "/dev/drbd1", &s, &g_conf, &h.p, out, sizeof out));
    EXPECT_STREQ("", out);
    // The create also adds REFERENCE, which the record lacked, with the reference path of the
    // SPACE_INFO.
    EXPECT_EQ((Pairs{{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"FCACHE", ""}, {"REFERENCE", "/volume1"},
                     {"UUID", "u-1"}}),
              PairsOf(h.p));

    // A row without Create counts as -99; a type not in the table is 0xBC00.
    rows_[1].pfnCreate = nullptr;
    // The three failing creates that follow must leave the record equal to this copy.
    const Pairs now = PairsOf(h.p);
    EXPECT_EQ(-1, VEXOVSpaceImplCreate(VSPACE_LAYER_SNAPSHOT_ORG, "/dev/drbd1", &s, nullptr, &h.p, out, sizeof out));
    EXPECT_EQ(-1, VEXOVSpaceImplCreate(8, "/dev/drbd1", &s, nullptr, &h.p, out, sizeof out));
    EXPECT_EQ(VSPACE_E_NO_LAYER_TYPE, VLIBCErrGet());
    // Create insists on an output buffer, whereas the Load further down is accepted with a null
    // buffer of size 0.
    EXPECT_EQ(-1, VEXOVSpaceImplCreate(VSPACE_LAYER_HA, "/dev/md2", &s, nullptr, &h.p, nullptr, 128));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(now, PairsOf(h.p));

    // Delete: the layer's Delete gets the device under it; failure keeps the key and gives the
    // layer path back; success drops it and gives the under path.
    g_calls.clear();
    g_answers["HA"].rc = -1;
    EXPECT_EQ(-1, VEXOVSpaceImplDelete(VSPACE_LAYER_HA, "/dev/drbd1", &s, &h.p, out, sizeof out));
    EXPECT_STREQ("/dev/drbd1", out);
    EXPECT_EQ(now, PairsOf(h.p));
    g_answers["HA"].rc = 0;
    EXPECT_EQ(0, VEXOVSpaceImplDelete(VSPACE_LAYER_HA, "/dev/drbd1", &s, &h.p, out, sizeof out));
    EXPECT_STREQ("/dev/md2", out);
    // Both lines name /dev/md2 as the device underneath: the second delete still finds HA in the
    // record because the failed first one left it there.
    EXPECT_EQ((Lines{"Delete HA /dev/drbd1 over /dev/md2", "Delete HA /dev/drbd1 over /dev/md2"}), g_calls);
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h.p, "HA"));
    snprintf(out, sizeof out, "untouched");
    // For an unknown type the caller gets back the layer path it passed in, as after a failed
    // delete.
    EXPECT_EQ(-1, VEXOVSpaceImplDelete(8, "/dev/mapper/y", &s, &h.p, out, sizeof out));
    EXPECT_EQ(VSPACE_E_NO_LAYER_TYPE, VLIBCErrGet());
    EXPECT_STREQ("/dev/mapper/y", out);
    snprintf(out, sizeof out, "untouched");
    // A buffer size of 0 is refused and nothing is written, not even a terminator.
    EXPECT_EQ(-1, VEXOVSpaceImplDelete(VSPACE_LAYER_HA, "/dev/drbd1", &s, &h.p, out, 0));
    EXPECT_STREQ("untouched", out);

    // Load records the device; Unload drops it and gives the under path.
    g_answers["SNAPSHOT_ORG"] = {0, "/dev/mapper/vol1-origin"};
    ASSERT_EQ(0, VEXOVSpaceImplLoad(VSPACE_LAYER_SNAPSHOT_ORG, &s, "/dev/md2", nullptr, &h.p, nullptr, 0));
    EXPECT_STREQ("/dev/mapper/vol1-origin", VLIBCSzHashGetValue(h.p, "SNAPSHOT_ORG"));
    // FCACHE was recorded with an empty value, so it is unloaded with "". Its under path is the
    // snapshot origin loaded just before.
    EXPECT_EQ(0, VEXOVSpaceImplUnload(VSPACE_LAYER_FCACHE, "", &s, &h.p, out, sizeof out));
    EXPECT_STREQ("/dev/mapper/vol1-origin", out);
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h.p, "FCACHE"));
}

TEST_F(VSpaceImpl, LoadOrCreateAndUnloadAll) {
    SPACE_INFO s = Space();
    Hash h({{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}});
    char out[128] = "";
    // ParamCheck allows a load: Load with the configuration found in the list.
    g_answers["FCACHE"] = {0, "/dev/mapper/cachedev1"};
    // Takes the row itself rather than a type, and a list rather than a configuration: the search
    // in that list happens inside the call.
    ASSERT_EQ(0, VEXOVSpaceImplLoadOrCreate(&rows_[2], "/dev/md2", &s, &g_list, &h.p, out, sizeof out));
    EXPECT_STREQ("/dev/mapper/cachedev1", out);
    // The numbers in the ParamCheck line are space type 1 (a volume), action 2 (load) and flags 0.
    // The search must come first because the check is given the configuration it found.
    EXPECT_EQ((Lines{"ConfSearch FCACHE list", "ParamCheck FCACHE 1 conf 2 0", "Load FCACHE on /dev/md2 conf=conf"}),
              g_calls);
    // Otherwise a create when that is allowed; refused: -1.
    g_calls.clear();
    g_answers["HA"] = {0, "/dev/drbd1", false, true};
    ASSERT_EQ(0, VEXOVSpaceImplLoadOrCreate(&rows_[0], "/dev/md2", &s, nullptr, &h.p, out, sizeof out));
    // The load is asked about first and refused, then the create is asked about and allowed. The
    // configuration is null because the HA row has no ConfSearch.
    EXPECT_EQ((Lines{"ParamCheck HA 1 null 2 0", "ParamCheck HA 1 null 0 0", "Create HA on /dev/md2 conf=null"}),
              g_calls);
    EXPECT_EQ((Pairs{{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}, {"HA", "/dev/drbd1"},
                     {"FCACHE", "/dev/mapper/cachedev1"}}),
              PairsOf(h.p));
    // Both answers are no, so neither Load nor Create may run and the record gains no key.
    g_answers["SNAPSHOT_ORG"] = {0, "/dev/o", false, false};
    EXPECT_EQ(-1, VEXOVSpaceImplLoadOrCreate(&rows_[1], "/dev/drbd1", &s, nullptr, &h.p, out, sizeof out));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h.p, "SNAPSHOT_ORG"));

    // UnloadChecked: refused with 0x0300.
    g_answers["FCACHE"].allowUnload = false;
    // A refusal is reported as an access error, and the layer's key stays because the layer is
    // still up.
    EXPECT_EQ(-1, VEXOVSpaceImplUnloadChecked(&rows_[2], "/dev/mapper/cachedev1", &s, h.p));
    EXPECT_EQ(VLIBC_E_ACCESS, VLIBCErrGet());
    EXPECT_NE(nullptr, VLIBCSzHashGetValue(h.p, "FCACHE"));

    // UnloadAll: top down; the mask of what went down, the space path left.
    g_calls.clear();
    int mask = 0;
    // This walk does not consult ParamCheck: FCACHE still answers no to an unload, yet it goes
    // down and no ParamCheck line is recorded.
    ASSERT_EQ(0, VEXOVSpaceImplUnloadAll(&s, &h.p, out, sizeof out, &mask));
    EXPECT_EQ((Lines{"Unload FCACHE [/dev/mapper/cachedev1]", "Unload HA [/dev/drbd1]"}), g_calls);
    EXPECT_EQ(VSPACE_LAYER_HA | VSPACE_LAYER_FCACHE, mask);
    EXPECT_STREQ("/dev/md2", out);
    EXPECT_EQ((Pairs{{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}}), PairsOf(h.p));

    Hash two({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}, {"FCACHE", "/dev/mapper/c"}});
    g_answers["HA"].rc = -1;
    // FCACHE goes down and loses its key, then HA fails and keeps its own. The path given back is
    // /dev/drbd1, the device that is now on top, so the record and the output still match what is
    // left standing.
    EXPECT_EQ(-1, VEXOVSpaceImplUnloadAll(&s, &two.p, out, sizeof out, &mask));
    EXPECT_STREQ("/dev/drbd1", out);
    EXPECT_EQ((Pairs{{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd1"}}), PairsOf(two.p));
}

TEST_F(VSpaceImpl, SizeUpdateAndReferenceChange) {
    SPACE_INFO s = Space();
    Hash h(kAll);
    char out[128] = "";
    // Sizes are passed on from the bottom up, since a layer can only grow into space the device
    // below it already has. The output is the path of the highest layer that was updated.
    ASSERT_EQ(0, VEXOVSpaceImplSizeUpdateAll(&s, VSPACE_LAYER_ALL, h.p, out, sizeof out));
    EXPECT_STREQ("/dev/mapper/vol1-origin", out);  // the SSD cache has no SizeUpdate
    EXPECT_EQ((Lines{"SizeUpdate HA over /dev/md2", "SizeUpdate SNAPSHOT_ORG over /dev/drbd1"}), g_calls);
    // A layer without SizeUpdate is skipped and not counted as a failure. With nothing updated,
    // the output is the space's own device.
    ASSERT_EQ(0, VEXOVSpaceImplSizeUpdateAll(&s, VSPACE_LAYER_FCACHE, h.p, out, sizeof out));
    EXPECT_STREQ("/dev/md2", out);
    Hash bare({{"SPACE", "/dev/md2"}});
    EXPECT_EQ(-1, VEXOVSpaceImplSizeUpdateAll(&s, VSPACE_LAYER_HA, bare.p, out, sizeof out));  // not alive

    g_calls.clear();
    // A failing row does not fail the whole change: the calls below still return 0.
    g_answers["FCACHE"].rc = -3;
    EXPECT_EQ(0, VEXOVSpaceImplReferenceChangeAll(&s, 3, "/volume2", "old", "new", VSPACE_LAYER_ALL));
    // The mask selects HA, which has no ReferenceChange, so this call adds no line and the list
    // holds only the one from FCACHE.
    EXPECT_EQ(0, VEXOVSpaceImplReferenceChangeAll(&s, 3, "/volume2", "old", "new", VSPACE_LAYER_HA));
    EXPECT_EQ((Lines{"ReferenceChange FCACHE 3 /volume2 old new"}), g_calls);
}

// Walks in layer order use this to pick layers relative to b. Stage 1 gives 1 until a equals b;
// stage 2 gives 1 only after the match has been seen; stage 3 gives 1 for the match alone. Any
// other stage tried gives 0 and leaves the flags as they are.
TEST(VSpaceImplStageCheck, Stages) {
    struct Case {
        // The row {3, 4, 2, 1, 0, 0, 1, 1} reads: stage 3, a is 4, b is 2, found already 1 and
        // after 0. The call returns 0, keeps found at 1 and sets after to 1, because the match has
        // been passed.
        int stage, a, b, found, after;  // found and after before the call
        int rc, foundAfter, afterAfter;
    } cases[] = {
        {1, 4, 2, 0, 0, 1, 0, 0}, {1, 2, 2, 0, 0, 0, 1, 1},
        {2, 4, 2, 1, 0, 1, 1, 0}, {2, 2, 2, 0, 0, 0, 1, 0}, {2, 4, 2, 0, 0, 0, 0, 0},
        {3, 2, 2, 0, 0, 1, 1, 0}, {3, 4, 2, 1, 0, 0, 1, 1}, {3, 4, 2, 0, 0, 0, 0, 0},
        {4, 2, 2, 0, 0, 0, 0, 0}, {9, 4, 2, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.stage << " " << c.a << " " << c.b << " " << c.found);
        // The flags are copied because the call changes them through pointers; they are the memory
        // that links one step of a walk to the next.
        int found = c.found;
        int after = c.after;
        EXPECT_EQ(c.rc, VEXOVSpaceImplStageCheck(c.stage, c.a, c.b, &found, &after));
        EXPECT_EQ(c.foundAfter, found);
        EXPECT_EQ(c.afterAfter, after);
    }
}

// --- the table of this system.

TEST(VSpaceImplTable, RowsInLayerOrder) {
    // No fixture is used here, so this is the system's table and not the recording rows.
    const VSPACE_LAYER_OPS *t = vexovspace::LayerTable();
    ASSERT_EQ(VSPACE_LAYER_HA, t[0].type);
    EXPECT_STREQ("HA", t[0].name);
    ASSERT_EQ(VSPACE_LAYER_SNAPSHOT_ORG, t[1].type);
    EXPECT_STREQ("SNAPSHOT_ORG", t[1].name);
    ASSERT_EQ(VSPACE_LAYER_FCACHE, t[2].type);
    EXPECT_STREQ("FCACHE", t[2].name);
    // Type 0 marks the end of the table after the three layers.
    EXPECT_EQ(0, t[3].type);
    // The HA row has every operation the layer brings.
    EXPECT_NE(nullptr, t[0].pfnCreate);
    EXPECT_NE(nullptr, t[0].pfnSizeUpdate);
    EXPECT_EQ(nullptr, t[0].pfnReferenceChange);
    EXPECT_EQ(nullptr, t[0].pfnExtra);
    int live = 0;
    EXPECT_EQ(-1, t[0].pfnStat(nullptr, &live));
    EXPECT_EQ(0, t[0].pfnInit(SPACE_TYPE_VOLUME));
    void *conf = &live;
    // The HA layer has no configuration of its own: the search reports 0 for none found and
    // ConfGet gives a null list.
    EXPECT_EQ(0, t[0].pfnConfSearch(nullptr, &conf));
    EXPECT_EQ(nullptr, t[0].pfnConfGet());
    // The pointer is the address of a local variable, so the row's ConfFree must not try to
    // release what it is given.
    t[0].pfnConfFree(&live);
    for (int type : {SPACE_TYPE_VOLUME, SPACE_TYPE_ISCSI}) {
        const VSPACE_LAYER_CHECK_INPUT in{type, nullptr, VSPACE_ACTION_CREATE, 0};
        EXPECT_EQ(1, t[0].pfnParamCheck(&in));
    }
    // HA is accepted for volumes and iSCSI spaces but refused for a pool, and a null input is
    // refused too.
    const VSPACE_LAYER_CHECK_INPUT pool{SPACE_TYPE_POOL, nullptr, VSPACE_ACTION_CREATE, 0};
    EXPECT_EQ(0, t[0].pfnParamCheck(&pool));
    EXPECT_EQ(0, t[0].pfnParamCheck(nullptr));
    EXPECT_EQ(1, VEXOVSpaceImplCanResizeOnline(VSPACE_LAYER_HA));
    EXPECT_EQ(0, VEXOVSpaceImplCanResizeOnline(VSPACE_LAYER_FCACHE));
}

// The stand-in's lines of one forwarded call at the caller's own priority.
Lines Forwarded(const std::string &call) {
    errno = 0;
    // The nice value and the I/O priority are read in this process, so the expected lines demand
    // that the library call runs at unchanged priority. glibc has no wrapper for ioprio_get, hence
    // the raw system call.
    const std::string own = " nice=" + std::to_string(getpriority(PRIO_PROCESS, 0)) + " ioprio=" +
                            std::to_string(syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, 0));
    // Each forwarded call is a full round: load the library, set up its path, make the call,
    // unload. Two operations in a row therefore give eight lines, not five.
    return {"load" + own, "HAEnvPathInit" + own, call + own, "unload" + own};
}
// Joins the expected lines of consecutive calls; the left side is taken by value so it can be
// extended and returned.
Lines operator+(Lines a, const Lines &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The address is part of the recorded call, so matching it shows that the caller's own SPACE_INFO
// reaches the library and not a copy.
std::string PtrText(const void *p) {
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

TEST(VSpaceImplHa, OverTheHaLibrary) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    // The script gives the return value of each library function by name; the .text entry is the
    // device name handed out by VEXODrbdNameGet.
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN,
                             "VEXOHASpaceCreate=0\nVEXODrbdNameGet=0\nVEXODrbdNameGet.text=/dev/drbd3\n"
                             "VEXOHASpaceDelete=0\nVEXOHASpaceExpandResize=0\n");
    VEXO_SANDBOX_BODY(sb);
    // Taking the calls also empties the record, so what is checked later starts from here.
    vexotest::TakeHaCalls();

    SPACE_INFO s = Space();
    const std::string sp = PtrText(&s);
    Hash h({{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}});
    char out[128] = "";
    ASSERT_EQ(0, VEXOVSpaceImplCreate(VSPACE_LAYER_HA, "/dev/md2", &s, nullptr, &h.p, out, sizeof out));
    EXPECT_STREQ("/dev/drbd3", out);
    EXPECT_STREQ("/dev/drbd3", VLIBCSzHashGetValue(h.p, "HA"));
    // One create takes two library calls: the first makes the device, the second asks for its
    // name, which becomes the HA value in the record.
    EXPECT_EQ(Forwarded("VEXOHASpaceCreate " + sp + " [/dev/md2]") + Forwarded("VEXODrbdNameGet " + sp + " 128"),
              vexotest::TakeHaCalls());
    EXPECT_TRUE(sb.SyslogHas("HA_Create."));

    // Loaded through the table's walk: ParamCheck allows a load of a volume's HA layer.
    Hash l({{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}});
    ASSERT_EQ(0, VEXOVSpaceImplLoadOrCreate(VEXOVSpaceImplFind(VSPACE_LAYER_HA), "/dev/md2", &s, nullptr, &l.p, out,
                                            sizeof out));
    EXPECT_STREQ("/dev/drbd3", VLIBCSzHashGetValue(l.p, "HA"));
    // Loading only looks the name up; a create line here would mean that an existing device was
    // being made again.
    EXPECT_EQ(Forwarded("VEXODrbdNameGet " + sp + " 128"), vexotest::TakeHaCalls());

    ASSERT_EQ(0, VEXOVSpaceImplSizeUpdateAll(&s, VSPACE_LAYER_HA, h.p, out, sizeof out));
    EXPECT_STREQ("/dev/drbd3", out);
    // Uses the second record so that the first keeps its HA key for the delete. The unload makes
    // no library call, as the expected lines below show only the resize and the delete.
    EXPECT_EQ(0, VEXOVSpaceImplUnload(VSPACE_LAYER_HA, "/dev/drbd3", &s, &l.p, out, sizeof out));
    EXPECT_EQ(0, VEXOVSpaceImplDelete(VSPACE_LAYER_HA, "/dev/drbd3", &s, &h.p, out, sizeof out));
    EXPECT_STREQ("/dev/md2", out);
    EXPECT_EQ(Forwarded("VEXOHASpaceExpandResize " + sp + " [/dev/md2]") + Forwarded("VEXOHASpaceDelete " + sp),
              vexotest::TakeHaCalls());
    EXPECT_TRUE(sb.SyslogHas("HA_UnLoad."));
    EXPECT_TRUE(sb.SyslogHas("HA_Delete."));

    // The library's failures leave the record as it was.
    enum Step { kCreate, kDelete, kSize };
    // Each entry replaces the library's script, runs one step and names the log text that has to
    // appear.
    struct Failure {
        const char *script;
        // The second entry lets the create succeed and fails the name lookup, which must still
        // count as a failed create. The delete entry returns 1, so a positive value is a failure
        // there as well as a negative one.
        Step step;
        const char *log;
    } failures[] = {
        {"VEXOHASpaceCreate=-1\n", kCreate, "failed to create drbd /dev/md2"},
        {"VEXOHASpaceCreate=0\nVEXODrbdNameGet=-1\n", kCreate, "failed to get drbd dev name for /dev/md2"},
        {"VEXOHASpaceDelete=1\n", kDelete, "failed to remove drbd /dev/md2"},
        {"VEXOHASpaceExpandResize=-1\n", kSize, "failed to update size on /dev/md2"},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.log);
        coretest::WriteText(vexotest::kHaScript, f.script);
        // HA is already recorded, even for the create cases, so a failed create must not overwrite
        // or drop the earlier value.
        Hash r({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd3"}, {"REFERENCE", "/volume1"}});
        const Pairs before = PairsOf(r.p);
        const int rc = f.step == kCreate ? VEXOVSpaceImplCreate(VSPACE_LAYER_HA, "/dev/md2", &s, nullptr, &r.p, out,
                                                                sizeof out)
                       : f.step == kDelete
                           ? VEXOVSpaceImplDelete(VSPACE_LAYER_HA, "/dev/drbd3", &s, &r.p, out, sizeof out)
                           : VEXOVSpaceImplSizeUpdateAll(&s, VSPACE_LAYER_HA, r.p, out, sizeof out);
        EXPECT_EQ(-1, rc);
        EXPECT_TRUE(sb.SyslogHas(f.log));
        EXPECT_EQ(before, PairsOf(r.p));
    }
}

// With HA marked as not running, both a load and a create must fail before the library is touched,
// although the script would let them succeed.
TEST(VSpaceImplHa, HaOff) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "VEXOHASpaceCreate=0\nVEXODrbdNameGet=0\n");
    sb.WriteFile(VEXO_HA_NOT_RUNNING_MARK, "");
    VEXO_SANDBOX_BODY(sb);
    // The result is ignored because it does not matter whether the mark was there, only that it is
    // gone now.
    unlink(VEXO_HA_RUNNING_MARK);
    vexotest::TakeHaCalls();

    SPACE_INFO s = Space();
    Hash h({{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}});
    char out[128] = "";
    EXPECT_EQ(-1, VEXOVSpaceImplLoadOrCreate(VEXOVSpaceImplFind(VSPACE_LAYER_HA), "/dev/md2", &s, nullptr, &h.p, out,
                                             sizeof out));
    // Called directly as well, so that the refusal does not rest on the check made by
    // VEXOVSpaceImplLoadOrCreate alone.
    EXPECT_EQ(-1, VEXOVSpaceImplCreate(VSPACE_LAYER_HA, "/dev/md2", &s, nullptr, &h.p, out, sizeof out));
    EXPECT_TRUE(sb.SyslogHas("failed to create drbd /dev/md2"));
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(h.p, "HA"));
    EXPECT_EQ(Lines{}, vexotest::TakeHaCalls());  // nothing was loaded
}

// --- the layer paths of space records from the status file.

TEST(VSpaceInfoCheck, FillsBothPaths) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    SPACE_INFO s = Space();
    // Old text in both fields shows that the check clears them when it finds no layers, instead of
    // leaving the earlier values.
    snprintf(s.szTopLayerPath, sizeof s.szTopLayerPath, "stale");
    snprintf(s.szSnapOriginPath, sizeof s.szSnapOriginPath, "stale");
    EXPECT_EQ(0, VEXOVSpaceInfoCheck(&s));  // no file: no layers
    EXPECT_STREQ("", s.szTopLayerPath);
    EXPECT_STREQ("", s.szSnapOriginPath);
    // A record is one line, an id and then KEY:device entries separated by commas. With no FCACHE
    // entry, SNAPSHOT_ORG is the topmost layer, so both paths are the same device.
    coretest::WriteText(VSPACE_LAYER_STATUS_FILE,
                        "u=\"SPACE:/dev/md2,HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n");
    EXPECT_EQ(0, VEXOVSpaceInfoCheck(&s));
    EXPECT_STREQ("/dev/mapper/vol1-origin", s.szTopLayerPath);
    EXPECT_STREQ("/dev/mapper/vol1-origin", s.szSnapOriginPath);
    // Without the snapshot layer the top moves down to HA, and the snapshot path filled by the
    // call before has to be emptied again.
    coretest::WriteText(VSPACE_LAYER_STATUS_FILE, "u=\"SPACE:/dev/md2,HA:/dev/drbd1,REFERENCE:/volume1\"\n");
    EXPECT_EQ(0, VEXOVSpaceInfoCheck(&s));
    EXPECT_STREQ("/dev/drbd1", s.szTopLayerPath);
    EXPECT_STREQ("", s.szSnapOriginPath);
    // An HA entry without a colon and value makes the check fail, unlike a missing file, which
    // counts as having no layers.
    coretest::WriteText(VSPACE_LAYER_STATUS_FILE, "u=\"SPACE:/dev/md2,HA,REFERENCE:/volume1\"\n");
    EXPECT_EQ(-1, VEXOVSpaceInfoCheck(&s));
    // A null record is accepted and there is nothing to fill.
    EXPECT_EQ(0, VEXOVSpaceInfoCheck(nullptr));
}

}  // namespace
