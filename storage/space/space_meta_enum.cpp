// Reading the space meta file.
#include <sys/stat.h>

#include "space_internal.h"
#include "vexo/space_meta.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Turns the sections of the space meta file into a linked list of records and returns their
// number. VEXOSpaceMetaEnum collects the section names, then reads one section at a time into a
// shared hash, filters it and copies it into a record. VEXOSpaceMetaGet runs it with a name filter
// and treats no match as an error. The caller owns the list it receives and releases it with
// VEXOSpaceMetaFree.
VLIBC_UNIT("space_meta_enum");

namespace {

// A filter string that is null, or equals the value (a missing value never equals).
bool Passes(const char *want, const char *value) { return !want || (value && strcmp(want, value) == 0); }

}  // namespace

extern "C" int VEXOSpaceMetaEnum(const SPACE_META_FILTER *pFilter, SPACE_META **ppList) try {
    struct stat st;
    if (!vexospace::SpaceTmpFolderUsable() && errno == ENOENT) {
        return 0;
    }
    // A file that does not exist means no records, not a failure. *ppList is left untouched here,
    // so callers set it to null first.
    if (stat(SPACE_META_FILE, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    VLIBC_SZLIST *sections = VLIBCSzListAlloc(128);
    if (!sections) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Captured by reference, since the call below gets the pointer's address and may replace the
    // list.
    vlibc::ScopeExit freeSections([&] { VLIBCSzListFree(sections); });
    if (VLIBCFileEnumSection(SPACE_META_FILE, &sections) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to enum file sections [%s] [0x%04X %s:%d]", SPACE_META_FILE, VLIBC_ERR_ARGS);
        return -1;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });

    SPACE_META *list = nullptr;
    vlibc::ScopeExit freeList([&] { VEXOSpaceMetaFree(list); });
    int count = 0;
    for (int i = 0; i < sections->nItem; ++i) {
        const char *name = VLIBCSzListGet(sections, i);
        if (pFilter && pFilter->szName && strcmp(pFilter->szName, name) != 0) {
            continue;
        }
        // The hash serves all sections, so it is emptied first: a section without a desc would
        // otherwise show the previous one's.
        VLIBCSzHashClear(hash);
        if (VLIBCFileGetSection(SPACE_META_FILE, name, &hash) <= 0) {
            continue;
        }
        SPACE_META *meta = VEXOSpaceMetaAlloc();
        if (!meta) {
            VLIBC_LOG(LOG_ERR, "failed to alloc space meta");
            continue;
        }
        const char *desc = VLIBCSzHashGetValue(hash, "desc");
        const char *reuse = VLIBCSzHashGetValue(hash, "reuse_space_id");
        // Tested on the full strings, before the copies below cut them to the field sizes.
        if (pFilter && !(Passes(pFilter->szDesc, desc) && Passes(pFilter->szReuseSpaceId, reuse))) {
            free(meta);
            continue;
        }
        snprintf(meta->szName, sizeof meta->szName, "%s", name);
        snprintf(meta->szDesc, sizeof meta->szDesc, "%s", desc ? desc : "");
        snprintf(meta->szReuseSpaceId, sizeof meta->szReuseSpaceId, "%s", reuse ? reuse : "");
        VEXOSpaceMetaPush(&list, meta);
        ++count;
    }
    // Clearing list keeps the guard from freeing what the caller now owns. With a null ppList the
    // guard frees the records and only the count is returned.
    if (ppList) {
        *ppList = list;
        list = nullptr;
    }
    return count;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOSpaceMetaGet(const char *szName, SPACE_META **ppList) try {
    if (!szName || !ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const SPACE_META_FILTER filter{szName, nullptr, nullptr};
    SPACE_META *list = nullptr;
    const int n = VEXOSpaceMetaEnum(&filter, &list);
    if (n < 0) {
        return -1;
    }
    if (n == 0) {
        VEXOSpaceMetaFree(list);
        VLIBC_ERR(VLIBC_E_NOSECTION);
        return -1;
    }
    *ppList = list;
    return 0;
} VLIBC_CATCH_ALL(-1)
