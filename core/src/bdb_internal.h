// Shared by the units of the key/value database files.
#ifndef VLIBC_BDB_INTERNAL_H
#define VLIBC_BDB_INTERNAL_H

#include <db_185.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "vlibc/bdb.h"
#include "vlibc/impl/bdb_store.h"
#include "vlibc/err.h"
#include "vlibc/str.h"

#include "bdb_check.h"

namespace vlibc::bdb {

// Keys of the library's own records.
inline constexpr char kConfSyncTimeKey[] = "#VEXO@SYNC@TIME";        // stored without its NUL
inline constexpr char kFileSyncTimePrefix[] = "#VEXO@SYNC@TIME@";    // + path, stored with the NUL
inline constexpr char kDeprecatedKey[] = "#VEXO@DEPRECATED";         // stored with its NUL
inline constexpr size_t kFileSyncTimeKeyMax = 256;                   // key and NUL

// The handle field is the 1.85 DB (its tag is struct __db).
inline DB *Db(const VLIBC_BDB *h) { return h->db; }

inline bool IsSpecial(const void *key, size_t cb) { return cb > 0 && *static_cast<const char *>(key) == '#'; }

// The error code for a failed db call: the codes shared by all calls, else
// `other` (0: none).  ENOSPC has its own code only where the call can write.
inline int ErrnoCode(int e, int other, bool canWrite) {
    switch (e) {
        case EIO:
            return VLIBC_E_BDB_IO;
        case EINTR:
            return VLIBC_E_BDB_INTR;
        case ENOSPC:
            return canWrite ? VLIBC_E_BDB_NOSPACE : other;
        default:
            return other;
    }
}

// Scrambles n bytes of in into out (n bytes) with the database table set; the
// transform is its own inverse, so this also unscrambles.  in and out do not
// overlap.  false when the scrambler cannot run (no key material): error set.
bool Scramble(const void *in, size_t n, void *out);

// Looks the key up for VLIBCBdbGet and VLIBCBdbGetHead: 0 and the stored
// (scrambled) value in *pData, which the db library owns until the next call
// on the handle; -1 when the key is absent (VLIBC_E_NOTFOUND) or the lookup
// failed (logged, its code set).
int Lookup(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, DBT *pData);

// Copies a record's field into the caller's heap buffer, grown to fit, and
// sets the size to the bytes delivered; the value is unscrambled on the way.
// The error state holds the code of a failure.
enum class Delivery { kDone, kNoRoom, kNotUnscrambled };
inline Delivery Deliver(const DBT &src, bool unscramble, void **ppBuf, size_t *pcbBuf) {
    // A buffer with a size of 0 holds an empty field delivered before (its
    // real size is unknown, and the growth call refuses it): a fresh one
    // takes its place.
    if (*ppBuf && *pcbBuf == 0) {
        free(*ppBuf);
        *ppBuf = nullptr;
    }
    // A zero-length field still needs a buffer: the growth call refuses 0.
    if (VLIBCCheckAndRealloc(ppBuf, pcbBuf, src.size ? src.size : 1) != 0) {
        return Delivery::kNoRoom;
    }
    if (unscramble) {
        if (src.size && !Scramble(src.data, src.size, *ppBuf)) {
            return Delivery::kNotUnscrambled;
        }
    } else if (src.size) {
        memmove(*ppBuf, src.data, src.size);
    }
    *pcbBuf = src.size;
    return Delivery::kDone;
}

// Stores the pair for VLIBCBdbSet and VLIBCBdbAdd (fNew): 0, 1 when fNew
// and the key is there already (nothing stored), -1 with the code set.
int Put(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pData, size_t cbData, bool fNew);

// The open shared by VLIBCBdbOpen and VLIBCBdbOpenMode: mode for a file the
// db library creates; with fShareAsRoot a process running as root gives the
// file mode 0666 at every open.
VLIBC_BDB *OpenAt(const char *szPath, int flags, int fDup, mode_t mode, bool fShareAsRoot);

}  // namespace vlibc::bdb

#endif
