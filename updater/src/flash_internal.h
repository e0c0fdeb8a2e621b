// Shared by the flash-memory units of the command.
#ifndef UPDT_FLASH_INTERNAL_H
#define UPDT_FLASH_INTERNAL_H

#include <stdint.h>

#include <string>

#include "vexo/flash.h"

namespace updt {

// The image of the boot loader's partition, written only when it differs
// from what the flash holds, and never lending erase blocks.
inline constexpr char kMsysImage[] = "RedBoot.msys";
inline constexpr size_t kFlashCmdSize = 4096;

// Erase blocks that cb bytes take (0 while the erase block is unknown).
inline int32_t BlocksFor(uint64_t cb) {
    return gEraseBlockSize == 0 ? 0 : int32_t((cb + gEraseBlockSize - 1) / gEraseBlockSize);
}

// The rows of the image table in use (0 to 8).
int FlashRowCount();

// "<update directory>/<rel>".
std::string InUpdateDir(const std::string &rel);
// The saved copy of a partition: "<update directory>/b@ckup/mtd_<name>".
std::string SavedPartition(const char *szName);

}  // namespace updt

#endif
