// The update command's own interface: the run settings, the report files and
// result codes, the version records and the patch analysis, the boot images,
// the checksum lists, the factory partition and the BIOS staging, and the full
// run.  Everything here works on the one run of the process (gUpdt).
#ifndef VEXO_UPDATER_H
#define VEXO_UPDATER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Result codes of a run (0 success); the closing progress text carries them
// negated, the exit status unchanged.
enum {
    UPDT_OK = 0,
    UPDT_ERR_OPEN_CWD = 1,         // starting directory cannot be opened
    UPDT_ERR_RETURN_CWD = 2,       // return to the starting directory failed
    UPDT_ERR_CHDIR = 3,            // update directory cannot be entered
    UPDT_ERR_MOUNT_ROOT = 5,       // disk system partition cannot be mounted on /tmpRoot
    UPDT_ERR_READ_VER = 6,         // a system's version file missing or invalid
    UPDT_ERR_READ_PATCH_VER = 7,   // the patch's version file missing or invalid
    UPDT_ERR_READ_MOD = 8,         // the running system's model identifier unreadable
    UPDT_ERR_READ_PATCH_MOD = 9,   // the patch's model identifier unreadable
    UPDT_ERR_VERSION = 10,         // the patch's build is not newer
    UPDT_ERR_COMPANY = 12,         // the model identifiers differ
    UPDT_ERR_PATCH = 13,           // a major version below 2
    UPDT_ERR_BKP_BOOTMEDIA = 15,   // old boot images cannot be backed up
    UPDT_ERR_SPACE = 16,           // no room, or the images cannot be installed
    UPDT_ERR_BOOTMEDIAOP = 19,     // boot-loader script or image table
    UPDT_ERR_TOO_OLD = 20,         // running system too old for the patch
    UPDT_ERR_BOOTMEDIA = 21,       // boot/factory partition, BIOS step
    UPDT_ERR_MEMORY = 23,          // the run's own work ran out of memory
    UPDT_ERR_COPY = 26,            // copy stage failed
};

#define UPDT_RESULT_KEY_COUNT 51
// The message key of every result code 0..50.
extern const char *const UPDT_RESULT_KEYS[UPDT_RESULT_KEY_COUNT];

// ---------------------------------------------------------------------------
// Report files.
#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_LOG_FILE "/var/log/vexoupdate.log"
#define UPDT_LOG_LIMIT 10000

// Writes text over the start of path under an exclusive flock: 0 written, -1
// the file can be neither opened nor created, -2 the lock was not obtained,
// -3 the write failed (a lock not obtained is logged once a run).  A missing
// file is created with mode 0600 whatever the umask; an entry at path that is
// not root's own plain file (a link, a FIFO, a file of another user's, a file
// that others may open) is never written to: it is removed, logged, and the
// file made anew.
int ProgressFileWrite(const char *szPath, const char *szText, int fRetry);
// "%c:%d:      " to the progress file; the outcome is not reported.
void ProgressSet(char stage, int number);
// key="value" over the start of the message file.
void MessageSet(const char *szKey, const char *szValue);
// Empties the update log when it is larger than 10000 bytes.
void UpdateLogTrim(void);
// Appends "<local time>\t<text>" to the update log; NULL writes nothing.
void UpdateLogAppend(const char *szText);

// ---------------------------------------------------------------------------
// Version records.
typedef struct UPDT_VERSION_INFO {
    char unique[36];
    int32_t majorversion;
    int32_t minorversion;
    int32_t version;
    int32_t buildnumber;
    int32_t buildphase;
} UPDT_VERSION_INFO;

typedef struct UPDT_PATCH_INFO {
    char unique[36];
    int32_t majorversion;
    int32_t minorversion;
    int32_t buildphase;
    int32_t buildnumber;
    int32_t version;
    int64_t extractsize;         // KB
    int64_t packageextractsize;  // KB
    int64_t indexdbextractsize;  // KB
} UPDT_PATCH_INFO;

int SysInfoGet(const char *szRoot, UPDT_VERSION_INFO *pInfo, int *pErr);
int PatchInfoGet(const char *szDir, UPDT_PATCH_INFO *pInfo, int *pErr);
int VersionCheck(const UPDT_VERSION_INFO *pSys, const UPDT_PATCH_INFO *pPatch, int fSkipMinimum,
                 int fOnDisk, int *pErr);
int SysPartResizeable(int64_t sectorsPart1);
int SysPartRoomCheck(int64_t kbNeeded);
int CheckPackageSize(const UPDT_PATCH_INFO *pPatch);
int AnalyzePatch(int fNetInstall, UPDT_PATCH_INFO *pPatch);
int MountRootPartition(const char *szDev, const char *szMountPoint);
int UnmountPath(const char *szMountPoint);

// ---------------------------------------------------------------------------
// Boot images.
typedef struct UPDT_IMAGE_INFO {
    const char *szPartName;
    const char *szFileName;
    uint32_t startAddr;
    uint32_t dataLength;
    uint32_t partSize;
    int32_t balance;
    int32_t blockCount;
    int32_t needUpdate;
    int32_t required;
} UPDT_IMAGE_INFO;

#define UPDT_IMAGE_ROWS 8
#define UPDT_BACKUP_DIR "vexob@ckup"
#define UPDT_CKSUM_LIST "checksum.vexo"
// Written last into the backup folder: the folder counts as a backup only with
// it.  Key=value lines: "system" the running system's version
// (major.minor.buildphase.buildnumber) whose images the folder holds, and one
// line per image, "saved" (a copy is in the folder) or "absent" (the boot
// partition did not hold it).
#define UPDT_BACKUP_MARKER "backup.done"

// Copies the built-in rows into gUpdt.images (row count 8).
void UPDTImageTableInit(void);
// Fills need update and data length of every row, and notes which images the
// boot partition holds before anything is written.
int VEXOBootInitPatch(void);
// Makes sure the backup folder holds the running system's images of every row
// that needs an update.  A folder that already holds them (left by a run that
// was interrupted or failed) is kept and completed, never overwritten from the
// partition, which such a run may have half written; any other folder is
// cleared first.  The marker is written last.
int BackupBootImages(void);
int InstallImages(int fR);
int ChecksumLineReplace(const char *szSource, const char *szTarget, const char *szName);
int VEXOBootVerifyPatch(void);
// Puts the running system's images back from the backup folder, and only from
// a complete backup of the running system: first the images that it did not
// hold are removed (room for the copies), then its copies go back.  Without
// such a backup only the images that were not on the partition before this
// run are removed; nothing else is touched.  0, or -1 when some image could
// not be put back.
int RestoreBootImages(void);
// Runs one shell command line: 0, or -1 (logged) when the shell cannot be run
// or the command does not end with exit status 0.
int UPDTExecute(const char *szCmd);

// ---------------------------------------------------------------------------
// Checksum lists (values are the core library's code numbers; the error state
// is not touched).  A listed name that is absolute or has a ".." component, and
// a list larger than 64 KiB, fail with 0x3800; a list that is no plain file
// with 0x0900.  CksumTmpCompare reads /tmp/cksum.tmp only when it is root's
// own plain file (else 0x0900).
int VEXOCksumDirCheck(const char *szDir);
int CksumDirVerify(const char *szDir, int fClosingRequired);
int CksumSpotSum(const char *szPath, int32_t *pOffset, int32_t *pSpot, int32_t *pSize);
int CksumTmpCompare(const char *szCrc, const char *szSize);

// ---------------------------------------------------------------------------
// Factory partition and BIOS.
#define UPDT_RCPOWER_MARKER "/var/.updater_enable_rcpower"
int FactoryPartUpdate(void);
int VEXOFactoryVerifyPatch(int bits);
int BiosUpgrade(void);
int BiosStage(const char *szImage, const char *szRevision, int fRcPowerStep);

// ---------------------------------------------------------------------------
// The run.
typedef struct UPDT_RUN {
    char szVolume[32];          // "/volume1", or the argument of -v, -r, -d
    char szUpdateDir[256];      // set by the full run before its first step
    char szVersionFile[128];    // -p
    char szEvent[64];           // -c
    int fDecompress;            // -x
    int fR;                     // -r
    int fDiskCheck;             // -d
    int fConfigUpgrade;         // -c
    int fGroup;                 // -g
    int fNetInstall;            // installer environment: /initrd missing
    int fBootPart;              // the unit has boot partitions
    UPDT_IMAGE_INFO images[UPDT_IMAGE_ROWS];
    int cImages;
} UPDT_RUN;

extern UPDT_RUN gUpdt;

// The command: options, the chosen job, the exit status.
int UPDTMain(int argc, char **argv);
// The disk check (-d): 0, a result code, or -1 outside the installer environment.
int UPDTDiskCheck(void);
// The configuration upgrade (-c): both tables always run; 0 or -1.
struct CONFIG_UPDATE_ROW;
int UPDTConfigUpgrade(const struct CONFIG_UPDATE_ROW *pTableA, const struct CONFIG_UPDATE_ROW *pTableB);
// The steps of the full run between its preparation and its closing: the
// result code, and the stage letter in *pStage.
int UPDTFullRun(char *pStage);

#ifdef __cplusplus
}
#endif

#endif
