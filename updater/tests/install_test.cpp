// The build's install rule: what a staging folder gets, and the command run from there.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"

namespace {

namespace fs = std::filesystem;
using vexotest::Sandbox;

// Every file below root, as paths relative to it ("usr/updater").
std::set<std::string> FilesBelow(const std::string &root) {
    std::set<std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) {
            files.insert(fs::relative(e.path(), root).string());
        }
    }
    return files;
}

vexotest::RunResult Install(const std::vector<std::string> &extra) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    std::vector<std::string> cmd = {VEXO_CMAKE_COMMAND, "--install", VEXO_INSTALL_BUILD};
    for (const std::string &a : extra) {
        if (a.rfind("DESTDIR=", 0) == 0) {
            argv.push_back(a);
        } else {
            cmd.push_back(a);
        }
    }
    argv.insert(argv.end(), cmd.begin(), cmd.end());
    return vexotest::RunTool(argv, std::nullopt, std::chrono::seconds(120));
}

// Installed into a staging folder (DESTDIR, prefix /usr), the tree gives the command, the
// exports library at /lib, the libraries in the multiarch folder and their public headers,
// and nothing else; the command runs from there.  The command's component alone, with the
// staging folder as the prefix, is the top of an upgrade patch: the command and nothing more.
TEST(Install, StagingFolderHoldsTheCommandLibrariesAndHeadersOnly) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var/log");
    sb.MakeDir("/volume1");
    sb.MakeDir("/stage");
    const std::string stage = sb.HostPath("/stage");
    auto r = Install({"DESTDIR=" + stage, "--prefix", "/usr"});
    ASSERT_TRUE(r.ok()) << r.out << r.err;

    const std::string libdir = std::string("usr/") + VEXO_INSTALL_LIBDIR + "/";
    std::set<std::string> files = FilesBelow(stage);
    for (const char *area : {"core", "platform", "storage", "shares", "netsvc", "sched", "updater"}) {
        EXPECT_EQ(files.count(libdir + "libvexo_" + area + ".a"), 1u) << area;
    }
    for (const char *header : {"vlibc/vlibc.h", "vlibc/impl/unit.h", "platform/exportent.h", "vexosched.h",
                               "vexo/updater.h"}) {
        EXPECT_EQ(files.count(std::string("usr/include/") + header), 1u) << header;
    }
    EXPECT_EQ(files.count("usr/updater"), 1u);
    EXPECT_EQ(files.count("lib/libexportent.so"), 1u);
    size_t headers = 0;
    for (const std::string &f : files) {
        bool header = f.rfind("usr/include/", 0) == 0 && f.size() > 2 && f.compare(f.size() - 2, 2, ".h") == 0;
        bool library = f.rfind(libdir + "libvexo_", 0) == 0 && f.find('/', libdir.size()) == std::string::npos &&
                       f.compare(f.size() - 2, 2, ".a") == 0;
        headers += header;
        EXPECT_TRUE(header || library || f == "usr/updater" || f == "lib/libexportent.so") << f;
    }
    EXPECT_GT(headers, 50u);
    struct stat st {};
    ASSERT_EQ(stat((stage + "/usr/updater").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);

    auto h = sb.Run({"/stage/usr/updater", "-h"});
    EXPECT_EQ(h.exit_code, 0) << h.err;
    EXPECT_NE(h.out.find("\nupdater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start]"
                         "[-p version file]] [-d vol]\n"),
              std::string::npos)
        << h.out;
    EXPECT_TRUE(sb.ReadFile("/var/log/vexoupdate.log").has_value());

    sb.MakeDir("/patch");
    const std::string patch = sb.HostPath("/patch");
    r = Install({"--component", "updater", "--prefix", patch});
    ASSERT_TRUE(r.ok()) << r.out << r.err;
    EXPECT_EQ(FilesBelow(patch), std::set<std::string>{"updater"});
}

}  // namespace
