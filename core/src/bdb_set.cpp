// Storing a key and its value.
#include <stdlib.h>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_set");

using namespace vlibc::bdb;

namespace {

constexpr size_t kSmallValue = 1024;

}  // namespace

// Returns 0 when stored, 1 when fNew is set and the key already exists, -1 on failure with the
// error code set.
int vlibc::bdb::Put(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pData, size_t cbData, bool fNew) {
    if (!pBdb || !pKey || !pData || cbKey == 0 || cbData == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Values of a typical record are scrambled on the stack, larger ones on the heap.
    unsigned char small[kSmallValue];
    // Declared outside the branch below because scrambled may point into it until db->put has
    // returned; it frees the buffer on every way out.
    vlibc::UniqueMalloc<void> heap;
    void *scrambled = small;
    // A value of 1024 bytes still fits small; one of 1025 goes to the heap.
    if (cbData > sizeof small) {
        heap.reset(malloc(cbData));
        if (!heap.get()) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        scrambled = heap.get();
    }
    // Scrambling comes before the delete below, so a failure here leaves the old record in place.
    if (!Scramble(pData, cbData, scrambled)) {
        return -1;
    }
    DB *db = Db(pBdb);
    DBT key{const_cast<void *>(pKey), cbKey};
    // The library's own keys hold one record each, even where duplicates are allowed.
    if (!fNew && IsSpecial(pKey, cbKey) && db->del(db, &key, 0) < 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->del failed.", e);
        return -1;
    }
    DBT data{scrambled, cbData};
    // With R_NOOVERWRITE the library leaves an existing record alone and returns 1, which is an
    // answer here and not an error.
    const int rc = db->put(db, &key, &data, fNew ? R_NOOVERWRITE : 0);
    if (rc == 1 && fNew) {
        return 1;
    }
    if (rc != 0) {
        const int e = errno;
        ReportPutFailure(ErrnoCode(e, VLIBC_E_BDB_PUT, true), e);
        return -1;
    }
    return 0;
}

// errno is put back first because %m prints the current errno. A putErrno of 0 means the failure
// did not come from db->put, so only the code is set.
void vlibc::bdb::ReportPutFailure(int code, int putErrno) {
    if (putErrno) {
        errno = putErrno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->put failed.", putErrno);
    }
    VLIBC_ERR(code);
}

// Stores bytes that are already scrambled. Failures are not logged here: the code is returned and
// put's errno goes to *pPutErrno, the pair ReportPutFailure takes. Special keys are refused, since
// nothing here deletes their old record first as Put does.
int vlibc::bdb::PutScrambled(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pScrambled, size_t cbData,
                             int *pPutErrno) {
    *pPutErrno = 0;
    if (!pBdb || !pKey || !pScrambled || cbKey == 0 || cbData == 0 || IsSpecial(pKey, cbKey)) {
        return VLIBC_E_ARG;
    }
    DB *db = Db(pBdb);
    DBT key{const_cast<void *>(pKey), cbKey};
    DBT data{const_cast<void *>(pScrambled), cbData};
    if (db->put(db, &key, &data, 0) != 0) {
        *pPutErrno = errno;
        return ErrnoCode(*pPutErrno, VLIBC_E_BDB_PUT, true);
    }
    return 0;
}

extern "C" int VLIBCBdbSet(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pData, size_t cbData) try {
    return Put(pBdb, pKey, cbKey, pData, cbData, false);
} VLIBC_CATCH_ALL(-1)
