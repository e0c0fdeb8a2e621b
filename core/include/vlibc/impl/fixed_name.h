// The one open of a fixed name in a folder where others can make entries (/tmp):
// no link followed, no FIFO blocking, regular files of this user only.  Part of
// the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_FIXED_NAME_H
#define VLIBC_IMPL_FIXED_NAME_H

#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>

#include "vlibc/impl/guard.h"

namespace vlibc {

// How OpenFixedName treats the entry it finds at a fixed name.  In a folder like /tmp
// (InSharedFolder) another user's entry, a second name of a file, or a file that others may
// write is never used and goes in every mode, so nothing another user puts there keeps the
// name from root; elsewhere such an entry is refused except by kReplace and kFresh.  A file
// made takes the name in one step: it is made whole under a random name beside it and then
// exchanged with whatever stands there (renameat2 RENAME_EXCHANGE, or RENAME_NOREPLACE when
// nothing does), so the name is never free for another between their entry and root's; what
// stood there is removed only then, from the folder's descriptor (as RemoveEntry removes).
enum class FixedName {
    kExisting,  // only an entry that is there (what was removed counts as missing: ENOENT)
    kCreate,    // the entry there, or a file created when there is none; an entry of our own
                // of another kind (a link, a FIFO) is refused
    kReplace,   // as kCreate; an entry of our own of another kind is removed and the file created
                // anew (a directory of our own stays)
    kFresh,     // whatever is there is removed and the file created anew (a directory of our own
                // stays)
};

// Opens a fixed name that root uses in a directory where others can make entries (/tmp):
// a link there is never followed and a FIFO never blocks the open, and the entry is used
// only when it is a regular file with one link (a directory when flags hold O_DIRECTORY)
// owned by this process's own user that (in a folder like /tmp) group and others may not
// write; one that they may read beyond mode is narrowed to it (chmod: the same file stays).
// A file is created with O_EXCL and given exactly mode, whatever the umask (write bits for
// group and others are never given).  flags are the access mode with O_APPEND or
// O_DIRECTORY; O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added (O_NONBLOCK is taken off again
// once the entry is accepted).  An empty descriptor with errno set on failure (EPERM: an
// entry refused; EISDIR: a directory of our own where a file is asked for).  *pReplaced,
// when given, tells whether a refused entry was removed.
UniqueFd OpenFixedName(const char *path, int flags, FixedName how, bool *pReplaced = nullptr, mode_t mode = 0644);

// Opens a lock file at a fixed name (only its flock matters; nothing is written to it): a
// regular file of root's or this user's own, whatever its link count, is used as it is (the
// same file keeps all its holders and waiters together) and given mode when it is ours and has
// another; anything else there is replaced in one step by a file made with exactly mode.  flags as for OpenFixedName.  An empty descriptor with errno.
UniqueFd OpenLockName(const char *path, int flags, mode_t mode = 0600);
// Whether the lock file open at fd is still the one at path.  A lock is taken on an open
// file and checked with this after: a file that root put in place of another's entry and
// took back again (another process put its own there at the same moment) is not the one
// the others lock, and a lock on it excludes nobody.
bool LockStillAtName(int fd, const char *path);

// A directory at a fixed name in a folder like /tmp that is root's or this user's own and that
// nobody else may write in, never reached through a link: made when missing (with mode, set by
// fchmod whatever the umask).  Another user's entry there, or a folder of ours that group or
// others may write in beyond mode (anyone could have planted its files), is replaced in one
// step by a folder made whole beside it (renameat2 RENAME_EXCHANGE), and only then emptied and
// removed; a process of another user takes root's folder as it is.  An entry of this user's
// that is no directory is refused (EPERM).  Its descriptor, or empty with errno.  *pReplaced
// tells whether an entry was replaced.
UniqueFd OwnFolder(const char *path, mode_t mode, bool *pReplaced = nullptr);

// Opens a file that root reads or rewrites at a fixed path: a FIFO or a device there never
// blocks the open, and anything but a regular file is refused (errno EISDIR for a directory,
// EPERM otherwise).  A link at the last name is never followed in a folder that a user other
// than root (or this process's own) may write in (OthersMayWrite: EPERM), and in a sticky
// folder where anyone can make entries (/tmp) the file must have one link and be root's or
// this user's own (a file that only they can have put there).  flags are the access mode, perhaps with O_APPEND;
// O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added, and O_NONBLOCK is taken off again once the
// file is known to be a regular one.  An empty descriptor with errno on failure.
UniqueFd OpenRegular(const char *path, int flags = O_RDONLY);
// Whether the folder that holds path is one like /tmp: sticky, and anyone may make entries.
bool InSharedFolder(const char *path);
// Whether a user other than root and this process's own may make or replace entries in the
// folder of status dir: group or others may write in it, or another user owns it.
bool OthersMayWrite(const struct stat &dir);
// OpenRegular as a stdio stream for reading ("re"); nullptr with errno.
UniqueFile OpenRegularStream(const char *path);

// Removes the entry at path whatever its kind, for root clearing a name that another user
// took first.  seen is the entry's status as the caller found it: only that entry (the same
// file system, inode, kind and owner) is removed, and a directory of root's is never (EPERM).
// The entry is first moved to a name of its own beside path, then removed: a directory with
// all it holds at any depth, entering only directories of its owner, never following a link
// and never leaving its file system; what cannot be emptied stays under that other name.
// True when the entry is no longer at path; false with errno (EAGAIN: another entry stood
// there by then, and it is left as it was).
bool RemoveEntry(const char *path, const struct stat &seen);
// RemoveEntry of what lstat finds at path now (true when there is nothing).
bool RemoveEntry(const char *path);
// Empties the folder open at topFd (top is its status) as RemoveEntry empties a directory:
// files are removed, and the entries of a folder inside are moved up into the top folder, pass
// after pass, so that no depth needs more than two descriptors; no link is followed and no
// other file system entered.  Only folders of top's owner are entered, or any folder with
// anyOwner (a tree that many users fill, such as a share's metadata folder).  Gives up past
// 2^20 steps (EMLINK).  False with errno when something stays.
bool EmptyFolderAt(int topFd, const struct stat &top, bool anyOwner);

// Puts the regular file at from (one of this process's own, on the same file system: a file
// made in a folder of its own beside path) at the fixed path in one step, with mode, whatever
// stands there; only then is what stood there removed as RemoveEntry removes it.  A directory of
// our own there stays (EISDIR) and from is removed.  False with errno (from is then removed).
bool PutInPlace(const char *from, const char *path, mode_t mode);

// Opens a log or a queue at a fixed path that root appends to, making it when missing.  What
// is at path is opened as by OpenRegular, except that a link there is never followed wherever
// it stands (ELOOP; EPERM in a folder that others may write): a FIFO or a device never blocks the open and
// is refused (EPERM), a directory too (EISDIR), and in a folder like /tmp only a file with one
// link of root's or this user's own is taken.  When nothing is there, a new file is made with
// O_EXCL, not through a link, with mode less the umask; when another made one in between, that
// one is opened as above (once).  flags are the access mode, perhaps with O_APPEND; O_NOCTTY
// and O_CLOEXEC are added.  An empty descriptor with errno on failure.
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

// OpenNoLinks below a folder the caller trusts as it names it: path[0, cbTrusted) is reached
// as given (links on the way there followed), and below it no link is followed at any step,
// and only a regular file (a directory with O_DIRECTORY) is kept, so that nothing a share's
// users put at a name root opens is followed or waited for.  flags are any open flags; with
// O_CREAT a file is made with mode less the umask (never through a link).  O_NOFOLLOW,
// O_NONBLOCK and O_NOCTTY are added (O_CLOEXEC only when flags hold it), and O_NONBLOCK taken
// off again unless flags hold it.  errno as for OpenNoLinks (ENXIO: a FIFO opened for writing
// with no reader).
UniqueFd OpenNoLinksBelow(const char *path, size_t cbTrusted, int flags, mode_t mode = 0666);
// The length of the folder part of path before its last '/' (0 when there is none, or for
// "/name"): OpenNoLinksBelow of that length follows no link at the last name only.
size_t FolderLength(const char *path);
// A folder stream of OpenNoLinksBelow (path, cbTrusted, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
// nullptr with errno.  Closed with closedir.
DIR *OpenDirNoLinksBelow(const char *path, size_t cbTrusted);

}  // namespace vlibc

#endif
