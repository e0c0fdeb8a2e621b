// The one open of a fixed name in a folder where others can make entries (/tmp):
// no link followed, no FIFO blocking, regular files of this user only.  Part of
// the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_FIXED_NAME_H
#define VLIBC_IMPL_FIXED_NAME_H

#include "vlibc/impl/guard.h"

namespace vlibc {

// How OpenFixedName treats the entry it finds at a fixed name.
enum class FixedName {
    kExisting,  // only an entry that is there
    kCreate,    // the entry there, or a file created when there is none
    kReplace,   // as kCreate; an entry that is refused is removed and the file created anew
    kFresh,     // whatever is there is removed and the file created anew
};

// Opens a fixed name that root uses in a directory where others can make entries (/tmp):
// a link there is never followed and a FIFO never blocks the open, and the entry is used
// only when it is a regular file with one link (a directory when flags hold O_DIRECTORY)
// owned by this process's own user.  A file is created with O_EXCL, mode 0666 less the
// umask.  flags are the access mode with O_APPEND or O_DIRECTORY; O_NOFOLLOW, O_NONBLOCK
// and O_CLOEXEC are added (O_NONBLOCK is taken off again once the entry is accepted).
// An empty descriptor with errno set on failure (EPERM: an entry refused).  *pReplaced,
// when given, tells whether a refused entry was removed (kReplace).
UniqueFd OpenFixedName(const char *path, int flags, FixedName how, bool *pReplaced = nullptr);

}  // namespace vlibc

#endif
