// The built-in table of the services that keep their data on a volume.
#include "service_data_internal.h"

namespace vexosvc {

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

}  // namespace vexosvc
