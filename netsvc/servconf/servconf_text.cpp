// Settings reads and port texts shared by the registry, firewall and
// port-conflict units.
#include <stdlib.h>

#include "servconf_internal.h"
#include "vlibc/err.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("servconf_text");

namespace netsvc {

int ReadSetting(const char *file, const char *key, std::string &value) {
    value.clear();
    int n = VLIBCFileGetKeyValue(file, key, nullptr, 0, 0);  // path-ok: a registry file in root's own services folders
    if (n <= 0) {
        return n;
    }
    value.resize(static_cast<size_t>(n));
    n = VLIBCFileGetKeyValue(file, key, value.data(), n, 0);  // path-ok: a registry file in root's own services folders
    if (n <= 0) {
        value.clear();
        return n;
    }
    value.resize(strlen(value.c_str()));
    return 1;
}

std::string_view TrimBlanks(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool ParsePortNumber(std::string_view text, int &port) {
    if (text.empty()) {
        return false;
    }
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + (c - '0');
        if (n > 65535) {
            return false;
        }
    }
    port = n;
    return true;
}

bool ParsePortSpan(std::string_view text, char sep, PortSpan &span) {
    const size_t at = text.find(sep);
    int a = 0;
    int b = 0;
    if (!ParsePortNumber(TrimBlanks(text.substr(0, at)), a)) {
        return false;
    }
    b = a;
    if (at != std::string_view::npos && !ParsePortNumber(TrimBlanks(text.substr(at + 1)), b)) {
        return false;
    }
    span.lo = a < b ? a : b;
    span.hi = a < b ? b : a;
    return true;
}

}  // namespace netsvc
