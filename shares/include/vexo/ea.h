// Where the metadata of a file lives: its stream files in the hidden folder
// "@eaDir" beside it.
//
// Two layouts: 0 (per-file folder) keeps <dir>/@eaDir/<name>/<stream>, 1 (flat)
// keeps <dir>/@eaDir/<name>@<stream>, with a long <name> shortened to 242
// bytes.  <dir> is everything before the last "/" of the path (after one
// trailing "/" is dropped) and <name> what follows; a path without "/" gives a
// relative result beginning with "@eaDir".  Every path built here is at most
// 4096 bytes with its NUL.
#ifndef VEXO_EA_H
#define VEXO_EA_H

#include <dirent.h>
#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VEXO_EA_LAYOUT_FOLDER = 0,  // any value but 1 builds this form
    VEXO_EA_LAYOUT_FLAT = 1,
};

#define VEXO_EA_DIR "@eaDir"
#define VEXO_EA_TMP_DIR "@tmp"

// Streams of the Mac metadata: the attributes (vexo/eas.h) and the resource
// stream (an AppleDouble file with the Finder information and the fork).
#define VEXO_EA_STREAM_ATTR "VexoEAStream"
#define VEXO_EA_STREAM_RESOURCE "VexoResource"
#define VEXO_EA_STREAM_OLD_RESOURCE "VEXO:Resource"

// The first four bytes of an AppleDouble file, big-endian.
#define VEXO_EA_AD_MAGIC 0x00051607u
#define VEXO_EA_AD_NAME_MAX 253  // so that "._" and the name fit in 255

// The maker's ACL tool, run on every "@eaDir" folder made here.
#define VEXO_EA_ACL_TOOL "/usr/vexo/bin/vexoacltool"
#define VEXO_EA_PATH_MAX 4096

// A path or name too long (errno ENAMETOOLONG where a path is built).
#define VEXO_E_EA_TOO_LONG 0xC300
// Other codes of the metadata functions.
#define VEXO_E_EA_MKDIR 0x3C00        // a folder cannot be made, or root rights cannot be had
#define VEXO_E_EA_REMOVE 0x3900       // a file or folder cannot be removed
#define VEXO_E_EA_FORMAT 0x4000       // an old resource stream that is not AppleDouble 2 with Finder or AFP entries
#define VEXO_E_EA_RANGE 0xBF00        // the caller's buffer is smaller than the value
#define VEXO_E_EA_NOCOMPONENT 0x9A00  // a path without a last component

// The path of one stream file of the file at szPath into szOut.  0, or -1
// with 0x0D00 (a missing argument or an empty path) or 0xC300 (the unshortened
// result and its NUL do not fit cbOut or 4096 bytes).
int EAPath(int layout, const char *szPath, const char *szStream, char *szOut, int cbOut);

// The folder that holds the file's streams: layout 1 gives <dir>/@eaDir,
// layout 0 <dir>/@eaDir/<name>.  0, or -1 with 0x0D00 (errno ENOENT) or
// 0xC300 (errno ENAMETOOLONG: the layout-0 form and its NUL do not fit cbOut
// or 4096 bytes).
int EADirPath(int layout, const char *szPath, char *szOut, int cbOut);

// Type 0: EAPath.  Type 1: "._" followed by the whole path (layout non-zero,
// stream given but unused; 0xC300 when it does not fit).  Others: 0x0D00.
int EAPathByType(int layout, const char *szPath, const char *szStream, char *szOut, int cbOut, int type);
// The AppleDouble companion <dir>/._<name> of a file, cut to cbOut.  0, or -1
// with 0x0D00 or 0xC300 (a name after the last "/" over 253 bytes).
int EAAdPath(const char *szPath, char *szOut, int cbOut);
// 0 when the path is a valid AppleDouble companion; -1 bad argument or no
// memory; -2 its last component does not begin with "._"; -3 it cannot be
// opened or lacks the AppleDouble magic; -4 the name after "._" is empty or no
// entry of that name is in the same folder.
int EACheckAdFile(const char *szPath);
// Makes an "@eaDir" folder (mode 0777, the ACL tool run on it, on HFS+ the
// Finder's invisible flag), and first its parent with withParent.  An existing
// folder is left as it is.  Runs with effective uid 0.  0, or -1 (0x0D00,
// 0x0100, 0x3C00, 0x2A00).
int EAMkdir(int withParent, const char *szEADirPath);
// Opens a stream file (mode 0777 when created; with O_CREAT its folders are
// made first) and returns the descriptor, or -1 with errno of the failing
// call.  In the flat layout a missing stream is first converted from an old
// form when there is one.
int EAOpen(int layout, const char *szPath, const char *szStream, int openFlags);
// Type 0: EAOpen.  Type 1: opens "._<path>" without creating it (0x0700 with
// errno ENOENT when it is missing).
int EAOpenByType(int layout, const char *szPath, const char *szStream, int openFlags, int type);
// 1 when the name (or an absolute path's last component) is a hidden folder
// name ("@eaDir" or "@tmp" in any case), 0 when not, -1.
int EAIsHiddenDir(const char *szName);
// 0 for a name beginning neither with "@" nor ".", else EAIsHiddenDir; -1 for NULL.
int EAIsHiddenName(const char *szName);
// Pushes "@eaDir" and "@tmp"; 0, or -1.
int EAHiddenDirListGet(VLIBC_SZLIST **ppList);

// --- upgrade, rename and removal of the metadata of a path ---

// Which index queues learn of a rename or removal; NULL tells both.
typedef struct VEXO_EA_INDEX_OPTION {
    int32_t fileIndex;   // 1: the file-index queue
    int32_t mediaIndex;  // 1: the media-index queue
} VEXO_EA_INDEX_OPTION;

// Converts an old form of a stream ("VexoEAStream": attribute files of the old
// per-file folder or a valid "._" companion; "VexoResource": "VEXO:Resource";
// "VEXO:x": "VEXO@x").  1 the current stream exists, 2 nothing old exists, 0
// converted (or nothing could be), -1.
int EAUpgrade(const char *szPath, const char *szStream);
// Moves all metadata of a path that gets a new name (kind: an FS_TYPE, -1 to
// look it up), and tells the index queues.  0 on FAT and NTFS; on other kinds
// the sum of the three stream moves; -1 for a bad argument.
int VEXOEARename(const char *szOldPath, const char *szNewPath, int fsType, const VEXO_EA_INDEX_OPTION *pOption);
// One stream of the flat layout, or the whole per-file folder of layout 0 (the
// stream unused).  0, or -1.
int EARenameStream(int layout, const char *szOldPath, const char *szNewPath, const char *szStream);
// Sets the archive bit of a path: the command's result, -1 when it cannot be opened.
int EAArchiveBitSet(const char *szPath);
// Removes all metadata of a path and tells the index queues; 0, or -1.
int VEXOEARemove(const char *szPath, int fsType, const VEXO_EA_INDEX_OPTION *pOption);
// VEXOEARemove that keeps the attribute stream.
int VEXOEARemoveRFork(const char *szPath, int fsType);
// Removes a file's per-file folder (layout 0) or its two stream files (layout 1); 0, or -1.
int EARemovePath(int layout, const char *szPath);
// Removes the "@eaDir" folder that holds the path when it holds nothing but a
// regular ".cover": 0 removed or missing, -1 otherwise.
int EARemoveEmptyEADir(const char *szPath);
// The next entry name but "." and "..", in a static 256-byte buffer that the
// next call overwrites; NULL at the end.
const char *EADirNextName(DIR *pDir);
// Appends the names of the path's extended attributes to *ppList; 0, or -1.
int EAXattrEnum(const char *szPath, VLIBC_SZLIST **ppList);
// The value's size (cbValue 0: the size only), or -1 with errno.  On HFS+ the
// resource fork "com.apple.ResourceFork" is read through <path>/rsrc.
int EAXattrGet(const char *szPath, const char *szName, void *szValue, int cbValue);
// 0, or -1 with errno; flags as setxattr's (1 create only, 2 replace only).
int EAXattrSet(const char *szPath, const char *szName, const void *szValue, int cbValue, int flags);

// --- copies between file systems ---
//
// The Mac metadata takes the destination volume's form: stream files in
// "@eaDir" on ext (also NFS and tmpfs), AppleDouble "._" companions on FAT and
// NTFS, the file system's own attributes on HFS+, streams copied as they are
// to and from CIFS.  Kinds are FS_TYPE values (vexo/fs.h).

// Filler of the resource streams converted from HFS+ attributes.
#define VEXO_EA_AD_FILLER "VEXOTRON        "
// The text at offset 16 of a fork that counts as empty.
#define VEXO_EA_AD_PLACEHOLDER "This resource fork intentionally left blank   "

// Directions of EACopyAdoubleV2.
enum {
    VEXO_EA_AD_TO_COMPANION = 0,   // a resource stream into a FAT/NTFS companion
    VEXO_EA_AD_TO_STREAM = 1,      // a companion into a resource stream
    VEXO_EA_AD_PLAIN = 2,          // the file copied unchanged
    VEXO_EA_AD_PLAIN_CHECKED = 3,  // the same, with the companion-name checks
};

// Copies (or with bMove moves) the metadata of a file or folder that was
// copied or moved from szSrc to szDst (kinds -1: looked up), and tells the
// index queues.  0, also when a name is too long to carry metadata; -1.
int VEXOEACopy(const char *szSrc, const char *szDst, int bMove, int bCopyFolder, int srcKind, int dstKind,
               int bFileIndex, int bMediaIndex);
// The attributes by the pair of kinds; 0, or negative when something failed.
int EACopyByFSType(const char *szSrc, const char *szDst, int bMove, int srcKind, int dstKind);
// Converts between a "._" companion and a resource stream (two entries: the 32
// bytes of Finder information at 50, the fork at 82).  0 done or nothing to
// do; -1 bad argument or not AppleDouble 2; -2 a file cannot be opened; -5 an
// I/O failure or an entry count other than 2 or 13; -9 no space; -13 EIO; -14
// the mode cannot be set; -32 the name "Icon\r"; -33 a reserved character.
int EACopyAdoubleV2(const char *szSrc, const char *szDst, int direction);
// HFS+ attributes of szSrc into the two streams of szDst; 0, or negative.
int EACopyXattrToStream(const char *szSrc, const char *szDst);
// The "@eaDir" of szPath made to exist (layout 1), or a fresh, empty per-file
// folder (layout 0); its path into szOut.  0, or -1.
int EAPrepareDir(int layout, const char *szPath, char *szOut, int cbOut);
// Copies one flat-layout stream file from szSrc's to szDst's (moves it with
// bMove); a missing source stream copies nothing.  0, or -1.
int EACopyStreamFile(const char *szSrc, const char *szDst, const char *szStream, int bMove);

#ifdef __cplusplus
}
#endif

#endif
