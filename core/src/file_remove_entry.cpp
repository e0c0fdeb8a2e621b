// Removing an entry that someone else left at a name root needs (in /tmp).
//
// The entry is first renamed to a name of its own beside it, so the name is free at once, and
// only then checked to be the very entry the caller looked at (its file system, inode and
// owner): another root process may have made root's own entry at the name meanwhile, and that
// is put back, never removed or emptied.  A folder of root's is never emptied here.  The
// removal itself is the core's (DisposeAt): from the folder's descriptor, never through a link.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_place_internal.h"
#include "vlibc_internal.h"

namespace vlibc {

bool RemoveEntry(const char *path, const struct stat &seen) {
    if (S_ISDIR(seen.st_mode) && seen.st_uid == 0) {
        errno = EPERM;  // root's own folder is never emptied here
        return false;
    }
    FixedSpot spot;
    if (!spot.Open(path)) {
        return false;
    }
    const int dir = spot.dir.get();
    // Out of the way first, under a name nobody else has.
    std::string aside;
    for (int tries = 0;; ++tries) {
        aside = BesideName(spot.name, "removed");
        if (renameat2(dir, spot.name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) {
            break;
        }
        if (errno == ENOENT) {
            return true;  // nothing left at path
        }
        if (errno != EEXIST || tries == 8) {
            return false;
        }
    }
    struct stat st;
    if (fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameEntry(st, seen)) {
        // Not what the caller saw: it goes back where it was, unless the name was taken again.
        renameat2(dir, aside.c_str(), dir, spot.name.c_str(), RENAME_NOREPLACE);
        errno = EAGAIN;
        return false;
    }
    // Whatever stays is at its own name now: path is free.
    DisposeAt(dir, aside, st);
    return true;
}

bool RemoveEntry(const char *path) {
    struct stat st;
    // path-ok: the entry the core's removal looks at, not followed; it acts from descriptors
    if (lstat(path, &st) != 0) {
        return errno == ENOENT;
    }
    return RemoveEntry(path, st);
}

}  // namespace vlibc
