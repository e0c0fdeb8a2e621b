// Week texts (one character per day, Sunday first) and lists of day names.
#include <string.h>
#include <strings.h>

#include "sched_internal.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

// Turns a week text into a comma-separated list of day names and back. Each direction answers in a
// static buffer of its own, so a result lasts until the next call of the same function, and a
// joined list can be passed straight to the parser. Callers on several threads must take turns.
VLIBC_UNIT("sched_week");

namespace {

constexpr size_t kBufSize = 4096;
char g_joined[kBufSize];
char g_parsed[kBufSize];

}  // namespace

extern "C" const char *SchedWeekJoin(const char *szWeek, const char *const *names, int count) {
    VLIBC_CHECK_ARG(NULL != szWeek, nullptr);
    VLIBC_CHECK_ARG(NULL != names, nullptr);
    VLIBC_CHECK_ARG(0 <= count && strlen(szWeek) >= (size_t)count, nullptr);
    memset(g_joined, 0, sizeof g_joined);
    size_t len = 0;
    for (int i = 0; i < count; ++i) {
        if (szWeek[i] == '0') {
            continue;
        }
        const char *name = names[i] ? names[i] : "";
        size_t add = strlen(name) + (len ? 1 : 0);
        // Equality is refused too, as the NUL needs a byte: the longest list has 4095 characters.
        if (len + add >= sizeof g_joined) {
            // A cut list would name other days.
            memset(g_joined, 0, sizeof g_joined);
            VLIBC_ERR(VLIBC_E_BUFFER);
            return nullptr;
        }
        // The comma depends on the text so far, so a null name after "Sun" still adds one.
        if (len) {
            g_joined[len++] = ',';
        }
        memcpy(g_joined + len, name, strlen(name));
        len += strlen(name);
    }
    return g_joined;
}

extern "C" const char *SchedWeekParse(const char *szDays, const char *const *names, int count) {
    VLIBC_CHECK_ARG(NULL != szDays, nullptr);
    VLIBC_CHECK_ARG(NULL != names, nullptr);
    VLIBC_CHECK_ARG(0 < count && (size_t)count < kBufSize, nullptr);
    VLIBC_SZLIST *fields = VLIBCSzListAlloc(512);
    if (!fields) {
        return nullptr;
    }
    vlibc::ScopeExit freeFields([&] { VLIBCSzListFree(fields); });
    int n = VLIBCStrSep(szDays, ",", &fields);
    if (n <= 0) {
        return nullptr;
    }
    memset(g_parsed, 0, sizeof g_parsed);
    for (int i = 0; i < count; ++i) {
        g_parsed[i] = '0';
        // A null name ends the search at once and its day stays '0'.
        for (int f = 0; f < n && names[i]; ++f) {
            if (strcasecmp(VLIBCSzListGet(fields, f), names[i]) == 0) {
                g_parsed[i] = '1';
                break;
            }
        }
    }
    return g_parsed;
}
