#include "platform/ioprio.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kWhoProcess = 1;  // the "which" of a single process; who 0 is the caller
}  // namespace

long IoprioGetSelf() { return syscall(SYS_ioprio_get, kWhoProcess, 0); }

long IoprioSetSelf(int ioprio) { return syscall(SYS_ioprio_set, kWhoProcess, 0, ioprio); }

}  // namespace platform
