// The yes/no settings of /etc/vexoinfo.conf as the maker's libraries read them.  Part
// of the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_SETTINGS_H
#define VLIBC_IMPL_SETTINGS_H

namespace vlibc {

// Reads the yes/no setting key of /etc/vexoinfo.conf under the settings lock
// taken shared for timeout seconds: 1 when it reads "yes" in any case, 0 for
// another value or no such key, -1 when the lock is busy (0x0400) or the file
// cannot be read (the reader's code).
int ConfSettingIsYes(const char *key, int timeout);

}  // namespace vlibc

#endif
