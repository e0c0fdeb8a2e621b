// Creating an md array.
#include <inttypes.h>

#include <optional>
#include <string>
#include <vector>

#include "raid_internal.h"
#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

// Creates an md array with "mdadm -C" from the caller's level, device list and counts. Each option
// is worked out once and then goes into two forms: a text line, used for the size limits and the
// log, and a word list, which is what gets spawned. Limits are checked before the spawn, so a
// command that is too long creates nothing. Unlike assembly, creation checks the command's exit
// status.
VLIBC_UNIT("raid_create");

namespace {

constexpr size_t kCreateCmdBuf = 512;
constexpr size_t kDevBuf = 512;
constexpr size_t kMetaBuf = 8;

// The level word, whether the level takes "-x<spares>", "-pn2" and "--assume-clean".
struct Level {
    const char *word;
    bool spares;
    bool near2;
    bool assumeClean;
};

Level LevelOf(uint32_t level) {
    switch (level) {
    case RAID_LEVEL_0: return {"0", false, false, false};
    case RAID_LEVEL_1: return {"1", true, false, true};
    case RAID_LEVEL_5: return {"5", true, false, true};
    case RAID_LEVEL_6: return {"6", true, false, true};
    case RAID_LEVEL_10: return {"10", false, true, true};
    case RAID_LEVEL_LINEAR: return {"linear", false, false, false};
    }
    return {"", false, false, false};
}

// The size to use on each member in KiB: the caller's, or the size hint when every readable
// listed device has room for it; none otherwise.
std::optional<uint64_t> SizeKiB(const RAID_CREATE_PARAM &p) {
    if (p.ullSize) {
        // Whole KiB only, the rest is dropped: 2000000 bytes give 1953.
        return p.ullSize / 1024;
    }
    uint64_t hint = 0;
    if (!RaidVolumeSizeHintGet(&hint)) {
        return std::nullopt;
    }
    bool any = false;
    uint64_t smallest = 0;
    for (int i = 0; i < p.pDevices->nItem; ++i) {
        uint64_t sectors = 0;
        // A device whose size can't be read has no say in the minimum; if none can be read, any
        // stays false and no size is given.
        if (VEXODiskSizeGet(VLIBCSzListGet(p.pDevices, i), &sectors) != 1) {
            continue;
        }
        if (!any || sectors < smallest) {
            smallest = sectors;
        }
        any = true;
    }
    // Two sectors make one KiB. With a smallest device of 2000000 sectors, a hint of 900000 KiB is
    // used and one of 1100000 is not; without a size, mdadm picks one itself.
    if (any && smallest / 2 >= hint) {
        return hint;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int VEXORaidCreate(const RAID_CREATE_PARAM *pParam) try {
    // Without the spares, the list must leave at least one device and no more than devCount. This
    // keeps missing below from going negative.
    if (!pParam || !pParam->szMdPath || !pParam->pDevices || pParam->spareCount < 0 || pParam->devCount < 1 ||
        pParam->pDevices->nItem <= pParam->spareCount ||
        pParam->pDevices->nItem - pParam->spareCount > pParam->devCount) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const RAID_CREATE_PARAM &p = *pParam;
    // Places with no device yet are filled with mdadm's word "missing", which creates the array
    // degraded: devCount 4 with 3 listed devices and no spares adds one.
    const int missing = p.devCount - (p.pDevices->nItem - p.spareCount);
    std::string devText;
    std::vector<std::string> devWords;
    for (int i = 0; i < p.pDevices->nItem; ++i) {
        devWords.emplace_back(VLIBCSzListGet(p.pDevices, i));
        devText += " " + devWords.back();
    }
    for (int i = 0; i < missing; ++i) {
        devWords.emplace_back("missing");
        devText += " missing";
    }
    const Level level = LevelOf(p.level);
    // "--assume-clean" skips the first resync, so it needs both a level that takes it and a caller
    // that left notClean at 0.
    const std::string assume = p.notClean == 0 && level.assumeClean ? "--assume-clean" : "";
    // mdadm refuses to create an array of a single device unless forced.
    const std::string force = p.devCount == 1 ? "-f" : "";
    const std::string near2 = level.near2 ? "-pn" + std::to_string(2) : "";
    const std::string spares = level.spares ? "-x" + std::to_string(p.spareCount) : "";
    const std::optional<uint64_t> kib = SizeKiB(p);
    const std::string size = kib ? "-z " + std::to_string(*kib) : "";
    std::string meta;
    bool fit = devText.size() + 1 <= kDevBuf;
    if (p.pMetaVersion) {
        fit = vlibc::FormatFit(meta, kMetaBuf, "%d.%d", p.pMetaVersion[0], p.pMetaVersion[1]) && fit;
    } else {
        meta = "1.2";
    }
    std::string cmd;
    // fit comes last in the condition so that the text is formatted even after an earlier miss,
    // and that miss still counts.
    fit = vlibc::FormatFit(cmd, kCreateCmdBuf, "/sbin/mdadm -C %s -e %s -amd %s -R -l%s %s -n%d %s %s %s %s > /dev/null 2>&1",
                           p.szMdPath, meta.c_str(), assume.c_str(), level.word, force.c_str(), p.devCount,
                           near2.c_str(), spares.c_str(), size.c_str(), devText.c_str()) &&
          fit;
    if (!fit) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", "/sbin/mdadm -C");
        return -1;
    }
    std::vector<std::string> words = {vexoraid::kMdadm, "-C", p.szMdPath, "-e", meta, "-amd", assume, "-R",
                                      std::string("-l") + level.word, force, "-n" + std::to_string(p.devCount), near2,
                                      spares};
    if (kib) {
        // The option and its number are two arguments here, as a shell would split the "-z N" of
        // the text line.
        words.insert(words.end(), {"-z", std::to_string(*kib)});
    }
    words.insert(words.end(), devWords.begin(), devWords.end());
    // path-ok: device nodes, numbers and options
    if (vlibc::ProcExitStatus(vlibc::ProcSpawnWords(words, vlibc::kRedirectQuiet)) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", cmd.c_str());
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
