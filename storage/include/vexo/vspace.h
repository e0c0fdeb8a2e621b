// Virtual-space layers: the devices stacked on a space's own device (an HA
// mirror, a snapshot origin, an SSD cache) and the status file that records
// them, one line per space.
//
// Layer types are bits, stacked from the space's own device upwards in the
// order HA, SNAPSHOT_ORG, FCACHE; the layer table (VSPACE_LAYER_OPS) is the
// one place that maps a type to its name.  The status file
// /tmp/vspace_layer.status holds per space the line
//
//     <UUID>="SPACE:<space path>[,<layer name>:<device>]...,REFERENCE:<reference path>"
//
// (the empty key for a space without UUID), the layers in stacking order.
// Every successful write is copied to /etc/space/vspace_layer.conf.  Readers
// and writers serialize through flock on /tmp/vspace_layer.lock: shared for
// the record reader, exclusive for writers and the line-by-line readers.
//
// A space's layer record in memory is a VLIBC_SZHASH with the keys "SPACE",
// "REFERENCE", the names of its layers and, when read from the file, "UUID"
// (the key of its line).  A layer name with an empty value counts as absent
// where a layer's presence is asked for.
#ifndef VEXO_VSPACE_H
#define VEXO_VSPACE_H

#include <stdio.h>

#include "vexo/space.h"
#include "vlibc/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VSPACE_LAYER_STATUS_FILE "/tmp/vspace_layer.status"
#define VSPACE_LAYER_CONF_FILE "/etc/space/vspace_layer.conf"
#define VSPACE_LAYER_LOCK_FILE "/tmp/vspace_layer.lock"

// Layer type bits; sets of layers are masks.
enum {
    VSPACE_LAYER_FCACHE = 1,        // "FCACHE": SSD cache (top)
    VSPACE_LAYER_SNAPSHOT_ORG = 2,  // "SNAPSHOT_ORG": snapshot origin
    VSPACE_LAYER_HA = 4,            // "HA": HA mirror (lowest)
    VSPACE_LAYER_ALL = 7,
};

// Codes of the layer family beside the core library's.
enum {
    VSPACE_E_NO_LAYER_TYPE = 0xBC00,  // the layer type is not in the table
};

// One pair of a parsed entry, singly linked.
typedef struct VSPACE_LAYER_NODE {
    int type;      // the type bit of the name; -1 for "SPACE", "REFERENCE" and unknown names
    char *szName;  // own copy
    char *szValue; // own copy
    struct VSPACE_LAYER_NODE *pNext;
} VSPACE_LAYER_NODE;

// Which space's record to read: the UUID when set, else the space path.
typedef struct VSPACE_LAYER_QUERY {
    const char *szUuid;
    const char *szSpacePath;
} VSPACE_LAYER_QUERY;

// Which space's line to read: the reference path when set, else the space path.
typedef struct VSPACE_PATH_QUERY {
    const char *szReferencePath;
    const char *szSpacePath;
} VSPACE_PATH_QUERY;

// --- the inputs of the layer operations: built on the stack by the
// dispatchers, only read by the operations.

typedef struct VSPACE_LAYER_INPUT {
    const char *szUnderPath;  // the device the layer sits on
    SPACE_INFO *pSpaceInfo;
    void *pConf;  // the layer's configuration (ConfSearch), or NULL
} VSPACE_LAYER_INPUT;

typedef struct VSPACE_LAYER_DEL_INPUT {
    const char *szLayerPath;  // the device the layer presents
    SPACE_INFO *pSpaceInfo;
    const char *szUnderPath;
} VSPACE_LAYER_DEL_INPUT;

typedef struct VSPACE_LAYER_UNLOAD_INPUT {
    const char *szLayerPath;
    SPACE_INFO *pSpaceInfo;
} VSPACE_LAYER_UNLOAD_INPUT;

typedef struct VSPACE_LAYER_SIZE_INPUT {
    SPACE_INFO *pSpaceInfo;
    const char *szUnderPath;
} VSPACE_LAYER_SIZE_INPUT;

typedef struct VSPACE_LAYER_STAT_INPUT {
    SPACE_INFO *pSpaceInfo;
    const char *szLayerPath;
} VSPACE_LAYER_STAT_INPUT;

// Flags of a change: the reference path, the RAID UUID.
enum {
    VSPACE_CHANGE_REFERENCE = 1,
    VSPACE_CHANGE_RAID_UUID = 2,
};

typedef struct VSPACE_LAYER_CHANGE_INPUT {
    int flags;  // VSPACE_CHANGE_*
    SPACE_INFO *pSpaceInfo;
    const char *szOldRaidUuid;
    const char *szNewRaidUuid;
    const char *szNewReferencePath;
} VSPACE_LAYER_CHANGE_INPUT;

// Actions of ParamCheck and VEXOVSpaceCanDo; 5 to 11 only the latter tells apart.
enum {
    VSPACE_ACTION_CREATE = 0,
    VSPACE_ACTION_DELETE = 1,
    VSPACE_ACTION_LOAD = 2,
    VSPACE_ACTION_UNLOAD = 3,
    VSPACE_ACTION_REFERENCE_CHANGE = 4,
    VSPACE_ACTION_CHANGE = 12,  // a change of reference path or RAID UUID
};

typedef struct VSPACE_LAYER_CHECK_INPUT {
    int spaceType;  // SPACE_TYPE_ of the space
    void *pConf;
    int action;  // VSPACE_ACTION_
    int flags;   // bit 0: check without a configuration
} VSPACE_LAYER_CHECK_INPUT;

typedef struct VSPACE_LAYER_SEARCH_INPUT {
    SPACE_INFO *pSpaceInfo;
    void *pConfList;  // from ConfGet
} VSPACE_LAYER_SEARCH_INPUT;

// Size of the device path that Create and Load write.
#define VSPACE_LAYER_PATH_SIZE 128

// One row of the layer table: a layer type with its operations.  Any
// operation may be absent (NULL) except Delete, Load and Unload.
typedef struct VSPACE_LAYER_OPS {
    int type;          // type bit; 0 ends the table
    const char *name;  // "HA", "SNAPSHOT_ORG", "FCACHE"
    // Builds the layer on the device under it and writes the device path it
    // presents (VSPACE_LAYER_PATH_SIZE bytes): 0 or more when done.
    int (*pfnCreate)(const VSPACE_LAYER_INPUT *pInput, char *szOut);
    // Removes the layer and its persistent state.
    int (*pfnDelete)(const VSPACE_LAYER_DEL_INPUT *pInput);
    // Brings an existing layer up and writes its device path (as Create).
    int (*pfnLoad)(const VSPACE_LAYER_INPUT *pInput, char *szOut);
    // Takes the layer down, keeping its persistent state.
    int (*pfnUnload)(const VSPACE_LAYER_UNLOAD_INPUT *pInput);
    // Follows a change of reference path or RAID UUID; -99: nothing to do.
    int (*pfnReferenceChange)(const VSPACE_LAYER_CHANGE_INPUT *pInput);
    // Follows a size change of the device under the loaded layer.
    int (*pfnSizeUpdate)(const VSPACE_LAYER_SIZE_INPUT *pInput);
    // 0, with 1 in *pfLive when the layer is live.
    int (*pfnStat)(const VSPACE_LAYER_STAT_INPUT *pInput, int *pfLive);
    // One-time preparation of the layer type.
    int (*pfnInit)(int spaceType);
    // Nonzero when the action may run on a space of the given type.
    int (*pfnParamCheck)(const VSPACE_LAYER_CHECK_INPUT *pInput);
    // Nonzero when the layer type is available on this system.
    int (*pfnIsSupport)(void);
    // Nonzero when the space's configuration is in the list; writes it.
    int (*pfnConfSearch)(const VSPACE_LAYER_SEARCH_INPUT *pInput, void **ppConf);
    // The type's configuration list (the caller frees it with ConfFree), or NULL.
    void *(*pfnConfGet)(void);
    // Frees a list from ConfGet; NULL allowed.
    void (*pfnConfFree)(void *pConfList);
    // Not called by the system.
    int (*pfnExtra)(void);
} VSPACE_LAYER_OPS;

// --- the status file.  0 on success, -1 on failure (error state set) unless
// said otherwise.

// Takes flock op (1 shared, 2 exclusive) on /tmp/vspace_layer.lock: up to
// 201 tries 50 ms apart, each failed one logged.  The open lock stream goes
// to *ppLock.  0x0D00 for op 0 or a NULL ppLock, 0x0900 when the lock file
// cannot be opened, 0x0400 when the lock stays busy.
int VEXOVSpaceLayerLock(int op, FILE **ppLock);
// Releases a held lock and clears *ppLock; nothing when none is held.
void VEXOVSpaceLayerUnlock(FILE **ppLock);
// Takes the exclusive lock and opens the status file with the fopen mode:
// the stream, or NULL (0x0900: the file cannot be opened; the lock is
// released again).
FILE *VEXOVSpaceLayerOpen(FILE **ppLock, const char *szMode);
// Closes a stream of VEXOVSpaceLayerOpen, archives the file when the stream
// was open for writing, and releases the lock.
int VEXOVSpaceLayerClose(FILE *fp, FILE **ppLock);
// Copies the status file to /etc/space/vspace_layer.conf with /bin/cp -f;
// -1 only when the copy cannot be run (its exit status is not examined).
int VEXOVSpaceLayerArchive(void);

// Parses an entry: the pairs go into *ppHash (when given; it must hold a
// hash) and, in order, into a new node list at *ppNodes (when given; freed
// with VEXOVSpaceLayerNodeListFree).  A pair without a colon fails the parse:
// the pairs before it stay in the hash and no node list is handed out.
int VEXOVSpaceLayerEntryParse(const char *szEntry, VLIBC_SZHASH **ppHash, VSPACE_LAYER_NODE **ppNodes);
// Frees a node list and clears the pointer; NULL allowed.
void VEXOVSpaceLayerNodeListFree(VSPACE_LAYER_NODE **ppNodes);
// The entry text of a record (heap; caller frees): the SPACE pair, the layer
// pairs present in layer order, the REFERENCE pair.  NULL for an empty record
// or when memory fails.
char *VEXOVSpaceLayerEntryToStr(const VLIBC_SZHASH *pHash);

// Reads one space's record from the status file at szFile, by UUID (the
// line's key) or else by space path, into *ppHash (when given; it must hold a
// hash) with "UUID" set to the line's key, and its pairs into *ppNodes.
// 0x2000 when there is no file or no line; 0x0400 lock busy; 0x0D00.
int VEXOVSpaceLayerGet(const char *szFile, const VSPACE_LAYER_QUERY *pQuery, VLIBC_SZHASH **ppHash,
                       VSPACE_LAYER_NODE **ppNodes);
// Writes one space's record under szKey ("" for a space without UUID); a
// record without layers removes the line.  An empty record writes nothing.
// 0x0D00 also for a value holding a comma or a line break (nothing written).
// A failed archive after the write gives -1; the new line stays.
int VEXOVSpaceLayerSet(const char *szKey, const VLIBC_SZHASH *pHash);
// Removes the line of szKey ("" for the line of a space without UUID), or
// the whole status file when szKey is NULL; archives when fArchive is set.
// 0 also when there is no status file or no such line.
int VEXOVSpaceLayerDelete(const char *szKey, int fArchive);
// Empties the record and sets its "SPACE" and "REFERENCE" from the space.
int VEXOVSpaceLayerInit(const SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash);
// The working set of a layer change: the space's record into *ppHash (when
// given: emptied, or allocated when NULL; a fresh record when the space has
// no line) and its UUID text into *ppUuid (when given; heap, NULL when the
// space has none).  On failure a hash allocated here is freed again.
int VEXOVSpaceCommonInputGet(const SPACE_INFO *pSpace, char **ppUuid, VLIBC_SZHASH **ppHash);
// Frees what VEXOVSpaceCommonInputGet gave; either may be NULL.
void VEXOVSpaceCommonInputFree(char *szUuid, VLIBC_SZHASH *pHash);
// The mask of the layer types the space carries (non-empty values).
int VEXOVSpaceLayerNumGet(const SPACE_INFO *pSpace, int *pMask);
// The device path of the layer `type` of one space, read line by line under
// the exclusive lock.  0x0D00 (also an unknown type), 0x0200, 0x8100 no status
// file, 0x2A00 a line that does not parse, 0x2000 the space's line lacks the
// layer, 0x0600 no line of that space, 0x0100 the buffer is too small.
int VEXOVSpaceLayerPathGet(int type, const VSPACE_PATH_QUERY *pQuery, char *szBuf, int cbBuf);
// The space path of the space one of whose pairs names szDevPath.  0x0D00,
// 0x0200, 0x8100 no status file, 0x0600 no space names the device, 0x0100.
int VEXOVSpaceLayerSpacePathGet(const char *szDevPath, char *szBuf, int cbBuf);

// --- the layer table and the dispatchers over it.  0 on success, -1 on
// failure (error state set; 0xBC00 for a type not in the table, 0xD900 where
// a row lacks the operation) unless said otherwise.  Out buffers are written
// only when given with a positive size; a path that does not fit is 0x0100.
// An absent Create counts as the result -99.

// The row of a type, or NULL (logged).
const VSPACE_LAYER_OPS *VEXOVSpaceImplFind(int type);
// The row's name, or NULL.
const char *VEXOVSpaceImplNameGet(int type);
// The row's configuration list (ConfGet), or NULL.
void *VEXOVSpaceImplConfGet(int type);
// The configuration the row's ConfSearch finds, or NULL.
void *VEXOVSpaceImplConfSearch(int type, const VSPACE_LAYER_SEARCH_INPUT *pInput);
// The row's ConfFree of a non-NULL list.
void VEXOVSpaceImplConfFree(int type, void *pConfList);
// 0 when some row of the mask has no SizeUpdate, else 1.
int VEXOVSpaceImplCanResizeOnline(int mask);

// The value of the layer `type` in the record (-1 when it has no key).
int VEXOVSpaceImplLayerPathGet(const VLIBC_SZHASH *pHash, int type, char *szBuf, int cbBuf);
// The value of the last layer, in layer order, that has a key (an empty value
// counts); 0 without copying when none has.
int VEXOVSpaceImplTopPathGet(const VLIBC_SZHASH *pHash, char *szBuf, int cbBuf);
// The top path and the SNAPSHOT_ORG value into the space record; -1 only
// when the top path cannot be copied.
int VEXOVSpaceImplSpaceInfoFill(const VLIBC_SZHASH *pHash, SPACE_INFO *pSpace);
// The device a layer of that type sits on: the nearest lower layer with a
// non-empty value, else "SPACE" (also for a type not in the table).
int VEXOVSpaceImplUnderPathGet(int type, const VLIBC_SZHASH *pHash, char *szBuf, int cbBuf);
// Writes the record (0x8100 when that fails), fills the space record and
// copies the top path out (a failed copy is only logged).
int VEXOVSpaceImplSetAndFill(const char *szKey, const VLIBC_SZHASH *pHash, SPACE_INFO *pSpace, char *szBuf,
                             int cbBuf);

// Creates (Loads) the layer `type` on szUnderPath; on success records
// "REFERENCE", "SPACE" and the layer's device (empty when the layer wrote
// none) and copies the device out.  The record is unchanged on failure.
int VEXOVSpaceImplCreate(int type, const char *szUnderPath, SPACE_INFO *pSpace, void *pConf, VLIBC_SZHASH **ppHash,
                         char *szOut, int cbOut);
int VEXOVSpaceImplLoad(int type, SPACE_INFO *pSpace, const char *szUnderPath, void *pConf, VLIBC_SZHASH **ppHash,
                       char *szOut, int cbOut);
// Loads the row's layer when its ParamCheck allows a load, else creates it
// when it allows a create (its configuration searched in pConfList); -1
// without a log line when the type is not supported or the create refused.
int VEXOVSpaceImplLoadOrCreate(const VSPACE_LAYER_OPS *pRow, const char *szUnderPath, SPACE_INFO *pSpace,
                               void *pConfList, VLIBC_SZHASH **ppHash, char *szOut, int cbOut);
// Deletes (Unloads) the layer presenting szLayerPath; on success its key
// leaves the record and the under path is copied out.  On failure the
// record is unchanged; Delete then copies szLayerPath out.
int VEXOVSpaceImplDelete(int type, const char *szLayerPath, SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash, char *szOut,
                         int cbOut);
int VEXOVSpaceImplUnload(int type, const char *szLayerPath, SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash, char *szOut,
                         int cbOut);
// Unloads the row's layer when its ParamCheck allows an unload (0x0300
// otherwise) and drops its key.
int VEXOVSpaceImplUnloadChecked(const VSPACE_LAYER_OPS *pRow, const char *szLayerPath, SPACE_INFO *pSpace,
                                VLIBC_SZHASH *pHash);
// Unloads every layer with a non-empty value, top down.  Out: the under path
// left (the space path when nothing was loaded), or the layer that failed;
// *pMask (when given): the types unloaded.
int VEXOVSpaceImplUnloadAll(SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash, char *szOut, int cbOut, int *pMask);
// Unloads, top down, every layer above `type` that has a key (empty or not),
// keeping the keys.  Out: mode 1 the under path of `type`, mode 2 its own
// value when it has a key, otherwise (and by default) the space path.
int VEXOVSpaceImplUnloadAbove(const char *szUuid, SPACE_INFO *pSpace, int type, VLIBC_SZHASH *pHash, int mode,
                              char *szOut, int cbOut);
// Loads, bottom up from szUnderPath, every layer above `type` that has a key
// (empty or not), each with its configuration searched afresh and on the
// device of the one below.  Out: the last device.  The record is not changed.
int VEXOVSpaceImplLoadAbove(int type, const char *szUnderPath, const char *szUuid, SPACE_INFO *pSpace,
                            VLIBC_SZHASH *pHash, char *szOut, int cbOut);
// SizeUpdate of every layer of the mask that has one, bottom up; each must
// have a key.  Out: the value of the last layer updated, or the space path.
int VEXOVSpaceImplSizeUpdateAll(SPACE_INFO *pSpace, int mask, const VLIBC_SZHASH *pHash, char *szOut, int cbOut);
// ReferenceChange of every layer of the mask that has one; failures are
// logged.  Always 0.
int VEXOVSpaceImplReferenceChangeAll(SPACE_INFO *pSpace, int flags, const char *szNewReferencePath,
                                     const char *szOldRaidUuid, const char *szNewRaidUuid, int mask);
// One step of a walk over the rows comparing a row's type a with the type b
// (stages 1 to 3; found and after are the walk's flags).
int VEXOVSpaceImplStageCheck(int stage, int a, int b, int *pFound, int *pAfter);
// Fills the space's snapshot-origin and top-layer paths from its layer record
// (both empty for a space without layers).  0 (also for a null space), or -1.
int VEXOVSpaceInfoCheck(SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
