// Shared by the units of the disk port kinds.
#ifndef VEXO_EXTERNAL_INTERNAL_H
#define VEXO_EXTERNAL_INTERNAL_H

#include <string>
#include <vector>

namespace vexoport {

// The names (after the last '/') of the present block devices of a port kind,
// in glob order: every /sys/block entry of the kind's name pattern whose port
// kind is that kind.  1 when the pattern matched some entry, 0 when it matched
// none (names empty), -1 for a kind without devices or a failed read, logged
// at the caller's unit.
int PortDevicesList(const char *unit, int type, std::vector<std::string> &names);

}  // namespace vexoport

#endif
