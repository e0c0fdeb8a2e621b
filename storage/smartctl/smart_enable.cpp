// Turning SMART on.
#include <string.h>

#include "smart_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("smart_enable");

namespace {

// Mode data: a 4-byte header whose byte 3 is the length of the block
// descriptors that follow; then the pages.  The informational exceptions
// control page (0x1C) disables SMART reporting with DEXCPT, bit 3 of byte 2.
constexpr size_t kModeData = 64;
constexpr uint8_t kIecPage = 0x1C;
constexpr uint8_t kDexcpt = 0x08;

// The new mode data: the current data with DEXCPT cleared where the disk
// lets it change; the mode data length and the page's PS bit are reserved in
// MODE SELECT.
void BuildModeSelect(const unsigned char *cur, const unsigned char *chg, unsigned char *out) {
    memcpy(out, cur, kModeData);
    out[0] = 0;
    size_t page = 4 + size_t(cur[3]);
    if (page + 2 < kModeData && (cur[page] & 0x3F) == kIecPage) {
        out[page] &= 0x3F;
        out[page + 2] &= uint8_t(~(chg[page + 2] & kDexcpt));
    }
}

int ScsiSmartEnable(int fd) {
    unsigned char cur[SMART_SECTOR_SIZE] = {};
    unsigned char chg[SMART_SECTOR_SIZE] = {};
    unsigned char sel[SMART_SECTOR_SIZE] = {};
    if (sas_command_interface(fd, SMART_CMD_SCSI_MODE_SENSE_CURRENT, cur) != 0) {
        VLIBC_LOG(LOG_ERR, "sas_command_interface SCSI_MOD_SENSE_CURRENT failed.");
    } else if (sas_command_interface(fd, SMART_CMD_SCSI_MODE_SENSE_CHANGEABLE, chg) != 0) {
        VLIBC_LOG(LOG_ERR, "sas_command_interface SCSI_MOD_SENSE_CHANGABLE failed.");
    } else {
        BuildModeSelect(cur, chg, sel);
        if (sas_command_interface(fd, SMART_CMD_SCSI_MODE_SELECT, sel) == 0) {
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "sas_command_interface SCSI_MODE_SELECT failed.");
    }
    VLIBC_LOG(LOG_ERR, "ScsiSmartEnable failed.");
    return -1;
}

}  // namespace

extern "C" int SmartEnable(const char *szDevPath, int fd) {
    SMART_CMD_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    if (iface == sas_command_interface) {
        return ScsiSmartEnable(fd);
    }
    if (iface(fd, SMART_CMD_ENABLE, nullptr) != 0) {
        VLIBC_LOG(LOG_ERR, "AtaSmartEnable failed.");
        return -1;
    }
    return 0;
}
