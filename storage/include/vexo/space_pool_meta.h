// The pool metadata area: key/value pairs about the logical volumes of a
// storage pool, kept in the pool's reserved logical volume
// <group path>/vexo_vg_reserved_area.
//
// The area begins with a 72-byte header (a 64-byte magic text, then the
// version and the number of live records, 32-bit big-endian); 2048-byte
// records follow, each a 1024-byte key and a 1024-byte value (text, zero
// bytes after it).  A record whose key is "@deleted" is free and is skipped;
// readers stop once they have seen as many live records as the header counts.
// Keys and values hold at most 1023 characters.
//
// Known keys: the iSCSI logical volumes ("iscsi_<n>") map to the space path
// they serve; "<lv>_cache_mode" and "<lv>_cache_uuid" hold the SSD-cache
// binding of a logical volume.  Nothing here takes a lock.
#ifndef VEXO_SPACE_POOL_META_H
#define VEXO_SPACE_POOL_META_H

#include <stdint.h>

#include "vexo/space_block.h"
#include "vlibc/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define POOL_META_AREA_NAME "vexo_vg_reserved_area"
#define POOL_META_MAGIC "VEXOTRON_POOL_META_SUPER_BLOCK"
#define POOL_META_VERSION 1
#define POOL_META_FREE_KEY "@deleted"

// Inserting a key that a live record already has.
#define POOL_META_E_EXISTS 0x2100

// The header, numbers in host order.
typedef struct POOL_META_HEADER {
    char szMagic[64];
    uint32_t version;
    uint32_t count;  // live records
} POOL_META_HEADER;

// One record as it lies in the area.
typedef struct POOL_META_RECORD {
    char szKey[1024];
    char szValue[1024];
} POOL_META_RECORD;

// An open area.
typedef struct POOL_META {
    int32_t fd;         // -1 when not open
    char szPath[260];   // the area's device, for messages
    POOL_META_HEADER header;
} POOL_META;

// The operations of an open area, in slot order.  Each reads the records from
// the area's current position (right after the header once it is open).
typedef struct POOL_META_OPS {
    // 0 added; -1 (0x2100 when a live record met first has the key).
    int (*pfnInsert)(POOL_META *pMeta, const char *szKey, const char *szValue);
    // 1 found (the value copied, cut to the size), 0 none, -1.
    int (*pfnGetByKey)(POOL_META *pMeta, const char *szKey, char *szBuf, int cbBuf);
    // 1 found (the key copied, cut to the size), 0 none, -1.
    int (*pfnGetByValue)(POOL_META *pMeta, const char *szValue, char *szBuf, int cbBuf);
    // 1 replaced, 0 none, -1.
    int (*pfnUpdate)(POOL_META *pMeta, const char *szKey, const char *szValue);
    // 1 deleted, 0 none, -1.
    int (*pfnDelete)(POOL_META *pMeta, const char *szKey);
    // Every live pair set into *ppHash: 0, or -1.
    int (*pfnReadAll)(POOL_META *pMeta, VLIBC_SZHASH **ppHash);
} POOL_META_OPS;

// A lookup: by the key when it is given, else by the value.
typedef struct POOL_META_QUERY {
    const char *szKey;
    const char *szValue;
} POOL_META_QUERY;

// Which space does a logical volume of the pool serve.
typedef struct VEXO_POOL_LV_NAME_PARAM {
    const VEXO_BLOCK *pBlock;  // the pool's super block
    const char *szLvName;
    const char *szVgPath;
} VEXO_POOL_LV_NAME_PARAM;

// Which logical-volume name does a space path get in the pool.
typedef struct VEXO_POOL_LV_PATH_PARAM {
    const char *szSpacePath;
    const char *szVgPath;
    const char *szLvName;  // the name to use, may be null or empty
} VEXO_POOL_LV_PATH_PARAM;

// Opens the area of the group with the open flags, reads and checks its header
// and fills the operations.  0 (positioned at the first record), or -1 with
// the area closed (pMeta->fd -1).
int VEXOSpacePoolMetaOpen(const char *szVgPath, int flags, POOL_META *pMeta, POOL_META_OPS *pOps);
// Closes an open area; null allowed.
void VEXOSpacePoolMetaClose(POOL_META *pMeta);
// Adds every live pair of the group's area to the caller's hash.  0, or -1.
int VEXOSpacePoolMetaEnum(const char *szVgPath, VLIBC_SZHASH **ppHash);
// 1 found (the buffer filled), 0 not found or a query without either text, -1.
int VEXOSpacePoolMetaGet(const char *szVgPath, const POOL_META_QUERY *pQuery, char *szBuf, int cbBuf);
// 0, also when the key was not there; -1.
int VEXOSpacePoolMetaDelete(const char *szVgPath, const char *szKey);

// Reads the header at the descriptor's position.  0, or -1.
int ReadHeader(int fd, POOL_META_HEADER *pHeader);
// Writes the area's header at its current position.  0, or -1.
int PoolMetaHeaderSet(POOL_META *pMeta);

// The space a logical volume serves: its path into the buffer and its type
// into *pSpaceType.  0 (also, with nothing written, for the reserved area and
// for an iSCSI volume that is not recorded), or -1.
int VEXOSpacePoolLvNameParse(const VEXO_POOL_LV_NAME_PARAM *pParam, char *szBuf, int cbBuf, int *pSpaceType);
// The logical-volume name of a space path in the pool.  0, or -1.
int VEXOSpacePoolLvNameGet(const VEXO_POOL_LV_PATH_PARAM *pParam, char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif

#endif
