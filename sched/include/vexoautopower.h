// Automatic power on and off: the power schedule file, the hardware power-on
// schedule of the BIOS device and the deep energy-saving mode.
//
// /etc/power_sched.conf holds two sections, "Power On schedule" (section 0)
// and "Power Off schedule" (any other section number), each a list of entries
// written as one number per line: enabled << 24 | weekday mask << 16 |
// hour << 8 | minute, each field cut to 1, 7, 5 and 6 bits.  Every reader
// takes at most 100 entries of a section.
#ifndef VEXO_AUTOPOWER_H
#define VEXO_AUTOPOWER_H

#include <stdint.h>
#include <stdio.h>

#include "platform/vexobios.h"
#include "vexosched.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_AUTO_POWER_CONF "/etc/power_sched.conf"
#define VEXO_AUTO_POWER_ON_SECTION "Power On schedule"
#define VEXO_AUTO_POWER_OFF_SECTION "Power Off schedule"
#define VEXO_AUTO_POWER_MAX 100
// The program the cron daemon starts at every enabled power-off time.
#define VEXO_POWEROFF_CHECK "/usr/vexo/bin/vexo_poweroff_feasible_check"

enum {
    VEXO_AUTO_POWER_ON = 0,
    VEXO_AUTO_POWER_OFF = 1,
};

// Fields of a packed entry.
enum {
    AUTO_POWER_FIELD_ENABLED = 0,
    AUTO_POWER_FIELD_WEEKDAY = 1,
    AUTO_POWER_FIELD_HOUR = 2,
    AUTO_POWER_FIELD_MINUTE = 3,
};

// One entry of the schedule.
typedef struct VEXO_AUTO_POWER_ENTRY {
    uint8_t enabled;   // 1 on, 0 off
    uint8_t weekday;   // bit 0 Sunday to bit 6 Saturday; 127 every day
    uint8_t hour;      // 0-23
    uint8_t minute;    // 0-59
} VEXO_AUTO_POWER_ENTRY;

// The hardware power-on schedule as the BIOS device takes it: packed,
// little-endian numbers, entries beyond the count zero.
typedef struct __attribute__((packed)) VEXO_AUTO_POWER_HW_ENTRY {
    uint8_t minute;
    uint8_t hour;
    uint8_t weekday;
} VEXO_AUTO_POWER_HW_ENTRY;

typedef struct __attribute__((packed)) VEXO_AUTO_POWER_HW {
    int32_t count;    // entries in use, 0-100
    int32_t enabled;  // 1 when at least one power-on time is scheduled
    VEXO_AUTO_POWER_HW_ENTRY entries[VEXO_AUTO_POWER_MAX];
} VEXO_AUTO_POWER_HW;

#ifdef __cplusplus
static_assert(sizeof(VEXO_AUTO_POWER_HW) == VEXOBIOS_AUTO_POWER_SIZE, "the driver takes a 308-byte record");
#else
_Static_assert(sizeof(VEXO_AUTO_POWER_HW) == VEXOBIOS_AUTO_POWER_SIZE, "the driver takes a 308-byte record");
#endif

// --- the power back end: the entries of the file as scheduled tasks, whose
// ids are made from the entries' values: (60000000 power on, 80000000 power
// off) + enabled * 10000000 + weekday mask * 10000 + hour * 100 + minute.
// Fills the record of the power back end; szName must be "vexoautopower".
int vexoautopower_init(const char *szName, VEXO_SCHED_BACKEND *pBackend);
// The task id of an entry; -1 for NULL.
int vexoautopower_get_from_psched(const VEXO_AUTO_POWER_ENTRY *pEntry, int isOff);
// 1 and the entry and kind an id stands for (both optional) for a power id, else 0.
int AutoPowerIDDecode(int id, VEXO_AUTO_POWER_ENTRY *pEntry, int *pIsOff);
// Nonzero when the id is a power id.
int AutoPowerOwnsID(int id);

// --- the power schedule file
// Up to max entries of one section: their number, 0 when the file does not
// exist, -1 (0x0900 cannot be opened, 0x2200 no such section, 0x0A00).
int VEXOAutoPowerConfGet(int section, int max, VEXO_AUTO_POWER_ENTRY *entries);
// Rewrites the file with these entries for one section and the file's entries
// for the other (atomically: a new file beside it takes its place by rename).
// The number of entries written in both sections, or -1 (the file as it was).
int VEXOAutoPowerConfSet(int section, int count, const VEXO_AUTO_POWER_ENTRY *entries);
// One field of a packed entry (AUTO_POWER_FIELD_...); 0 for another field number.
int AutoPowerFieldGet(int value, int field);
// Replaces one field of a packed entry, the value cut to the field's width;
// another field number changes nothing.
void AutoPowerFieldSet(int *pValue, int field, int value);
// Writes one section's header line and entry lines; 0 or -1.
int AutoPowerSectionWrite(FILE *fp, int section, int count, const VEXO_AUTO_POWER_ENTRY *entries);

// --- the hardware
// Programs the hardware from the power-on section of the file; 0 or -1.
int VEXOAutoPowerOnSet(void);
// Converts a local-time record to UTC, hands it to the BIOS device and tells
// the front panel whether a power-on time is set; 0 or -1.
int VEXOAutoPowerOnHWSet(const VEXO_AUTO_POWER_HW *pHW);
// Switches the deep energy-saving mode off when a LAN port wakes on LAN or,
// where the device asks for it, a power-on time is set; on otherwise.  0 or -1.
int VEXOEuPStatusModify(void);
// Sets (isOn nonzero) or clears the energy-saving bits of the Super I/O register; 0 or -1.
int VEXOSuperIOEuPControl(int isOn);
// The number of LAN ports: the kernel's count, else the factory "maxlanport", else 1.
int LanPortCountGet(void);
// 1 when the model supports Wake-on-LAN and the interface's "<if>_wol_options"
// setting is present and not "d", else 0.
int VEXONetWOLIsEnabled(const char *szIf);

#ifdef __cplusplus
}
#endif

#endif
