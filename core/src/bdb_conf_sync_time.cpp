// The configuration sync time: when the table was last built from the
// configuration, so callers can tell when a rebuild is due.
#include <stdlib.h>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_conf_sync_time");

using namespace vlibc::bdb;

namespace {

constexpr size_t kKeyLen = sizeof kConfSyncTimeKey - 1;

}  // namespace

extern "C" int VLIBCBdbConfSyncTimeSet(VLIBC_BDB *pBdb, time_t t) {
    unsigned char value[4];
    Put32(value, static_cast<uint32_t>(t));
    return VLIBCBdbSet(pBdb, kConfSyncTimeKey, kKeyLen, value, sizeof value);
}

extern "C" int VLIBCBdbConfSyncTimeGet(VLIBC_BDB *pBdb, void **ppData) {
    if (!pBdb || !ppData || *ppData) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    size_t cb = 0;
    return VLIBCBdbGet(pBdb, kConfSyncTimeKey, kKeyLen, ppData, &cb);
}

extern "C" int VLIBCBdbIsNeedToRebuild(VLIBC_BDB *pBdb, time_t t) {
    if (!pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<void> buf;
    size_t cb = 0;
    if (VLIBCBdbGet(pBdb, kConfSyncTimeKey, kKeyLen, buf.addr(), &cb) != 0) {
        return -1;
    }
    // A value of another length is not a time this library wrote.
    if (cb != 4) {
        VLIBC_ERR(VLIBC_E_BDB_GET);
        return -1;
    }
    return Get32(static_cast<const unsigned char *>(buf.get())) != static_cast<int32_t>(static_cast<uint32_t>(t));
}
