// The snapshot-origin layer: a device-mapper "snapshot-origin" target stacked
// on a volume's device (layer type 2, "SNAPSHOT_ORG"), through which
// snapshots of the volume can be taken.
//
// The device of /volume<n> (n above 0) is /dev/mapper/vol<n>-origin.  A
// volume record's szSnapOriginPath holds that path while the origin exists
// and is empty otherwise.  The layer exists only on volumes, and only while
// the factory "supportsnapshot" and the setting "enable_snapshot_origin" are
// both "yes".  dmsetup runs without a shell, found on PATH; its standard
// error goes to this process's standard output and its own output to
// /dev/null.
#ifndef VEXO_SNAP_ORIGIN_H
#define VEXO_SNAP_ORIGIN_H

#include "vexo/space.h"
#include "vexo/vspace.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_SNAP_ORIGIN_INIT_MARK "/tmp/snap-origin-module-init"
#define VEXO_SNAP_ORIGIN_SWITCH "enable_snapshot_origin"
#define VEXO_SNAP_ORIGIN_SUPPORT "supportsnapshot"

// --- device helpers

// The size of a block device in 512-byte sectors: BLKGETSIZE64 when it gives
// a size above 0, else BLKGETSIZE; 0 when the device cannot be opened or
// neither request answers.
long long VEXODeviceSectorsGet(const char *szDevice);

// "vol<n>-origin" and "/dev/mapper/vol<n>-origin" for a reference path that
// reads "/volume<n>" with n above 0, in heap strings freed with VLIBCStrFree;
// null for any other path.
char *VEXOSnapOriginNameGet(const char *szReferencePath);
char *VEXOSnapOriginPathGet(const char *szReferencePath);

// Creates the origin of the volume szReferencePath over szDevBelow and copies
// its device path into szOut: 0, or -1 (a null argument, no origin name, or
// dmsetup failed; logged with the command).
int VEXOSnapOriginDmCreate(const char *szDevBelow, const char *szReferencePath, char *szOut, int cbOut);
// Removes the origin of the volume szReferencePath, only when szRecordedPath
// is the device path that the reference path gives: 0, or -1 (nothing is run
// for another path).
int VEXOSnapOriginDmRemove(const char *szReferencePath, const char *szRecordedPath);

// Creates the origin of a volume record over szDevBelow and records its path;
// a record that holds a path already gives 0 and nothing runs.  0 or -1.
int VEXOSnapOriginCreate(SPACE_INFO *pSpace, const char *szDevBelow);
// Gives the origin of a volume record the size of szDevBelow: its table is
// reloaded, then the device is suspended and resumed.  A resume that fails
// drops the loaded table and resumes once more, so the volume is not left
// suspended; the call still fails.  0 (also when either argument is null or
// the record has no origin), or -1.
int VEXOSnapOriginResize(SPACE_INFO *pSpace, const char *szDevBelow);
// Removes the origin of a volume record and clears its path: 0 (also for a
// null record or one without origin), or -1.
int VEXOSnapOriginDelete(SPACE_INFO *pSpace);
// Records the origin path of every volume of the list whose origin device
// exists as a block device.  0, or -1 for a null list.
int VEXOSnapOriginPathFill(SPACE_INFO *pList);
// Once per boot (until VEXO_SNAP_ORIGIN_INIT_MARK exists): removes every stale
// /dev/mapper/vol*-origin entry and makes the mark.  Always 0.
int VEXOSnapOriginModuleInit(void);

// --- the operations of the layer table's SNAPSHOT_ORG row

// Create and Load (the same): the volume's origin over szUnderPath, its
// device path into szOut (VSPACE_LAYER_PATH_SIZE bytes).  0 or -1 (0x0D00).
int SnapshotOrigin_Create(const VSPACE_LAYER_INPUT *pInput, char *szOut);
int SnapshotOrigin_Load(const VSPACE_LAYER_INPUT *pInput, char *szOut);
// Unload and Delete (the same): the origin goes.  0 or -1.
int SnapshotOrigin_UnLoad(const VSPACE_LAYER_UNLOAD_INPUT *pInput);
int SnapshotOrigin_Delete(const VSPACE_LAYER_DEL_INPUT *pInput);
// The origin follows the size of szUnderPath.  0 or -1.
int SnapshotOrigin_SizeUpdate(const VSPACE_LAYER_SIZE_INPUT *pInput);
// The boot clean-up, for volumes and iSCSI target spaces.  0 or -1.
int SnapshotOrigin_Init(int spaceType);
// Nonzero for volumes only, whatever the action.
int SnapshotOrigin_ParamCheck(const VSPACE_LAYER_CHECK_INPUT *pInput);
// Nonzero when "supportsnapshot" and "enable_snapshot_origin" are "yes".
int SnapshotOrigin_IsSupport(void);

// --- switching the layer on and off

// Adds or removes the layer of one volume through the virtual-space entry
// points (logged on failure): 0 or -1; -1 for a null record.
int VEXOSnapOriginEnable(SPACE_INFO *pSpace);
int VEXOSnapOriginDisable(SPACE_INFO *pSpace);
// Turns "enable_snapshot_origin" on and adds the layer to every volume: 0 when
// no volume failed or at least one succeeded; otherwise the setting goes back
// to "no" and the answer is -1.
int VEXOSnapOriginEnableAll(void);
// Removes the layer of every volume (failures logged), leaving the setting as
// it is: 0, or -1 when the volumes cannot be listed.
int VEXOSnapOriginDisableAll(void);

#ifdef __cplusplus
}
#endif

#endif
