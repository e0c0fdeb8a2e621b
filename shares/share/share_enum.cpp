// The names of the shares of given kinds.
#include "share_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_enum");

namespace {

// 0 when the share is of one of the kinds, tested in the order USB, eSATA,
// plain, locked, mounted.
int MatchKinds(VEXO_SHARE_ENUM_FILTER *, const VEXO_SHARE *pShare, int kinds) {
    // The share in hand stays as read while the smb lock is held.
    const bool usb = vexoshare::IsUsbShare(pShare);
    if ((kinds & VEXO_SHARE_KIND_USB) && usb) {
        return 0;
    }
    const bool sata = vexoshare::IsSataShare(pShare);
    if ((kinds & VEXO_SHARE_KIND_SATA) && sata) {
        return 0;
    }
    const uint32_t encryption = pShare->status & (VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED);
    if ((kinds & VEXO_SHARE_KIND_PLAIN) && !usb && !sata && !(pShare->status & VEXO_SHARE_STATUS_ENCRYPTED)) {
        return 0;
    }
    if ((kinds & VEXO_SHARE_KIND_LOCKED) && encryption == 3) {
        return 0;
    }
    if ((kinds & VEXO_SHARE_KIND_MOUNTED) && encryption == VEXO_SHARE_STATUS_ENCRYPTED) {
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" int VEXOShareEnum(VLIBC_SZLIST **ppList, int kinds) try {
    if (!ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (kinds < 1 || kinds > VEXO_SHARE_KIND_ALL) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    VEXO_SHARE_ENUM_FILTER filter = {nullptr, MatchKinds, nullptr};
    return vexoshare::ReadShares([&](VEXO_SHARE_DB *pDb) {
        // The walk reads every page: through a read-only handle of the same
        // file where one can be had, which the db library maps into memory.
        const vlibc::ErrState before;
        // path-ok: root's share cache table at its fixed name in sticky /tmp, as the core's db open takes it
        VEXO_SHARE_DB reader = {VLIBCBdbOpenReader(pDb->pBdb, VEXO_SHARE_DB_PATH, 0)};
        if (!reader.pBdb) {
            before.Restore();
            return VEXOShareDBEnumInternal(pDb, ppList, &filter, nullptr, kinds);
        }
        const int n = VEXOShareDBEnumInternal(&reader, ppList, &filter, nullptr, kinds);
        VLIBCBdbClose(reader.pBdb);
        return n;
    });
} VLIBC_CATCH_ALL(-1)
