// The exports parser library: exports(5) lines in, one record per client out.
#include "platform/exportent.h"
#include "platform/exports_fields.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns an exports file into client records that are handed out one at a time. setexportent reads
// the whole file into the one Reader of the process. Each getexportent call then parses logical
// lines only until at least one record is queued, moves the oldest into Reader::current and points
// the C struct at it. All three entry points work on that shared state, so a new setexportent
// discards the reading in progress, and each delivered record lasts only until current is replaced
// or reset.
#define EXPORTENT_API extern "C" __attribute__((visibility("default")))

namespace {

using exportsfields::Tokens;
using exportsfields::Unescape;

// Not const, because e_secinfo hands out plain pointers into this table. Publish takes entry 1 as
// the default flavor, so "sys" must stay at that index.
flav_info gFlavors[] = {
    {"none", 0}, {"sys", 1}, {"krb5", 390003}, {"krb5i", 390004}, {"krb5p", 390005},
};

// One client of a path, owning what the public record points to.
struct Record {
    std::string host;
    std::string path;
    // The defaults sync, hide, secure, secure_locks and acl have no bit of their own: each is the
    // absence of its opposite. The value here is 0x0425.
    int flags = NFSEXP_READONLY | NFSEXP_ROOTSQUASH | NFSEXP_GATHERED_WRITES | NFSEXP_NOSUBTREECHECK;
    int anonuid = 65534;
    int anongid = 65534;
    std::vector<exportent_range> squids;
    std::vector<exportent_range> sqgids;
    int fsid = 0;
    std::optional<std::string> uuid;
    std::optional<std::string> mountpoint;
    int fslocmethod = FSLOC_NONE;
    std::string fslocdata;
    std::vector<flav_info *> flavors;  // empty: sys
};

struct Reader {
    bool open = false;
    int error = 0;      // errno of a file that could not be opened or read
    std::string text;   // the whole file
    size_t pos = 0;     // start of the next physical line
    int line = 0;       // number of the last physical line read
    std::deque<Record> pending;
    Record current;
    exportent out{};
};

Reader gReader;

// The line number is that of the last physical line read, so an error in a joined line is reported
// at the end of the join.
void Log(const char *why, const char *text) {
    syslog(LOG_ERR, "libexportent: line %d: %s: %s", gReader.line, why, text);
}

// The next logical line: physical lines joined where one ends in a backslash,
// the comment cut off.  False at the end of the text.
bool NextLine(std::string &out) {
    Reader &r = gReader;
    if (r.pos >= r.text.size()) {
        return false;
    }
    out.clear();
    while (r.pos < r.text.size()) {
        size_t end = r.text.find('\n', r.pos);
        if (end == std::string::npos) {
            end = r.text.size();
        }
        std::string_view phys(r.text.data() + r.pos, end - r.pos);
        // When the last line has no newline this lands one past the end of the text, which is why
        // the end test above uses >= and not ==.
        r.pos = end + 1;
        ++r.line;
        // The carriage return has to go before the backslash test, or a continuation in a file
        // with CRLF line ends would not be seen.
        if (!phys.empty() && phys.back() == '\r') {
            phys.remove_suffix(1);
        }
        if (!phys.empty() && phys.back() == '\\') {
            out.append(phys.substr(0, phys.size() - 1));
            // The blank replaces the backslash, so words on both sides of the join stay separate
            // tokens. A "#" is still in the text at this point; Tokens ends the line there, after
            // the joining.
            out.push_back(' ');
            continue;
        }
        out.append(phys);
        break;
    }
    return true;
}

// Succeeds only when strtol consumes the whole text and the value fits an int; out is untouched on
// failure. errno is cleared first because strtol reports overflow only through it.
bool ParseInt(std::string_view s, int &out) {
    if (s.empty() || s.size() > 16) {
        return false;
    }
    std::string z(s);
    char *end = nullptr;
    errno = 0;
    long v = strtol(z.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// "N" or "N-M".
bool ParseRange(std::string_view s, exportent_range &out) {
    // The search starts at index 1 so that a leading minus is read as a sign: "-2" gives lo = hi =
    // -2, and "-5-10" splits at the second dash into -5 and 10.
    size_t dash = s.find('-', 1);
    if (dash == std::string_view::npos) {
        if (!ParseInt(s, out.lo)) {
            return false;
        }
        out.hi = out.lo;
        return true;
    }
    return ParseInt(s.substr(0, dash), out.lo) && ParseInt(s.substr(dash + 1), out.hi);
}

// Replaces the flavors of rec with a colon-separated list, keeping the order and dropping repeats:
// "krb5:sys:krb5" gives krb5, sys. An unknown or empty name fails and may leave the list half
// filled, so the caller has to discard rec.
bool ParseFlavors(std::string_view list, Record &rec) {
    rec.flavors.clear();
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view name = list.substr(0, colon);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        flav_info *found = nullptr;
        for (flav_info &f : gFlavors) {
            if (name == f.flavour) {
                found = &f;
            }
        }
        // The limit keeps the list within e_secinfo, which needs one more slot for its closing
        // NULL.
        if (!found || rec.flavors.size() >= EXPORTENT_MAX_FLAVORS) {
            return false;
        }
        bool dup = false;
        for (flav_info *f : rec.flavors) {
            dup = dup || f == found;
        }
        if (!dup) {
            rec.flavors.push_back(found);
        }
    }
    return !rec.flavors.empty();
}

struct FlagWord {
    const char *name;
    int set;    // bits set
    int clear;  // bits cleared
};

// Looked up only for options without "=". An entry with two zeros makes the word acceptable
// without changing any flag.
constexpr FlagWord kFlagWords[] = {
    {"ro", NFSEXP_READONLY, 0},
    {"rw", 0, NFSEXP_READONLY},
    {"async", NFSEXP_ASYNC, 0},
    {"sync", 0, NFSEXP_ASYNC},
    {"wdelay", NFSEXP_GATHERED_WRITES, 0},
    {"no_wdelay", 0, NFSEXP_GATHERED_WRITES},
    {"nohide", NFSEXP_NOHIDE, 0},
    {"hide", 0, NFSEXP_NOHIDE},
    {"crossmnt", NFSEXP_CROSSMOUNT, 0},
    {"nocrossmnt", 0, NFSEXP_CROSSMOUNT},
    {"insecure", NFSEXP_INSECURE_PORT, 0},
    {"secure", 0, NFSEXP_INSECURE_PORT},
    {"root_squash", NFSEXP_ROOTSQUASH, 0},
    {"no_root_squash", 0, NFSEXP_ROOTSQUASH},
    {"all_squash", NFSEXP_ALLSQUASH, 0},
    {"no_all_squash", 0, NFSEXP_ALLSQUASH},
    {"subtree_check", 0, NFSEXP_NOSUBTREECHECK},
    {"no_subtree_check", NFSEXP_NOSUBTREECHECK, 0},
    {"insecure_locks", NFSEXP_NOAUTHNLM, 0},
    {"no_auth_nlm", NFSEXP_NOAUTHNLM, 0},
    {"secure_locks", 0, NFSEXP_NOAUTHNLM},
    {"auth_nlm", 0, NFSEXP_NOAUTHNLM},
    {"noacl", NFSEXP_NOACL, 0},
    {"no_acl", NFSEXP_NOACL, 0},
    {"acl", 0, NFSEXP_NOACL},
    // Known to exports(5) but not kept in the record.
    {"pnfs", 0, 0},
    {"no_pnfs", 0, 0},
    {"security_label", 0, 0},
    {"nordirplus", 0, 0},
};

// Applies an option list ("rw,sync,...") to rec; false on the first option
// that cannot be read.
bool ParseOptions(std::string_view opts, Record &rec) {
    // Commas separate both options and the ranges of a squash list. In "squash_uids=0-15,20,rw"
    // the first option sets ids, "20" parses as a range and joins the list, and "rw" does not,
    // which ends the list and is then read as an option.
    std::vector<exportent_range> *ids = nullptr;  // a squash list that goes on
    while (!opts.empty()) {
        size_t comma = opts.find(',');
        std::string_view opt = opts.substr(0, comma);
        opts = comma == std::string_view::npos ? std::string_view() : opts.substr(comma + 1);
        if (opt.empty()) {
            continue;
        }
        exportent_range range;
        if (ids && ParseRange(opt, range)) {
            ids->push_back(range);
            continue;
        }
        ids = nullptr;
        size_t eq = opt.find('=');
        std::string_view key = opt.substr(0, eq);
        std::string_view val = eq == std::string_view::npos ? std::string_view() : opt.substr(eq + 1);
        bool ok = true;
        bool matched = false;
        if (eq == std::string_view::npos) {
            for (const FlagWord &w : kFlagWords) {
                if (key == w.name) {
                    // The later word wins: from the default 0x0425, "rw" gives 0x0424 and a
                    // following "async" gives 0x0434.
                    rec.flags = (rec.flags | w.set) & ~w.clear;
                    matched = true;
                }
            }
        }
        if (matched) {
            continue;
        }
        if (key == "anonuid" && eq != std::string_view::npos) {
            ok = ParseInt(val, rec.anonuid);
        } else if (key == "anongid" && eq != std::string_view::npos) {
            ok = ParseInt(val, rec.anongid);
        } else if (key == "fsid" && !val.empty()) {
            int n = 0;
            if (val == "root") {
                rec.fsid = 0;
                rec.flags |= NFSEXP_FSID;
                rec.uuid.reset();
            } else if (ParseInt(val, n)) {
                rec.fsid = n;
                rec.flags |= NFSEXP_FSID;
                rec.uuid.reset();
            } else {
                // Any value that is neither "root" nor an int is kept as text. The number and the
                // text exclude each other, so each branch undoes the other and the last fsid
                // option decides.
                rec.uuid = std::string(val);
                rec.flags &= ~NFSEXP_FSID;
            }
        } else if (key == "mountpoint" || key == "mp") {
            // Without a value this stores an empty string, which Publish hands out as "" and so
            // keeps distinct from NULL, the option not given.
            rec.mountpoint = std::string(val);
        } else if ((key == "refer" || key == "replicas") && !val.empty()) {
            rec.fslocmethod = key == "refer" ? FSLOC_REFER : FSLOC_REPLICA;
            rec.fslocdata = std::string(val);
        } else if (key == "sec" && !val.empty()) {
            ok = ParseFlavors(val, rec);
        } else if ((key == "squash_uids" || key == "squash_gids") && eq != std::string_view::npos) {
            ids = key == "squash_uids" ? &rec.squids : &rec.sqgids;
            // A client's own list replaces the one inherited from the defaults instead of adding
            // to it; an empty value just clears it.
            ids->clear();
            if (!val.empty()) {
                ok = ParseRange(val, range);
                ids->push_back(range);
            }
        } else {
            ok = false;
        }
        if (!ok) {
            Log("bad option", std::string(opt).c_str());
            return false;
        }
    }
    return true;
}

// Parses one logical line into records queued in the reader.
void ParseLine(const std::string &line) {
    std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) {
        return;
    }
    // Decoding comes after the split, so an escaped blank cannot break the path: "/a\040b" is one
    // token and becomes "/a b".
    std::string path = Unescape(tokens[0]);
    // The upper limit leaves room for the terminating NUL that Publish copies into e_path.
    if (path.empty() || path.size() >= EXPORTENT_PATH_MAX ||
        path.find('\0') != std::string::npos) {
        Log("bad export path", tokens[0].c_str());
        return;
    }
    Record defaults;
    defaults.path = path;
    bool any = false;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string &t = tokens[i];
        if (t[0] == '-') {
            // Options are applied to a copy, since ParseOptions may fail halfway; a bad list then
            // leaves the earlier defaults in force for the clients that follow.
            Record d = defaults;
            if (ParseOptions(std::string_view(t).substr(1), d)) {
                defaults = std::move(d);
            }
            continue;
        }
        // Set before the client is checked. A path whose only client is rejected therefore yields
        // no record, and does not fall through to the export to "*" below.
        any = true;
        Record rec = defaults;
        size_t open = t.find('(');
        if (open == std::string::npos) {
            rec.host = t;
        } else {
            if (t.back() != ')' || t.find('(', open + 1) != std::string::npos) {
                Log("bad client", t.c_str());
                continue;
            }
            // For "host(rw)" open is 4 and the size 8, so the host is the first 4 characters and
            // the options are the 2 characters from index 5.
            rec.host = open == 0 ? "*" : t.substr(0, open);
            if (!ParseOptions(std::string_view(t).substr(open + 1, t.size() - open - 2), rec)) {
                continue;
            }
        }
        gReader.pending.push_back(std::move(rec));
    }
    // Reached with any unset also when only "-opts" tokens follow the path; those defaults then
    // apply to "*".
    if (!any) {
        defaults.host.assign(1, '*');
        gReader.pending.push_back(std::move(defaults));
    }
}

// Points the public record at the current one.
exportent *Publish() {
    Reader &r = gReader;
    Record &c = r.current;
    exportent &e = r.out;
    // Zeroing the struct also supplies the NULL that ends e_secinfo, as the code below fills only
    // the used entries.
    e = exportent{};
    e.e_hostname = c.host.data();
    memcpy(e.e_path, c.path.c_str(), c.path.size() + 1);
    e.e_flags = c.flags;
    e.e_anonuid = c.anonuid;
    e.e_anongid = c.anongid;
    e.e_squids = c.squids.empty() ? nullptr : c.squids.data();
    e.e_nsquids = static_cast<int>(c.squids.size());
    e.e_sqgids = c.sqgids.empty() ? nullptr : c.sqgids.data();
    e.e_nsqgids = static_cast<int>(c.sqgids.size());
    e.e_fsid = c.fsid;
    e.e_uuid = c.uuid ? c.uuid->data() : nullptr;
    e.e_mountpoint = c.mountpoint ? c.mountpoint->data() : nullptr;
    e.e_fslocmethod = c.fslocmethod;
    e.e_fslocdata = c.fslocmethod != FSLOC_NONE ? c.fslocdata.data() : nullptr;
    if (c.flavors.empty()) {
        e.e_secinfo[0] = &gFlavors[1];
    } else {
        for (size_t i = 0; i < c.flavors.size(); ++i) {
            e.e_secinfo[i] = c.flavors[i];
        }
    }
    return &e;
}

}  // namespace

// Returns nothing, so a failure is kept in Reader::error for getexportent to report. The catch
// block keeps C++ exceptions from reaching C callers.
EXPORTENT_API void setexportent(const char *szFile, const char *szType) try {
    Reader &r = gReader;
    r = Reader();
    if (!szFile || !szType || strcmp(szType, "r") != 0) {
        r.error = EINVAL;
        return;
    }
    FILE *fp = fopen(szFile, "re");  // path-ok: the caller's exports file
    if (!fp) {
        r.error = errno;
        return;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
        r.text.append(buf, n);
    }
    // The error is taken before fclose, which may change errno.
    const int err = ferror(fp) ? (errno ? errno : EIO) : 0;
    fclose(fp);
    if (err) {
        syslog(LOG_ERR, "libexportent: cannot read %s", szFile);
        r = Reader();
        r.error = err;
        return;
    }
    r.open = true;
} catch (...) {
    gReader = Reader();
    gReader.error = ENOMEM;
}

EXPORTENT_API struct exportent *getexportent(int fromkernel, int fromexports) try {
    (void)fromkernel;
    Reader &r = gReader;
    if (!r.open || !fromexports) {
        // An open reader asked with fromexports 0 answers like the end of the file, with errno 0.
        // EBADF means that no file was set, or that endexportent has already run.
        errno = r.open ? 0 : r.error ? r.error : EBADF;
        return nullptr;
    }
    std::string line;
    // A loop, because blank lines, comments and rejected lines queue nothing, while one line with
    // several clients queues several records for later calls.
    while (r.pending.empty() && NextLine(line)) {
        ParseLine(line);
    }
    if (r.pending.empty()) {
        errno = 0;
        return nullptr;
    }
    // The record must be in its final place before Publish takes pointers into its strings and
    // vectors; the move also ends the validity of the previous record.
    r.current = std::move(r.pending.front());
    r.pending.pop_front();
    return Publish();
} catch (...) {
    syslog(LOG_ERR, "libexportent: out of memory");
    errno = ENOMEM;
    return nullptr;
}

// Frees the text, the queued records and the current one, so pointers from the last record must
// not be used afterwards.
EXPORTENT_API void endexportent(void) { gReader = Reader(); }

#undef EXPORTENT_API
