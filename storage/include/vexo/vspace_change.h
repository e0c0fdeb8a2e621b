// Adding, removing and changing the virtual-space layers of a space.
#ifndef VEXO_VSPACE_CHANGE_H
#define VEXO_VSPACE_CHANGE_H

#ifdef __cplusplus
extern "C" {
#endif

// The configurations of one layer type; an entry of type 0 ends an array.
typedef struct VSPACE_CONF {
    int type;         // the layer type bit (4 HA, 2 snapshot origin, 1 SSD cache)
    void *pConfList;  // the type's configuration list, or null
} VSPACE_CONF;

// The configurations of every layer type into *ppConf (freed with
// VEXOVSpaceConfFree): a value of 0 or more, or -1 (0x0D00 for a null address).
int VEXOVSpaceConfEnum(VSPACE_CONF **ppConf);
// Frees an array from VEXOVSpaceConfEnum with its lists; null allowed.
void VEXOVSpaceConfFree(VSPACE_CONF *pConf);

#ifdef __cplusplus
}
#endif

#endif
