// Logical-volume names of a storage pool and the spaces they serve.
#include <string.h>

#include <string>
#include <string_view>

#include "vexo/space_pool_meta.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_pool_lv_name_parse");

namespace {

constexpr std::string_view kVolumeLv = "volume_";
constexpr std::string_view kIscsiLv = "iscsi_";
constexpr std::string_view kVolumeRoot = "/volume";

// A name or path handed out whole: one that does not fit the buffer would name another
// space once cut, so it is refused.
bool Give(std::string_view text, char *buf, int cb) {
    if (vlibc::CopyOut(text, buf, cb)) {
        return true;
    }
    VLIBC_LOG(LOG_ERR, "buffer too small for '%.*s'", static_cast<int>(text.size()), text.data());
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
        if (!Give(std::string_view(block.szSpacePath, strnlen(block.szSpacePath, sizeof block.szSpacePath)), szBuf,
                  cbBuf)) {
            return -1;
        }
        *pSpaceType = block.spaceType;
        return 0;
    }
    if (name.starts_with(kVolumeLv)) {
        if (!Give(std::string(kVolumeRoot).append(name.substr(kVolumeLv.size())), szBuf, cbBuf)) {
            return -1;
        }
        *pSpaceType = 1;
        return 0;
    }
    if (name.starts_with(kIscsiLv)) {
        *pSpaceType = 2;
        const POOL_META_QUERY query = {pParam->szLvName, nullptr};
        if (VEXOSpacePoolMetaGet(pParam->szVgPath, &query, szBuf, cbBuf) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to get pool meta from '%s', key: '%s'",
                      pParam->szVgPath ? pParam->szVgPath : "(null)", pParam->szLvName);
            return -1;
        }
        return 0;
    }
    if (name == POOL_META_AREA_NAME) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "Unknown lv name '%s'", pParam->szLvName);
    return -1;
} VLIBC_CATCH_ALL(-1)
