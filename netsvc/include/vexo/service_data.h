// Service data folders: the system services that keep their data on a data
// volume (web, photo and the other shared folders of a service, the download
// and printer-spool folders at a volume's root, the database folders), each
// reached through a fixed link under /var/services.
#ifndef VEXO_SERVICE_DATA_H
#define VEXO_SERVICE_DATA_H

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

#ifdef __cplusplus
}
#endif

#endif
