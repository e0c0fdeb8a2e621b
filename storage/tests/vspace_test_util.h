// Shared by the tests of the virtual-space layers: layer records built from
// pairs and read back as pairs, and the sleep shim for the lock's waits.
#ifndef STORAGE_TESTS_VSPACE_TEST_UTIL_H
#define STORAGE_TESTS_VSPACE_TEST_UTIL_H

#include <stdlib.h>

#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "sandbox/sandbox.h"
#include "tools/hash_pairs.h"
#include "vlibc/szhash.h"

namespace vspacetest {

using Pairs = std::map<std::string, std::string>;

// Owns a layer record.
struct Hash {
    VLIBC_SZHASH *p = VLIBCSzHashAlloc(1024);
    Hash() = default;
    // The pairs are set in the order given.
    Hash(std::initializer_list<std::pair<const char *, const char *>> pairs) {
        for (const auto &[k, v] : pairs) {
            VLIBCSzHashSetValue(&p, k, v);
        }
    }
    explicit Hash(const Pairs &pairs) {
        for (const auto &[k, v] : pairs) {
            VLIBCSzHashSetValue(&p, k.c_str(), v.c_str());
        }
    }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
    ~Hash() { VLIBCSzHashFree(p); }
};

using vexotest::PairsOf;

// The sleep shim for the body: the lock's 50 ms waits pass at once.
inline void UseSleepShim(vexotest::Sandbox &sb) {
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + ":verify_asan_link_order=0");
}

// How many syslog texts (unit prefix stripped) match the regular expression whole.
inline int SyslogCount(const vexotest::Sandbox &sb, const std::string &re) {
    const std::regex rx(re);
    int n = 0;
    for (const std::string &t : sb.SyslogTexts()) {
        n += std::regex_match(t, rx) ? 1 : 0;
    }
    return n;
}

}  // namespace vspacetest

#endif
