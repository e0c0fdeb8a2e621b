// Reading one section of the power schedule file.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "sched_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/fixed_name.h"

// Finds the wanted section header, then unpacks the numbers below it into the caller's array until
// the next header, the end of the file or max entries. A missing file counts as an empty schedule,
// but a file without the section is an error. One getline buffer serves both loops.
VLIBC_UNIT("autopower_conf_get");

namespace {

// The next line into *line; false at the end of the file or on a read error
// (0x0A00 then).
bool NextLine(FILE *fp, char **line, size_t *cap, ssize_t *len) {
    *len = getline(line, cap, fp);
    // getline returns -1 for both the end of the file and an error, so ferror tells them apart.
    if (*len < 0) {
        if (ferror(fp)) {
            VLIBC_ERR(VLIBC_E_READ);
        }
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOAutoPowerConfGet(int section, int max, VEXO_AUTO_POWER_ENTRY *entries) {
    // With max 0 or less, entries may be NULL; the section must still exist and the result is 0.
    VLIBC_CHECK_ARG(NULL != entries || 0 >= max, -1);
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_AUTO_POWER_CONF);
    if (!fp) {
        if (errno == ENOENT) {
            return 0;  // no file: an empty schedule
        }
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    const char *name = section == VEXO_AUTO_POWER_ON ? VEXO_AUTO_POWER_ON_SECTION : VEXO_AUTO_POWER_OFF_SECTION;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len = 0;
    // Captured by reference because getline may move the buffer; each return then frees the
    // current one.
    vlibc::ScopeExit freeLine([&] { free(line); });
    for (;;) {
        if (!NextLine(fp.get(), &line, &cap, &len)) {
            // A read error keeps the code NextLine has set.
            if (!ferror(fp.get())) {
                VLIBC_ERR(VLIBC_E_NOSECTION);
            }
            return -1;
        }
        if (VLIBCFileLineIsSection(line, static_cast<int>(len)) == 1 &&
            VLIBCFileMatchSection(line, static_cast<int>(len), name) == 1) {
            break;
        }
    }
    int n = 0;
    while (n < max && NextLine(fp.get(), &line, &cap, &len)) {
        // Must come before the digit test, which would skip the header and let the other section's
        // entries in.
        if (line[0] == '[') {
            break;  // the next section
        }
        // A number with a leading space or sign is skipped too.
        if (line[0] < '0' || line[0] > '9') {
            continue;  // comments, blank lines
        }
        int value = static_cast<int>(strtol(line, nullptr, 10));
        VEXO_AUTO_POWER_ENTRY &e = entries[n++];
        e.enabled = static_cast<uint8_t>(AutoPowerFieldGet(value, AUTO_POWER_FIELD_ENABLED));
        e.weekday = static_cast<uint8_t>(AutoPowerFieldGet(value, AUTO_POWER_FIELD_WEEKDAY));
        e.hour = static_cast<uint8_t>(AutoPowerFieldGet(value, AUTO_POWER_FIELD_HOUR));
        e.minute = static_cast<uint8_t>(AutoPowerFieldGet(value, AUTO_POWER_FIELD_MINUTE));
    }
    return n;
}
