// Service data folders: the system services that keep their data on a data
// volume (web, photo and the other shared folders of a service, the download
// and printer-spool folders at a volume's root, the database folders), each
// reached through a fixed link under /var/services.
#ifndef VEXO_SERVICE_DATA_H
#define VEXO_SERVICE_DATA_H

#include "vexo/volume.h"

#ifdef __cplusplus
extern "C" {
#endif

// Service ids of the data folders.
enum {
    VEXO_SERVICE_ID_WEB = 1,
    VEXO_SERVICE_ID_PHOTO = 2,
    VEXO_SERVICE_ID_NETBACKUP = 3,
    VEXO_SERVICE_ID_DOWNLOAD = 4,
    VEXO_SERVICE_ID_VIDEO = 5,
    VEXO_SERVICE_ID_MUSIC = 6,
    VEXO_SERVICE_ID_MYSQL = 7,
    VEXO_SERVICE_ID_SPOOL = 8,
    VEXO_SERVICE_ID_CAMERADEPOT = 9,
    VEXO_SERVICE_ID_HOMES = 10,
    VEXO_SERVICE_ID_PGSQL = 11,
    VEXO_SERVICE_ID_MAX = 11,
};

// 1 when one of the service's support keys of the factory settings reads
// "yes" (any case), 0 when none does (spool, homes and pgsql have no keys), -1
// for an id outside 1 to 11 (0x0D00) or when the keys cannot be listed.
int VEXOServiceIsSupported(int id);

// The id of the service whose shared folder bears that name (web, photo,
// NetBackup, video, music or cameradepot, in any case) when the service is
// supported, else 0; an empty name gives 0 with 0x0D00.
int VEXOServiceIdGet(const char *szShareName);


// The link folder of the services.
#define VEXO_SERVICE_LINK_DIR "/var/services"

// Where a service keeps its data (VEXO_SERVICE_SETTING.share_type).
enum {
    VEXO_SERVICE_SHARE_HIDDEN = 0,    // "@<name>" at a volume's root
    VEXO_SERVICE_SHARE_FOLDER = 1,    // the shared folder of its name
    VEXO_SERVICE_SHARE_DATABASE = 2,  // "@database/<name>" on a volume
};

// Codes of the service data folders.
enum {
    VEXO_E_SERVICE_NOT_LINK = 0xE200,     // the service's link path is no symbolic link
    VEXO_E_SERVICE_NO_ROOM = 0x2500,      // the data does not fit on the new volume
    VEXO_E_SERVICE_NO_VOLUME = 0x8300,    // no volume fits the service
    VEXO_E_SERVICE_DISK_FULL = 0x2900,    // a folder cannot be made: the disk is full
    VEXO_E_SERVICE_MKDIR = 0x3C00,        // a folder cannot be made
    VEXO_E_SERVICE_NOT_DIR = 0xA100,      // missing, or not a folder
};

// One row of the table of services with data on a volume, completed at run time.
typedef struct VEXO_SERVICE_SETTING {
    int id;                // 1 to 11
    int link_valid;        // 1 when the link points at an existing folder
    char name[52];         // the share or folder name
    char link_path[52];    // "/var/services/<...>"
    char run_key[52];      // the settings key that tells whether it runs ("" for none)
    char link_target[52];  // what the link points at
    char volume[52];       // the volume of the link target
    char share_name[128];  // the share's stored name, "@<name>" or "@database/<name>"
    int supported;         // 1 when its support keys say yes (or the table says so)
    int share_type;        // VEXO_SERVICE_SHARE_*
    int flag;              // a further table value
    int volume_kinds;      // volume kinds the data may live on: 1 internal, 4 USB, 8 eSATA (0 counts as 1)
    int excluded_fs;       // bit n: file-system kind n may not hold the data
    int on_external;       // 1 when the volume is a USB or eSATA volume
} VEXO_SERVICE_SETTING;

// Fills the record of a service: 1 when its link points at an existing
// folder, 0 when not, -1 (0x0D00 for an id outside 1 to 11).
int VEXOServiceSettingGet(int id, VEXO_SERVICE_SETTING *pSetting);
// The folder text of the record's type: 0, or -1 (an unknown type; 0x0200
// with the length needed, returned instead, when the buffer is too small).
int VEXOServiceShareNameGet(const VEXO_SERVICE_SETTING *pSetting, char *szBuf, int cbBuf);
// Points the service's link at a folder, or removes it.  0 or -1.
int VEXOServiceLinkSet(int id, const char *szTarget);
int VEXOServiceLinkRemove(int id);
// Moves the links of the services whose shared folders are renamed or moved.
// 0 after its checks (link errors are logged); -1 with 0x0D00.
int VEXOServiceShareUpdate(const char *szOldName, const char *szNewName, const char *szNewPath);
// The link's target and its volume: 1 the target folder exists, 0 no link or
// no target, -1 (0xE200 not a link, 0x8000).
int VEXOServiceVolumeGetByLink(const char *szLink, char *szTarget, int cbTarget, char *szVolume, int cbVolume);
// The folder that holds the share's path: 1, 0 when no such share, -1.
int VEXOServiceVolumeGetByShare(const char *szShare, char *szBuf, int cbBuf);
// The volume that already holds the service's data, among the volumes given
// (NULL: the mounted volumes of its kinds): 1 with its root, 0 none, -1.
int VEXOServiceDataSearch(const VEXOVOLINFOLIST *pVolumes, const VEXO_SERVICE_SETTING *pSetting, char *szBuf,
                          int cbBuf);
// The volume for the service's data: where it is already, else the first
// mounted, writable volume of its kinds and file systems whose space may
// hold it.  1 with its root; else the search's 0 or -1 (0x8300 no volume fits).
int VEXOServiceNewVolumeDecide(const VEXOVOLINFOLIST *pVolumes, const VEXO_SERVICE_SETTING *pSetting, char *szBuf,
                               int cbBuf);
// 1 when the data (folder under sub-folder on the old volume) does not fit
// in the room of the new volume, 0 when it fits, -1 for bad arguments.
int CheckTargetFolderSize(const char *szFolder, const char *szSubFolder, const char *szOldVolume,
                          const char *szNewVolume);
// Creates the service's shared folder or folder at the data path.  0 or -1.
int VEXOServiceVolumeSet(const VEXO_SERVICE_SETTING *pSetting, const char *szDataPath);
// Places the service on a volume and points its link there.  0 or -1.
int VEXOServiceSet(int id, const char *szVolume);
// Moves the service's data to the new volume (shared folders move with their share).  0 or -1.
int VEXOServiceVolumeChange(const VEXO_SERVICE_SETTING *pSetting, const char *szNewVolume);
// Sets a service up on its volume, or on a chosen one.  0 or -1.
int VEXOServiceShareSet(int id);
int VEXOServiceShareSetByName(const char *szName);
// Removes the service's shared folder (with its data) or its folder.  0 or -1.
int VEXOServiceShareRemove(const VEXO_SERVICE_SETTING *pSetting);
// 1 when the folder exists and is empty, else 0 (0x0D00 empty path, 0xA100
// missing or not a folder, 0x8000 another failure to open it).
int VEXOServiceFolderIsEmpty(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
