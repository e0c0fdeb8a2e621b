// Copying and moving files and folder trees with what Windows and Mac clients
// see of them: data, mode, owner, times, the DOS archive, hidden and system
// bits, the access-control list and the Mac metadata (vexo/ea.h).
//
// The hidden folders "@eaDir" and "@tmp" and the "._" companions are never
// copied as entries: their content travels with the entries they describe.
// Names are made FAT-safe on FAT destinations, files FAT cannot hold are
// refused, and free space is tested before large copies.
#ifndef VEXO_COPY_H
#define VEXO_COPY_H

#include <stdint.h>

#include "vlibc/xstat.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_COPY_CHUNK 8388608ULL          // data moves in chunks of 8 MiB
#define VEXO_COPY_SPACE_CHECK 134217728ULL  // free space is tested above 128 MiB
#define VEXO_COPY_FAT_MAX 4294967295ULL     // the largest file a FAT volume holds
#define VEXO_COPY_PATH_MAX 4096
#define VEXO_COPY_DEFAULT_UID 1024u  // owner of copies made as root
#define VEXO_COPY_DEFAULT_GID 100u

// The maker's ACL tool and its two requests here.
#define VEXO_COPY_ACL_TOOL "/usr/vexo/bin/vexoacltool"

// Codes of the copy functions.
#define VEXO_E_COPY_IO 0x0600         // an I/O error
#define VEXO_E_COPY_ACCESS 0x0300     // access denied or read-only
#define VEXO_E_COPY_MISSING 0x0700    // the source is missing
#define VEXO_E_COPY_CONFLICT 0x0800   // a name conflict the rename callback did not solve
#define VEXO_E_COPY_QUOTA 0x2400      // quota exceeded
#define VEXO_E_COPY_STAT 0x2700       // a status cannot be read
#define VEXO_E_COPY_NOSPACE 0x2900    // no space
#define VEXO_E_COPY_REMOVE 0x3900     // a folder cannot be removed
#define VEXO_E_COPY_MOVE 0x3A00       // the final move of a share's data failed
#define VEXO_E_COPY_SHORT 0x3B00      // a short write, or a failed tree copy
#define VEXO_E_COPY_MKDIR 0x3C00      // a folder cannot be made
#define VEXO_E_COPY_OTHER 0x8000      // any other failure
#define VEXO_E_COPY_ROFS 0x8400       // a read-only file system
#define VEXO_E_COPY_NOTDIR 0xA000     // the destination exists and is no folder
#define VEXO_E_COPY_ISDIR 0xA200      // a folder where a file was expected
#define VEXO_E_COPY_EXISTS 0xA300     // the destination exists
#define VEXO_E_COPY_FAT_SIZE 0xA400   // too large for FAT
#define VEXO_E_COPY_CANCELLED 0xA600  // cancelled
#define VEXO_E_COPY_TOO_LONG 0xC300   // a name too long

// The options of a copy.  A NULL record means: overwrite 0, nothing else set,
// the media index told, owner 1024 and group 100.
typedef struct VEXO_COPY_OPTION {
    // 1: an existing destination file is replaced; 0: it is left alone and the
    // file counts as done; -1: the copy fails with 0xA300.
    int32_t overwrite;
    int32_t move;            // 1: move instead of copying
    int32_t strict;          // folders: 1 the first failing entry ends the copy, 0 it is skipped
    int32_t keepOwner;       // 1: the source's owner and group; 0: as root, uid and gid below
    int32_t copyAcl;         // 1: the ACL tool copies the access-control list
    int32_t enforceInherit;  // 1: after VEXOFileCopy the ACL tool enforces inheritance
    int32_t cleanArchive;    // 1: archive bits of the source are cleared after the copy
    // Bytes of this step and bytes done so far, or NULL.
    void (*pfnProgress)(uint64_t cbStep, uint64_t cbDone);
    // A failed copy: its path and the error code, or NULL.
    void (*pfnError)(const char *szPath, int code);
    // Asked before each chunk and entry: non-zero stops the copy; or NULL.
    int (*pfnCancel)(void);
    // The destination file exists: writes another name to try and returns 0; or NULL.
    int (*pfnRename)(const char *szDst, char *szOut, int cbOut);
    int32_t eaFolder;      // passed on to VEXOEACopy as copyFolder
    uint32_t uid;          // owner of copies made as root; 0 means 1024
    uint32_t gid;          // their group; 0 means 100
    int32_t noMediaIndex;  // 1: the media-index queue is not told
} VEXO_COPY_OPTION;

// Copies or moves one regular file (dstKind: the destination's FS_TYPE, -1 to
// look it up).  0, also when the file was skipped or the copy cancelled; -1.
int FileCopy(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int dstKind, int fileIndex);
// FileCopy under umask 0 with the kind looked up and the file index told, then
// the archive-bit clean-up and ACL inheritance the options ask for.
int VEXOFileCopy(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt);
// Copies or moves one folder tree; 0 or negative.
int CopyDirectoryRecursive(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int srcKind, int dstKind,
                           int fileIndex);
// CopyDirectoryRecursive under umask 0 with both kinds looked up; the file
// index is told for folders inside a share (/volumeN/share/folder...).
int VEXOCopyDirectory(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt);
// Moves a share's folder to another volume through that volume's "@tmp"
// folder, and removes the old folder unless bKeepOld.  0 or -1.
int VEXOCopyDirToExternal(const char *szOldPath, const char *szNewPath, int bKeepOld, const VEXO_COPY_OPTION *pOpt);

// The absolute path with its last component made FAT-safe (line feed, carriage
// return, " * / : < > ? \ | become "-"), cut to cbOut.  0, or -1 (0x0D00, 0x0200).
int CopyStrReplaceFatReservedChar(const char *szPath, char *szOut, int cbOut);
// Copies up to cbSize bytes in 8 MiB chunks (fewer when the source ends
// first).  0, or -1 (0x0D00, 0x0200, 0xA600 cancelled, 0x0600, 0x0300, 0x2900,
// 0x2400, 0x3B00, 0x8000).
int CopyFileFd(int fdSrc, int fdDst, uint64_t cbSize, void (*pfnProgress)(uint64_t, uint64_t), int (*pfnCancel)(void));
// Writes all cbLen bytes, looping over short writes: cbLen, fewer when the
// file takes no more, or -1 with errno.
int64_t CopyWriteAll(int fd, const void *pBuf, uint64_t cbLen);
// Opens a path and checks that it is a regular file; its status goes to pSt
// (fstat) or else to pVst (birth time and DOS word).  The descriptor, or -1
// (0x0D00, 0x0900 with errno of the open, or the file is no regular file).
int CopyOpenAndCheckIsRegular(const char *szPath, int openFlags, int mode, struct stat *pSt, VEXOSTAT *pVst);
// The first free name "<path without extension> (n).<extension>" or
// "<path> (n)" for n from 1 to 98.  0, or -1 (0x0D00 it does not fit, 0x0200;
// no code when all 98 exist).
int CopyUniqueNameGet(const char *szPath, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif

#endif
