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
#define VEXO_E_SHARE_NOVOLUME 0x8300 // the volume of a path is not known
#define VEXO_E_SHARE_ROFS 0x8400     // the volume cannot be written

// Steps of VEXOShareMove.
enum {
    VEXO_SHARE_MOVE_COPY = 1,      // copy the source into the destination volume's working copy
    VEXO_SHARE_MOVE_IN = 2,        // the working copy takes the destination's place; the source goes
    VEXO_SHARE_MOVE_THROUGH = 3,   // 1 then 2
    VEXO_SHARE_MOVE_CLEAN = 4,     // remove the working copy of the destination
    VEXO_SHARE_MOVE_STRAIGHT = 8,  // copy straight into the destination, then remove the source through @tmp
};

struct VEXO_COPY_OPTION;

// Moves share data in the step asked for (the copy options, NULL for none, are
// handed to the folder copy with the ACL copied and nothing moved).  The
// working copy of a destination is "<volume root>/@tmp/<folder name>".  The
// source stays until the destination is complete, and a folder at the
// destination is moved aside into @tmp and removed only once the working copy
// has taken its place.  0, or -1 (0x0D00, 0x8300 volume not known, 0x8400 not
// writable, 0x3B00 copy failed, 0x3A00 final rename failed, 0x3900, 0x3C00).
int VEXOShareMove(const char *szSrc, const char *szDst, int step, const struct VEXO_COPY_OPTION *pOpt);
// Moves a folder into its volume's @tmp as "<root>/@tmp/<rest of path>.<time>"
// and writes that path into the buffer; its Mac metadata follows.  0, or -1
// (0x0D00, 0x9A00 not on a volume, 0x2900, 0x8400, 0x3C00 no @tmp, 0x3A00 rename).
int VEXOShareMove2Tmp(const char *szPath, char *szBuf, int cbBuf);
// The volume root of a share path: up to its second '/' (/volume1), on units
// with USB volumes up to its third (/volumeUSB1/usbshare1-1).  0, or -1.
int VEXOShareVolPathGet(const char *szPath, char *szBuf, int cbBuf);
// The text after the last '/'.  0, or -1.
int VEXOShareFolderNameGet(const char *szPath, char *szBuf, int cbBuf);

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
