// The deprecation flag of a table.
#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_deprecated");

using namespace vlibc::bdb;

extern "C" int VLIBCBdbDeprecatedSet(VLIBC_BDB *pBdb, int flag) {
    unsigned char value[4];
    Put32(value, static_cast<uint32_t>(flag));
    return VLIBCBdbSet(pBdb, kDeprecatedKey, sizeof kDeprecatedKey, value, sizeof value);
}

extern "C" int VLIBCBdbDeprecatedGet(VLIBC_BDB *pBdb) {
    if (!pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // A snapshot's own copy never gets the flag: its file's name tells.
    if (bool replaced = false; SnapshotReplaced(pBdb, &replaced) && replaced) {
        return 1;
    }
    vlibc::UniqueMalloc<void> buf;
    size_t cb = 0;
    if (VLIBCBdbGet(pBdb, kDeprecatedKey, sizeof kDeprecatedKey, buf.addr(), &cb) != 0) {
        return -1;
    }
    if (cb != 4) {
        VLIBC_ERR(VLIBC_E_BDB_GET);
        return -1;
    }
    return Get32(static_cast<const unsigned char *>(buf.get()));
}
