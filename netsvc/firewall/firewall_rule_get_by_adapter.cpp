// The rules of one network adapter.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "net_internal.h"
#include "servconf_internal.h"
#include "vexo/firewall.h"
#include "vlibc/szhash.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"

// Loads one adapter's .conf file into a record with its policy and a linked list of rules. The
// known services are enumerated first, because each rule's ports text is filtered against them.
// The file is then walked section by section through one reused hash: ADAPTER sections set the
// policy, and RULE sections go through ReadRule, which may leave a rule out. Scope guards own
// everything until the finished record is handed to the caller.
VLIBC_UNIT("firewall_rule_get_by_adapter");

namespace {

constexpr char kSys[] = "SYS:";

// A "SYS:" list keeps the names of existing services, in their order; other
// texts stay as they are.  "" when no name is left (the rule is dropped).
std::string FilterPorts(const char *ports, VEXO_FIREWALL_SERVICE *services) {
    const std::string_view text(ports);
    if (text.substr(0, 4) != kSys) {
        return std::string(text);
    }
    std::string kept;
    bool any = false;
    size_t pos = 4;
    // The bound includes size() so that the piece after the last comma is seen; pos then becomes
    // size() + 1 and ends the loop. With only ftp existing, "SYS:ssh,,ftp" drops ssh at 4, skips
    // the empty piece at 8, keeps ftp at 9 and gives "SYS:ftp".
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string name(text.substr(pos, comma - pos));
        if (!name.empty()) {
            any = true;
            if (VEXOFirewallServiceFind(services, name.c_str())) {
                kept += kept.empty() ? "" : ",";
                kept += name;
            }
        }
        pos = comma + 1;
    }
    // A list with no names at all, such as "SYS:" or "SYS:,", is returned unchanged and its rule
    // kept, unlike a list whose names were all filtered out.
    if (!any) {
        VLIBC_LOG(LOG_ERR, "failed to strtok [%s] errno=%m", ports);
        return std::string(text);
    }
    return kept.empty() ? std::string() : kSys + kept;
}

// Text that does not start with a number gives 0, and trailing text is ignored: "12x" gives 12.
int Decimal(const char *text) { return static_cast<int>(strtol(text, nullptr, 10)); }

// One [RULE_<id>] section into a rule, or NULL when it is skipped or dropped.
VEXO_FW_RULES *ReadRule(const char *name, const VLIBC_SZHASH *hash, VEXO_FIREWALL_SERVICE *services) {
    const char *ports = VLIBCSzHashGetValue(hash, "ports");
    const char *enabled = VLIBCSzHashGetValue(hash, "enabled");
    const char *source = VLIBCSzHashGetValue(hash, "source");
    const char *protocol = VLIBCSzHashGetValue(hash, "protocol");
    const char *allow = VLIBCSzHashGetValue(hash, "allow");
    if (!ports || !enabled || !source || !protocol || !allow) {
        VLIBC_LOG(LOG_ERR, "Failed to get rule field");
        return nullptr;
    }
    VEXO_FW_RULES *rule = nullptr;
    if (VEXOFirewallBufRuleInit(&rule) != 0) {
        throw std::bad_alloc();
    }
    // Covers the early returns and the throws below, until dismiss passes the rule to the caller.
    vlibc::ScopeExit freeRule([&] { VEXOFirewallRulesFree(rule); });
    // The caller checks only the first four letters, so a section named "RULES" gets this far and
    // is skipped here.
    int ret = sscanf(name, "RULE_%d", &rule->id);
    if (ret != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to parse id from '%s', ret = %d", name, ret);
        return nullptr;
    }
    const std::string filtered = FilterPorts(ports, services);
    // An empty ports value in the file also ends here, not just a list without existing services.
    if (filtered.empty()) {
        return nullptr;
    }
    // VEXOFirewallBufRuleInit gives 1024 bytes, enough for 1023 characters and the NUL. At 1024
    // characters the buffer grows to 1025. If realloc fails, the old buffer still belongs to the
    // rule and the guard frees it.
    if (filtered.size() >= 1024) {
        char *bigger = static_cast<char *>(realloc(rule->ports, filtered.size() + 1));
        if (!bigger) {
            throw std::bad_alloc();
        }
        rule->ports = bigger;
    }
    memcpy(rule->ports, filtered.c_str(), filtered.size() + 1);
    rule->enabled = Decimal(enabled) != 0 ? 1 : 0;
    rule->allow = Decimal(allow);
    // Values below 1, and text that is not a number, become 1.
    rule->protocol = Decimal(protocol) < 1 ? 1 : Decimal(protocol);
    netsvc::CopyCut(rule->source, source);
    freeRule.dismiss();
    return rule;
}

}  // namespace

// Returns the number of rules kept, or -1 with *ppAdapter untouched. On 0 or more the caller owns
// the record and frees it with VEXOFirewallAdapterRulesFree.
extern "C" int VEXOFirewallRuleGetByAdapter(const char *szDir, const char *szAdapter, VEXO_FW_ADAPTER **ppAdapter) try {
    if (!szDir || !szAdapter || !ppAdapter) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string path = std::string(szDir) + "/" + szAdapter + ".conf";
    auto *rec = static_cast<VEXO_FW_ADAPTER *>(calloc(1, sizeof(VEXO_FW_ADAPTER)));
    if (!rec) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeRec([&] { VEXOFirewallAdapterRulesFree(rec); });
    // An adapter without a file is no error: the caller gets a zeroed record, without even the
    // adapter name, and 0 rules.
    if (access(path.c_str(), F_OK) != 0) {  // path-ok: a rule file in root's own firewall folder
        freeRec.dismiss();
        *ppAdapter = rec;
        return 0;
    }
    // Logs the specific error code before replacing it with VLIBC_E_SYSTEM, the one callers see.
    auto fail = [&] {
        VLIBC_LOG(LOG_ERR, "Failed to enum firewall info of %s, errno=0x%X", szAdapter, VLIBCErrGet());
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    };
    netsvc::CopyCut(rec->adapter, szAdapter);
    VEXO_FIREWALL_SERVICE *services = nullptr;
    vlibc::ScopeExit freeServices([&] { VEXOFirewallServiceFree(services); });
    const int nServices = VEXOFirewallServiceEnum(&services);
    if (nServices <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum services, ret=%d", nServices);
        return fail();
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return fail();
    }
    // The file is read once; each section is taken from that image.
    std::string data;
    std::vector<vlibc::SectionSpan> sections;
    if (!vlibc::ReadSections(path.c_str(), data, sections)) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCFileEnumSection %s, errno=0X%X", path.c_str(), VLIBCErrGet());
        return fail();
    }
    int count = 0;
    // Points at the link to fill next, so rules keep the order of the file and a skipped rule
    // leaves no gap.
    VEXO_FW_RULES **tail = &rec->rules;
    std::string name;
    for (const vlibc::SectionSpan &section : sections) {
        name.assign(section.name);
        // Without this, a field missing from one section would be answered with the value of the
        // section before.
        VLIBCSzHashClear(hash);
        const int nFields = vlibc::GetSectionPairs(section.body, &hash);
        if (nFields < 0) {
            VLIBC_LOG(LOG_ERR,
                      "failed to VLIBCFileGetSection, path: %s, section name: %s, nFields: %d, vexo_error=[%X]\n",
                      path.c_str(), name.c_str(), nFields, VLIBCErrGet());
            continue;
        }
        if (name.compare(0, 7, "ADAPTER") == 0) {
            if (const char *policy = VLIBCSzHashGetValue(hash, "policy")) {
                rec->policy = Decimal(policy);
            }
        } else if (name.compare(0, 4, "RULE") == 0) {
            if (VEXO_FW_RULES *rule = ReadRule(name.c_str(), hash, services)) {
                *tail = rule;
                tail = &rule->next;
                ++count;
            }
        } else {
            VLIBC_LOG(LOG_ERR, "unknown section name=[%s]", name.c_str());
        }
    }
    freeRec.dismiss();
    *ppAdapter = rec;
    return count;
}
VLIBC_CATCH_ALL(-1)
