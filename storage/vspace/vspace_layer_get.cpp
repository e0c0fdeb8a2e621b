// The record of one space from the layer status file.
#include <sys/file.h>
#include <sys/stat.h>

#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("vspace_layer_get");

namespace {

// The entry of the line whose key is szKey (1.102 key matching), or false
// with the error state set.  The empty key (a space without UUID) is no key
// to the key=value reader: its line is the first that begins with '="'.
bool EntryByKey(const char *szFile, const char *szKey, std::string &entry) {
    if (!*szKey) {
        bool found = false;
        // path-ok: the layer status file, a fixed name of root's own (its callers name it)
        vlibc::UniqueFile fp = vlibc::OpenRegularStream(szFile);
        if (fp) {
            vexovspace::ForEachLine(fp.get(), [&](std::string_view line) {
                size_t close = line.rfind('"');
                if (line.substr(0, 2) == "=\"" && close != std::string_view::npos && close >= 2) {
                    entry.assign(line.substr(2, close - 2));
                    found = true;
                }
                return !found;
            });
        }
        if (!found) {
            VLIBC_ERR(VLIBC_E_NOTFOUND);
        }
        return found;
    }
    // path-ok: the layer status file, a fixed name of root's own (its callers name it)
    const int cb = VLIBCFileGetKeyValue(szFile, szKey, nullptr, 0, 0);
    if (cb > 0) {
        entry.assign(static_cast<size_t>(cb), '\0');
        // path-ok: the layer status file, a fixed name of root's own (its callers name it)
        if (VLIBCFileGetKeyValue(szFile, szKey, entry.data(), cb, 0) == cb) {
            entry.resize(static_cast<size_t>(cb) - 1);
            return true;
        }
    }
    if (cb == 0 || VLIBCErrGet() == VLIBC_E_OPEN) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return false;
    }
    VLIBC_LOG(LOG_ERR, "failed to get key (%s) from %s. [0x%04X %s:%d]", szKey, szFile, VLIBC_ERR_ARGS);
    return false;
}

// The key and entry of the line whose SPACE pair names szSpacePath: the text
// after the entry's first "SPACE:" up to the next comma.
bool EntryBySpacePath(const char *szFile, const char *szSpacePath, std::string &key, std::string &entry) {
    // path-ok: the layer status file, a fixed name of root's own (its callers name it)
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(szFile);
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "failed to fopen [%s], errno=%m", szFile);
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return false;
    }
    const std::string_view want(szSpacePath);
    bool found = false;
    vexovspace::ForEachLine(fp.get(), [&](std::string_view line) {
        const size_t eq = line.find("=\"");
        if (eq == std::string_view::npos) {
            return true;
        }
        const size_t close = line.rfind('"');
        if (close <= eq + 1) {
            return true;  // no closing quote
        }
        const std::string_view text = line.substr(eq + 2, close - eq - 2);
        const size_t space = text.find("SPACE:");
        if (space == std::string_view::npos) {
            return true;
        }
        const std::string_view rest = text.substr(space + 6);
        const size_t comma = rest.find(',');
        if (comma == std::string_view::npos || rest.substr(0, comma) != want) {
            return true;
        }
        key.assign(line.substr(0, eq));
        entry.assign(text);
        found = true;
        return false;
    });
    if (!found) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
    }
    return found;
}

}  // namespace

extern "C" int VEXOVSpaceLayerGet(const char *szFile, const VSPACE_LAYER_QUERY *pQuery, VLIBC_SZHASH **ppHash,
                                  VSPACE_LAYER_NODE **ppNodes) try {
    if (!szFile || !pQuery || (!pQuery->szUuid && !pQuery->szSpacePath) || (ppHash && !*ppHash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat st;
    if (stat(szFile, &st) != 0) {  // path-ok: the layer status file, a fixed name of root's own (its callers name it)
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    vexovspace::LayerLock lock;
    if (lock.Take(LOCK_SH) != 0) {
        VLIBC_ERR(VLIBC_E_LOCK);
        return -1;
    }
    std::string key;
    std::string entry;
    if (pQuery->szUuid) {
        if (!EntryByKey(szFile, pQuery->szUuid, entry)) {
            return -1;
        }
        key = pQuery->szUuid;
    } else if (!EntryBySpacePath(szFile, pQuery->szSpacePath, key, entry)) {
        return -1;
    }
    if (VEXOVSpaceLayerEntryParse(entry.c_str(), ppHash, ppNodes) != 0) {
        return -1;
    }
    if (ppHash && VLIBCSzHashSetValue(ppHash, "UUID", key.c_str()) < 0) {
        VEXOVSpaceLayerNodeListFree(ppNodes);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
