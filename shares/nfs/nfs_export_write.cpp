// The exports lines this system writes: a path line, then one client entry per
// client with its options in a fixed order.
#include <stdlib.h>

#include <string>

#include "nfs_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("nfs_export_write");

namespace {

flav_info gSys = {"sys", 1};
flav_info gKrb5 = {"krb5", 390003};
flav_info gKrb5i = {"krb5i", 390004};
flav_info gKrb5p = {"krb5p", 390005};

// The longest client entry, "host(options)", that exportfs reads from
// /etc/exports: one byte more and it reports a syntax error.
constexpr size_t kClientEntryMax = 511;

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '#' || c == '\\';
}

// A host that can stand on an exports line as one client name: anything that
// ends the name ('(' and ')', ',', blanks, control characters) or starts a
// comment or escape would let the text add clients or options of its own, and
// a leading '-' makes the entry the path's default options.
bool HostFits(const char *szHost) {
    if (!*szHost || *szHost == '-') {
        return false;
    }
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(szHost); *p; ++p) {
        if (NeedsEscape(*p) || *p == '(' || *p == ')' || *p == ',') {
            return false;
        }
    }
    return true;
}

// "squash_uids=" or "squash_gids=" and the ranges, each followed by ','.
void WriteRanges(FILE *fp, const char *szKey, const exportent_range *p, int n) {
    if (!p || n <= 0) {
        return;
    }
    fputs(szKey, fp);
    for (int i = 0; i < n; ++i) {
        if (p[i].lo == p[i].hi) {
            fprintf(fp, "%d,", p[i].lo);
        } else {
            fprintf(fp, "%d-%d,", p[i].lo, p[i].hi);
        }
    }
}

}  // namespace

int NFSExportPathWrite(FILE *fp, const char *szPath) {
    fputc('\n', fp);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(szPath); *p; ++p) {
        if (NeedsEscape(*p)) {
            fprintf(fp, "\\%03o", *p);
        } else {
            fputc(*p, fp);
        }
    }
    return ferror(fp) ? -1 : 0;
}

int NFSExportEntWrite(FILE *fp, const struct exportent *e) {
    const int f = e->e_flags;
    fprintf(fp, "\t%s(", e->e_hostname);
    fputs(f & NFSEXP_READONLY ? "ro," : "rw,", fp);
    fputs(f & NFSEXP_ASYNC ? "async,no_wdelay," : "sync,no_wdelay,", fp);
    if (f & NFSEXP_NOHIDE) {
        fputs("nohide,", fp);
    }
    if (f & NFSEXP_CROSSMOUNT) {
        fputs("crossmnt,", fp);
    }
    if (f & NFSEXP_INSECURE_PORT) {
        fputs("insecure,", fp);
    }
    fputs(f & NFSEXP_ROOTSQUASH ? "root_squash," : "no_root_squash,", fp);
    if (f & NFSEXP_ALLSQUASH) {
        fputs("all_squash,", fp);
    }
    if (!(f & NFSEXP_NOSUBTREECHECK)) {
        fputs("subtree_check,", fp);
    }
    if (f & NFSEXP_NOAUTHNLM) {
        fputs("insecure_locks,", fp);
    }
    if (f & NFSEXP_NOACL) {
        fputs("no_acl,", fp);
    }
    if (f & NFSEXP_FSID) {
        fprintf(fp, "fsid=%d,", e->e_fsid);
    }
    if (e->e_uuid) {
        fprintf(fp, "fsid=%s,", e->e_uuid);
    }
    if (e->e_mountpoint) {
        fprintf(fp, "mountpoint%s%s,", *e->e_mountpoint ? "=" : "", e->e_mountpoint);
    }
    if (e->e_fslocmethod == FSLOC_REFER) {
        fprintf(fp, "refer=%s,", e->e_fslocdata ? e->e_fslocdata : "");
    } else if (e->e_fslocmethod == FSLOC_REPLICA) {
        fprintf(fp, "replicas=%s,", e->e_fslocdata ? e->e_fslocdata : "");
    } else if (e->e_fslocmethod != FSLOC_NONE) {
        VLIBC_LOG(LOG_ERR, "unknown fsloc method for %s:%s", e->e_hostname, e->e_path);
    }
    for (int i = 0; i < EXPORTENT_MAX_FLAVORS && e->e_secinfo[i]; ++i) {
        fprintf(fp, i == 0 ? "sec=%s" : ":%s", e->e_secinfo[i]->flavour);
    }
    if (e->e_secinfo[0]) {
        fputc(',', fp);
    }
    WriteRanges(fp, "squash_uids=", e->e_squids, e->e_nsquids);
    WriteRanges(fp, "squash_gids=", e->e_sqgids, e->e_nsqgids);
    fprintf(fp, "anonuid=%d,anongid=%d)", e->e_anonuid, e->e_anongid);
    return ferror(fp) ? -1 : 0;
}

int NFSExportRulesText(const char *szPath, const VEXO_NFS_EXT_RULE *pRule, std::string *pText) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    if (!mem) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeBuf([&] { free(buf); });
    vlibc::UniqueFile memGuard(mem);
    bool pathWritten = false;
    for (; pRule; pRule = pRule->pNext) {
        char *host = strndup(pRule->szHost, sizeof pRule->szHost - 1);
        if (!host) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        vlibc::UniqueMalloc<char> hostGuard(host);
        // A client left out would be lost from the file while the call
        // succeeds: a host that cannot stand as one client name fails the
        // whole write, before anything is written.
        if (!HostFits(host)) {
            VLIBC_LOG(LOG_ERR, "NFS client [%s] of %s: not a client name", host, szPath);
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        struct exportent e = {};
        e.e_hostname = host;
        snprintf(e.e_path, sizeof e.e_path, "%s", szPath);
        e.e_flags = NFSEXP_NOSUBTREECHECK | NFSEXP_NOAUTHNLM;
        if (pRule->rw == 0) {
            e.e_flags |= NFSEXP_READONLY;
        }
        if (pRule->sync == 0) {
            e.e_flags |= NFSEXP_ASYNC;
        }
        if (pRule->insecure == 1) {
            e.e_flags |= NFSEXP_INSECURE_PORT;
        }
        if (pRule->squash != VEXO_NFS_NO_SQUASH) {
            e.e_flags |= NFSEXP_ROOTSQUASH;
        }
        e.e_anonuid = pRule->squash == VEXO_NFS_SQUASH_ANON1024 ? 1024 : 1025;
        e.e_anongid = 100;
        int n = 0;
        for (auto [allowed, flavor] : {std::pair{pRule->sys, &gSys}, std::pair{pRule->krb5, &gKrb5},
                                       std::pair{pRule->krb5i, &gKrb5i}, std::pair{pRule->krb5p, &gKrb5p}}) {
            if (allowed) {
                e.e_secinfo[n++] = flavor;
            }
        }
        if (!pathWritten) {
            if (NFSExportPathWrite(mem, szPath) != 0) {
                return -1;
            }
            pathWritten = true;
        }
        if (fflush(mem) != 0) {
            return -1;
        }
        const size_t before = len;
        if (NFSExportEntWrite(mem, &e) != 0 || fflush(mem) != 0) {
            return -1;
        }
        // exportfs skips a client entry it cannot hold, and with it every
        // other client of the path: such a host is no client name to write.
        if (len - before - 1 > kClientEntryMax) {
            VLIBC_LOG(LOG_ERR, "NFS client [%.64s...] of %s: entry longer than %zu bytes", host, szPath,
                      kClientEntryMax);
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    if (memGuard.reset() != 0) {
        return -1;
    }
    pText->assign(buf ? buf : "", len);
    return 0;
}

int NFSExportRulesWrite(FILE *fp, const char *szPath, const VEXO_NFS_EXT_RULE *pRule) {
    std::string text;
    if (NFSExportRulesText(szPath, pRule, &text) != 0) {
        return -1;
    }
    return fwrite(text.data(), 1, text.size(), fp) == text.size() ? 0 : -1;
}
