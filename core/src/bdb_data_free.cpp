// Freeing a buffer filled by a read.
#include <stdlib.h>

#include "vlibc/bdb.h"

extern "C" void VLIBCBdbDataFree(void *pData) { free(pData); }
