// The stand-in for the closed HA library (tests/hastandin): placing it at the
// library's path, turning HA on, and what it was asked.
#ifndef VEXOTEST_HA_STANDIN_H
#define VEXOTEST_HA_STANDIN_H

#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

// Where the stand-in logs its calls and reads its answers.
inline constexpr char kHaCalls[] = "/tmp/ha.calls";
inline constexpr char kHaScript[] = "/tmp/ha.script";

// Places the stand-in library (VEXO_HA_STANDIN or one of its variants) at the
// HA library's path with the answers of script, and marks HA as running.
void PlaceHaStandin(Sandbox &sb, const std::string &library, const std::string &script = "");
// The stand-in's log lines since the last call; the log starts afresh.
std::vector<std::string> TakeHaCalls();

}  // namespace vexotest

#endif
