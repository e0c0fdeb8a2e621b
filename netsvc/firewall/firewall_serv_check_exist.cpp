// Whether any adapter's rules name a service.
#include <dirent.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "vexo/firewall.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Searches the rules of every adapter file in the firewall folder for a service name, giving 1
// when found, 0 when not and -1 on an error. Each file is loaded with
// VEXOFirewallRuleGetByAdapter, and ListNames looks through the "SYS:" port lists. The search
// stops at the first match or error, so files later in alphabetical order are then not read.
VLIBC_UNIT("firewall_serv_check_exist");

namespace {

// 1 when the "SYS:" list names the service, 0 when not, -1 for a list
// without names.
int ListNames(const char *ports, std::string_view name) {
    const std::string_view text(ports);
    bool any = false;
    // Skips the "SYS:" prefix, which the caller has already checked; a shorter text would break
    // the search.
    size_t pos = 4;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view item = text.substr(pos, comma - pos);
        if (!item.empty()) {
            // Whole names are compared, so "ssh" does not match "sshd".
            if (item == name) {
                return 1;
            }
            any = true;
        }
        pos = comma + 1;
    }
    if (!any) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "failed to strtok [%s][0x%04X %s:%d]", ports, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOFirewallServCheckExist(const char *szName) try {
    if (!szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct dirent **entries = nullptr;
    const int n = scandir(VEXO_FIREWALL_DIR, &entries, nullptr, alphasort);
    if (n < 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    vlibc::ScopeExit freeEntries([&] {
        for (int i = 0; i < n; ++i) {
            free(entries[i]);
        }
        free(entries);
    });
    int files = 0;
    for (int i = 0; i < n; ++i) {
        files += strcmp(entries[i]->d_name, ".") != 0 && strcmp(entries[i]->d_name, "..") != 0;
    }
    // A folder holding only "." and ".." is an error, not a plain "not found" of 0.
    if (files < 1) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const std::string_view entry(entries[i]->d_name);
        if (entry == "." || entry == "..") {
            continue;
        }
        // The adapter name is what stands before the suffix: "eth0.conf" gives "eth0". One entry
        // without the suffix ends the whole check with -1.
        const size_t suffix = entry.find(".conf");
        if (suffix == std::string_view::npos) {
            VLIBC_ERR(VLIBC_E_ARG);
            VLIBC_LOG(LOG_ERR, "Configure file should has suffix \".conf\"[0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        VEXO_FW_ADAPTER *rec = nullptr;
        // Declared inside the loop, so each adapter's record is freed before the next is loaded,
        // and also on the returns below.
        vlibc::ScopeExit freeRec([&] { VEXOFirewallAdapterRulesFree(rec); });
        if (VEXOFirewallRuleGetByAdapter(VEXO_FIREWALL_DIR, std::string(entry.substr(0, suffix)).c_str(), &rec) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get rule from adaptor[0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        for (const VEXO_FW_RULES *rule = rec->rules; rule; rule = rule->next) {
            if (!rule->ports) {
                VLIBC_ERR(VLIBC_E_ARG);
                return -1;
            }
            // Only "SYS:" lists hold service names; other port texts are passed over.
            if (strncmp(rule->ports, "SYS:", 4) != 0) {
                continue;
            }
            // The lists were filtered on loading, so a name that is no longer an existing service
            // is not found here even if the file still has it.
            const int found = ListNames(rule->ports, szName);
            if (found != 0) {
                return found;
            }
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
