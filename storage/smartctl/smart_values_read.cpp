// SMART READ DATA.
#include "smart_internal.h"

namespace {

// Reads the SMART data sector into the caller's record and, on a big-endian machine, swaps its
// 16-bit fields to native order. The probe stores 1 in two bytes, so a zero first byte means the
// high byte comes first.
bool SmartIsBigEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t *>(&probe) == 0;
}

void SwapPair(uint8_t (&pair)[2]) {
    uint8_t low = pair[0];
    pair[0] = pair[1];
    pair[1] = low;
}

// The disk sends its 16-bit fields low byte first.
void SmartWordSwap(SMART_VALUES *pValues) {
    SwapPair(pValues->revision);
    SwapPair(pValues->offline_time);
    SwapPair(pValues->capability);
    for (SMART_ATTRIBUTE &attr : pValues->attributes) {
        SwapPair(attr.flags);
    }
}

}  // namespace

extern "C" int SmartValuesRead(const char *szDevPath, int fd, SMART_VALUES *pValues) {
    SMART_CMD_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    if (iface == sas_command_interface) {
        return -1;
    }
    // A nonzero result goes back unchanged, before any swapping.
    if (int rc = iface(fd, SMART_CMD_READ_VALUES, reinterpret_cast<unsigned char *>(pValues))) {
        return rc;
    }
    if (SmartIsBigEndian()) {
        SmartWordSwap(pValues);
    }
    return 0;
}
