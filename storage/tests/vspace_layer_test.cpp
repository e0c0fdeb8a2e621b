// The virtual-space layer status file in the sandbox: its lines, readers and
// writers, the archive copy, the empty key of a space without UUID, and the
// flock around it.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"

#include "sandbox/sandbox.h"
#include "vexo/vspace.h"
#include "vlibc/err.h"
#include "vspace_test_util.h"

namespace {

using vexotest::Sandbox;
using vspacetest::Hash;
using vspacetest::Pairs;
using vspacetest::PairsOf;

constexpr char kStatus[] = VSPACE_LAYER_STATUS_FILE;
constexpr char kConf[] = VSPACE_LAYER_CONF_FILE;

// A space record with a space path and a reference path.
SPACE_INFO Space(const char *space, const char *reference) {
    SPACE_INFO s{};
    snprintf(s.szSpacePath, sizeof s.szSpacePath, "%s", space);
    snprintf(s.szReferencePath, sizeof s.szReferencePath, "%s", reference);
    s.deviceType = SPACE_DEVICE_SINGLE;  // its UUID is its space path
    s.spaceType = SPACE_TYPE_VOLUME;
    return s;
}

// The sandbox of these tests: the folder of the archive copy.
void Prepare(Sandbox &sb) { sb.MakeDir("/etc/space"); }

// Reads a record by query: the result, the error code and the pairs.
struct Got {
    int rc;
    int code;
    Pairs pairs;
};
Got Read(const char *uuid, const char *space, const char *file = kStatus) {
    Hash h;
    VLIBCErrCodeSet(0);
    const VSPACE_LAYER_QUERY q{uuid, space};
    const int rc = VEXOVSpaceLayerGet(file, &q, &h.p, nullptr);
    return {rc, VLIBCErrGet(), PairsOf(h.p)};
}

TEST(VSpaceLayerFile, WritesLayersInLayerOrderAndArchives) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);

    // Whatever order the keys were set in, the pairs come in layer order.
    Hash h({{"REFERENCE", "/volume1"}, {"FCACHE", "/dev/mapper/cachedev1"}, {"UUID", "u-1"},
            {"HA", "/dev/drbd1"}, {"SPACE", "/dev/vg1/lv"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("u-1", h.p));
    Hash other({{"SPACE", "/dev/md3"}, {"SNAPSHOT_ORG", "/dev/mapper/vol2-origin"}, {"REFERENCE", "/volume2"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("u-2", other.p));
    const std::string text = "u-1=\"SPACE:/dev/vg1/lv,HA:/dev/drbd1,FCACHE:/dev/mapper/cachedev1,REFERENCE:/volume1\"\n"
                             "u-2=\"SPACE:/dev/md3,SNAPSHOT_ORG:/dev/mapper/vol2-origin,REFERENCE:/volume2\"\n";
    EXPECT_EQ(text, coretest::ReadText(kStatus));
    EXPECT_EQ(text, coretest::ReadText(kConf));

    // Read back by UUID and by space path, with "UUID" the line's key.
    const Pairs u1{{"FCACHE", "/dev/mapper/cachedev1"}, {"HA", "/dev/drbd1"}, {"REFERENCE", "/volume1"},
                   {"SPACE", "/dev/vg1/lv"}, {"UUID", "u-1"}};
    Got g = Read("u-1", nullptr);
    EXPECT_EQ(0, g.rc);
    EXPECT_EQ(u1, g.pairs);
    g = Read(nullptr, "/dev/vg1/lv");
    EXPECT_EQ(0, g.rc);
    EXPECT_EQ(u1, g.pairs);
    g = Read("u-1", "/dev/md3");  // the UUID wins
    EXPECT_EQ(u1, g.pairs);

    // The node list keeps the line's order and the type bits.
    Hash n;
    VSPACE_LAYER_NODE *nodes = nullptr;
    const VSPACE_LAYER_QUERY q{nullptr, "/dev/md3"};
    ASSERT_EQ(0, VEXOVSpaceLayerGet(kStatus, &q, nullptr, &nodes));
    std::vector<std::pair<int, std::string>> seen;
    for (const VSPACE_LAYER_NODE *p = nodes; p; p = p->pNext) {
        seen.emplace_back(p->type, std::string(p->szName) + ":" + p->szValue);
    }
    VEXOVSpaceLayerNodeListFree(&nodes);
    EXPECT_EQ(nullptr, nodes);
    const std::vector<std::pair<int, std::string>> expect = {
        {-1, "SPACE:/dev/md3"}, {VSPACE_LAYER_SNAPSHOT_ORG, "SNAPSHOT_ORG:/dev/mapper/vol2-origin"},
        {-1, "REFERENCE:/volume2"}};
    EXPECT_EQ(expect, seen);

    // A rewrite replaces the space's line in its place.
    Hash h2({{"SPACE", "/dev/vg1/lv"}, {"HA", "/dev/drbd1"}, {"REFERENCE", "/volume1"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("u-1", h2.p));
    const std::string text2 = "u-1=\"SPACE:/dev/vg1/lv,HA:/dev/drbd1,REFERENCE:/volume1\"\n"
                              "u-2=\"SPACE:/dev/md3,SNAPSHOT_ORG:/dev/mapper/vol2-origin,REFERENCE:/volume2\"\n";
    EXPECT_EQ(text2, coretest::ReadText(kStatus));
    EXPECT_EQ(text2, coretest::ReadText(kConf));

    // The line cutters and the device lookup.
    char buf[128] = "";
    const VSPACE_PATH_QUERY byRef{"/volume2", nullptr};
    EXPECT_EQ(0, VEXOVSpaceLayerPathGet(VSPACE_LAYER_SNAPSHOT_ORG, &byRef, buf, sizeof buf));
    EXPECT_STREQ("/dev/mapper/vol2-origin", buf);
    const VSPACE_PATH_QUERY bySpace{nullptr, "/dev/vg1/lv"};
    EXPECT_EQ(0, VEXOVSpaceLayerPathGet(VSPACE_LAYER_HA, &bySpace, buf, sizeof buf));
    EXPECT_STREQ("/dev/drbd1", buf);
    EXPECT_EQ(-1, VEXOVSpaceLayerPathGet(VSPACE_LAYER_FCACHE, &bySpace, buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_NOTFOUND, VLIBCErrGet());
    const VSPACE_PATH_QUERY none{"/volume9", nullptr};
    EXPECT_EQ(-1, VEXOVSpaceLayerPathGet(VSPACE_LAYER_HA, &none, buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_NOOBJ, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOVSpaceLayerPathGet(8, &bySpace, buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Unknown vspace type: 8 "));
    char tiny[4];
    EXPECT_EQ(-1, VEXOVSpaceLayerPathGet(VSPACE_LAYER_HA, &bySpace, tiny, sizeof tiny));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());

    EXPECT_EQ(0, VEXOVSpaceLayerSpacePathGet("/dev/mapper/vol2-origin", buf, sizeof buf));
    EXPECT_STREQ("/dev/md3", buf);
    EXPECT_EQ(0, VEXOVSpaceLayerSpacePathGet("/dev/md3", buf, sizeof buf));  // any pair's value
    EXPECT_STREQ("/dev/md3", buf);
    EXPECT_EQ(-1, VEXOVSpaceLayerSpacePathGet("/dev/drbd9", buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_NOOBJ, VLIBCErrGet());

    // The layers a space carries; an empty value is none.
    Hash h3({{"SPACE", "/dev/vg1/lv"}, {"HA", ""}, {"FCACHE", "/dev/mapper/cachedev1"}, {"REFERENCE", "/volume1"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("/dev/vg1/lv", h3.p));
    ASSERT_EQ(0, VEXOVSpaceLayerDelete("u-1", 1));
    SPACE_INFO s = Space("/dev/vg1/lv", "/volume1");
    int mask = -1;
    EXPECT_EQ(0, VEXOVSpaceLayerNumGet(&s, &mask));
    EXPECT_EQ(VSPACE_LAYER_FCACHE, mask);
    SPACE_INFO bare = Space("/dev/md9", "/volume9");
    EXPECT_EQ(0, VEXOVSpaceLayerNumGet(&bare, &mask));
    EXPECT_EQ(0, mask);
}

TEST(VSpaceLayerFile, SpaceWithoutLayers) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);

    SPACE_INFO s = Space("/dev/md2", "/volume1");
    // No file at all, then a file without the space's line.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Got g = Read(nullptr, "/dev/md2");
        EXPECT_EQ(-1, g.rc);
        EXPECT_EQ(VLIBC_E_NOTFOUND, g.code);
        EXPECT_EQ(-1, Read("/dev/md2", nullptr).rc);

        VLIBC_SZHASH *h = nullptr;
        char *uuid = nullptr;
        ASSERT_EQ(0, VEXOVSpaceCommonInputGet(&s, &uuid, &h));
        EXPECT_EQ((Pairs{{"REFERENCE", "/volume1"}, {"SPACE", "/dev/md2"}}), PairsOf(h));
        EXPECT_STREQ("/dev/md2", uuid);
        VEXOVSpaceCommonInputFree(uuid, h);
        coretest::WriteText(kStatus, "x=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n");
    }

    // A record of SPACE, REFERENCE and UUID removes the line; again when it is gone.
    coretest::WriteText(kStatus, "a=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n"
                                 "b=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n");
    Hash h({{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}, {"UUID", "a"}});
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(0, VEXOVSpaceLayerSet("a", h.p));
        EXPECT_EQ("b=\"SPACE:/dev/md3,HA:/dev/drbd3,REFERENCE:/volume3\"\n", coretest::ReadText(kStatus));
        EXPECT_EQ(coretest::ReadText(kStatus), coretest::ReadText(kConf));
    }
    // ... also when there is no file.
    ASSERT_EQ(0, unlink(kStatus));
    ASSERT_EQ(0, VEXOVSpaceLayerSet("a", h.p));
    EXPECT_FALSE(sb.Exists(kStatus));
    // An empty record writes nothing.
    Hash empty;
    EXPECT_EQ(0, VEXOVSpaceLayerSet("a", empty.p));
    EXPECT_FALSE(sb.Exists(kStatus));
    // Deleting without a file is done at once.
    EXPECT_EQ(0, VEXOVSpaceLayerDelete("a", 1));
    EXPECT_EQ(0, VEXOVSpaceLayerDelete(nullptr, 1));
}

TEST(VSpaceLayerFile, EmptyKeyAndWholeFileStayApart) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);

    Hash a({{"SPACE", "/dev/sdq3"}, {"HA", "/dev/drbd4"}, {"REFERENCE", "/volumeUSB1"}});
    Hash b({{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd2"}, {"REFERENCE", "/volume1"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("u-2", b.p));
    ASSERT_EQ(0, VEXOVSpaceLayerSet("", a.p));
    ASSERT_EQ(0, VEXOVSpaceLayerSet("", a.p));  // the same line again, not a second one
    EXPECT_EQ("=\"SPACE:/dev/sdq3,HA:/dev/drbd4,REFERENCE:/volumeUSB1\"\n"
              "u-2=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n",
              coretest::ReadText(kStatus));
    Got g = Read(nullptr, "/dev/sdq3");
    EXPECT_EQ(0, g.rc);
    EXPECT_EQ((Pairs{{"HA", "/dev/drbd4"}, {"REFERENCE", "/volumeUSB1"}, {"SPACE", "/dev/sdq3"}, {"UUID", ""}}),
              g.pairs);
    EXPECT_EQ(0, Read("", nullptr).rc);

    Hash a2({{"SPACE", "/dev/sdq3"}, {"FCACHE", "/dev/mapper/cachedev2"}, {"REFERENCE", "/volumeUSB1"}});
    ASSERT_EQ(0, VEXOVSpaceLayerSet("", a2.p));
    EXPECT_EQ("=\"SPACE:/dev/sdq3,FCACHE:/dev/mapper/cachedev2,REFERENCE:/volumeUSB1\"\n"
              "u-2=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n",
              coretest::ReadText(kStatus));

    // "" removes the line of the space without UUID, NULL the whole file.
    ASSERT_EQ(0, VEXOVSpaceLayerDelete("", 1));
    EXPECT_EQ("u-2=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n", coretest::ReadText(kStatus));
    EXPECT_EQ(coretest::ReadText(kStatus), coretest::ReadText(kConf));
    ASSERT_EQ(0, VEXOVSpaceLayerDelete("", 0));  // no such line: done
    ASSERT_EQ(0, VEXOVSpaceLayerDelete(nullptr, 0));
    EXPECT_FALSE(sb.Exists(kStatus));
}

TEST(VSpaceLayerFile, ValuesThatWouldBreakTheLineAreRefused) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);

    const std::string before = "u-1=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n";
    coretest::WriteText(kStatus, before);
    const Pairs bad[] = {
        {{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd2,REFERENCE:/volume7"}, {"REFERENCE", "/volume1"}},
        {{"SPACE", "/dev/md2"}, {"FCACHE", "/dev/x\nu-9=\"SPACE:/dev/md9"}, {"REFERENCE", "/volume1"}},
        {{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd2"}, {"REFERENCE", "/volume1,x"}},
        {{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1\r"}},
    };
    for (const Pairs &p : bad) {
        Hash h(p);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOVSpaceLayerSet("u-1", h.p));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
        EXPECT_EQ(before, coretest::ReadText(kStatus));
        EXPECT_FALSE(sb.Exists(kConf));
    }
}

TEST(VSpaceLayerFile, ParsingAndMatching) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);

    // A bare layer name fails the parse; the pairs before it stay.
    Hash h;
    VSPACE_LAYER_NODE *nodes = reinterpret_cast<VSPACE_LAYER_NODE *>(0x1);
    EXPECT_EQ(-1, VEXOVSpaceLayerEntryParse("SPACE:/dev/md2,HA,REFERENCE:/volume1", &h.p, &nodes));
    EXPECT_EQ((Pairs{{"SPACE", "/dev/md2"}}), PairsOf(h.p));
    EXPECT_EQ(reinterpret_cast<VSPACE_LAYER_NODE *>(0x1), nodes);  // nothing handed out
    EXPECT_TRUE(sb.SyslogHas("bad entry [SPACE:/dev/md2,HA,REFERENCE:/volume1]"));
    // A value keeps everything after its first colon.
    Hash v;
    EXPECT_EQ(0, VEXOVSpaceLayerEntryParse("SPACE:/dev/md2,HA:a:b,REFERENCE:", &v.p, nullptr));
    EXPECT_EQ((Pairs{{"HA", "a:b"}, {"REFERENCE", ""}, {"SPACE", "/dev/md2"}}), PairsOf(v.p));
    VLIBC_SZHASH *none = nullptr;
    EXPECT_EQ(-1, VEXOVSpaceLayerEntryParse("SPACE:x", &none, nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // A space path that begins another's matches only its own line, whichever comes first; lines
    // without the comma after SPACE or without a closing quote match nothing.
    coretest::WriteText(kStatus, "long=\"SPACE:/dev/md20,HA:/dev/drbd20,REFERENCE:/volume20\"\n"
                                 "noquote=\"SPACE:/dev/md2,HA:/dev/drbd9,REFERENCE:/volume2\n"
                                 "nocomma=\"SPACE:/dev/md2\"\n"
                                 "short=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume2\"\n");
    Got g = Read(nullptr, "/dev/md2");
    EXPECT_EQ(0, g.rc);
    EXPECT_EQ((Pairs{{"HA", "/dev/drbd2"}, {"REFERENCE", "/volume2"}, {"SPACE", "/dev/md2"}, {"UUID", "short"}}),
              g.pairs);
    EXPECT_EQ(-1, Read(nullptr, "/dev/md").rc);
    // A record reader takes any file it is given.
    coretest::WriteText("/tmp/other", "k=\"SPACE:/dev/md5,REFERENCE:/volume5\"\n");
    EXPECT_EQ(0, Read("k", nullptr, "/tmp/other").rc);

    // The line cutters: a line that does not parse ends the layer lookup and is skipped
    // by the device lookup.
    coretest::WriteText(kStatus, "no equals here\n"
                                 "bad=\"SPACE:/dev/md4,HA\"\n"
                                 "ok=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume2\"\n");
    char buf[128];
    const VSPACE_PATH_QUERY q{nullptr, "/dev/md2"};
    EXPECT_EQ(-1, VEXOVSpaceLayerPathGet(VSPACE_LAYER_HA, &q, buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_CHILD, VLIBCErrGet());
    EXPECT_EQ(1, vspacetest::SyslogCount(sb, R"(failed to parse config entry: \[SPACE:/dev/md4,HA\] \[0x0D00 .*\])"));
    EXPECT_EQ(0, VEXOVSpaceLayerSpacePathGet("/dev/drbd2", buf, sizeof buf));
    EXPECT_STREQ("/dev/md2", buf);
    EXPECT_EQ(2, vspacetest::SyslogCount(sb, R"(failed to parse config entry: \[SPACE:/dev/md4,HA\] \[0x0D00 .*\])"));

    // No status file.
    ASSERT_EQ(0, unlink(kStatus));
    EXPECT_EQ(-1, VEXOVSpaceLayerPathGet(VSPACE_LAYER_HA, &q, buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOVSpaceLayerSpacePathGet("/dev/drbd2", buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
}

TEST(VSpaceLayerFile, StreamsAndArchive) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    VEXO_SANDBOX_BODY(sb);

    FILE *lock = nullptr;
    EXPECT_EQ(nullptr, VEXOVSpaceLayerOpen(&lock, "r"));  // no file yet
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_EQ(nullptr, lock);

    FILE *fp = VEXOVSpaceLayerOpen(&lock, "a");
    ASSERT_NE(nullptr, fp);
    EXPECT_NE(nullptr, lock);
    fputs("u=\"SPACE:/dev/md2,REFERENCE:/volume1\"\n", fp);
    EXPECT_EQ(0, VEXOVSpaceLayerClose(fp, &lock));
    EXPECT_EQ(nullptr, lock);
    EXPECT_EQ("u=\"SPACE:/dev/md2,REFERENCE:/volume1\"\n", coretest::ReadText(kConf));

    // A stream only read leaves the copy alone.
    coretest::WriteText(kConf, "old\n");
    fp = VEXOVSpaceLayerOpen(&lock, "r");
    ASSERT_NE(nullptr, fp);
    EXPECT_EQ(0, VEXOVSpaceLayerClose(fp, &lock));
    EXPECT_EQ("old\n", coretest::ReadText(kConf));

    // A link planted at the lock's name is not followed: a lock file is made in its place.
    ASSERT_EQ(0, unlink(VSPACE_LAYER_LOCK_FILE));
    ASSERT_EQ(0, symlink("/etc/planted", VSPACE_LAYER_LOCK_FILE));
    EXPECT_EQ(0, VEXOVSpaceLayerLock(LOCK_EX, &lock));
    VEXOVSpaceLayerUnlock(&lock);
    EXPECT_FALSE(sb.Exists("/etc/planted"));
    struct stat st;
    ASSERT_EQ(0, lstat(VSPACE_LAYER_LOCK_FILE, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // One that cannot be made (a folder of root's own there) fails the lock.
    ASSERT_EQ(0, unlink(VSPACE_LAYER_LOCK_FILE));
    ASSERT_EQ(0, mkdir(VSPACE_LAYER_LOCK_FILE, 0755));
    EXPECT_EQ(-1, VEXOVSpaceLayerLock(LOCK_EX, &lock));
    EXPECT_TRUE(sb.SyslogHas("failed to fopen /tmp/vspace_layer.lock, errno=Is a directory"));
    ASSERT_EQ(0, rmdir(VSPACE_LAYER_LOCK_FILE));

    EXPECT_EQ(-1, VEXOVSpaceLayerLock(0, &lock));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOVSpaceLayerLock(LOCK_SH, nullptr));
}

// A child that holds flock op on the lock file until the parent closes the pipe.
class Holder {
public:
    explicit Holder(int op) {
        int up[2];
        if (pipe(up) != 0 || pipe(down_) != 0) {
            return;
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            FILE *lock = nullptr;
            char c = VEXOVSpaceLayerLock(op, &lock) == 0 ? 'h' : 'x';
            (void)!write(up[1], &c, 1);
            close(down_[1]);
            (void)!read(down_[0], &c, 1);
            _exit(0);
        }
        close(up[1]);
        close(down_[0]);
        char c = 0;
        held_ = read(up[0], &c, 1) == 1 && c == 'h';
        close(up[0]);
    }
    ~Holder() {
        close(down_[1]);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

private:
    int down_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST(VSpaceLayerFile, LockContention) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Prepare(sb);
    vspacetest::UseSleepShim(sb);
    VEXO_SANDBOX_BODY(sb);

    coretest::WriteText(kStatus, "u=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n");
    {
        // Readers share the lock.
        Holder reader(LOCK_SH);
        ASSERT_TRUE(reader.held());
        EXPECT_EQ(0, Read("u", nullptr).rc);
    }
    Holder writer(LOCK_EX);
    ASSERT_TRUE(writer.held());
    const size_t before = sb.SyslogTexts().size();
    FILE *lock = nullptr;
    EXPECT_EQ(-1, VEXOVSpaceLayerLock(LOCK_SH, &lock));
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_EQ(nullptr, lock);
    std::vector<std::string> texts = sb.SyslogTexts();
    texts.erase(texts.begin(), texts.begin() + static_cast<long>(before));
    const std::string busy = "failed to lock /tmp/vspace_layer.lock, errno=Resource temporarily unavailable";
    EXPECT_EQ(std::vector<std::string>(201, busy), texts);

    // A writer gives up and writes nothing.
    Hash h({{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}, {"UUID", "u"}});
    EXPECT_EQ(-1, VEXOVSpaceLayerSet("u", h.p));
    EXPECT_EQ("u=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n", coretest::ReadText(kStatus));
    EXPECT_EQ(-1, Read("u", nullptr).rc);
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
}

}  // namespace
