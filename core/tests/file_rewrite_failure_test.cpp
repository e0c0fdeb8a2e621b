// A failed rewrite leaves the file as it was: on a full file system and in a
// read-only directory.  Both need mounts, so the bodies run in the sandbox.
#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

using coretest::TempDir;

namespace {

const std::string kContent = "# settings\na=1\nb=2\n";

// Every writer that changes an existing file, once each.
struct Writer {
    const char *name;
    int (*run)(const char *file);
};

const Writer kWriters[] = {
    {"set key", [](const char *f) { return VLIBCFileSetKeyValue(f, "a", std::string(4096, 'x').c_str(), nullptr); }},
    {"set keys",
     [](const char *f) {
         VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
         VLIBCSzHashSetValue(&h, "n", std::string(4096, 'x').c_str());
         int rc = VLIBCFileSetKeys(f, h, nullptr, nullptr);
         VLIBCSzHashFree(h);
         return rc;
     }},
    {"remove key", [](const char *f) { return VLIBCFileRemoveKey(f, "a"); }},
    {"add line", [](const char *f) { return VLIBCFileAddLine(f, "b", std::string(4096, 'x').c_str(), 0); }},
    {"set line", [](const char *f) { return VLIBCFileSetLine(f, "a=", std::string(4096, 'x').c_str(), 0); }},
};

void ExpectUntouched(const std::string &dir, const std::string &file) {
    EXPECT_EQ(kContent, TempDir::Read(file));
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{"a.conf"}, names);  // no temporary file left
}

TEST(FileRewriteFailure, FullFileSystemLeavesFileAsItWas) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp/small");
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=64k")) << strerror(errno);
    const std::string file = "/tmp/small/a.conf";
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << kContent; }
        // Fill what is left, so the temporary file cannot take the new content.
        {
            std::ofstream filler("/tmp/small/filler", std::ios::binary);
            std::string block(1024, 'f');
            while (filler.write(block.data(), block.size())) {
            }
        }
        EXPECT_EQ(-1, w.run(file.c_str()));
        EXPECT_EQ(0x0B00, VLIBCErrGet());
        std::filesystem::remove("/tmp/small/filler");
        ExpectUntouched("/tmp/small", file);
    }
    umount("/tmp/small");
}

TEST(FileRewriteFailure, ReadOnlyDirectoryLeavesFileAsItWas) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/tmp/ro/a.conf", kContent);
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, mount("/tmp/ro", "/tmp/ro", nullptr, MS_BIND, nullptr)) << strerror(errno);
    ASSERT_EQ(0, mount(nullptr, "/tmp/ro", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr)) << strerror(errno);
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(-1, w.run("/tmp/ro/a.conf"));
        EXPECT_EQ(0x0900, VLIBCErrGet());  // the temporary file cannot be made
        ExpectUntouched("/tmp/ro", "/tmp/ro/a.conf");
    }
    umount("/tmp/ro");
}

}  // namespace
