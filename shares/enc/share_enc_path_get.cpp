// The lower folder of an encrypted share: "<parent>/@<name>@" beside the share folder.
#include <string.h>

#include <string>
#include <string_view>

#include "vexo/share_enc.h"
#include "vlibc/impl/unit.h"

// Derives the lower folder's path by splitting the share path at its last slash, and keeps the
// result in the request, where a path already present is left as it is.
VLIBC_UNIT("share_enc_path_get");

extern "C" int VEXOShareEncPathGet(SHARE_ENC_REQUEST *pReq) try {
    if (!pReq || !pReq->pShare || !pReq->pShare->szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (pReq->szEncPath[0]) {
        return 0;
    }
    const std::string_view path(pReq->pShare->szPath);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        VLIBC_LOG(LOG_ERR, "[%s] path error", pReq->pShare->szPath);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string parent(path.substr(0, slash));
    // For /volume1/docs the parent is /volume1 and the result /volume1/@docs@.
    const int n = snprintf(pReq->szEncPath, sizeof pReq->szEncPath, "%s/@%s@", parent.c_str(), path.data() + slash + 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof pReq->szEncPath) {
        // A cut path must not stay, or the next call would return it as finished.
        pReq->szEncPath[0] = '\0';
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
