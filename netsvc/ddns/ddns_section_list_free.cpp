// Freeing a list of dynamic-DNS section names.
#include <stdlib.h>

#include "vexo/ddns.h"

extern "C" void VEXODDNSSectionListFree(VEXO_DDNS_SECTION *pHead) {
    while (pHead) {
        VEXO_DDNS_SECTION *next = pHead->pNext;
        free(pHead);
        pHead = next;
    }
}
