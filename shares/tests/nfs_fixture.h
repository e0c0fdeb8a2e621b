// NFS rules in the sandbox: the exports parser library at its path, and
// Debian's exportfs reading what the code wrote.
#ifndef SHARES_TESTS_NFS_FIXTURE_H
#define SHARES_TESTS_NFS_FIXTURE_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"

namespace nfstest {

inline std::string LibImage() {
    std::ifstream in(VEXO_EXPORTENT_BUILT, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The library at /lib/libexportent.so and the state folder exportfs writes (set-up).
inline void PlaceExportsTools(vexotest::Sandbox &sb) {
    sb.WriteFile("/usr/lib/libexportent.so", LibImage(), 0755);
    sb.MakeDir("/var/lib/nfs");
}

// exportfs reads /etc/exports without complaint; its etab is returned.
inline std::string Exportfs(vexotest::Sandbox &sb) {
    vexotest::RunResult ra = sb.Run({"/usr/sbin/exportfs", "-ra"});
    EXPECT_TRUE(ra.ok()) << ra.err;
    for (const char *bad : {"syntax", "nknown", "bad option", "rror"}) {
        EXPECT_EQ(std::string::npos, ra.err.find(bad)) << ra.err;
    }
    vexotest::RunResult s = sb.Run({"/usr/sbin/exportfs", "-s"});
    EXPECT_TRUE(s.ok()) << s.err;
    return coretest::ReadText("/var/lib/nfs/etab");
}

// A line of the text begins with prefix and its options hold every one given.
inline bool HasLine(const std::string &text, const std::string &prefix, const std::vector<std::string> &options) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string opts = "," + line.substr(prefix.size()) + ",";
        bool all = true;
        for (const std::string &o : options) {
            all = all && opts.find("," + o + ",") != std::string::npos;
        }
        if (all) {
            return true;
        }
    }
    return false;
}

}  // namespace nfstest

#endif
