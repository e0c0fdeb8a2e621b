// The extended rules of one target, read through the exports parser library.
#include "nfs_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads an exports file entry by entry and collects those whose path equals the target into a new
// list. The parser library is opened for the one call and closed again on each return after that.
// The result is 1 with a list that the caller frees with VEXONFSExtRuleListFree, 0 with a null
// list when nothing matched, or -1 with *ppList left as it was.
VLIBC_UNIT("nfs_ext_rule_get");

namespace {

bool HasFlavor(const struct exportent *e, int number) {
    for (int i = 0; i < EXPORTENT_MAX_FLAVORS && e->e_secinfo[i]; ++i) {
        if (e->e_secinfo[i]->fnum == number) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int VEXONFSExtRuleGet(const char *szExportsFile, const char *szTarget, VEXO_NFS_EXT_RULE_LIST **ppList) {
    // Keys of the exports map need not be paths, so the /volume test applies to other files only.
    // The length limit bounds the strcpy into szPath below.
    if (!szExportsFile || !*szExportsFile || !szTarget || !ppList ||
        (strcmp(szExportsFile, VEXO_NFS_EXPORTS_MAP) != 0 && !NFSIsVolumePath(szTarget)) ||
        strlen(szTarget) >= VEXO_NFS_PATH_MAX) {
        VLIBC_LOG(LOG_ERR, "Bad paramters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const NFS_EXPORT_LIB *lib = NFSExportLibOpen();
    if (!lib) {
        return -1;
    }
    vlibc::ScopeExit close([] { NFSExportLibClose(); });
    lib->pSet(szExportsFile, "r");
    // Scope guards run in reverse order, so pEnd is called before the library is closed.
    vlibc::ScopeExit end([lib] { lib->pEnd(); });
    auto *pList = static_cast<VEXO_NFS_EXT_RULE_LIST *>(calloc(1, sizeof(VEXO_NFS_EXT_RULE_LIST)));
    if (!pList) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate memory for: errno=%s", strerror(errno));
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    strcpy(pList->szPath, szTarget);
    VEXO_NFS_EXT_RULE **ppTail = &pList->pRule;
    for (;;) {
        struct exportent *e = lib->pGet(0, 1);
        if (!e) {
            // A null entry means the end or a failure and errno alone tells which, so nothing that
            // changes errno may come between pGet and this test.
            if (errno != 0 && errno != ENOENT) {  // no file: no rules
                VLIBC_LOG(LOG_ERR, "failed to read %s, errno=%s", szExportsFile, strerror(errno));
                VEXONFSExtRuleListFree(pList);
                return -1;
            }
            break;
        }
        // A host too long for szHost is skipped, not cut, which also bounds the strcpy below.
        if (strcmp(e->e_path, szTarget) != 0 || strlen(e->e_hostname) >= VEXO_NFS_HOST_MAX) {
            continue;
        }
        auto *r = static_cast<VEXO_NFS_EXT_RULE *>(calloc(1, sizeof(VEXO_NFS_EXT_RULE)));
        if (!r) {
            VLIBC_LOG(LOG_ERR, "Failed to allocate memory for: errno=%s", strerror(errno));
            VLIBC_ERR(VLIBC_E_NOMEM);
            VEXONFSExtRuleListFree(pList);
            return -1;
        }
        strcpy(r->szHost, e->e_hostname);
        r->rw = !(e->e_flags & NFSEXP_READONLY);
        // The anonymous uid counts only with root squash on: 1024 gives ANON1024, any other, such
        // as 65534, gives ANON1025.
        r->squash = !(e->e_flags & NFSEXP_ROOTSQUASH) ? VEXO_NFS_NO_SQUASH
                    : e->e_anonuid == 1024            ? VEXO_NFS_SQUASH_ANON1024
                                                      : VEXO_NFS_SQUASH_ANON1025;
        r->sync = !(e->e_flags & NFSEXP_ASYNC);
        r->insecure = (e->e_flags & NFSEXP_INSECURE_PORT) ? 1 : 0;
        // The four flavor flags are independent: an entry listing 390003 and 1 gets both krb5 and
        // sys.
        r->krb5 = HasFlavor(e, 390003);
        r->krb5i = HasFlavor(e, 390004);
        r->krb5p = HasFlavor(e, 390005);
        r->sys = HasFlavor(e, 1);
        *ppTail = r;
        ppTail = &r->pNext;
    }
    if (!pList->pRule) {
        VEXONFSExtRuleListFree(pList);
        *ppList = nullptr;
        return 0;
    }
    *ppList = pList;
    return 1;
}
