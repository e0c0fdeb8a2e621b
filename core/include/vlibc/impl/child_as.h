// A program run with another user's credentials, for a program that must be given a real path
// below a folder others can write (it reads what the folder around it says): as that user it
// can change only what the user could.  Part of the core library, for the maker's own
// libraries only.
#ifndef VLIBC_IMPL_CHILD_AS_H
#define VLIBC_IMPL_CHILD_AS_H

#include <sys/types.h>

namespace vlibc {

// Runs argv[0] (a path) with argv and the caller's environment, its standard streams on
// /dev/null, and waits.  In the child alone the supplementary groups are dropped and the real,
// effective and saved ids become gid and uid before the exec (a child that cannot drop them
// runs nothing and ends with 127); uid (uid_t)-1 keeps the caller's.  inherit[0] and
// inherit[1] (-1: none) are descriptors the program inherits as themselves, their close-on-exec
// flag cleared in that child alone.  The child is made without copying the caller (a
// vfork-style clone).  The wait status (127: nothing could be run), or -1 when no child could
// be made or waited for.
int ProcSpawnAsUser(const char *const argv[], uid_t uid, gid_t gid, const int inherit[2]);

}  // namespace vlibc

#endif
