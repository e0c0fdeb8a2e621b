// The one open of a fixed name in a folder where others can make entries (/tmp):
// no link followed, no FIFO blocking, regular files of this user only.  Part of
// the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_FIXED_NAME_H
#define VLIBC_IMPL_FIXED_NAME_H

#include <fcntl.h>

#include "vlibc/impl/guard.h"

namespace vlibc {

// How OpenFixedName treats the entry it finds at a fixed name.
enum class FixedName {
    kExisting,  // only an entry that is there
    kCreate,    // the entry there, or a file created when there is none
    kReplace,   // as kCreate; an entry that is refused is removed and the file created anew (a
                // directory only when it is another user's, with what it holds: see RemoveEntry)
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

// Opens a file that root reads or rewrites at a fixed path: a FIFO or a device there never
// blocks the open, and anything but a regular file is refused (errno EISDIR for a directory,
// EPERM otherwise).  A name in a sticky folder where anyone can make entries (/tmp) is never
// followed as a link, and its file must have one link and be root's or this user's own (a file
// that only they can have put there).  flags are the access mode, perhaps with O_APPEND;
// O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added, and O_NONBLOCK is taken off again once the
// file is known to be a regular one.  An empty descriptor with errno on failure.
UniqueFd OpenRegular(const char *path, int flags = O_RDONLY);
// Whether the folder that holds path is one like /tmp: sticky, and anyone may make entries.
bool InSharedFolder(const char *path);
// OpenRegular as a stdio stream for reading ("re"); nullptr with errno.
UniqueFile OpenRegularStream(const char *path);

// Removes the entry at path whatever its kind, for root clearing a name that another user
// took first: a directory with all it holds, entering only directories of its owner, never
// following a link and never leaving its file system.  True when nothing is left at path;
// false with errno set when something could not be removed.
bool RemoveEntry(const char *path);

}  // namespace vlibc

#endif
