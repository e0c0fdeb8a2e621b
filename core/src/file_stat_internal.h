// The birth time that the stat functions derive when a file system keeps none.
#ifndef VLIBC_FILE_STAT_INTERNAL_H
#define VLIBC_FILE_STAT_INTERNAL_H

#include <time.h>

namespace vlibc {

// The earlier of the change and modification times (the modification time on a
// tie), then the earlier of that and the access time (the access time on a
// tie); when the seconds of the result are 0 or -1, the earlier of the change
// and modification times.
struct timespec FileBirthTimeFallback(const struct timespec &atime, const struct timespec &mtime,
                                      const struct timespec &ctime);

}  // namespace vlibc

#endif
