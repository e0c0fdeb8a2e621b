// The Mac metadata streams: the attribute stream file (header, attribute
// table, values) opened, counted, written to and copied, and the AppleDouble
// companion converted both ways.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "../fuzz_target.h"
#include "vexo/ea.h"
#include "vexo/eas.h"

namespace {

int OpenCopy(const char *name, std::string_view content, std::string *path = nullptr) {
    std::string p = vexofuzz::WriteScratch(name, content);
    if (path) {
        *path = p;
    }
    int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
    VEXO_FUZZ_CHECK(fd >= 0);
    return fd;
}

}  // namespace

extern "C" int FuzzMacStream(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    int fd = OpenCopy("stream", input);
    int count = VEXOEASAttrCount(fd);
    if (VEXO_EAS *eas = VEXOEASOpen(fd, VEXO_EAS_LOCK_WRITE)) {
        VEXO_FUZZ_CHECK(count == eas->header.attrCount);
        // An attribute of the file rewritten, and a new one added.
        const char *name = eas->header.attrCount > 0 && eas->pEntries[0].szName ? eas->pEntries[0].szName : "x";
        const std::string first = name;
        VEXOEASWrite(eas, first.c_str(), "value", 5, static_cast<int>(size % 7), VEXO_EAS_REPLACE);
        if (VEXOEASWrite(eas, "com.fuzz.new", "abc", 3, 0, 0) == 3) {
            VEXOEASClose(eas);
            eas = nullptr;
            VEXO_FUZZ_CHECK(VEXOEASAttrCount(fd) >= count + 1);
        }
        if (eas) {
            VEXOEASClose(eas);
        }
    }
    // Copied into an empty stream file and into another copy of itself.
    int empty = OpenCopy("stream-empty", "");
    VEXOEASWriteToFd(fd, empty);
    close(empty);
    int again = OpenCopy("stream-again", input);
    VEXOEASWriteToFd(fd, again);
    close(again);
    close(fd);

    // The input as an AppleDouble companion "._file" beside its file.
    std::string src;
    close(OpenCopy("file", "data"));
    close(OpenCopy("._file", input, &src));
    EACheckAdFile(src.c_str());
    const std::string dst = vexofuzz::ScratchDir() + "/converted";
    unlink(dst.c_str());
    EACopyAdoubleV2(src.c_str(), dst.c_str(), VEXO_EA_AD_TO_STREAM);
    const std::string back = vexofuzz::ScratchDir() + "/._back";
    unlink(back.c_str());
    EACopyAdoubleV2(dst.c_str(), back.c_str(), VEXO_EA_AD_TO_COMPANION);
    unlink(dst.c_str());
    unlink(back.c_str());
    return 0;
}
