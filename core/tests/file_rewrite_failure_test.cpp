// A failed rewrite leaves the file as it was: on a full file system and in a
// read-only directory.  Both need mounts, so the bodies run in the sandbox.
#include <errno.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

using coretest::TempDir;

namespace {

const std::string kContent = "# settings\na=1\nb=2\n[s]\nk=1\n";
// Larger than a page of the file system, so a nearly full one takes part of it.
const std::string kBig(6000, 'x');

// A section {k: kBig} through the format "%s=%s\n".
int WithSection(const std::function<int(VLIBC_SZHASH *)> &fn) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&h, "k", kBig.c_str());
    int rc = fn(h);
    VLIBCSzHashFree(h);
    return rc;
}

// Every writer, once each: those that change an existing file, the in-place
// append, and those that create a missing one.
struct Writer {
    const char *name;
    std::function<int(const char *file)> run;
    bool creates;       // the file is missing before
    std::string after;  // the file after the write
};

const std::vector<Writer> &Writers() {
    static const std::vector<Writer> writers = {
        {"set key", [](const char *f) { return VLIBCFileSetKeyValue(f, "a", kBig.c_str(), nullptr); }, false,
         "# settings\na=" + kBig + "\nb=2\n[s]\nk=1\n"},
        {"set keys",
         [](const char *f) {
             VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
             VLIBCSzHashSetValue(&h, "n", kBig.c_str());
             int rc = VLIBCFileSetKeys(f, h, nullptr, nullptr);
             VLIBCSzHashFree(h);
             return rc;
         },
         false, kContent + "n=" + kBig + "\n"},
        {"remove key", [](const char *f) { return VLIBCFileRemoveKey(f, "a"); }, false, "# settings\nb=2\n[s]\nk=1\n"},
        {"add line", [](const char *f) { return VLIBCFileAddLine(f, "b", kBig.c_str(), 0); }, false,
         "# settings\na=1\n" + kBig + "\nb=2\n[s]\nk=1\n"},
        {"append line", [](const char *f) { return VLIBCFileAddLine(f, nullptr, kBig.c_str(), VLIBC_FILE_AFTER); },
         false, kContent + kBig + "\n"},
        {"set line", [](const char *f) { return VLIBCFileSetLine(f, "a=", kBig.c_str(), 0); }, false,
         "# settings\n" + kBig + "\nb=2\n[s]\nk=1\n"},
        {"add section",
         [](const char *f) { return WithSection([&](VLIBC_SZHASH *h) { return VLIBCFileAddSection(f, "t", h, nullptr); }); },
         false, kContent + "[t]\nk=" + kBig + "\n"},
        {"set section",
         [](const char *f) {
             return WithSection([&](VLIBC_SZHASH *h) { return VLIBCFileSetSection(f, "s", nullptr, h, nullptr); });
         },
         false, "# settings\na=1\nb=2\n[s]\nk=" + kBig + "\n"},
        {"remove section", [](const char *f) { return VLIBCFileRemoveSection(f, "s"); }, false,
         "# settings\na=1\nb=2\n"},
        {"set key, new file", [](const char *f) { return VLIBCFileSetKeyValue(f, "a", kBig.c_str(), nullptr); }, true,
         "a=" + kBig + "\n"},
        {"set keys, new file",
         [](const char *f) {
             VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
             VLIBCSzHashSetValue(&h, "n", kBig.c_str());
             int rc = VLIBCFileSetKeys(f, h, nullptr, nullptr);
             VLIBCSzHashFree(h);
             return rc;
         },
         true, "n=" + kBig + "\n"},
        {"add line, new file", [](const char *f) { return VLIBCFileAddLine(f, nullptr, kBig.c_str(), 0); }, true,
         kBig + "\n"},
        {"set line, new file", [](const char *f) { return VLIBCFileSetLine(f, "a=", kBig.c_str(), 0); }, true,
         kBig + "\n"},
        {"add section, new file",
         [](const char *f) { return WithSection([&](VLIBC_SZHASH *h) { return VLIBCFileAddSection(f, "t", h, nullptr); }); },
         true, "\n[t]\nk=" + kBig + "\n"},
    };
    return writers;
}

std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file as it was before the write (missing for a creating writer), and no
// temporary file beside it.
void ExpectUntouched(const Writer &w, const std::string &dir, const std::string &file,
                     std::vector<std::string> others = {}) {
    if (w.creates) {
        EXPECT_FALSE(std::filesystem::exists(file));
    } else {
        EXPECT_EQ(kContent, TempDir::Read(file));
        others.push_back(std::filesystem::path(file).filename().string());
    }
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, Names(dir));
}

void Prepare(const Writer &w, const std::string &file) {
    std::filesystem::remove(file);
    if (!w.creates) {
        coretest::WriteText(file, kContent);
    }
}

// Fills the file system but for about `room` bytes.
void Fill(const std::string &filler, size_t room) {
    std::ofstream out(filler, std::ios::binary);
    std::string block(1024, 'f');
    while (out.write(block.data(), block.size())) {
    }
    out.close();
    std::error_code ec;
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - room, ec);
}

// On a full and on a nearly full file system: a write that fails leaves the
// file as it was, or leaves no file at all where there was none, so that a
// retry once there is room writes the whole value; a write that succeeds has
// written all of it.
TEST(FileRewriteFailure, FullFileSystemLeavesFileAsItWas) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp/small");
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=64k")) << strerror(errno);
    const std::string file = "/tmp/small/a.conf", filler = "/tmp/small/filler";
    for (size_t room : {size_t{0}, size_t{4096}}) {
        for (const Writer &w : Writers()) {
            SCOPED_TRACE(std::string(w.name) + (room ? ", nearly full" : ", full"));
            Prepare(w, file);
            Fill(filler, room);
            VLIBCErrCodeSet(0);
            int rc = w.run(file.c_str());
            if (room == 0) {
                EXPECT_EQ(-1, rc);
            }
            if (rc == 1) {
                EXPECT_EQ(w.after, TempDir::Read(file));
            } else {
                EXPECT_EQ(-1, rc);
                EXPECT_EQ(0x0B00, VLIBCErrGet());
                ExpectUntouched(w, "/tmp/small", file, {"filler"});
                std::filesystem::remove(filler);
                EXPECT_EQ(1, w.run(file.c_str()));  // the retry
                EXPECT_EQ(w.after, TempDir::Read(file));
            }
            std::filesystem::remove(filler);
        }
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
    for (const Writer &w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string file = w.creates ? "/tmp/ro/new.conf" : "/tmp/ro/a.conf";
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, w.run(file.c_str()));
        EXPECT_EQ(0x0900, VLIBCErrGet());  // the temporary file cannot be made
        ExpectUntouched(w, "/tmp/ro", file, w.creates ? std::vector<std::string>{"a.conf"} : std::vector<std::string>{});
    }
    umount("/tmp/ro");
}

}  // namespace
