// Shared by the metadata copies: reading one extended attribute whole, and the
// companion a copy writes on a FAT or NTFS volume.
#ifndef VEXO_EA_COPY_INTERNAL_H
#define VEXO_EA_COPY_INTERNAL_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "vlibc/impl/guard.h"
#include "vlibc/szlist.h"

namespace vexoea {

// The value of one attribute of the file open at fd (szPath its path, for the log), read into a
// buffer of 1024 bytes first and again into one of its size when that is too small.  0, or -1
// logged (with 0x0100 when no memory).
int XattrValueGet(int fd, const char *szPath, const char *szName, std::vector<char> *pValue);

// A copy of a regular file written as a new file beside szDstFile and renamed
// into its place: whatever stood there (a link, another file's hard link, a
// FIFO) is replaced, never written through.  Neither a link at the source nor
// one in place of the destination's folder is followed.  0, or -1 with errno
// (0x0900 for an open, 0x2800 for the rename, or the code of CopyFileFd).
// The folders of both files are reached as OpenHolder does (szSrcOwner, szDstOwner: the files
// whose metadata they are, or null).
int CopyFileIntoPlace(const char *szSrcFile, const char *szDstFile, const char *szSrcOwner = nullptr,
                      const char *szDstOwner = nullptr);
// CopyFileIntoPlace of the entry szSrcName of the open folder srcDir (AT_FDCWD: a path) to
// szDstName in the open folder dstDir, the copy given mode before the rename when mode is not
// (mode_t)-1 (else the source's mode).
int CopyFileAt(int srcDir, const char *szSrcName, int dstDir, const char *szDstName,
               mode_t mode = static_cast<mode_t>(-1));

// The companion written for szDst, whose plain companion path (EAAdPath) is
// szAd: its name made FAT-safe, so that the Finder information, the fork and
// the attributes share one file.  0; 1 when that name is the companion of
// another file of the folder (the file the safe name names exists and is not
// szDst), which a copy never writes; -1 when it cannot be built.
int CopyCompanionPath(const char *szDst, const char *szAd, char *szOut, int cbOut);

// The length of the part of szPath that root reaches as it is named: the share's folder
// ("/volume1/share" of "/volume1/share/a/b.txt"), which root made and the share's users cannot
// replace, or the volume ("/volume1") for a share folder itself.  Below it the share's users can
// put a link at any name, so nothing below it is followed.  For a path outside a volume nothing in
// its text is trusted: only the names that stand in folders no other user can change (root's or
// this user's own that nobody else may write, or root's entries of a sticky folder) are reached
// as named, and never the last name, so that inside a share elsewhere (its folder open to its
// users) nothing below the share's own folder is followed.
size_t ShareLength(const char *szPath);

// ShareLength of the caller's szPath within szMeta, a metadata path built from it (its "@eaDir"
// entries, its companion).  ShareLength of szMeta itself when szMeta does not begin with it.
size_t HolderLength(const char *szMeta, const char *szPath);

// The folder that holds the last name of szPath (that name in *pName), opened without following
// a link below the share's folder (HolderLength of szPath within szOwner, the file whose
// metadata szPath is, or ShareLength of szPath without one).  Empty with errno on failure.
vlibc::UniqueFd OpenHolder(const char *szPath, std::string *pName, const char *szOwner = nullptr);

// Removes the entry szName of the open folder dirFd whatever it is: a folder with all it holds
// at any depth, every step from a descriptor of the folder it works in, never through a link
// and never into another file system.  True when nothing is left at the name (also when there
// was nothing); false with errno, and what could not be removed stays.
bool RemoveAt(int dirFd, const char *szName);

// unlink, rmdir and the tree removal of RemoveAt for szPath, from its holder (OpenHolder).
// 0, or -1 with errno (ENOENT when nothing is there).
int UnlinkNoLinks(const char *szPath, const char *szOwner = nullptr);
int RmdirNoLinks(const char *szPath, const char *szOwner = nullptr);
int RemoveTreeNoLinks(const char *szPath, const char *szOwner = nullptr);
// rename of szOld (metadata of szOldOwner) to szNew (of szNewOwner), between their holders.
int RenameNoLinks(const char *szOld, const char *szOldOwner, const char *szNew, const char *szNewOwner);
// "/bin/mv" szOption "--" for a rename across file systems: both holders opened as RenameNoLinks
// opens them, and mv given the names in them as "/proc/self/fd/N/<name>" (N inherited by that
// child alone).  mv's exit status, or -1 when a holder cannot be opened or mv started.
int MoveAcrossNoLinks(const char *szOption, const char *szOld, const char *szOldOwner, const char *szNew,
                      const char *szNewOwner);

// Makes the metadata folder szName in the open folder dirFd as EAMkdir does (the caller is root
// by then): mkdirat with 0777, then fchmod 0777 on the new folder's own descriptor, the ACL
// tool run on that descriptor (AclToolRun) and, on HFS+, the Finder's invisible flag.  An existing folder
// counts as made and is left as it is; a link or another kind of entry at the name is no folder
// (0x3C00).  0 with the folder's descriptor in *pFd when given, or -1 with the error state.
int EAMkdirOne(int dirFd, const char *szName, vlibc::UniqueFd *pFd = nullptr);

// Opens szMeta, a metadata path of the caller's szPath, for root: no link below the folder
// that holds szPath is followed, a FIFO or a device never blocks the open, and only a regular
// file is kept (vlibc::OpenNoLinksBelow; flags and mode as for open).  The descriptor, or -1
// with errno (ELOOP a link, EPERM another kind, EISDIR a folder).
int OpenMeta(const char *szMeta, const char *szPath, int flags, mode_t mode = 0777);

// "/proc/self/fd/N": the object open at fd, as a program that inherits fd reaches it.
std::string FdPath(int fd);

// Runs the ACL tool "/usr/vexo/bin/vexoacltool" with szOption and the objects open at fd (and
// fd2 when not -1), each handed as its FdPath and inherited by that child alone: the tool acts on
// what root opened and checked, never on a name that the share's users could point elsewhere
// meanwhile.  Its streams on /dev/null.  The tool's exit status (255 when it was killed), or -1
// when no descriptor was given or it could not be started.
int AclToolRun(const char *szOption, int fd, int fd2 = -1);
// Runs the ACL tool with szOption and the entry szName of the folder open at dirFd, handed as
// "/proc/self/fd/N/<name>" (N inherited by that child alone), for an operation that reads the
// folder around the entry: the folder is the one root opened; the tool runs as uid and gid (not
// root: (uid_t)-1 keeps this process's ids), so that a link put at the name meanwhile leads it
// to nothing that user could not change.  Exit status or -1 as AclToolRun.
int AclToolRunInFolder(const char *szOption, int dirFd, const char *szName, uid_t uid, gid_t gid);
// AclToolRun on the folders at szDir (and szDir2 when given), opened without a link below the
// share's folder (ShareLength); -1 with errno when one cannot be opened (nothing runs then).
int AclToolRunOnFolders(const char *szOption, const char *szDir, const char *szDir2 = nullptr);

// The entry at szPath itself as an O_PATH descriptor, reached from its folder as OpenHolder does
// (szOwner as there): a link at its name is refused (ELOOP), never followed.  Empty with errno.
vlibc::UniqueFd OpenSelf(const char *szPath, const char *szOwner = nullptr);

// EAXattrEnum, EAXattrGet and EAXattrSet on the file open at fd (an O_PATH descriptor will do),
// so that a copy lists, reads and writes the attributes of the files it opened, whatever stands
// at their names by then; szShown is the file's path, for the log.
int XattrEnumAt(int fd, VLIBC_SZLIST **ppList);
int XattrGetAt(int fd, const char *szShown, const char *szName, void *szValue, int cbValue);
int XattrSetAt(int fd, const char *szShown, const char *szName, const void *szValue, int cbValue, int flags);

}  // namespace vexoea

#endif
