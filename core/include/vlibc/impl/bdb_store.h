// The store of a key/value database record as the maker's libraries write one
// themselves (the share database's batch): the scrambled put without reporting, its
// failure reported as VLIBCBdbSet reports it, and the 32-bit little-endian fields of
// the records.  Part of the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_BDB_STORE_H
#define VLIBC_IMPL_BDB_STORE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vlibc/bdb.h"

namespace vlibc::bdb {

inline void Put32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline int32_t Get32(const unsigned char *p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// What VLIBCBdbSet does for a key that is not one of the library's own ("#"),
// with the value scrambled already (VEXOBdbBufCrypt), and without reporting:
// it touches neither the error state nor the log, so that a thread that the
// handle's owner has handed the handle to may store.  0, or the code
// VLIBCBdbSet would set, with the db library's errno (which VLIBCBdbSet logs)
// in *pPutErrno.
int PutScrambled(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pScrambled, size_t cbData,
                 int *pPutErrno);
// What VLIBCBdbSet reports of a store that failed with code: the db
// library's errno logged where its put failed (putErrno not 0), the code set.
void ReportPutFailure(int code, int putErrno);

// Whether the handle, open for writing, has open the file whose entry is at
// szPath now (the entry itself, no link followed).
bool IsWriterOf(const VLIBC_BDB *pBdb, const char *szPath);

// A copy of the file the handle has open, as it stands once the handle's
// cache is written to it, at szPath: a file this call creates (an entry
// already at the name is never opened) with exactly mode, opened read-write
// as VLIBCBdbOpenMode opens, without the soundness check reading it through
// again.  Nothing is synced to the disk: the copy is a work file that others
// see through a rename.  NULL with the code of the failure; a file this call
// made is then gone.
VLIBC_BDB *OpenCopy(VLIBC_BDB *pBdb, const char *szPath, int fDup, mode_t mode);

// For a reader that holds no lock (a process of another user, which may not
// open root's lock files): the table at szPath read into memory of the
// process's own, taken only when the file was still at szPath once it had
// been read whole (a file is written in place only after another took its
// name, when it is flagged deprecated), opened read-only.  The handle's
// deprecated flag reads 1 once another file has taken szPath.  A file too big
// for memory, or a process that cannot make the memory file, opens szPath
// itself.  NULL with the code of the failure, as VLIBCBdbOpenMode.
VLIBC_BDB *OpenSnapshot(const char *szPath, int fDup);
// Whether the handle is such a snapshot; *pReplaced then tells whether
// another file has taken its path since.
bool SnapshotReplaced(const VLIBC_BDB *pBdb, bool *pReplaced);
// The handle closes: it is no snapshot any more.
void ForgetSnapshot(const VLIBC_BDB *pBdb);

}  // namespace vlibc::bdb

#endif
