// Shared by the registry, firewall and port-conflict tests.
#ifndef NETSVC_TESTS_SERVCONF_TEST_UTIL_H
#define NETSVC_TESTS_SERVCONF_TEST_UTIL_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/sandbox.h"
#include "tools/hash_pairs.h"
#include "vexo/service_conf.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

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

// A section of a file as the one-section reader gives it: its listed name, its
// pairs, and a file of that section alone with those pairs.
struct OneSection {
    std::string name;
    std::map<std::string, std::string> pairs;
    std::string text;
};

// The sections of a file read one by one (each reading the whole file again),
// the reference for a reader that takes them all from one read.
inline std::vector<OneSection> SectionsOneByOne(const char *path) {
    std::vector<OneSection> out;
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (VLIBCFileEnumSection(path, &names) >= 0) {
        for (int i = 0; i < names->nItem; ++i) {
            OneSection one{VLIBCSzListGet(names, i), {}, {}};
            VLIBCSzHashClear(hash);
            if (VLIBCFileGetSection(path, one.name.c_str(), &hash) < 0) {
                continue;
            }
            one.pairs = vexotest::PairsOf(hash);
            one.text = "[" + one.name + "]\n";
            for (const auto &[k, v] : one.pairs) {
                one.text += k + "=\"" + v + "\"\n";
            }
            out.push_back(std::move(one));
        }
    }
    VLIBCSzHashFree(hash);
    VLIBCSzListFree(names);
    return out;
}

}  // namespace servconftest

#endif
