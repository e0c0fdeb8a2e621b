// Shared by the units of the platform layer.
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <string>

namespace platform::internal {

// Reads a whole small file (of /proc or /sys) into *out; false with errno when
// it cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string *out);

}  // namespace platform::internal

#endif
