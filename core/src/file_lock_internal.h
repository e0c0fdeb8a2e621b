// The process-wide table of named locks, shared by the lock units.
#ifndef VLIBC_FILE_LOCK_INTERNAL_H
#define VLIBC_FILE_LOCK_INTERNAL_H

#include <sys/types.h>

#include "vlibc/lock.h"

namespace vlibc {

// The lock directory.
inline constexpr const char kLockDir[] = "/tmp/lock";

// The mode of the lock files: readable by every locker, written by nobody.
inline constexpr mode_t kLockFileMode = 0644;

// The 28 rows in the order locks are taken, then a row with bit 0.
extern VLIBC_FILE_LOCK g_fileLocks[29];

// Every lock bit of the table.
inline constexpr unsigned int kAllLockBits = ~VLIBC_LOCK_OP_MASK;

}  // namespace vlibc

#endif
