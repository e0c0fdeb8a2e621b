// The pairs of a status-file entry.
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Splits an entry at its commas, and each pair at its first colon, into the caller's hash, a list
// of nodes in entry order, or both. The list is handed out only when the whole entry was read,
// while the hash keeps the pairs set before a failure. A list handed out is the caller's to free
// with VEXOVSpaceLayerNodeListFree.
VLIBC_UNIT("vspace_layer_entry_parse");

namespace {

// The node is zeroed, so one with a string missing can still go through the list free; a name
// without a table row gets type -1.
VSPACE_LAYER_NODE *NewNode(std::string_view name, std::string_view value) {
    auto *node = static_cast<VSPACE_LAYER_NODE *>(calloc(1, sizeof(VSPACE_LAYER_NODE)));
    if (!node) {
        return nullptr;
    }
    node->type = vexovspace::TypeOf(name);
    node->szName = strndup(name.data(), name.size());
    node->szValue = strndup(value.data(), value.size());
    if (!node->szName || !node->szValue) {
        VSPACE_LAYER_NODE *one = node;
        VEXOVSpaceLayerNodeListFree(&one);
        return nullptr;
    }
    return node;
}

}  // namespace

extern "C" int VEXOVSpaceLayerEntryParse(const char *szEntry, VLIBC_SZHASH **ppHash,
                                         VSPACE_LAYER_NODE **ppNodes) try {
    if (!szEntry || (ppHash && !*ppHash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // strtok_r and the colon cut write into the text, so they work on a copy and szEntry stays
    // whole for the log.
    char *copy = strdup(szEntry);
    if (!copy) {
        VLIBC_LOG(LOG_ERR, "failed to strdup entry [%s], errno=%m", szEntry);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::UniqueMalloc<char> own(copy);
    VSPACE_LAYER_NODE *head = nullptr;
    VSPACE_LAYER_NODE **tail = &head;
    vlibc::ScopeExit freeNodes([&] { VEXOVSpaceLayerNodeListFree(&head); });

    char *save = nullptr;
    // Empty fields are skipped: "A:1,,B:2" gives two pairs, and "A:x:y" gives the name A with the
    // value "x:y".
    for (char *pair = strtok_r(copy, ",", &save); pair; pair = strtok_r(nullptr, ",", &save)) {
        char *colon = strchr(pair, ':');
        if (!colon) {
            VLIBC_LOG(LOG_ERR, "bad entry [%s]", szEntry);
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        *colon = '\0';
        const char *value = colon + 1;
        if (ppHash && VLIBCSzHashSetValue(ppHash, pair, value) < 0) {
            return -1;
        }
        if (!(*tail = NewNode(pair, value))) {
            VLIBC_LOG(LOG_ERR, "failed to malloc, err=%m");
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        tail = &(*tail)->pNext;
    }
    if (ppNodes) {
        *ppNodes = std::exchange(head, nullptr);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXOVSpaceLayerNodeListFree(VSPACE_LAYER_NODE **ppNodes) {
    if (!ppNodes) {
        return;
    }
    for (VSPACE_LAYER_NODE *node = *ppNodes; node;) {
        VSPACE_LAYER_NODE *next = node->pNext;
        free(node->szName);
        free(node->szValue);
        free(node);
        node = next;
    }
    *ppNodes = nullptr;
}
