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

// OpenRegular, and when nothing is at path a new file made there (O_EXCL, no link followed,
// mode less the umask): for a log or a queue at a fixed path that is appended to.
UniqueFd OpenRegularOrCreate(const char *path, int flags, mode_t mode = 0666);

// Opens a device node the caller names (/dev/sdq): a link, FIFO, socket or directory
// there is refused (EPERM, ELOOP for a link) and never followed or waited for; the open
// itself is the device's, so that a drive without a medium still answers ENOMEDIUM.  A
// regular file is taken as well (a disk image).  flags are the access mode; O_CLOEXEC
// and O_NOCTTY are added.  An empty descriptor with errno on failure.
UniqueFd OpenDeviceNode(const char *path, int flags = O_RDONLY);

// Opens a caller's path inside a tree whose users make its entries (a share) for root:
// no link is followed at any step, and only a regular file is opened (a directory when
// flags hold O_DIRECTORY), never a FIFO or a device, so the open never blocks.  errno
// ELOOP for a link on the way, EPERM for another kind of entry, EISDIR for a directory.
// flags are the access mode (perhaps O_DIRECTORY); O_NONBLOCK, O_NOCTTY and O_CLOEXEC
// are added, and O_NONBLOCK taken off again.  An empty descriptor with errno on failure.
UniqueFd OpenNoLinks(const char *path, int flags = O_RDONLY);

}  // namespace vlibc

#endif
