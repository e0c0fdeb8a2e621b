// The process-wide table of named locks, shared by the lock units.
#ifndef VLIBC_FILE_LOCK_INTERNAL_H
#define VLIBC_FILE_LOCK_INTERNAL_H

#include "vlibc/lock.h"

namespace vlibc {

// The lock directory.
inline constexpr const char kLockDir[] = "/tmp/lock";

// The 28 rows in the order locks are taken, then a row with bit 0.
extern VLIBC_FILE_LOCK g_fileLocks[29];

// Every lock bit of the table.
inline constexpr unsigned int kAllLockBits = ~VLIBC_LOCK_OP_MASK;

}  // namespace vlibc

#endif
