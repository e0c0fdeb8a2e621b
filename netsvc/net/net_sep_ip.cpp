// The parts of a dotted quad.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "vexo/net.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_sep_ip");

namespace {

// A part in automatic base (decimal, "0x" hexadecimal, leading-zero octal).
// A number beyond int stays beyond it instead of wrapping into a valid part.
int ReadPart(const char *p, char **end) {
    long v = strtol(p, end, 0);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

}  // namespace

extern "C" int VLIBNetSepIP(const char *szAddr, int values[4]) {
    if (!szAddr || !values) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char text[32];
    snprintf(text, sizeof text, "%s", szAddr);
    char *p = text;
    for (int i = 0; i < 3; ++i) {
        char *end = nullptr;
        values[i] = ReadPart(p, &end);
        if (end[0] != '.' || end[1] == '.') {
            VLIBC_ERR(VEXO_NET_E_ADDR);
            return i;
        }
        p = end + 1;
    }
    if (*p == '\0') {
        return 3;
    }
    char *end = nullptr;
    values[3] = ReadPart(p, &end);
    if (*end != '\0') {
        VLIBC_ERR(VEXO_NET_E_ADDR);
        return 3;
    }
    return 4;
}
