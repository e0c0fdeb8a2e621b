// The built-in table of the services that keep their data on a volume.
#ifndef NETSVC_SERVICE_DATA_INTERNAL_H
#define NETSVC_SERVICE_DATA_INTERNAL_H

#include <stddef.h>

#include <string>

#include "vexo/service_data.h"
#include "vexo/volume.h"

namespace vexosvc {

// Where a service's data lives on its volume.
enum ShareType {
    kHiddenFolder = 0,    // "@<name>" at the volume's root
    kSharedFolder = 1,    // a share of the service's name
    kDatabaseFolder = 2,  // "@database/<name>"
};

struct ServiceRow {
    int id;
    const char *name;         // the share or folder name
    const char *linkPath;     // the link under /var/services
    const char *runKey;       // the settings key that tells whether it runs; nullptr: none
    int shareType;            // ShareType
    int flag;                 // a further table value, not read by these operations
    int volumeKinds;          // volume kinds the data may live on: 1 internal, 4 USB, 8 eSATA
    const char *supportKeys;  // factory keys, comma-separated, any of which says supported; nullptr: none
    int supported;            // the table's own value
};

// Removes the entry at path whatever it is, a folder with all it holds: from a descriptor of the
// folder that holds it, reached without a link past path[0, cbTrusted) (the volume's root), the
// folder emptied from descriptors, never through a link and never into another file system
// (vlibc::EmptyFolderAt, any owner's folders).  True when nothing is left there (also when there
// was nothing); false with errno, and what could not be removed stays.
bool RemoveTreeBelow(const std::string &path, size_t cbTrusted);

// Indexed by id; row 0 is empty.
inline constexpr int kServiceRows = 12;
extern const ServiceRow kServiceTable[kServiceRows];

// The volume kinds and file systems a service's data may use, as this
// process sees the table: on models whose services live on USB volumes
// (factory "support_usb_volume"), read once, every service goes to USB
// volumes with ext4 only, pgsql to internal ones with ext4.
struct VolumeMasks {
    int volumeKinds;
    int excludedFs;
};
VolumeMasks MasksOf(int id);

// The masks of a search: a record of id 0 looks at internal volumes with any file system.
VolumeMasks SearchMasks(const VEXO_SERVICE_SETTING *pSetting);
// A volume that is mounted, writable, of an allowed kind and file system.
bool VolumeAllowed(const VEXOVOLINFO &vol, const VolumeMasks &masks);
// The caller's volume list, or the mounted volumes of those kinds read here.
class MountedVolumes {
public:
    MountedVolumes(const VEXOVOLINFOLIST *pGiven, int kinds);
    ~MountedVolumes();
    MountedVolumes(const MountedVolumes &) = delete;
    MountedVolumes &operator=(const MountedVolumes &) = delete;
    const VEXOVOLINFOLIST *get() const { return list_; }

private:
    const VEXOVOLINFOLIST *list_ = nullptr;
    VEXOVOLINFOLIST *own_ = nullptr;
};

// VEXOServiceNewVolumeDecide without a volume list: 1 with the volume, else
// 0 or -1.
int ChooseVolume(const VEXO_SERVICE_SETTING *pSetting, char *szBuf, int cbBuf);

// The id of a service by the name the share operations use (web, photo,
// NetBackup, download, video, music, mysql, printer, cameradepot, homes,
// pgsql; exact), 0 for any other name.
int IdOfName(const char *szName);

}  // namespace vexosvc

#endif
