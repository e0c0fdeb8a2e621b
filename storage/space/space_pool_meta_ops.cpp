// The operations of an open pool metadata area (version 1).
//
// Every operation walks the records from the current position: it notes where
// each record starts, reads its key and value, skips free records and stops
// once it has seen as many live records as the header counts.
#include <string.h>
#include <sys/types.h>

#include <string>

#include "space_field_io.h"
#include "space_pool_meta_internal.h"
#include "vlibc/szhash.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_pool_meta_ops");

namespace {

using vexopool::Record;
using vexospace::FieldKind;

enum class Walk {
    kError,  // a record could not be read (logged)
    kEnd,    // every live record seen; the position is behind the last one read
    kFound,  // the visitor chose a record
    kFree,   // a free record ended the walk (only when asked for)
};

// Walks the live records, calling visit(record) for each; visit returns true to choose it.
// With fStopAtFree the first free record ends the walk.  *pos is where the chosen (or
// free) record starts.
template <typename Visit>
Walk WalkRecords(POOL_META *meta, bool fStopAtFree, Record *rec, off_t *pos, Visit visit) {
    for (uint32_t live = 0; live < meta->header.count;) {
        *pos = lseek(meta->fd, 0, SEEK_CUR);
        if (!vexospace::FieldRead(meta->fd, rec->bytes, vexopool::kFieldSize, FieldKind::kString) ||
            !vexospace::FieldRead(meta->fd, rec->bytes + vexopool::kFieldSize, vexopool::kFieldSize,
                                  FieldKind::kString)) {
            VLIBC_LOG(LOG_ERR, "failed to read meta from %s ", meta->szPath);
            return Walk::kError;
        }
        if (rec->free()) {
            if (fStopAtFree) {
                return Walk::kFree;
            }
            continue;
        }
        ++live;
        if (visit(*rec)) {
            return Walk::kFound;
        }
    }
    return Walk::kEnd;
}

bool Open(const POOL_META *meta) { return meta && meta->fd >= 0; }

// A text that the format cannot hold whole is refused rather than cut into another one.
bool TooLong(const char *text) {
    if (vexopool::TextFits(text)) {
        return false;
    }
    VLIBC_LOG(LOG_ERR, "Bad parameters");
    VLIBC_ERR(VLIBC_E_ARG);
    return true;
}

// Copies text into the caller's buffer as "%s" cut to its size.
void CopyCut(std::string_view text, char *buf, int cb) {
    snprintf(buf, static_cast<size_t>(cb), "%.*s", static_cast<int>(text.size()), text.data());
}

// Writes a 1024-byte text field at the current position.
bool WriteText(int fd, std::string_view text) {
    uint8_t field[vexopool::kFieldSize];
    vexopool::EncodeText(text, field, sizeof field);
    return vexospace::FieldWrite(fd, field, sizeof field);
}

// Stores the header with the count changed by delta: seek to 0 and write.
bool StoreCount(POOL_META *meta, int delta) {
    meta->header.count += static_cast<uint32_t>(delta);
    if (lseek(meta->fd, 0, SEEK_SET) != 0 || PoolMetaHeaderSet(meta) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to set meta header");
        return false;
    }
    return true;
}

int PoolMetaInsert(POOL_META *meta, const char *key, const char *value) try {
    if (!Open(meta) || !key || !value) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (TooLong(key) || TooLong(value)) {
        return -1;
    }
    Record rec;
    off_t pos = 0;
    bool dup = false;
    const Walk w = WalkRecords(meta, true, &rec, &pos, [&](const Record &r) { return dup = r.key() == key; });
    if (w == Walk::kError) {
        return -1;
    }
    if (dup) {
        VLIBC_ERR(POOL_META_E_EXISTS);
        return -1;
    }
    // A free record is written over; otherwise the new one goes behind the last live one.
    if (w == Walk::kFree && lseek(meta->fd, pos, SEEK_SET) != pos) {
        VLIBC_LOG(LOG_ERR, "failed to lseek meta (%s,%s)", key, value);
        return -1;
    }
    if (!WriteText(meta->fd, key) || !WriteText(meta->fd, value)) {
        VLIBC_LOG(LOG_ERR, "failed to write meta (%s,%s)", key, value);
        return -1;
    }
    return StoreCount(meta, 1) ? 0 : -1;
} VLIBC_CATCH_ALL(-1)

// The first live record whose key (or value) is text: 1 with the other field copied out.
int GetBy(POOL_META *meta, const char *text, char *buf, int cb, bool fByKey) {
    Record rec;
    off_t pos = 0;
    const Walk w = WalkRecords(meta, false, &rec, &pos,
                               [&](const Record &r) { return (fByKey ? r.key() : r.value()) == text; });
    if (w == Walk::kError) {
        return -1;
    }
    if (w != Walk::kFound) {
        return 0;
    }
    CopyCut(fByKey ? rec.value() : rec.key(), buf, cb);
    return 1;
}

int PoolMetaGetByKey(POOL_META *meta, const char *key, char *buf, int cb) try {
    if (!Open(meta) || !key || !buf || cb < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (TooLong(key)) {
        return -1;
    }
    return GetBy(meta, key, buf, cb, true);
} VLIBC_CATCH_ALL(-1)

int PoolMetaGetByValue(POOL_META *meta, const char *value, char *buf, int cb) try {
    if (!Open(meta) || !value || !buf || cb < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (TooLong(value)) {
        return -1;
    }
    return GetBy(meta, value, buf, cb, false);
} VLIBC_CATCH_ALL(-1)

// Finds the first live record with the key: 1 with *pos at its start, 0, -1.
int FindKey(POOL_META *meta, const char *key, off_t *pos) {
    Record rec;
    const Walk w = WalkRecords(meta, false, &rec, pos, [&](const Record &r) { return r.key() == key; });
    return w == Walk::kError ? -1 : w == Walk::kFound ? 1 : 0;
}

int PoolMetaUpdate(POOL_META *meta, const char *key, const char *value) try {
    if (!Open(meta) || !key || !value) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (TooLong(key) || TooLong(value)) {
        return -1;
    }
    off_t pos = 0;
    const int found = FindKey(meta, key, &pos);
    if (found != 1) {
        return found;
    }
    const off_t at = pos + static_cast<off_t>(vexopool::kFieldSize);  // the value, behind the key
    if (lseek(meta->fd, at, SEEK_SET) != at) {
        VLIBC_LOG(LOG_ERR, "failed to lseek meta (%s,%s)", key, value);
        return -1;
    }
    if (!WriteText(meta->fd, value)) {
        VLIBC_LOG(LOG_ERR, "failed to write meta (%s,%s)", key, value);
        return -1;
    }
    return 1;
} VLIBC_CATCH_ALL(-1)

int PoolMetaDelete(POOL_META *meta, const char *key) try {
    if (!Open(meta) || !key) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (TooLong(key)) {
        return -1;
    }
    off_t pos = 0;
    const int found = FindKey(meta, key, &pos);
    if (found != 1) {
        return found;
    }
    if (lseek(meta->fd, pos, SEEK_SET) != pos) {
        VLIBC_LOG(LOG_ERR, "failed to lseek meta (key: %s)", key);
        return -1;
    }
    // The value stays where it was.
    if (!WriteText(meta->fd, POOL_META_FREE_KEY)) {
        VLIBC_LOG(LOG_ERR, "failed to delete meta (%s)", key);
        return -1;
    }
    return StoreCount(meta, -1) ? 1 : -1;
} VLIBC_CATCH_ALL(-1)

int PoolMetaReadAll(POOL_META *meta, VLIBC_SZHASH **ppHash) try {
    if (!Open(meta) || !ppHash || !*ppHash) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Record rec;
    off_t pos = 0;
    bool failed = false;
    const Walk w = WalkRecords(meta, false, &rec, &pos, [&](const Record &r) {
        failed = VLIBCSzHashSetValue(ppHash, std::string(r.key()).c_str(), std::string(r.value()).c_str()) < 0;
        return failed;
    });
    return w == Walk::kError || failed ? -1 : 0;
} VLIBC_CATCH_ALL(-1)

constexpr POOL_META_OPS kOpsV1 = {PoolMetaInsert,  PoolMetaGetByKey, PoolMetaGetByValue,
                                  PoolMetaUpdate,  PoolMetaDelete,   PoolMetaReadAll};

}  // namespace

namespace vexopool {

const POOL_META_OPS &OpsV1() { return kOpsV1; }

}  // namespace vexopool
