// The checksum of a SMART or IDENTIFY sector.
#include "vexo/smart.h"

extern "C" uint8_t SmartChecksum(const unsigned char *pSector) {
    uint8_t sum = 0;
    for (int i = 0; i < SMART_SECTOR_SIZE; ++i) {
        sum = uint8_t(sum + pSector[i]);
    }
    return sum;
}
