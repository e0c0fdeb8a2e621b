// Frees a list of mounted-volume records.
#include <stdlib.h>

#include "vexo/volume.h"

extern "C" void VEXOVolInfoListFree(VEXOVOLINFOLIST *pList) {
    while (pList) {
        VEXOVOLINFOLIST *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
