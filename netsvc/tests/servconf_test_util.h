// Shared by the registry, firewall and port-conflict tests.
#ifndef NETSVC_TESTS_SERVCONF_TEST_UTIL_H
#define NETSVC_TESTS_SERVCONF_TEST_UTIL_H

#include <string>
#include <string_view>
#include <vector>

#include "sandbox/sandbox.h"
#include "vexo/service_conf.h"

namespace servconftest {

// The port items of a list as "N" or "N:M" with their protocol bits ("21/1").
inline std::vector<std::string> Items(const VEXO_SERVICE_CONF_PORT *p) {
    std::vector<std::string> out;
    for (; p; p = p->next) {
        std::string s = std::to_string(p->port);
        if (p->is_range) {
            s += ":" + std::to_string(p->port_end);
        }
        out.push_back(s + "/" + std::to_string(p->protocols));
    }
    return out;
}

// Whether some logged text (unit prefix stripped) begins with the prefix.
inline bool LogHasPrefix(const vexotest::Sandbox &sb, std::string_view prefix) {
    for (const std::string &t : sb.SyslogTexts()) {
        if (std::string_view(t).substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

// LC_COLLATE=C for the programs and the body, so folder listings sort bytewise.
inline void CollateC(vexotest::Sandbox &sb) { sb.SetEnv("LC_COLLATE", "C"); }

}  // namespace servconftest

#endif
