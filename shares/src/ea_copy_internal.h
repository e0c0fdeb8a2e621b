// Shared by the metadata copies: reading one extended attribute whole, and the
// companion a copy writes on a FAT or NTFS volume.
#ifndef VEXO_EA_COPY_INTERNAL_H
#define VEXO_EA_COPY_INTERNAL_H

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

// The companion written for szDst, whose plain companion path (EAAdPath) is
// szAd: its name made FAT-safe, so that the Finder information, the fork and
// the attributes share one file.  0; 1 when that name is the companion of
// another file of the folder (the file the safe name names exists and is not
// szDst), which a copy never writes; -1 when it cannot be built.
int CopyCompanionPath(const char *szDst, const char *szAd, char *szOut, int cbOut);

}  // namespace vexoea

#endif
