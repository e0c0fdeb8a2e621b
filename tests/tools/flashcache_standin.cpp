// The stand-in for the closed SSD-cache library.
#include "tools/flashcache_standin.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/device_shim.h"

namespace vexotest {

// Writes one line per entry with tabs between the fields, nine for a configuration: five strings,
// then four numbers. The strings are not escaped, so they must hold no tab or newline. All three
// files are rewritten each time, so leaving out confs or stats empties the earlier ones.
void SetFlashCacheState(Sandbox &sb, const std::string &script, const std::vector<FlashCacheConf> &confs,
                        const std::vector<FlashCacheStat> &stats) {
    std::string c;
    for (const FlashCacheConf &f : confs) {
        c += f.ssdUuid + "\t" + f.ssdPath + "\t" + f.raidUuid + "\t" + f.devPath + "\t" + f.referencePath;
        for (long p : f.params) {
            c += "\t" + std::to_string(p);
        }
        c += "\n";
    }
    std::string s;
    for (const FlashCacheStat &f : stats) {
        s += f.cacheDev + "\t" + f.ssdPath + "\t" + std::to_string(f.mode) + "\n";
    }
    sb.WriteFile(kFlashCacheScript, script);
    sb.WriteFile(kFlashCacheConfs, c);
    sb.WriteFile(kFlashCacheStats, s);
}

// The library is read before anything is placed, so an unreadable one throws with the sandbox
// unchanged.
void PlaceFlashCacheStandin(Sandbox &sb, const std::string &script, const std::vector<FlashCacheConf> &confs,
                            const std::vector<FlashCacheStat> &stats) {
    std::ifstream in(VEXO_FLASHCACHE_STANDIN, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + VEXO_FLASHCACHE_STANDIN);
    }
    std::stringstream image;
    image << in.rdbuf();
    sb.WriteFile("/usr/lib/libvexoflashcache.so", image.str(), 0755);
    SetFlashCacheState(sb, script, confs, stats);
}

// Only lines that are exactly "load" are dropped; the order of the others is kept.
std::vector<std::string> TakeFlashCacheCalls() {
    std::vector<std::string> calls = TakeShimLog(kFlashCacheCalls);
    calls.erase(std::remove(calls.begin(), calls.end(), "load"), calls.end());
    return calls;
}

}  // namespace vexotest
