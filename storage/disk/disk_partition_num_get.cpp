// Splits a device path into its leading part and its partition number.
#include <stdio.h>
#include <string.h>

#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_partition_num_get");

extern "C" int VEXODiskPartitionNumGet(const char *szPath, char *szBuf, int cbBuf) {
    if (!szPath || !szBuf || cbBuf < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    if (cbBuf == 1) {
        return -1;  // no room for a leading part: nothing can be read
    }
    // The leading run of characters other than 1-9 (so "md0" stays whole),
    // then a decimal number.
    char format[32];
    snprintf(format, sizeof format, "%%%d[^1-9]%%d", cbBuf - 1);
    int number = 0;
    int n = sscanf(szPath, format, szBuf, &number);
    if (n == 2) {
        return number;
    }
    if (n == 1 && strcmp(szBuf, szPath) == 0) {
        return 0;
    }
    return -1;
}
