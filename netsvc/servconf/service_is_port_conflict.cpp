// Whether ports clash with ports already taken.
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "servconf_internal.h"
#include "vexo/firewall.h"
#include "vexo/net.h"
#include "vlibc/conf.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"

// The wanted ports are compared with up to four sources, chosen by mask bits: port-forward rules,
// firewall services, built-in service ports and ports in use on the system. The entry point parses
// its texts into a Query, and each check returns 1 for a clash, 0 for none or -1 for an error,
// adding clashing ports to the caller's list. Services named in the skip list do not count as
// clashes. The firewall service list is loaded when first needed and shared by the two checks that
// use it.
VLIBC_UNIT("service_is_port_conflict");

namespace {

using netsvc::PortSpan;

constexpr char kVHostPlain[] = VEXO_VHOST_USER_CONF;
constexpr char kVHostTls[] = VEXO_VHOST_SSL_USER_CONF;
constexpr int kDefaultMaxVHost = 30;

struct ListDeleter {
    void operator()(VLIBC_SZLIST *l) const { VLIBCSzListFree(l); }
};
using ListPtr = std::unique_ptr<VLIBC_SZLIST, ListDeleter>;

struct Query {
    ListPtr skip;
    std::vector<PortSpan> items;
    bool tcp = false;
    bool udp = false;
    // The tcp and udp flags as a bit mask, to be matched against the mask of a firewall service.
    int protocols() const { return (tcp ? VEXO_SERVICE_PROTO_TCP : 0) | (udp ? VEXO_SERVICE_PROTO_UDP : 0); }
    // A null name is never skipped, so a rule without a service_id is still checked.
    bool Skipped(const char *name) const { return name && VLIBCSzListFind(skip.get(), name) >= 0; }
};

ListPtr Words(const char *text) {
    ListPtr list(VLIBCSzListAlloc(512));
    if (!list) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCSzListAlloc[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return nullptr;
    }
    // The tokenizer takes the address of the list pointer, so ownership leaves the smart pointer
    // for the call, and whatever pointer comes back is taken over again, on failure too.
    VLIBC_SZLIST *raw = list.release();
    const int rc = VLIBCStrTok(text, " ,", &raw);
    list.reset(raw);
    return rc < 0 ? nullptr : std::move(list);
}

// The items of a stored port text ("N" or "N-M" separated by ","); empty items
// are passed over.  false for an item that is not a port or range.
bool StoredSpans(std::string_view text, std::vector<PortSpan> &out) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view item = netsvc::TrimBlanks(text.substr(pos, comma - pos));
        // The position moves on before the empty test; otherwise the continue would repeat the
        // same item forever.
        pos = comma + 1;
        if (item.empty()) {
            continue;
        }
        PortSpan span;
        if (!netsvc::ParsePortSpan(item, '-', span)) {
            VLIBC_ERR(VLIBC_E_ARG);
            return false;
        }
        out.push_back(span);
    }
    return true;
}

// Adds one clash to the caller's list. A single port, where lo equals hi, is stored with is_range
// 0 and port_end 0.
bool AddConflict(VEXO_SERVICE_CONF_PORT **conflict, int lo, int hi, int protocols) {
    VEXO_SERVICE_CONF_PORT item{};
    item.direction = VEXO_SERVICE_PORT_SRC;
    item.is_range = lo != hi;
    item.protocols = protocols;
    item.port = lo;
    item.port_end = lo != hi ? hi : 0;
    return VEXOServiceComposePortInfo(&item, conflict) == 0;
}

// The query against stored spans: 1 clash (each overlap added), 0, -1.
int Compare(const Query &q, const std::vector<PortSpan> &spans, VEXO_SERVICE_CONF_PORT **conflict) {
    int found = 0;
    for (const PortSpan &a : q.items) {
        for (const PortSpan &b : spans) {
            if (a.Meets(b)) {
                // The overlap runs from the higher start to the lower end: 80-90 against 85-100
                // adds 85-90. The loops go on after a hit, so every overlap is reported, and each
                // is marked with both protocols.
                if (!AddConflict(conflict, std::max(a.lo, b.lo), std::min(a.hi, b.hi),
                                 VEXO_SERVICE_PROTO_TCP | VEXO_SERVICE_PROTO_UDP)) {
                    return -1;
                }
                found = 1;
            }
        }
    }
    return found;
}

// Port-forward rules: every rule not owned by a skipped service.  The file is
// read once; each section is taken from that image.
int CheckRules(const Query &q, VEXO_SERVICE_CONF_PORT **conflict) {
    // No rule file means no rules, hence no clash.
    if (!VLIBCFileExist(VEXO_PORTFORWARD_RULE_CONF)) {
        return 0;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    std::string data;
    std::vector<vlibc::SectionSpan> sections;
    if (!vlibc::ReadSections(VEXO_PORTFORWARD_RULE_CONF, data, sections)) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCFileEnumSection[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    int found = 0;
    for (const vlibc::SectionSpan &section : sections) {
        // The hash is reused, so it is emptied first; otherwise a key missing from this section
        // would show the value of an earlier one.
        VLIBCSzHashClear(hash);
        if (vlibc::GetSectionPairs(section.body, &hash) <= 0) {
            VLIBC_LOG(LOG_ERR, "Section not found or failed to get section(%s) from %s",
                      std::string(section.name).c_str(), VEXO_PORTFORWARD_RULE_CONF);
            return -1;
        }
        // The skip test comes before the key test, so a rule of a skipped service may lack ports
        // without failing the check.
        if (q.Skipped(VLIBCSzHashGetValue(hash, "service_id"))) {
            continue;
        }
        const char *sPort = VLIBCSzHashGetValue(hash, "s_port");
        const char *rPort = VLIBCSzHashGetValue(hash, "r_port");
        // The protocol just has to be present; its value is not compared, so a rule counts for tcp
        // and udp queries alike.
        if (!VLIBCSzHashGetValue(hash, "protocol name") || !sPort || !rPort) {
            VLIBC_ERR(VLIBC_E_NOTFOUND);
            return -1;
        }
        std::vector<PortSpan> spans;
        // Both port fields go into the same spans, so a clash with either one counts.
        if (!StoredSpans(sPort, spans) || !StoredSpans(rPort, spans)) {
            return -1;
        }
        const int rc = Compare(q, spans, conflict);
        if (rc < 0) {
            return -1;
        }
        found |= rc;
    }
    return found;
}

struct ServicesDeleter {
    void operator()(VEXO_FIREWALL_SERVICE *s) const { VEXOFirewallServiceFree(s); }
};
using ServicesPtr = std::unique_ptr<VEXO_FIREWALL_SERVICE, ServicesDeleter>;

// The service list, read once per test.
VEXO_FIREWALL_SERVICE *Services(ServicesPtr &services, bool &failed) {
    // A failure is remembered in failed, so a later check does not try again. The list is handed
    // to the smart pointer even then, so that anything already built is freed.
    if (!services && !failed) {
        VEXO_FIREWALL_SERVICE *list = nullptr;
        failed = VEXOFirewallServiceEnum(&list) < 0;
        services.reset(list);
        if (failed) {
            VLIBC_LOG(LOG_ERR, "Failed to enumerate services[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
    }
    return services.get();
}

// The destination ports of a service, when they are for these protocols.
bool ServiceSpans(const VEXO_FIREWALL_SERVICE &s, int protocols, std::vector<PortSpan> &spans) {
    // A service for other protocols, or without ports, returns true and adds no spans; false is
    // kept for port text that cannot be parsed.
    if (!(s.dst.protocols & protocols) || !s.dst.ports || s.dst.ports->nItem == 0) {
        return true;
    }
    for (int i = 0; i < s.dst.ports->nItem; ++i) {
        if (!StoredSpans(VLIBCSzListGet(s.dst.ports, i), spans)) {
            return false;
        }
    }
    return true;
}

int CheckFirewall(const Query &q, ServicesPtr &services, bool &failed, VEXO_SERVICE_CONF_PORT **conflict) {
    VEXO_FIREWALL_SERVICE *list = Services(services, failed);
    // The flag is tested rather than the pointer, because a null list can also mean that there are
    // no services.
    if (failed) {
        return -1;
    }
    int found = 0;
    for (const VEXO_FIREWALL_SERVICE *s = list; s; s = s->next) {
        if (q.Skipped(s->name)) {
            continue;
        }
        std::vector<PortSpan> spans;
        if (!ServiceSpans(*s, q.protocols(), spans)) {
            return -1;
        }
        const int rc = Compare(q, spans, conflict);
        if (rc < 0) {
            return -1;
        }
        found |= rc;
    }
    return found;
}

struct RangeDeleter {
    void operator()(VLIB_PORT_RANGE *r) const { VLIBPortRangeFree(r); }
};
using RangePtr = std::unique_ptr<VLIB_PORT_RANGE, RangeDeleter>;

// Failure is thrown instead of returned, so callers use the result without a null test; the
// exception leaves through the entry point's function-level try.
RangePtr NewConflictRange() {
    RangePtr r(VLIBPortRangeCreate());
    if (!r) {
        throw std::bad_alloc();
    }
    return r;
}

// The built-in service ports, rows of skipped services left out.
struct BuiltInRow {
    const char *names[2];
    const char *keys[2];
};
constexpr BuiltInRow kBuiltInPorts[] = {
    {{"ftp", nullptr}, {"ftpport", "ftplowport"}},
    {{"http_extra", "http"}, {"httpport", nullptr}},
    {{"kxs", nullptr}, {"admin_port", nullptr}},
    {{"kxs_https", nullptr}, {"secure_admin_port", nullptr}},
    {{"webdav_http", nullptr}, {"WebDavPort", nullptr}},
    {{"webdavs_https", nullptr}, {"secure_WebDavPort", nullptr}},
    {{"syslog_server", nullptr}, {"syslogport", nullptr}},
};

bool GetAllNonSkipServicePort(const Query &q, VLIB_PORT_RANGE *set) {
    for (const BuiltInRow &row : kBuiltInPorts) {
        // One skipped name drops the whole row: skipping "http" also leaves out the port that
        // "http_extra" shares with it.
        if (q.Skipped(row.names[0]) || q.Skipped(row.names[1])) {
            continue;
        }
        for (const char *key : row.keys) {
            if (key && GetServicePort(key, set) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to GetServicePort(), service = [%s]", key);
                return false;
            }
        }
    }
    return true;
}

// The overlap is worked out on port range sets. Protocols play no part: a query for udp alone is
// compared with the same built-in ports.
int CheckBuiltIn(const Query &q, VEXO_SERVICE_CONF_PORT **conflict) {
    RangePtr builtin = NewConflictRange();
    if (!GetAllNonSkipServicePort(q, builtin.get())) {
        VLIBC_LOG(LOG_ERR, "Failed to GetAllNonSkipServicePort()");
        return -1;
    }
    RangePtr query = NewConflictRange();
    RangePtr overlap = NewConflictRange();
    for (const PortSpan &a : q.items) {
        VEXO_SERVICE_CONF_PORT item{};
        item.port = a.lo;
        item.port_end = a.hi;
        // A single port goes in as a range with equal ends, so 80 becomes 80 to 80.
        item.is_range = 1;
        if (VLIBPortRangeAdd(query.get(), &item) != 0) {
            return -1;
        }
    }
    if (VLIBPortRangeOverlap(builtin.get(), query.get(), overlap.get()) != 0) {
        return -1;
    }
    if (overlap->count == 0) {
        return 0;
    }
    // The conflict list becomes a range set of what it held and the overlap.
    RangePtr merged = NewConflictRange();
    // Clashes found by earlier checks are put in first, so they survive when the list is replaced.
    for (const VEXO_SERVICE_CONF_PORT *p = *conflict; p; p = p->next) {
        if (VLIBPortRangeAdd(merged.get(), p) != 0) {
            return -1;
        }
    }
    if (VLIBPortRangeJoin(merged.get(), overlap.get()) != 0) {
        return -1;
    }
    // The old list is freed only once the merged set is complete; an error before this point
    // leaves the caller's list as it was.
    VEXOServiceConfPortFree(*conflict);
    *conflict = merged->list;
    // The nodes now belong to the caller. Without this the deleter of merged would free them when
    // the function returns.
    merged->list = nullptr;
    return 1;
}

// The settings key maxvhost: 1 to 100, 30 when absent; -1 otherwise.
int MaxVHost() {
    std::string value;
    const int rc = netsvc::ReadSetting(VLIBC_INFO_CONF, "maxvhost", value);
    if (rc < 0) {
        return -1;
    }
    // Text that is not a number gives 0 from atoi, which the range test below refuses.
    const int n = rc == 0 ? kDefaultMaxVHost : atoi(value.c_str());
    if (n < 1 || n > 100) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "wrong max vhost num: %d", n);
        return -1;
    }
    return n;
}

// Removes the ports of a span, both ends included, from the ports in use.
void Strike(std::vector<int> &inUse, const PortSpan &span) {
    inUse.erase(std::remove_if(inUse.begin(), inUse.end(), [&](int p) { return p >= span.lo && p <= span.hi; }),
                inUse.end());
}

// One item and protocol of the ports-in-use check: 1 clash, 0, -1.
int CheckInUseOne(const Query &q, const PortSpan &a, int protocol, ServicesPtr &services, bool &failed,
                  VEXO_SERVICE_CONF_PORT **conflict) {
    // There is one slot for each port of the item, so 80-90 needs 11. count goes in as the
    // capacity and comes back as the number of ports found, to which the vector is then cut.
    std::vector<int> inUse(static_cast<size_t>(a.hi - a.lo + 1));
    int count = static_cast<int>(inUse.size());
    const int bit = protocol == VEXO_NET_PROTO_TCP ? VEXO_SERVICE_PROTO_TCP : VEXO_SERVICE_PROTO_UDP;
    if (VLIBNetGetPortUsedInRange(inUse.data(), &count, a.lo, a.hi, protocol) != 0) {
        return -1;
    }
    inUse.resize(static_cast<size_t>(count));
    // Each skipped service has its own ports struck from those in use, so what is left belongs to
    // something else. Virtual host ports come from the two host files, other ports from the
    // firewall service list.
    for (int i = 0; i < q.skip->nItem; ++i) {
        const std::string_view name = VLIBCSzListGet(q.skip.get(), i);
        for (const char *file : {kVHostPlain, kVHostTls}) {
            const int max = MaxVHost();
            if (max < 0) {
                return -1;
            }
            std::vector<int> listen(static_cast<size_t>(max));
            const int n = VEXOVHostPortGet(file, listen.data(), max);
            if (n < 0) {
                VLIBC_ERR(VLIBC_E_CHILD);
                VLIBC_LOG(LOG_ERR, "VEXOVHostPortGet() failed!! file[%s]", file);
                return -1;
            }
            // Comparing the pointers is enough, since file is one of the two arrays named in the
            // loop. The plain file belongs to "http" and "http_extra", the TLS file to "https".
            const bool own = file == kVHostPlain ? (name == "http" || name == "http_extra") : name == "https";
            for (int k = 0; k < n; ++k) {
                if (own) {
                    Strike(inUse, {listen[k], listen[k]});
                } else if (listen[k] >= a.lo && listen[k] <= a.hi) {
                    // A virtual host port that the skipped service does not own is a clash at
                    // once, and the remaining ports are not looked at. When "https" is skipped, a
                    // plain host on 8080 clashes with a query for 8080.
                    return AddConflict(conflict, listen[k], listen[k], bit) ? 1 : -1;
                }
            }
        }
        VEXO_FIREWALL_SERVICE *list = Services(services, failed);
        if (failed) {
            return -1;
        }
        const VEXO_FIREWALL_SERVICE *s = VEXOFirewallServiceFind(list, std::string(name).c_str());
        std::vector<PortSpan> spans;
        // A name without a firewall service leaves spans empty, so nothing is struck for it.
        if (s && !ServiceSpans(*s, bit, spans)) {
            return -1;
        }
        for (const PortSpan &span : spans) {
            Strike(inUse, span);
        }
    }
    if (inUse.empty()) {
        return 0;
    }
    // What remains is reported port by port, each with the bit of the protocol under test.
    for (int p : inUse) {
        if (!AddConflict(conflict, p, p, bit)) {
            return -1;
        }
    }
    return 1;
}

int CheckInUse(const Query &q, ServicesPtr &services, bool &failed, VEXO_SERVICE_CONF_PORT **conflict) {
    for (const PortSpan &a : q.items) {
        // An item of port 0 alone is an argument error in this check.
        if (a.lo == 0 && a.hi == 0) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        // The value 0 stands for the udp pass: CheckInUseOne maps everything but
        // VEXO_NET_PROTO_TCP to the udp bit.
        for (int protocol : {VEXO_NET_PROTO_TCP, 0}) {
            if (protocol == VEXO_NET_PROTO_TCP ? !q.tcp : !q.udp) {
                continue;
            }
            const int rc = CheckInUseOne(q, a, protocol, services, failed, conflict);
            // The first clash or error ends the check, so later items and protocols add nothing to
            // the list.
            if (rc != 0) {
                return rc;
            }
        }
    }
    return 0;
}

}  // namespace

extern "C" int VEXOServiceIsPortConflict(const char *szSkip, const char *szPorts, const char *szProtocols, int mask,
                                         VEXO_SERVICE_CONF_PORT **ppConflict) try {
    if (!szSkip || !szPorts || !szProtocols || !ppConflict || mask < 1 || mask > 31) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "Invalid Argument!!");
        return -1;
    }
    Query q;
    q.skip = Words(szSkip);
    // Each list is made only if the one before it was, so the single null test on protocols covers
    // all three.
    ListPtr ports = q.skip ? Words(szPorts) : nullptr;
    std::string lower(szProtocols);
    // The names are lowered first because the lookups below ask for "tcp" and "udp" in lower case.
    VLIBCStrCaseLower(lower.data(), nullptr, 0);
    ListPtr protocols = ports ? Words(lower.c_str()) : nullptr;
    if (!protocols) {
        VLIBC_LOG(LOG_ERR, "Failed to skiped services into list!");
        return -1;
    }
    q.tcp = VLIBCSzListFind(protocols.get(), "tcp") >= 0;
    q.udp = VLIBCSzListFind(protocols.get(), "udp") >= 0;
    for (int i = 0; i < ports->nItem; ++i) {
        PortSpan span;
        // Query ranges use a colon, as VEXOServiceConfPortsToStr writes them, while stored port
        // texts use a dash.
        if (!netsvc::ParsePortSpan(VLIBCSzListGet(ports.get(), i), ':', span)) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        q.items.push_back(span);
    }
    ServicesPtr services;
    bool servicesFailed = false;
    int found = 0;
    // Turns a check result into go on or stop, and keeps found at 1 once a check has reported a
    // clash.
    auto run = [&](int rc) {
        if (rc < 0) {
            return false;
        }
        found |= rc;
        return true;
    };
    // A clash does not stop the later checks, so the list gathers the results of each chosen one;
    // an error does. The list may hold items even when -1 is returned, and the caller has to free
    // it in either case.
    if ((mask & VEXO_PORT_CHECK_RULES) && !run(CheckRules(q, ppConflict))) {
        return -1;
    }
    if ((mask & VEXO_PORT_CHECK_FIREWALL) && !run(CheckFirewall(q, services, servicesFailed, ppConflict))) {
        return -1;
    }
    if ((mask & VEXO_PORT_CHECK_BUILTIN) && !run(CheckBuiltIn(q, ppConflict))) {
        return -1;
    }
    if ((mask & VEXO_PORT_CHECK_IN_USE) && !run(CheckInUse(q, services, servicesFailed, ppConflict))) {
        return -1;
    }
    return found;
}
VLIBC_CATCH_ALL(-1)
