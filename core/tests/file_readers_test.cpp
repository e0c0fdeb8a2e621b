// The readers take a file whole, also where it comes a page at a time: the
// mount table of a mount namespace with a few hundred mounts, whose sources
// are written to read as key=value lines.  (No /proc file begins a line with
// a [section] header; the section readers read through the same helper.)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/guard.h"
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

namespace {

// A reader given a limit holds no more than it: a file larger than the limit is refused by its
// size before anything is read (a sparse file costs nothing), one whose size says less (a pipe,
// a /proc entry) once one byte more has come; within the limit the file is read whole.
TEST(FileReaders, WholeFileReadersKeepTheirCallersLimit) {
    coretest::TempDir tmp;
    const std::string small = tmp.Write("small", "0123456789");
    std::string data;
    struct {
        size_t limit;
        bool ok;
    } cases[] = {{10, true}, {9, false}, {0, false}, {vlibc::kImageMax, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.ok, vlibc::ReadFileImage("test", small.c_str(), data, c.limit));
        EXPECT_EQ(c.ok ? "0123456789" : "", data);
        EXPECT_EQ(c.ok ? 0 : 0x0200, VLIBCErrGet());
    }

    // Room to grow: half as much again, within the limit.
    const std::string page = tmp.Write("page", std::string(8192, 'p'));
    ASSERT_TRUE(vlibc::ReadFileImage("test", page.c_str(), data, vlibc::kImageMax, true));
    EXPECT_EQ(std::string(8192, 'p'), data);
    EXPECT_GE(data.capacity(), 8192u + 4096u);
    ASSERT_TRUE(vlibc::ReadFileImage("test", small.c_str(), data, 10, true));
    EXPECT_EQ("0123456789", data);

    const std::string sparse = tmp / "sparse";
    {
        vlibc::UniqueFd fd(open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(0, ftruncate(fd.get(), off_t(1) << 34));
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(vlibc::ReadFileImage("test", sparse.c_str(), data, 1 << 20));
    EXPECT_EQ(0x0200, VLIBCErrGet());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    int p[2];
    ASSERT_EQ(0, pipe(p));
    ASSERT_EQ(100, write(p[1], std::string(100, 'x').data(), 100));
    close(p[1]);
    EXPECT_FALSE(vlibc::ReadAll(p[0], data, 99));
    EXPECT_EQ(EFBIG, errno);
    EXPECT_EQ("", data);
    close(p[0]);
    ASSERT_EQ(0, pipe(p));
    ASSERT_EQ(100, write(p[1], std::string(100, 'x').data(), 100));
    close(p[1]);
    EXPECT_TRUE(vlibc::ReadAll(p[0], data, 100));
    EXPECT_EQ(100u, data.size());
    close(p[0]);
}


// The rewrite of a file the caller holds alone reads it mapped: what it reads
// is the file whatever its size (none, many pages, changed since the open),
// and the content committed as pieces (more than one writev takes, empty ones
// among them) is the pieces one after another.
TEST(FileReaders, OwnFileReadMappedAndContentWrittenAsPieces) {
    coretest::TempDir tmp;
    std::string big;
    for (int i = 0; big.size() < 3 * 4096 + 100; ++i) {
        big += "line " + std::to_string(i) + "\n";
    }
    std::vector<std::string> parts;
    for (int i = 0; i < 2500; ++i) {
        parts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
    }
    std::string joined;
    std::vector<std::string_view> pieces;
    for (const std::string &p : parts) {
        joined += p;
        pieces.push_back(p);
    }
    for (const std::string &content : {std::string(), std::string("k=v\n"), big}) {
        for (bool grows : {false, true}) {
            SCOPED_TRACE(content.size());
            SCOPED_TRACE(grows);
            const std::string path = tmp.Write("own", content);
            vlibc::FileRewrite rw("test");
            ASSERT_EQ(rw.OpenExisting(path.c_str()), 1);
            if (grows) {
                std::ofstream(path, std::ios::app) << "more\n";
            }
            ASSERT_TRUE(rw.ReadOwn(0x0A00));
            EXPECT_EQ(rw.data(), content + (grows ? "more\n" : ""));
            ASSERT_TRUE(rw.Commit(pieces));
            EXPECT_EQ(coretest::TempDir::Read(path), joined);
        }
    }
}

}  // namespace
