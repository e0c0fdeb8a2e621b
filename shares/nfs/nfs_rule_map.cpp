// Rules and extended rules mapped into each other.
#include <type_traits>

#include "nfs_internal.h"
#include "vlibc/impl/unit.h"

// Converts whole lists between plain and extended rules and frees both kinds. The two exported
// mappers share MapList, which builds a new list and calls a per-rule step for each node, while
// CopyCommon moves the fields both kinds have. The source list is only read, and the new one
// belongs to the caller, who releases it with the free function of its kind. The output pointer is
// written only on success.
VLIBC_UNIT("nfs_rule_map");

namespace {

template <typename From, typename To>
void CopyCommon(const From *f, To *t) {
    // Copies the full size of the target array, so the source array must be at least as large; the
    // last byte is then forced to NUL.
    memcpy(t->szHost, f->szHost, sizeof t->szHost);
    t->szHost[sizeof t->szHost - 1] = '\0';
    t->rw = f->rw;
    t->squash = f->squash;
    t->sync = f->sync;
}

// A new list with the path of pFrom and each rule mapped by step; 0 or -1.
template <typename FromList, typename ToList, typename ToRule, typename FromRule>
int MapList(const FromList *pFrom, ToList **ppTo, int (*step)(const FromRule *, ToRule **)) {
    if (!pFrom || !ppTo) {
        VLIBC_LOG(LOG_ERR, "Bad paramters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto *pTo = static_cast<ToList *>(calloc(1, sizeof(ToList)));
    if (!pTo) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate memory for: errno=%s", strerror(errno));
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    memcpy(pTo->szPath, pFrom->szPath, sizeof pTo->szPath);
    pTo->szPath[sizeof pTo->szPath - 1] = '\0';
    // The step stores its new node straight into the tail link, which keeps the source order.
    // Nodes come from calloc, so the list ends in null after each step and can be freed at any
    // point.
    ToRule **ppTail = &pTo->pRule;
    for (const FromRule *r = pFrom->pRule; r; r = r->pNext) {
        if (step(r, ppTail) != 0) {
            // The branch must be chosen at compile time, because each free function accepts only
            // its own list type.
            if constexpr (std::is_same_v<ToList, VEXO_NFS_EXT_RULE_LIST>) {
                VLIBC_LOG(LOG_ERR, "Failed to VEXONFSMapOptToExtOpt errno=%s", strerror(errno));
                VEXONFSExtRuleListFree(pTo);
            } else {
                VLIBC_LOG(LOG_ERR, "Failed to VEXONFSMapExtendOptToOpt");
                VEXONFSRuleListFree(pTo);
            }
            return -1;
        }
        ppTail = &(*ppTail)->pNext;
    }
    *ppTo = pTo;
    return 0;
}

}  // namespace

int VEXONFSMapOptToExtOpt(const VEXO_NFS_RULE *pRule, VEXO_NFS_EXT_RULE **ppExt) {
    auto *e = static_cast<VEXO_NFS_EXT_RULE *>(calloc(1, sizeof(VEXO_NFS_EXT_RULE)));
    if (!e) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate memory");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    CopyCommon(pRule, e);
    // A plain rule carries no security flavor, so the extended one gets sys; insecure and the krb5
    // flags stay 0 from calloc.
    e->sys = 1;
    *ppExt = e;
    return 0;
}

int VEXONFSMapExtendOptToOpt(const VEXO_NFS_EXT_RULE *pExt, VEXO_NFS_RULE **ppRule) {
    auto *r = static_cast<VEXO_NFS_RULE *>(calloc(1, sizeof(VEXO_NFS_RULE)));
    if (!r) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate memory");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Insecure and the flavor flags are not carried over: a krb5-only rule mapped to plain and
    // back comes out as sys.
    CopyCommon(pExt, r);
    *ppRule = r;
    return 0;
}

extern "C" int VEXONFSMapRuleToExtRule(const VEXO_NFS_RULE_LIST *pList, VEXO_NFS_EXT_RULE_LIST **ppExtList) {
    return MapList(pList, ppExtList, VEXONFSMapOptToExtOpt);
}

extern "C" int VEXONFSMapExtRuleToRule(const VEXO_NFS_EXT_RULE_LIST *pExtList, VEXO_NFS_RULE_LIST **ppList) {
    return MapList(pExtList, ppList, VEXONFSMapExtendOptToOpt);
}

extern "C" void VEXONFSRuleListFree(VEXO_NFS_RULE_LIST *pList) {
    if (!pList) {
        return;
    }
    for (VEXO_NFS_RULE *r = pList->pRule; r;) {
        // The link has to be read before the node that holds it is freed.
        VEXO_NFS_RULE *next = r->pNext;
        free(r);
        r = next;
    }
    free(pList);
}

extern "C" void VEXONFSExtRuleListFree(VEXO_NFS_EXT_RULE_LIST *pList) {
    if (!pList) {
        return;
    }
    for (VEXO_NFS_EXT_RULE *r = pList->pRule; r;) {
        VEXO_NFS_EXT_RULE *next = r->pNext;
        free(r);
        r = next;
    }
    free(pList);
}
