// Backup and restore around a registry change.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "servconf_internal.h"
#include "vexo/firewall.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_conf_trans");

namespace {

struct Target {
    std::string path;
    std::string backup;
};

// The targets the request's steps touch, in their fixed order; false for a
// request that touches none.
bool Targets(const VEXO_SERVICE_CONF_SET *set, std::vector<Target> &out) {
    if (!set || !(set->steps & 0xF) ||
        ((set->steps & VEXO_SERVICE_CONF_STEP_FILE) &&
         !(set->location & (VEXO_SERVICE_CONF_LOC_SYSTEM | VEXO_SERVICE_CONF_LOC_LOCAL)))) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    const std::string pid = ".tmp." + std::to_string(getpid());
    auto add = [&](const char *path) { out.push_back({path, path + pid}); };
    if (set->steps & VEXO_SERVICE_CONF_STEP_FILE) {
        if (set->location == VEXO_SERVICE_CONF_LOC_SYSTEM) {
            add(VEXO_SERVICE_CONF_SYSTEM_DIR);
        } else if (set->location == VEXO_SERVICE_CONF_LOC_LOCAL) {
            add(VEXO_SERVICE_CONF_LOCAL_DIR);
        }
    }
    if (set->steps & VEXO_SERVICE_CONF_STEP_FIREWALL) {
        add(VEXO_FIREWALL_DIR);
    }
    if (set->steps & VEXO_SERVICE_CONF_STEP_ROUTER) {
        add(VEXO_PORTFORWARD_RULE_CONF);
    }
    return true;
}

enum class Kind { kMissing, kDir, kFile, kOther };

Kind KindOf(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {  // path-ok: a registry file in root's own services folders
        return Kind::kMissing;
    }
    return S_ISDIR(st.st_mode) ? Kind::kDir : S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
}

// Removes a folder or regular file; a missing path is fine, other kinds stay.
bool Remove(const std::string &path) {
    const Kind kind = KindOf(path);
    if (kind != Kind::kDir && kind != Kind::kFile) {
        return true;
    }
    // path-ok: a registry folder or file in root's own /usr/vexo/etc, /usr/local/etc or /etc
    if (VLIBCExec("/bin/rm", "-rf", "--", path.c_str(), nullptr) != 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Failed to rm -rf %s[0x%04X %s:%d]", path.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

// The source must be a folder or regular file.
bool ValidSource(const std::string &src) {
    const Kind kind = KindOf(src);
    if (kind != Kind::kDir && kind != Kind::kFile) {
        VLIBC_ERR(VLIBC_E_NOOBJ);
        VLIBC_LOG(LOG_ERR, "Source path is not valid (src path: %s)[0x%04X %s:%d]", src.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

// Copies src to dst (removed first); only a copy that ends with status 0 counts.
bool Copy(const std::string &src, const std::string &dst) {
    if (netsvc::TrimBlanks(src).empty() || netsvc::TrimBlanks(dst).empty()) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    if (!ValidSource(src)) {
        return false;
    }
    if (KindOf(src) == Kind::kFile && dst.back() == '/') {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "source/target must both be folder or file[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return false;
    }
    if (!Remove(dst)) {
        return false;
    }
    // "-T": a link put at the target after its removal is replaced, never entered as a folder;
    // "--": the caller's paths are never options.
    // path-ok: the caller's paths, the target removed first, "-T --" before them
    if (VLIBCExec("/bin/cp", "-rfT", "--", src.c_str(), dst.c_str(), nullptr) != 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Failed to cp -rf %s %s[0x%04X %s:%d]", src.c_str(), dst.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

bool RenameLogged(const std::string &from, const std::string &to) {
    // path-ok: a registry folder or file in root's own /usr/vexo/etc, /usr/local/etc or /etc
    if (rename(from.c_str(), to.c_str()) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        VLIBC_LOG(LOG_ERR, "Failed to mv -f %s %s[0x%04X %s:%d]", from.c_str(), to.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

// Puts the backup in the target's place.  The live target is renamed aside
// first and removed only once the backup stands in its place; when that
// fails, the live target goes back.
bool Restore(const Target &t) {
    if (!ValidSource(t.backup)) {
        return false;
    }
    const std::string aside = t.path + ".old." + std::to_string(getpid());
    if (!Remove(aside)) {
        return false;
    }
    const bool live = KindOf(t.path) != Kind::kMissing;
    if (live && !RenameLogged(t.path, aside)) {
        return false;
    }
    if (!RenameLogged(t.backup, t.path)) {
        // path-ok: a registry folder or file in root's own /usr/vexo/etc, /usr/local/etc or /etc
        if (live && rename(aside.c_str(), t.path.c_str()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to mv -f %s %s: %m", aside.c_str(), t.path.c_str());
        }
        return false;
    }
    return !live || Remove(aside);
}

}  // namespace

extern "C" int VEXOServiceConfTransBegin(const VEXO_SERVICE_CONF_SET *pSet) try {
    std::vector<Target> targets;
    if (!Targets(pSet, targets)) {
        return -1;
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!Copy(targets[i].path, targets[i].backup)) {
            const int code = VLIBCErrGet();
            for (size_t k = 0; k <= i; ++k) {
                Remove(targets[k].backup);
            }
            VLIBCErrCodeSet(code);
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOServiceConfTransRollback(const VEXO_SERVICE_CONF_SET *pSet) try {
    std::vector<Target> targets;
    if (!Targets(pSet, targets)) {
        return -1;
    }
    for (const Target &t : targets) {
        if (!Restore(t)) {
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOServiceConfTransCommit(const VEXO_SERVICE_CONF_SET *pSet) try {
    std::vector<Target> targets;
    if (!Targets(pSet, targets)) {
        return -1;
    }
    int rc = 0;
    for (const Target &t : targets) {
        if (!Remove(t.backup)) {
            rc = -1;
        }
    }
    return rc;
}
VLIBC_CATCH_ALL(-1)
