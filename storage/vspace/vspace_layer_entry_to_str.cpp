// The entry text of a layer record.
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Writes a layer record as comma-separated name:value pairs in a fixed order: SPACE, the table's
// rows, then REFERENCE. The order does not depend on the hash, and a key outside these names, such
// as UUID, is left out. The text comes from strdup, so the caller releases it with free.
VLIBC_UNIT("vspace_layer_entry_to_str");

namespace {

void AppendPair(std::string &out, const VLIBC_SZHASH *hash, const char *name) {
    const char *value = VLIBCSzHashGetValue(hash, name);
    if (!value) {
        return;
    }
    if (!out.empty()) {
        out += ',';
    }
    out.append(name).append(":").append(value);
}

}  // namespace

extern "C" char *VEXOVSpaceLayerEntryToStr(const VLIBC_SZHASH *pHash) try {
    if (!pHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(512);
    vlibc::ScopeExit freeKeys([&] { VLIBCSzListFree(keys); });
    if (!keys) {
        VLIBC_LOG(LOG_ERR, "failed to alloc list. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return nullptr;
    }
    const int n = VLIBCSzHashEnumKey(pHash, &keys);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "failed to enum keys. ret=%d [0x%04X %s:%d]", n, VLIBC_ERR_ARGS);
        return nullptr;
    }
    // An empty record gives NULL too, but with no error recorded here.
    if (n == 0) {
        return nullptr;
    }
    std::string text;
    AppendPair(text, pHash, "SPACE");
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        AppendPair(text, pHash, row->name);
    }
    // With REFERENCE last, a comma follows the SPACE value, which the lookup by space path needs
    // to find its end.
    AppendPair(text, pHash, "REFERENCE");
    char *out = strdup(text.c_str());
    if (!out) {
        VLIBC_LOG(LOG_ERR, "failed to malloc, err=%m");
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return out;
} VLIBC_CATCH_ALL(nullptr)
