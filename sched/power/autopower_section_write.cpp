// One section of the power schedule file: its header and one packed entry per line.
#include <stdio.h>

#include "sched_internal.h"

// Writes a section in the form VEXOAutoPowerConfGet reads back, for Compose to join both sections
// in memory.
VLIBC_UNIT("autopower_section_write");

extern "C" int AutoPowerSectionWrite(FILE *fp, int section, int count, const VEXO_AUTO_POWER_ENTRY *entries) {
    VLIBC_CHECK_ARG(NULL != fp, -1);
    VLIBC_CHECK_ARG(0 <= count, -1);
    VLIBC_CHECK_ARG(NULL != entries || 0 == count, -1);
    const char *name = section == VEXO_AUTO_POWER_ON ? VEXO_AUTO_POWER_ON_SECTION : VEXO_AUTO_POWER_OFF_SECTION;
    if (fprintf(fp, "[%s]\n", name) < 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const VEXO_AUTO_POWER_ENTRY &e = entries[i];
        // Enabled 1, weekday mask 127, hour 7 and minute 30 give 16777216 + 8323072 + 1792 + 30 =
        // 25102110.
        int value = 0;
        AutoPowerFieldSet(&value, AUTO_POWER_FIELD_ENABLED, e.enabled);
        AutoPowerFieldSet(&value, AUTO_POWER_FIELD_WEEKDAY, e.weekday);
        AutoPowerFieldSet(&value, AUTO_POWER_FIELD_HOUR, e.hour);
        AutoPowerFieldSet(&value, AUTO_POWER_FIELD_MINUTE, e.minute);
        // The value is never negative, as the top byte holds just the enabled bit, so the line
        // starts with the digit the reader requires.
        if (fprintf(fp, "%d\n", value) < 0) {
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
    }
    return 0;
}
