// The stand-in for the closed HA library.
#include "tools/ha_standin.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/device_shim.h"

namespace vexotest {

// Copies the library's bytes into the sandbox as an executable file, after checking that it opens,
// so a wrong path throws before anything is written. The running mark is an empty file.
void PlaceHaStandin(Sandbox &sb, const std::string &library, const std::string &script) {
    std::ifstream in(library, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + library);
    }
    std::stringstream image;
    image << in.rdbuf();
    sb.WriteFile("/usr/vexo/vexoha/lib/libvexoha.so", image.str(), 0755);
    sb.WriteFile(kHaScript, script);
    sb.WriteFile("/tmp/.ha.running", "");
}

std::vector<std::string> TakeHaCalls() { return TakeShimLog(kHaCalls); }

}  // namespace vexotest
