#include "vlibc/impl/settings.h"
#include "vexo/file_service.h"

namespace {

constexpr int kLockSeconds = 3;

}  // namespace

// A busy settings lock counts as not enabled.
extern "C" int VEXONetBkpIsEnabled(void) { return vlibc::ConfSettingIsYes("runnetbkp", kLockSeconds) == 1 ? 1 : 0; }
