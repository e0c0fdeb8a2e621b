// The appliance kernel's folder-permission call (its system call 413), asked
// with a new share folder's path before the folder is opened to everybody
// with mode 0777: a positive answer means the kernel keeps the folder's
// permissions itself and its mode is to be left alone.
//
// Linux has no such call and none is ever issued: the answer here is always
// -1 with ENOSYS, which callers take as "0 or less".
#ifndef PLATFORM_FOLDER_PERM_H
#define PLATFORM_FOLDER_PERM_H

namespace platform {

// The call with a path and the appliance's two numbers (callers pass -1 and 2).
int FolderPermCall(const char *path, int id, int op) noexcept;

}  // namespace platform

#endif
