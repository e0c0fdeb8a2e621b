// Moving and removing share data.  Share data is never copied or removed in
// place: it goes through the hidden folder "@tmp" at the root of a volume.
#ifndef VEXO_SHARE_MOVE_H
#define VEXO_SHARE_MOVE_H

#ifdef __cplusplus
extern "C" {
#endif

// Codes of the share data moves.
#define VEXO_E_SHARE_NOSPACE 0x2900  // no space
#define VEXO_E_SHARE_RMDIR 0x3900    // a folder cannot be removed
#define VEXO_E_SHARE_MOVE 0x3A00     // the final move failed
#define VEXO_E_SHARE_COPY 0x3B00     // the copy of the tree failed
#define VEXO_E_SHARE_MKDIR 0x3C00    // a folder cannot be made

// Type bit of SHAREIRemoveDir: keep the folder (nothing is removed).
#define VEXO_SHARE_RMDIR_KEEP 0x1

// Removes a folder tree under "/volume" with "/bin/rm -Rf", then its Mac
// metadata.  A path outside "/volume", one that is no existing folder, or the
// keep bit do nothing.  1, also when the removal failed (0x0B00 tells it), or
// -1 for a bad argument (0x0D00).
int SHAREIRemoveDir(const char *szPath, int type);
// Makes sure a folder exists: an existing one stays with bKeepExisting, else
// it is removed first (0x3900); then it is made with the mode (0x2900 no space,
// 0x3C00).  0, or -1 (0x0D00 for a missing or empty path).
int VEXOShareDestFolderSet(const char *szFolder, int bKeepExisting, int mode);

#ifdef __cplusplus
}
#endif

#endif
