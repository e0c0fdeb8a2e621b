// Rewrites an exports file with one target's entries replaced.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "nfs_internal.h"
#include "platform/exports_fields.h"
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

// The path of one logical line as the exports parser reads it: the first
// field, double quotes dropped and "\ooo" escapes decoded; "" for a line that
// holds no field.
std::string LinePath(std::string_view line) {
    const std::vector<std::string> fields = exportsfields::Tokens(line);
    return fields.empty() ? std::string() : exportsfields::Unescape(fields[0]);
}

// A physical line without its CR (the exports parser drops it), and whether it
// goes on in the next one (a final backslash).
std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}
bool GoesOn(std::string_view line) {
    line = WithoutCr(line);
    return !line.empty() && line.back() == '\\';
}

// Copies every line of the file except the target's, byte for byte: the
// entries of other paths keep the options as they were written, in a form
// exportfs reads (a record written again would change them).  A line that
// goes on in the next one (a final backslash) is one line with it.  0 or -1.
int CopyOthers(FILE *out, const char *szFile, const char *szTarget) {
    // Nothing is rewritten where the parser that reads the rules back is missing.
    if (!NFSExportLibOpen()) {
        return -1;
    }
    NFSExportLibClose();
    std::string text;
    {
        vlibc::UniqueFile in(fopen(szFile, "re"));  // path-ok: the caller's exports file
        char buf[8192];
        size_t n = 0;
        while (in && (n = fread(buf, 1, sizeof buf, in.get())) > 0) {
            text.append(buf, n);
        }
        if (!in || ferror(in.get())) {
            VLIBC_LOG(LOG_ERR, "%s NOT found, errno=%s", szFile, strerror(errno ? errno : EIO));
            return -1;
        }
    }
    // The lines, each without its newline; a final newline ends the last one.
    std::vector<std::string_view> lines;
    const bool endsWithNewline = !text.empty() && text.back() == '\n';
    for (std::string_view rest(text.data(), text.size() - (endsWithNewline ? 1 : 0));;) {
        const size_t nl = rest.find('\n');
        lines.push_back(rest.substr(0, nl));
        if (nl == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(nl + 1);
    }
    if (text.empty()) {
        lines.clear();
    }
    std::vector<std::string_view> kept;
    for (size_t i = 0; i < lines.size();) {
        std::string logical;
        size_t j = i;
        for (; j < lines.size(); ++j) {
            const std::string_view phys = WithoutCr(lines[j]);
            if (!GoesOn(phys)) {
                logical.append(phys);
                break;
            }
            logical.append(phys.substr(0, phys.size() - 1));
            logical.push_back(' ');
        }
        j = std::min(j, lines.size() - 1);
        const std::string path = LinePath(logical);
        if (path.empty() || !SamePathCaseless(path.c_str(), szTarget)) {
            kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                        lines.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        }
        i = j + 1;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        if ((i > 0 && fputc('\n', out) == EOF) || fwrite(kept[i].data(), 1, kept[i].size(), out) != kept[i].size()) {
            return -1;
        }
    }
    // A last line that goes on (the file ends in a backslash) would take the
    // entries written after it as its own: it ends with a newline then, and
    // the newline that starts the next entry makes its continuation empty.
    if (!kept.empty() && (endsWithNewline || GoesOn(kept.back())) && fputc('\n', out) == EOF) {
        return -1;
    }
    return 0;
}

// Gives the new file the owner and mode of the one it replaces (0644 for a
// first file), flushes and syncs it: 0 or -1.
int Finish(FILE *out, const char *szFile) {
    struct stat st;
    int fd = fileno(out);
    if (stat(szFile, &st) == 0) {  // path-ok: root's exports file in /etc, which only root writes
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
    std::string rules;
    const char *path = NFSIsVolumePath(szTarget) && pList && pList->szPath[0] ? pList->szPath : szTarget;
    if (pList && NFSExportRulesText(path, pList->pRule, &rules) != 0) {
        return -1;
    }
    std::string tmp(strlen(szFile) + sizeof "XXXXXX", '\0');
    snprintf(tmp.data(), tmp.size(), "%sXXXXXX", szFile);
    tmp.pop_back();
    // path-ok: a new file beside root's exports file in /etc, made O_EXCL by mkstemp
    vlibc::UniqueFile out(VLIBCFileTempfileOpen(tmp.data()));
    if (!out) {
        VLIBC_LOG(LOG_ERR, "failed to open %s, errno=%s", tmp.c_str(), strerror(errno));
        return -1;
    }
    // path-ok: the temporary file mkstemp made beside the caller's exports file
    vlibc::ScopeExit removeTmp([&tmp] { unlink(tmp.c_str()); });
    if (access(szFile, R_OK) != 0) {  // path-ok: root's exports file in /etc, which only root writes
        if (errno != ENOENT) {
            VLIBC_LOG(LOG_ERR, "%s NOT found, errno=%s", szFile, strerror(errno));
            return -1;
        }
    } else if (CopyOthers(out.get(), szFile, szTarget) != 0) {
        return -1;
    }
    if (!rules.empty()) {
        if (fwrite(rules.data(), 1, rules.size(), out.get()) != rules.size()) {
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
    // path-ok: the temporary file mkstemp made, onto the caller's exports file (a link there is replaced)
    if (rename(tmp.c_str(), szFile) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to rename %s to %s, errno=%s", tmp.c_str(), szFile, strerror(errno));
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    removeTmp.dismiss();
    return 0;
}
VLIBC_CATCH_ALL(-1)
