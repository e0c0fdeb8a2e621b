// Root's System V semaphores: sets that only root can have made or can change, and waits on
// them that end.  Part of the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_ROOT_SEM_H
#define VLIBC_IMPL_ROOT_SEM_H

#include <sys/types.h>

namespace vlibc {

// The step of RootSemaphore that failed.
enum class SemStep {
    kNone,
    kCreate,   // the exclusive semget failed otherwise than with EEXIST
    kSetFree,  // a new set could not be set to 1 (it is removed again)
    kOpen,     // the set that was there could not be opened or looked at
    kReplace,  // the set of another, or one others may change, could not be removed and made anew
};

// The one-semaphore set of key, root's alone.  A set made here has mode 0600 and is set to 1
// (free).  A set found made is used only when its creator and its owner are root and nobody
// else may change it (no group or other bits); anything else at the key (another user's set,
// one that others could set to 0 or remove) is removed and the set made anew, a few times at
// most against a user who keeps making one.  The set's id, or -1 with errno and *pStep the step
// that failed.  *pReplaced (when given) tells whether a set was removed.
int RootSemaphore(key_t key, SemStep *pStep, bool *pReplaced = nullptr);

// One operation of delta on semaphore 0 of semid with SEM_UNDO that waits at most seconds:
// 0, or -1 with errno (EAGAIN when the time passed; EINTR is the caller's).
int SemStepWithin(int semid, int delta, long seconds);

}  // namespace vlibc

#endif
