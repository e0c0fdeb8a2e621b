// Putting root's entry at a fixed name in one step, and getting rid of what stood there.
//
// A name in a folder like /tmp is never left free between another user's entry and root's:
// root's file or folder is made complete under a random name beside it and then exchanged
// with whatever is at the name (renameat2 RENAME_EXCHANGE), or moved there when nothing is
// (RENAME_NOREPLACE).  What stood there is then at the random name, and is removed from the
// folder's descriptor without following a link.  Shared by the core's fixed-name units.
#ifndef VLIBC_FILE_PLACE_INTERNAL_H
#define VLIBC_FILE_PLACE_INTERNAL_H

#include <sys/stat.h>

#include <string>

#include "vlibc/impl/guard.h"

namespace vlibc {

// The folder that holds a fixed path, opened as the caller names it (the caller trusts it:
// /tmp, or a folder of root's own below it), and the path's last name.
struct FixedSpot {
    UniqueFd dir;
    std::string name;
    // False with errno (ENAMETOOLONG, or the folder's open failure).
    bool Open(const char *path);
};

// A name beside name that nobody has yet: name, "." tag "-", the process and a random number.
std::string BesideName(const std::string &name, const char *tag);

// A new regular file beside name in dir with exactly mode, whatever the umask; *tmp is its
// name.  flags are the access mode and status flags (O_NOFOLLOW, O_EXCL, O_CREAT added).
UniqueFd NewFileBeside(int dir, const std::string &name, int flags, mode_t mode, std::string *tmp);
// A new folder beside name in dir with exactly mode; *tmp is its name.
UniqueFd NewFolderBeside(int dir, const std::string &name, mode_t mode, std::string *tmp);

// Puts the entry tmp of dir at name in one step: 0 when nothing stood there, 1 when what
// stood there was exchanged with it (it is at tmp now), -1 with errno (tmp stays where it is).
int PlaceAt(int dir, const std::string &tmp, const std::string &name);
// Puts the entry tmp of dir at name only while nothing stands there: 0, or -1 with errno
// (EEXIST: an entry came meanwhile, to be looked at before anything takes its place).  Where
// nothing was found, this is the step: an exchange could put ours in place of a file or folder
// another of our processes has just put there, and show ours at the name until it is swapped
// back, long enough for a third to open it and hold a lock file or folder that then goes.
int PlaceIfFree(int dir, const std::string &tmp, const std::string &name);
// Exchanges the entries tmp and name of dir again (undoes PlaceAt's exchange); false with errno.
bool SwapBack(int dir, const std::string &tmp, const std::string &name);

// Removes the entry name of dir whose status the caller took (seen): only that entry (the same
// file system, inode, kind and owner).  A folder is emptied first without following a link or
// leaving its file system, entering only folders of its owner; what cannot be emptied stays at
// name.  True when nothing of it is left at name.
bool DisposeAt(int dir, const std::string &name, const struct stat &seen);

// DisposeAt of what PlaceAt moved from name to tmp; what stays is moved to a name that says it
// was removed from name.
void DisposeDisplaced(int dir, const std::string &tmp, const std::string &name, const struct stat &seen);

// Whether two statuses are of the same entry (file system, inode, owner and kind).
bool SameEntry(const struct stat &a, const struct stat &b);

}  // namespace vlibc

#endif
