// Shared by the metadata copies: reading one extended attribute whole, and the
// companion a copy writes on a FAT or NTFS volume.
#ifndef VEXO_EA_COPY_INTERNAL_H
#define VEXO_EA_COPY_INTERNAL_H

#include <stddef.h>
#include <sys/types.h>

#include <vector>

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
int CopyFileIntoPlace(const char *szSrcFile, const char *szDstFile);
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

// The length of the folder that holds the caller's szPath within szMeta, a metadata path built
// from it (its "@eaDir" entries, its companion): the part of szMeta that the caller names, and
// below which a share's users can plant entries.  The folder part of szMeta when szMeta does
// not begin with it.
size_t HolderLength(const char *szMeta, const char *szPath);

// Opens szMeta, a metadata path of the caller's szPath, for root: no link below the folder
// that holds szPath is followed, a FIFO or a device never blocks the open, and only a regular
// file is kept (vlibc::OpenNoLinksBelow; flags and mode as for open).  The descriptor, or -1
// with errno (ELOOP a link, EPERM another kind, EISDIR a folder).
int OpenMeta(const char *szMeta, const char *szPath, int flags, mode_t mode = 0777);

}  // namespace vexoea

#endif
