// Scratch scopes: the db library's syncs to the disk are skipped inside one
// and made as always outside.  The syncs are counted on their way to the
// system: this program's fdatasync takes the db library's calls (and any other
// library's) and passes them on.
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/bdb.h"

namespace {

int g_syncs = 0;

}  // namespace

extern "C" int fdatasync(int fd) {
    ++g_syncs;
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace {

constexpr char kFactory[] = "dbscramblekey=\"table set key\"\ndbscramblesalt=\"Db\"\n";

// Creates a table with a few records; the syncs that took.
int Build(const std::string &path) {
    g_syncs = 0;
    VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    EXPECT_NE(nullptr, h);
    for (int i = 0; h && i < 50; ++i) {
        const std::string key = "key" + std::to_string(i);
        EXPECT_EQ(0, VLIBCBdbSet(h, key.c_str(), key.size() + 1, "value", 6));
    }
    EXPECT_EQ(0, h ? VLIBCBdbClose(h) : -1);
    return g_syncs;
}

std::optional<std::string> Read(const std::string &path, const char *key) {
    VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
    if (!h) {
        return std::nullopt;
    }
    void *buf = nullptr;
    size_t cb = 0;
    std::optional<std::string> v;
    if (VLIBCBdbGet(h, key, strlen(key) + 1, &buf, &cb) == 0) {
        v = std::string(static_cast<char *>(buf), cb);
    }
    VLIBCBdbDataFree(buf);
    VLIBCBdbClose(h);
    return v;
}

TEST(BdbScratch, NoSyncsInsideAScopeAndTheUsualOnesAfterIt) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", kFactory);
    VEXO_SANDBOX_BODY(sb);
    coretest::TempDir dir;
    EXPECT_GT(Build(dir / "before.db"), 0);

    VLIBCBdbScratchBegin();
    VLIBCBdbScratchBegin();
    EXPECT_EQ(0, Build(dir / "inner.db"));
    VLIBCBdbScratchEnd();  // the outer scope goes on
    EXPECT_EQ(0, Build(dir / "outer.db"));
    VLIBCBdbScratchEnd();
    EXPECT_GT(Build(dir / "after.db"), 0);
    VLIBCBdbScratchEnd();  // one too many changes nothing
    EXPECT_GT(Build(dir / "again.db"), 0);

    // What was written in the scope is in the files for every reader.
    EXPECT_EQ(std::string("value", 6), Read(dir / "inner.db", "key49"));
    EXPECT_EQ(std::string("value", 6), Read(dir / "outer.db", "key0"));
}

// A table renamed over while open (a replaced cache) is closed without syncs;
// its last writes still reach the handles that read it, and a file that
// keeps its name is synced as always.
TEST(BdbScratch, AFileWithoutANameClosesWithoutSyncs) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", kFactory);
    VEXO_SANDBOX_BODY(sb);
    coretest::TempDir dir;
    Build(dir / "old.db");
    Build(dir / "new.db");
    for (bool replaced : {true, false}) {
        VLIBC_BDB *writer = VLIBCBdbOpen((dir / "old.db").c_str(), O_RDWR, 0);
        VLIBC_BDB *reader = VLIBCBdbOpen((dir / "old.db").c_str(), O_RDONLY, 0);
        ASSERT_NE(nullptr, writer);
        ASSERT_NE(nullptr, reader);
        if (replaced) {
            ASSERT_EQ(0, rename((dir / "new.db").c_str(), (dir / "old.db").c_str()));
        }
        ASSERT_EQ(0, VLIBCBdbDeprecatedSet(writer, 1));
        g_syncs = 0;
        EXPECT_EQ(0, VLIBCBdbClose(writer));
        EXPECT_EQ(replaced ? 0 : 1, g_syncs > 0 ? 1 : 0) << replaced;
        EXPECT_EQ(1, VLIBCBdbDeprecatedGet(reader)) << replaced;
        EXPECT_EQ(0, VLIBCBdbClose(reader));
    }
}

}  // namespace
