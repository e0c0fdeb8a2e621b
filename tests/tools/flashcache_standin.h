// The stand-in for the closed SSD-cache library (tests/flashcachestandin):
// placing it at the library's path with its configurations, statistics and
// answers, and what it was asked.
#ifndef VEXOTEST_FLASHCACHE_STANDIN_H
#define VEXOTEST_FLASHCACHE_STANDIN_H

#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

inline constexpr char kFlashCacheCalls[] = "/tmp/flashcache.calls";
inline constexpr char kFlashCacheScript[] = "/tmp/flashcache.script";
inline constexpr char kFlashCacheConfs[] = "/tmp/flashcache.conf";
inline constexpr char kFlashCacheStats[] = "/tmp/flashcache.stat";

// One configuration the stand-in hands out.
struct FlashCacheConf {
    std::string ssdUuid, ssdPath, raidUuid, devPath, referencePath;
    long params[4] = {0, 0, 0, 0};
};

// One cache the stand-in has statistics of.
struct FlashCacheStat {
    std::string cacheDev, ssdPath;
    int mode = 0;
};

// Places the stand-in library at /lib/libvexoflashcache.so with the answers of
// script ("<name>=<number>" lines, see the stand-in), the configurations and
// the statistics.
void PlaceFlashCacheStandin(Sandbox &sb, const std::string &script = "",
                            const std::vector<FlashCacheConf> &confs = {},
                            const std::vector<FlashCacheStat> &stats = {});
// The same files, rewritten from inside the body.
void SetFlashCacheState(Sandbox &sb, const std::string &script, const std::vector<FlashCacheConf> &confs = {},
                        const std::vector<FlashCacheStat> &stats = {});
// The stand-in's call lines since the last call ("load" left out); the log
// starts afresh.
std::vector<std::string> TakeFlashCacheCalls();

}  // namespace vexotest

#endif
