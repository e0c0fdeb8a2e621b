// Logical-volume names of a storage pool and the spaces they serve.
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vexo/space.h"
#include "vexo/space_pool_meta.h"

// Translates between logical volume names and the paths of the spaces they serve. Volume spaces
// follow a prefix rule, so "volume_1" and "/volume1" turn into each other without any I/O. iSCSI
// names follow no such rule and go through the pool metadata, where the volume name is the key and
// the space path the value: parsing looks up by key, naming looks up by value. A path the metadata
// does not give a name for gets the caller's suggestion, or else the first unused iSCSI name of
// the group; nothing here records that choice.
VLIBC_UNIT("space_pool_lv_name_parse");

namespace {

constexpr std::string_view kVolumeLv = "volume_";
constexpr std::string_view kIscsiLv = "iscsi_";
constexpr std::string_view kVolumeRoot = "/volume";

// A name or path formatted into the caller's buffer whole: one that does not fit would name
// another space once cut, so it is refused.
bool Give(char *buf, int cb, const char *fmt, const char *text) {
    std::string out;
    if (vlibc::FormatFit(out, static_cast<size_t>(cb), fmt, text)) {
        // size() + 1 takes the terminator along. The buffer is written on this path alone, so a
        // refused text leaves it as it was.
        memcpy(buf, out.c_str(), out.size() + 1);
        return true;
    }
    VLIBC_LOG(LOG_ERR, "buffer too small for '%s'", text);
    VLIBC_ERR(VLIBC_E_BUFFER);
    return false;
}

}  // namespace

extern "C" int VEXOSpacePoolLvNameParse(const VEXO_POOL_LV_NAME_PARAM *pParam, char *szBuf, int cbBuf,
                                        int *pSpaceType) try {
    if (!pParam || !pParam->szLvName || !szBuf || cbBuf < 1 || !pSpaceType) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const std::string_view name = pParam->szLvName;
    if (name == "lv") {
        if (!pParam->pBlock) {
            VLIBC_LOG(LOG_ERR, "bad parameters");
            return -1;
        }
        const VEXO_BLOCK &block = *pParam->pBlock;
        // The path is a fixed array that may be filled to its last byte, so its length is bounded
        // by the array and the copy supplies the terminator that "%s" needs.
        const std::string path(block.szSpacePath, strnlen(block.szSpacePath, sizeof block.szSpacePath));
        if (!Give(szBuf, cbBuf, "%s", path.c_str())) {
            return -1;
        }
        *pSpaceType = block.spaceType;
        return 0;
    }
    if (name.starts_with(kVolumeLv)) {
        // Skipping the seven characters of the prefix leaves the number: "volume_3" becomes
        // "/volume3".
        if (!Give(szBuf, cbBuf, "/volume%s", pParam->szLvName + kVolumeLv.size())) {
            return -1;
        }
        *pSpaceType = 1;
        return 0;
    }
    if (name.starts_with(kIscsiLv)) {
        *pSpaceType = 2;
        // A lookup by key: the volume name goes in and the space path comes back in szBuf.
        const POOL_META_QUERY query = {pParam->szLvName, nullptr};
        if (VEXOSpacePoolMetaGet(pParam->szVgPath, &query, szBuf, cbBuf) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to get pool meta from '%s', key: '%s'",
                      pParam->szVgPath ? pParam->szVgPath : "(null)", pParam->szLvName);
            return -1;
        }
        return 0;
    }
    // The metadata area's own volume is accepted, but neither szBuf nor *pSpaceType is written for
    // it.
    if (name == POOL_META_AREA_NAME) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "Unknown lv name '%s'", pParam->szLvName);
    return -1;
} VLIBC_CATCH_ALL(-1)

namespace {

// The first "iscsi_<n>" that no logical volume of the group bears: true with it in out.
bool NewIscsiName(const char *vgPath, std::string *out) {
    SPACE_INFO *spaces = nullptr;
    // Captures the pointer by reference, so it releases whatever the call below stores, on each
    // way out.
    vlibc::ScopeExit freeSpaces([&] { VEXOSpaceInfoFree(spaces); });
    if (VEXOSpaceInfoGet(vgPath, &spaces) <= 0 || !spaces) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info: space path='%s'", vgPath);
        return false;
    }
    if (!spaces->pVg) {
        VLIBC_LOG(LOG_ERR, "No vg info: is it VG? '%s'", vgPath);
        return false;
    }
    // Takes the lowest gap: with iscsi_0 and iscsi_2 present the result is iscsi_1. With iscsi_0
    // to iscsi_999 all borne it gives up and returns false.
    for (int n = 0; n < 1000; ++n) {
        vlibc::FormatFit(*out, 64, "iscsi_%d", n);
        bool borne = false;
        for (const LVM_LV_INFO *lv = spaces->pVg->pLvList; lv && !borne; lv = lv->pNext) {
            borne = *out == lv->szName;
        }
        if (!borne) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int VEXOSpacePoolLvNameGet(const VEXO_POOL_LV_PATH_PARAM *pParam, char *szBuf, int cbBuf) try {
    if (!pParam || !pParam->szSpacePath || !szBuf || cbBuf < 1) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const std::string_view space = pParam->szSpacePath;
    if (space.starts_with(kVolumeRoot)) {
        return Give(szBuf, cbBuf, "volume_%s", pParam->szSpacePath + kVolumeRoot.size()) ? 0 : -1;
    }
    if (space == "lv") {
        return Give(szBuf, cbBuf, "%s", "lv") ? 0 : -1;
    }
    if (!pParam->szVgPath) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    // A space the pool knows already keeps its name.
    char key[1024];
    // A lookup by value, which returns the key. The 1024 bytes of the buffer match a whole
    // metadata field, so a stored name of up to 1023 characters is not cut.
    const POOL_META_QUERY query = {nullptr, pParam->szSpacePath};
    if (VEXOSpacePoolMetaGet(pParam->szVgPath, &query, key, sizeof key) == 1) {
        return Give(szBuf, cbBuf, "%s", key) ? 0 : -1;
    }
    if (pParam->szLvName && *pParam->szLvName) {
        return Give(szBuf, cbBuf, "%s", pParam->szLvName) ? 0 : -1;
    }
    std::string name;
    if (!NewIscsiName(pParam->szVgPath, &name)) {
        VLIBC_LOG(LOG_ERR, "failed to get new lv name for %s", pParam->szSpacePath);
        return -1;
    }
    return Give(szBuf, cbBuf, "%s", name.c_str()) ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
