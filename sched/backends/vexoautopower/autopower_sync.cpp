// After a change of the power schedule: the hardware power-on schedule, and
// one crontab line per enabled power-off entry that starts the power-off check.
#include <string.h>

#include "sched_internal.h"
#include "vexoschedule.h"
#include "vlibc/file.h"

// Brings the hardware power-on schedule and the crontab into line with the stored power schedule.
// AutoPowerSync sets the power-on side first, then reads the power-off entries, clears the old
// check lines and adds one line per enabled entry. The first step that fails ends the run with -1.
VLIBC_UNIT("autopower_sync");

namespace {

// Stale lines: only up to one section's worth are removed.
constexpr int kMaxStaleLines = VEXO_AUTO_POWER_MAX;

bool RemoveCheckLines() {
    for (int i = 0; i < kMaxStaleLines; ++i) {
        int rc = VLIBCFileSetLine(VEXO_CRONTAB_PATH, VEXO_POWEROFF_CHECK, nullptr, 0);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to remove line in crontab (0x%x)", VLIBCErrGet());
            return false;
        }
        // A result of 0 ends the loop early; the bound stops it even if the call keeps reporting a
        // change.
        if (rc == 0) {
            break;
        }
    }
    if (VEXOCrontabUpdate(VEXO_POWEROFF_CHECK, nullptr, 1) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to kill crontab task (0x%x)", VLIBCErrGet());
        return false;
    }
    return true;
}

bool AddCheckLine(const VEXO_AUTO_POWER_ENTRY &e) {
    VEXOSCHEDULE s;
    memset(&s, 0, sizeof s);
    // Bit d of the mask stands for day d, so 62 (2+4+8+16+32) means days 1 to 5. Equal start and
    // end hours with step 0 give a single run a day.
    s.wday_mask = e.weekday;
    s.start_hour = e.hour;
    s.end_hour = e.hour;
    s.hour_step = 0;
    s.minute = e.minute;
    snprintf(s.command, sizeof s.command, "%s", VEXO_POWEROFF_CHECK);
    if (VEXOScheduleSet(&s, 1) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXOScheduleSet Error %d", VLIBCErrGet());
        return false;
    }
    return true;
}

}  // namespace

int AutoPowerSync(void) {
    if (VEXOAutoPowerOnSet() != 0) {
        VLIBC_LOG(LOG_ERR, "set auto poweron failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    VEXO_AUTO_POWER_ENTRY entries[VEXO_AUTO_POWER_MAX];
    int n = VEXOAutoPowerConfGet(VEXO_AUTO_POWER_OFF, VEXO_AUTO_POWER_MAX, entries);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "get auto power off failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    // Old lines must go before new ones are added, because both carry the same command and a later
    // removal would match the new ones too. The entries are already read, so a failed read leaves
    // the crontab untouched.
    bool ok = RemoveCheckLines();
    for (int i = 0; ok && i < n; ++i) {
        if (entries[i].enabled != 0) {
            ok = AddCheckLine(entries[i]);
        }
    }
    if (!ok) {
        VLIBC_LOG(LOG_ERR, "Set Power Off Schedule ERROR! " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
