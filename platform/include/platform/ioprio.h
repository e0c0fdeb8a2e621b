// The I/O priority of this process, as ioprio_get(2) and ioprio_set(2) give and
// take it: the class in the bits above kIoprioClassShift, the level below.
//
// The kernel's own header of these values cannot be included from C++ (one of its
// inline functions names a parameter "class"), so the few values in use are kept
// here with the system call.
#ifndef PLATFORM_IOPRIO_H
#define PLATFORM_IOPRIO_H

namespace platform {

inline constexpr int kIoprioClassShift = 13;
inline constexpr int kIoprioClassRt = 1;  // real time
inline constexpr int kIoprioClassBe = 2;  // best effort

// The priority word of a class and a level.
constexpr int IoprioValue(int ioClass, int level) { return ioClass << kIoprioClassShift | level; }

// This process's priority word, or -1 with errno.
long IoprioGetSelf();
// Sets this process's priority word: 0, or -1 with errno.
long IoprioSetSelf(int ioprio);

}  // namespace platform

#endif
