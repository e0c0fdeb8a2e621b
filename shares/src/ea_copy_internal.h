// Shared by the metadata copies: reading one extended attribute whole, and the
// companion a copy writes on a FAT or NTFS volume.
#ifndef VEXO_EA_COPY_INTERNAL_H
#define VEXO_EA_COPY_INTERNAL_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "vlibc/impl/guard.h"

namespace vexoea {

// The value of one attribute of szPath, read into a buffer of 1024 bytes
// first and again into one of its size when that is too small.  0, or -1
// logged (with 0x0100 when no memory).
int XattrValueGet(const char *szPath, const char *szName, std::vector<char> *pValue);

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
// put a link at any name, so nothing below it is followed.  For a path outside a volume's share,
// the folder before its first "@eaDir", or else the folder that holds it.
size_t ShareLength(const char *szPath);

// ShareLength of the caller's szPath within szMeta, a metadata path built from it (its "@eaDir"
// entries, its companion).  The folder part of szMeta when szMeta does not begin with it.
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

// Makes the metadata folder szName in the open folder dirFd as EAMkdir does (the caller is root
// by then): mkdirat with 0777, then fchmod 0777 on the new folder's own descriptor, the ACL
// tool run for szShown (its path) and, on HFS+, the Finder's invisible flag.  An existing folder
// counts as made and is left as it is; a link or another kind of entry at the name is no folder
// (0x3C00).  0 with the folder's descriptor in *pFd when given, or -1 with the error state.
int EAMkdirOne(int dirFd, const char *szName, const char *szShown, vlibc::UniqueFd *pFd = nullptr);

// Opens szMeta, a metadata path of the caller's szPath, for root: no link below the folder
// that holds szPath is followed, a FIFO or a device never blocks the open, and only a regular
// file is kept (vlibc::OpenNoLinksBelow; flags and mode as for open).  The descriptor, or -1
// with errno (ELOOP a link, EPERM another kind, EISDIR a folder).
int OpenMeta(const char *szMeta, const char *szPath, int flags, mode_t mode = 0777);

}  // namespace vexoea

#endif
