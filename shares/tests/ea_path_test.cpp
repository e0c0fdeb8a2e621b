// Stream-file paths of the metadata folder "@eaDir", in both layouts.
#include <errno.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "vexo/ea.h"
#include "vlibc/err.h"

namespace {

// Checks the paths that EAPath and EADirPath build, as plain strings: no file is created or
// opened. Path and DirPath run the two calls on a fresh buffer and hand back the return code with
// the text, which the table loops compare with literal paths. Layout 1 joins file name and stream
// name with "@" inside one shared @eaDir, while the other layout values tested give every file its
// own folder there. The later tests cover the shortening of long names in layout 1, the exact
// buffer sizes at which the calls start to fail, and the error codes they leave.
struct Built {
    int rc;
    std::string path;
};

// The buffer holds at least one byte even when cbOut is zero or negative, while the call still
// receives cbOut unchanged. The 'X' fill makes a missing terminator visible, since the fill would
// then show up behind the path.
Built Path(int layout, const std::string &file, const char *stream, int cbOut = 4096) {
    std::string out(static_cast<size_t>(cbOut > 0 ? cbOut : 1), 'X');
    int rc = EAPath(layout, file.c_str(), stream, out.data(), cbOut);
    return {rc, rc == 0 ? std::string(out.c_str()) : ""};
}

// Unlike Path, this has no guard on the size, so cbOut must not be negative: the cast would turn
// it into a huge length.
Built DirPath(int layout, const std::string &file, int cbOut = 4096) {
    std::string out(static_cast<size_t>(cbOut), 'X');
    int rc = EADirPath(layout, file.c_str(), out.data(), cbOut);
    return {rc, rc == 0 ? std::string(out.c_str()) : ""};
}

TEST(EaPath, BothLayouts) {
    struct Case {
        int layout;
        const char *file;
        const char *stream;
        const char *path;
    } cases[] = {
        {1, "/volume1/share/photo.jpg", "VexoEAStream", "/volume1/share/@eaDir/photo.jpg@VexoEAStream"},
        {0, "/volume1/share/photo.jpg", "VexoEAStream", "/volume1/share/@eaDir/photo.jpg/VexoEAStream"},
        {1, "/volume1/share/photo.jpg/", "VexoEAStream", "/volume1/share/@eaDir/photo.jpg@VexoEAStream"},
        {0, "/volume1/share/photo.jpg/", "VexoEAStream", "/volume1/share/@eaDir/photo.jpg/VexoEAStream"},
        {1, "photo.jpg", "VexoResource", "@eaDir/photo.jpg@VexoResource"},
        {0, "photo.jpg", "VexoResource", "@eaDir/photo.jpg/VexoResource"},
        // Any layout but 1 is the per-file folder; a share folder keeps its index streams so.
        {7, "/volume1/photo", "VEXO@.fileindexdb", "/volume1/@eaDir/photo/VEXO@.fileindexdb"},
        {0, "/volume1", "s", "/@eaDir/volume1/s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " layout " + std::to_string(c.layout));
        Built b = Path(c.layout, c.file, c.stream);
        EXPECT_EQ(0, b.rc);
        EXPECT_EQ(c.path, b.path);
    }
    // Layout 1 yields the folder shared by all files beside the given one, layout 0 the file's own
    // folder within it. A trailing slash is dropped before the parent is taken.
    EXPECT_EQ("/@eaDir", DirPath(1, "/volume1").path);
    EXPECT_EQ("/volume1/share/@eaDir", DirPath(1, "/volume1/share/a.txt/").path);
    EXPECT_EQ("/volume1/share/@eaDir/a.txt", DirPath(0, "/volume1/share/a.txt").path);
    EXPECT_EQ("@eaDir", DirPath(1, "a.txt").path);
}

TEST(EaPath, LongNamesAreShortenedInTheFlatLayoutOnly) {
    const std::string dir = "/volume1/share/";
    struct Case {
        std::string name;
        // Every stored name is 242 bytes long, so that with "@" and the 12 bytes of VexoEAStream
        // the path component is 255. The indexes quoted below are the byte sums modulo 60: 5733
        // leaves 33. The sum starts at the 242nd byte and includes the extension, even where the
        // kept part ends earlier to make room for it.
        std::string stored;
    } cases[] = {
        {std::string(242, 'n'), std::string(242, 'n')},
        // Two letters n (110) from the 242nd byte on: 220, index 40, "'".
        {std::string(243, 'n'), std::string(241, 'n') + "'"},
        // 55 letters a and ".txt": 5733, index 33, the letter x.
        {std::string(296, 'a') + ".txt", std::string(237, 'a') + "x.txt"},
        // 9 letters b: 882, index 42, "[".
        {std::string(250, 'b'), std::string(241, 'b') + "["},
        // The extension is looked for in the final six bytes only: 9 letters c
        // and ".abcdef" give 1534, index 34, the letter y, and no extension.
        {std::string(250, 'c') + ".abcdef", std::string(241, 'c') + "y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        Built flat = Path(1, dir + c.name, "VexoEAStream");
        EXPECT_EQ(0, flat.rc);
        EXPECT_EQ(dir + "@eaDir/" + c.stored + "@VexoEAStream", flat.path);
        Built folder = Path(0, dir + c.name, "VexoEAStream");
        EXPECT_EQ(dir + "@eaDir/" + c.name + "/VexoEAStream", folder.path);
    }
}

TEST(EaPath, TooLongAndBadArguments) {
    // The unshortened form decides: 4096 bytes with the NUL fit, one more does not.
    const std::string stream = "VexoEAStream";
    // The 9 bytes are "@eaDir/" (7), the separator before the stream and the NUL. That leaves 4075
    // for the file path: 4075 + 7 + 1 + 12 + 1 = 4096, the same in both layouts.
    const size_t fits = 4096 - 9 - stream.size();
    std::string file = "/v/" + std::string(fits - 3, 'f');
    EXPECT_EQ(0, Path(0, file, stream.c_str()).rc);
    EXPECT_EQ(0, Path(1, file, stream.c_str()).rc);
    file += 'f';
    for (int layout : {0, 1}) {
        errno = 0;
        EXPECT_EQ(-1, Path(layout, file, stream.c_str()).rc);
        EXPECT_EQ(0xC300, VLIBCErrGet());
        EXPECT_EQ(ENAMETOOLONG, errno);
    }
    // A buffer short by one byte.
    const std::string small = "/volume1/a/b.txt";
    // Here 16 + 12 + 9 = 37 bytes are needed, so 36 must fail.
    const int need = static_cast<int>(small.size() + stream.size() + 9);
    EXPECT_EQ(0, Path(1, small, stream.c_str(), need).rc);
    EXPECT_EQ(-1, Path(1, small, stream.c_str(), need - 1).rc);
    EXPECT_EQ(0xC300, VLIBCErrGet());
    // A folder path has no stream part: 16 bytes plus "@eaDir/" and the NUL make 24, so 23 fails
    // and 24 succeeds.
    EXPECT_EQ(-1, DirPath(0, small, static_cast<int>(small.size()) + 7).rc);
    EXPECT_EQ(ENAMETOOLONG, errno);
    EXPECT_EQ(0, DirPath(0, small, static_cast<int>(small.size()) + 8).rc);

    char out[64];
    // Called directly, because the helpers take a std::string and supply a buffer, so they cannot
    // pass a null file or a null output.
    EXPECT_EQ(-1, EAPath(1, nullptr, "s", out, sizeof out));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, EAPath(1, "", "s", out, sizeof out));
    EXPECT_EQ(-1, EAPath(1, "/a", nullptr, out, sizeof out));
    // Cleared because the calls above left a value behind; ENOENT must come from this call.
    errno = 0;
    EXPECT_EQ(-1, EADirPath(1, "", out, sizeof out));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, EADirPath(1, "/a", nullptr, 10));
}

}  // namespace
