#include "vlibc/impl/settings.h"
#include "vexo/service.h"

namespace {

constexpr int kLockSeconds = 10;

}  // namespace

// A busy settings lock counts as not enabled.
extern "C" int VEXOFtpIsEnabled(void) { return vlibc::ConfSettingIsYes("runftpd", kLockSeconds) == 1 ? 1 : 0; }
