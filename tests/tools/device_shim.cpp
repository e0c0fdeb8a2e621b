// Helpers for tests that preload a device stand-in.
#include "tools/device_shim.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vexotest {

// Options already in the test's own ASAN_OPTIONS are kept in front, separated by a colon.
void PreloadShim(Sandbox &sb, const std::string &library) {
    sb.SetEnv("LD_PRELOAD", library);
    const char *asan = getenv("ASAN_OPTIONS");
    std::string opts = asan && *asan ? std::string(asan) + ":" : "";
    sb.SetEnv("ASAN_OPTIONS", opts + "verify_asan_link_order=0");
}

std::vector<std::string> TakeShimLog(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    unlink(path.c_str());
    return lines;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Lowest byte first: 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
}

}  // namespace vexotest
