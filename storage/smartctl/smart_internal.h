// Shared by the SMART units: the ATA registers of each command.
#ifndef STORAGE_SMART_INTERNAL_H
#define STORAGE_SMART_INTERNAL_H

#include <stdint.h>

#include "vexo/smart.h"

namespace smart {

// The ATA registers of commands 0 to 8.
struct Taskfile {
    uint8_t command;
    uint8_t feature;
    uint8_t sector;  // sector number, LBA low
    uint8_t count;   // sector count
    bool dataIn;     // the disk sends one 512-byte sector
};

inline constexpr Taskfile kTaskfiles[] = {
    {0xB0, 0xD8, 1, 0, false},  // SMART ENABLE OPERATIONS
    {0xB0, 0xD0, 0, 1, true},   // SMART READ DATA
    {0xB0, 0xD1, 1, 1, true},   // SMART READ THRESHOLDS
    {0xB0, 0xD5, 6, 1, true},   // SMART READ LOG, the self-test log
    {0xE5, 0, 0, 0, false},     // CHECK POWER MODE
    {0xE3, 0, 0, 0, false},     // IDLE; the count is the caller's standby timer
    {0xE0, 0, 0, 0, false},     // STANDBY IMMEDIATE
    {0xEC, 0, 0, 1, true},      // IDENTIFY DEVICE
    {0xA1, 0, 0, 1, true},      // IDENTIFY PACKET DEVICE
};
static_assert(sizeof kTaskfiles / sizeof kTaskfiles[0] == SMART_CMD_PROBE);

// SMART commands also carry the signature 0x4F/0xC2 in LBA mid and high.
inline constexpr uint8_t kSmartLbaMid = 0x4F;
inline constexpr uint8_t kSmartLbaHigh = 0xC2;
inline bool IsSmartCommand(unsigned int cmd) { return cmd <= SMART_CMD_READ_SELFTEST_LOG; }

// Whether command 0 to 8 reads or fills the caller's buffer.
inline bool UsesBuffer(unsigned int cmd) {
    return kTaskfiles[cmd].dataIn || cmd == SMART_CMD_CHECK_POWER_MODE || cmd == SMART_CMD_IDLE;
}

// The value of the first attribute id in the table, read the short way; -1
// when there is none.
inline int AttributeValue(const SMART_VALUES *pValues, uint8_t id) {
    if (!pValues) {
        return -1;
    }
    for (const SMART_ATTRIBUTE &attr : pValues->attributes) {
        if (attr.id == id) {
            char text[16];
            return int(SmartAttribRawValueParse(text, &attr));
        }
    }
    return -1;
}

}  // namespace smart

#endif
