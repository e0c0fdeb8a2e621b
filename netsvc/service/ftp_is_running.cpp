/*
 * Reports FTP as running only when its setting is on and an ftpd process is found.
 */
#include "vlibc/impl/settings.h"
#include "vexo/service.h"
#include "vlibc/proc.h"

namespace {

constexpr int kFtpLockSeconds = 5;
constexpr int kMaxPids = 256;

}  // namespace

extern "C" int VEXOFtpIsRunning(void) {
    int enabled = vlibc::ConfSettingIsYes("runftpd", kFtpLockSeconds);
    if (enabled != 1) {
        // Handed on unchanged, so a failed lookup is not turned into 0.
        return enabled;
    }
    int pids[kMaxPids];
    int n = VLIBCPs("ftpd", pids, kMaxPids);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

extern "C" int VEXOFtpRunningGet(void) { return VEXOFtpIsRunning(); }
