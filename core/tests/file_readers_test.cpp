// The readers take a file whole, also where it comes a page at a time: the
// mount table of a mount namespace with a few hundred mounts, whose sources
// are written to read as key=value lines.  (No /proc file begins a line with
// a [section] header; the section readers read through the same helper.)
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

constexpr char kTable[] = "/proc/self/mounts";
constexpr int kMounts = 300;  // well over four pages of lines

TEST(FileReaders, ReadMultiPageProcFilesWhole) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp/m");
    VEXO_SANDBOX_BODY(sb);

    // Each line of the table begins with its source, "k<i>=v<i>".
    ASSERT_TRUE(coretest::MountMany("/tmp/m", kMounts,
                                    [](int i) { return "k" + std::to_string(i) + "=v" + std::to_string(i); }))
        << strerror(errno);
    std::vector<std::string> lines;
    {
        std::ifstream in(kTable);
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l + "\n");
        }
    }
    ASSERT_GT(lines.size(), static_cast<size_t>(kMounts));
    const std::string lastValue = "v" + std::to_string(kMounts - 1) + " /tmp/m/" + std::to_string(kMounts - 1) + " ";

    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    ASSERT_EQ(0, VLIBCFileReadLines(kTable, &list));
    EXPECT_EQ(lines, std::vector<std::string>(list->ppszItem, list->ppszItem + list->nItem));
    VLIBCSzListFree(list);

    char buf[512];
    const std::string lastKey = "k" + std::to_string(kMounts - 1);
    ASSERT_GT(VLIBCFileGetKeyValue(kTable, lastKey.c_str(), buf, sizeof buf, 0), 0);
    EXPECT_EQ(0u, std::string(buf).rfind(lastValue, 0)) << buf;
    EXPECT_GT(VLIBCFileGetKeyValue(kTable, "k0", buf, sizeof buf, 0), 0);

    const std::string lastPath = "/tmp/m/" + std::to_string(kMounts - 1) + " ";
    ASSERT_GT(VLIBCFileGetLine(kTable, lastPath.c_str(), buf, sizeof buf, 0), 0);
    EXPECT_EQ(lines.back(), std::string(buf) + "\n");

    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(0);
    ASSERT_GE(VLIBCFileGetPair(kTable, &hash), kMounts - 1);
    EXPECT_NE(nullptr, VLIBCSzHashGetValue(hash, lastKey.c_str()));
    VLIBCSzHashFree(hash);
    hash = VLIBCSzHashAlloc(0);
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&keys, lastKey.c_str());
    EXPECT_EQ(1, VLIBCFileGetKeys(kTable, keys, &hash, "="));
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(hash);

}

}  // namespace
