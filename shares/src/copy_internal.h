// Shared by the file and folder copies: the kind lookup, the steps that carry
// owner, DOS bits, times and access-control list over, and the programs run.
#ifndef VEXO_COPY_INTERNAL_H
#define VEXO_COPY_INTERNAL_H

#include <stdint.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>

#include "vexo/copy.h"
#include "vlibc/xstat.h"

namespace vexocopy {

// The folder that holds a path: everything before its last "/" ("/" for a
// path right under the root, "." for a path without "/").
std::string HoldingFolder(const std::string &path);

// The FS_TYPE of the file system holding szPath.  On failure the line "failed
// to statfs" is logged and -1 returned with 0x0600 (EIO, ENOENT, ENOTDIR),
// 0x0300 (EACCES) or no code.
int KindGet(const char *szPath);

inline bool IsFatOrNtfs(int kind) {
    return kind == 1 || kind == 4;
}
inline bool IsExt(int kind) {
    return kind == 2 || kind == 3;
}

// The owner a copy gets: the source's with keepOwner; else, for a process
// running as root, the options' (1024:100 without options); else none (false).
bool OwnerFor(const struct stat &src, const VEXO_COPY_OPTION *pOpt, uid_t *pUid, gid_t *pGid);
// fchown to that owner; a failure logs the fchown line.
void OwnerSet(int fd, const struct stat &src, const VEXO_COPY_OPTION *pOpt);
// The archive, hidden and system bits of the source's DOS word set on the
// open destination; failures logged at priority prio.
void DosBitsSet(int fd, const char *szPath, uint32_t dosWord, int prio);
// The source's access, modification and birth times given to the destination
// open at dstFd (szDst its path, for the log), as root for the length of the
// call: the times go to that very file, whatever stands at its name by then.
void TimesSet(int dstFd, const char *szDst, const VEXOSTAT &src);
// "/usr/vexo/bin/vexoacltool" "-copy" source destination, the tool given the objects open at
// srcFd and dstFd (as "/proc/self/fd/N"), not their names szSrc and szDst (for the log): a
// folder on the way that the share's users rename and replace by a link meanwhile never
// turns the copy to another object.
void AclCopy(int srcFd, int dstFd, const char *szSrc, const char *szDst);

// The error code for an errno of a failed rename or open of the list, or 0.
struct ErrnoCode {
    int err;
    int code;
};
int CodeOf(int err, std::initializer_list<ErrnoCode> table);

// VEXOCopyDirectory; with keepLinks the symbolic links in the tree are made
// again at the destination with their targets (never followed), without it
// they are skipped.
int CopyDirectory(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, bool keepLinks);

}  // namespace vexocopy

#endif
