// Shared by the Time Machine share units.
#ifndef SHARES_TIME_MACHINE_INTERNAL_H
#define SHARES_TIME_MACHINE_INTERNAL_H

#include "vexo/service.h"

namespace shares {

constexpr char kTimeMachineKey[] = "time_machine_share";
constexpr char kTimeMachineMapKey[] = "time_machine_share_map";
// A share name and its NUL.
constexpr int kTimeMachineShareSize = 492;

// Bonjour announces the Time Machine share: it restarts after a change.
inline bool RestartBonjour() { return VLIBNetService(VEXO_SERVICE_BONJOUR, VEXO_SERVICE_RESTART, nullptr) >= 0; }

}  // namespace shares

#endif
