// The built-in table of the services that keep their data on a volume.
#include <string.h>

#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vlibc/conf.h"

namespace vexosvc {

// Rows are found by index, so each row's position must equal its id; row 0 only fills the place of
// the invalid id 0. A null key list means support comes from the last column alone.
const ServiceRow kServiceTable[kServiceRows] = {
    {0, "", "", nullptr, 0, 0, 0, nullptr, 0},
    {1, "web", "/var/services/web", "runweb", kSharedFolder, 1, 1, "supportweb", 0},
    {2, "photo", "/var/services/photo", "runphoto", kSharedFolder, 1, 1, "supportphoto,supportmediaservice", 0},
    {3, "NetBackup", "/var/services/NetBackup", "runnetbkp", kSharedFolder, 1, 1, "netbkp", 0},
    {4, "download", "/var/services/download", "download_enabled", kHiddenFolder, 1, 13, "support_download", 0},
    {5, "video", "/var/services/video", "runmediaservice", kSharedFolder, 1, 1, "supportmediaservice", 0},
    {6, "music", "/var/services/music", "runmediaservice", kSharedFolder, 1, 1,
     "supportmediaservice,support_audio,supportitunes", 0},
    {7, "mysql", "/var/services/mysql", "runmysql", kDatabaseFolder, 1, 1, "supportmysql", 0},
    {8, "spool", "/var/services/printer", nullptr, kHiddenFolder, 0, 1, nullptr, 1},
    {9, "cameradepot", "/var/services/cameradepot", "runcameradepot", kSharedFolder, 1, 1, "supportcameradepot", 0},
    {10, "homes", "/var/services/homes", "userHomeEnable", kSharedFolder, 0, 1, nullptr, 1},
    {11, "pgsql", "/var/services/pgsql", "runpgsql", kDatabaseFolder, 1, 1, nullptr, 1},
};

namespace {

// Every file-system kind but ext4 (3).
constexpr int kAllButExt4 = 503;

}  // namespace

// The USB volume key is read once, on the first call, and kept for the life of the process. The id
// must already be in range.
VolumeMasks MasksOf(int id) {
    static const bool usbVolume = VLIBCConfSupportCheck("support_usb_volume") == 1;
    if (!usbVolume) {
        return {kServiceTable[id].volumeKinds, 0};
    }
    // These values replace the row's own kinds, so download's 13 becomes 4. The mask 503 is 511 -
    // 8: of the low nine bits only bit 3 is clear.
    return {id == VEXO_SERVICE_ID_PGSQL ? 1 : 4, kAllButExt4};
}

// An exact, case-sensitive match: "NetBackup" gives 3, "netbackup" gives 0. Row 8 answers to
// "printer", not to its table name "spool". A new table row needs an entry here as well, or strcmp
// would meet a null pointer.
int IdOfName(const char *szName) {
    static constexpr const char *kNames[kServiceRows] = {
        "", "web", "photo", "NetBackup", "download", "video", "music", "mysql", "printer", "cameradepot", "homes", "pgsql",
    };
    for (int id = 1; id < kServiceRows && szName; ++id) {
        if (strcmp(szName, kNames[id]) == 0) {
            return id;
        }
    }
    return 0;
}

}  // namespace vexosvc
