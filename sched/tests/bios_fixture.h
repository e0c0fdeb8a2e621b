// The BIOS device's stand-in (tests/biosshim) preloaded into a sandbox body.
#ifndef SCHED_TESTS_BIOS_FIXTURE_H
#define SCHED_TESTS_BIOS_FIXTURE_H

#include <string>

#include "sandbox/sandbox.h"
#include "tools/device_shim.h"

namespace schedtest {

constexpr char kBiosLog[] = "/tmp/bios.log";
constexpr char kBiosAnswers[] = "/tmp/bios.answers";

// Preloads the stand-in with its answer script (see tests/biosshim/biosshim.c).
inline void UseBiosShim(vexotest::Sandbox &sb, const std::string &answers) {
    vexotest::PreloadShim(sb, VEXO_BIOSSHIM);
    sb.WriteFile(kBiosAnswers, answers);
    sb.SetEnv("VEXOBIOS_SHIM_LOG", kBiosLog);
    sb.SetEnv("VEXOBIOS_SHIM_ANSWERS", kBiosAnswers);
}

}  // namespace schedtest

#endif
