// VLIBC_MRESULT: the outcome of one operation applied to several items: one
// error code per item and a flag for a failure of the script plug-ins run
// around the operation.  One heap block; Init may move it.
#ifndef VLIBC_MRESULT_H
#define VLIBC_MRESULT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLIBC_MRESULT {
    unsigned int nItems;  // number of items
    int cbAlloc;          // size of the block in bytes (80 when new: room for 16 items)
    int pluginFailed;     // 1 when the plug-ins failed
    int coreErr[];        // nItems error codes
} VLIBC_MRESULT;

// A new multi-result without items; NULL with 0x0200.
VLIBC_MRESULT *VLIBCMResultAlloc(void);
// NULL is allowed.
void VLIBCMResultFree(VLIBC_MRESULT *pResult);
// Sizes the block for nItems items (growing it when needed), sets every code to
// iCode and clears the plug-in flag.  The block to go on with, or NULL (0x0200:
// the old block is freed; 0x0D00).
VLIBC_MRESULT *VLIBCMResultInit(VLIBC_MRESULT *pResult, unsigned int nItems, int iCode);
int VLIBCMResultSetCoreError(VLIBC_MRESULT *pResult, int idx, int iCode);
// The code array; NULL when there are no items (no error code then).
int *VLIBCMResultCoreErrorsGet(VLIBC_MRESULT *pResult);
int VLIBCMResultSetPluginError(VLIBC_MRESULT *pResult);
// 1 unless the plug-in flag is set, else 0 (also for NULL).
int VLIBCMResultPluginSuccess(const VLIBC_MRESULT *pResult);

#ifdef __cplusplus
}
#endif

#endif
