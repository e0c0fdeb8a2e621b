// Helpers for tests that preload a device stand-in (tests/biosshim,
// tests/smartshim): the preload itself, the stand-in's log, and the bytes of
// the requests it logs in hex.
#ifndef VEXOTEST_DEVICE_SHIM_H
#define VEXOTEST_DEVICE_SHIM_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

// Preloads the stand-in library into the programs run and into the body (an
// instrumented body then needs verify_asan_link_order=0, which this adds).
void PreloadShim(Sandbox &sb, const std::string &library);
// The lines a stand-in logged to path since the last call; the log starts afresh.
std::vector<std::string> TakeShimLog(const std::string &path);
// Bytes as lower-case hex, and a 32-bit number in little-endian bytes.
std::string Hex(std::string_view bytes);
std::string Le32(uint32_t v);

}  // namespace vexotest

#endif
