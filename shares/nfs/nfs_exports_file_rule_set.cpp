// Rewrites an exports file with one target's entries replaced.
#include <sys/stat.h>

#include <string>

#include "nfs_internal.h"
#include "vlibc/file.h"
#include "vlibc/unicode.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("nfs_exports_file_rule_set");

namespace {

// Paths compared as UTF-8 without regard to case; text that is not UTF-8
// matches only itself.
bool SamePathCaseless(const char *a, const char *b) {
    int rc = VLIBCUnicodeUTF8StrCaseCmp(a, b);
    return rc == 0 || (rc == -2 && strcmp(a, b) == 0);
}

// Copies every record of the file except the target's: 0 or -1.
int CopyOthers(FILE *out, const char *szFile, const char *szTarget) {
    const NFS_EXPORT_LIB *lib = NFSExportLibOpen();
    if (!lib) {
        return -1;
    }
    vlibc::ScopeExit close([] { NFSExportLibClose(); });
    lib->pSet(szFile, "r");
    vlibc::ScopeExit end([lib] { lib->pEnd(); });
    std::string lastPath;
    bool any = false;
    for (;;) {
        struct exportent *e = lib->pGet(0, 1);
        if (!e) {
            // A file that could not be read must not be replaced by its target's entries alone.
            if (errno != 0) {
                VLIBC_LOG(LOG_ERR, "%s NOT found, errno=%s", szFile, strerror(errno));
                return -1;
            }
            break;
        }
        if (SamePathCaseless(e->e_path, szTarget)) {
            continue;
        }
        if (!any || lastPath != e->e_path) {
            if (NFSExportPathWrite(out, e->e_path) != 0) {
                return -1;
            }
            lastPath = e->e_path;
            any = true;
        }
        if (NFSExportEntWrite(out, e) != 0) {
            return -1;
        }
    }
    return 0;
}

// Gives the new file the owner and mode of the one it replaces (0644 for a
// first file), flushes and syncs it: 0 or -1.
int Finish(FILE *out, const char *szFile) {
    struct stat st;
    int fd = fileno(out);
    if (stat(szFile, &st) == 0) {
        if (fchmod(fd, st.st_mode & 07777) != 0 || fchown(fd, st.st_uid, st.st_gid) != 0) {
            return -1;
        }
    } else if (fchmod(fd, 0644) != 0) {
        return -1;
    }
    if (fflush(out) != 0 || ferror(out) || fsync(fd) != 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int NFSExportsFileRuleSet(const char *szFile, const char *szTarget, const VEXO_NFS_EXT_RULE_LIST *pList) try {
    if (!szFile || !*szFile || !szTarget) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const bool isMap = strcmp(szFile, VEXO_NFS_EXPORTS_MAP) == 0;
    if (!isMap && !NFSIsVolumePath(szTarget)) {
        VLIBC_LOG(LOG_ERR, "Bad paramters: szTarget=%s", szTarget);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string tmp(strlen(szFile) + sizeof "XXXXXX", '\0');
    snprintf(tmp.data(), tmp.size(), "%sXXXXXX", szFile);
    tmp.pop_back();
    vlibc::UniqueFile out(VLIBCFileTempfileOpen(tmp.data()));
    if (!out) {
        VLIBC_LOG(LOG_ERR, "failed to open %s, errno=%s", tmp.c_str(), strerror(errno));
        return -1;
    }
    vlibc::ScopeExit removeTmp([&tmp] { unlink(tmp.c_str()); });
    if (access(szFile, R_OK) != 0) {
        if (errno != ENOENT) {
            VLIBC_LOG(LOG_ERR, "%s NOT found, errno=%s", szFile, strerror(errno));
            return -1;
        }
    } else if (CopyOthers(out.get(), szFile, szTarget) != 0) {
        return -1;
    }
    if (pList && pList->pRule) {
        const char *path = NFSIsVolumePath(szTarget) && pList->szPath[0] ? pList->szPath : szTarget;
        if (NFSExportRulesWrite(out.get(), path, pList->pRule) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to write %s, errno=%s", tmp.c_str(), strerror(errno));
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
    }
    if (Finish(out.get(), szFile) != 0 || out.reset() != 0) {
        VLIBC_LOG(LOG_ERR, "failed to write %s, errno=%s", tmp.c_str(), strerror(errno));
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    if (rename(tmp.c_str(), szFile) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to rename %s to %s, errno=%s", tmp.c_str(), szFile, strerror(errno));
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    removeTmp.dismiss();
    return 0;
}
VLIBC_CATCH_ALL(-1)
