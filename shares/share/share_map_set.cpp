// The share-right map entry of a share, written from its smb.conf section.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "share_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_map_set");

namespace {

constexpr char kLineFormat[] = "\t%s=%s\n";

// An empty map, mode 0644, when there is none.
bool MapCreate() {
    if (access(VEXO_SHARE_RIGHT_MAP, F_OK) == 0) {
        return true;
    }
    // path-ok: no link; root's folder
    vlibc::UniqueFd fd(open(VEXO_SHARE_RIGHT_MAP, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd || fchmod(fd.get(), 0644) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create /usr/vexo/etc/share_right.map, errno=%m");
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    return true;
}

int AddSection(const char *szSection, VLIBC_SZHASH *pHash) {
    const int ret = VLIBCFileAddSection(VEXO_SHARE_RIGHT_MAP, szSection, pHash, kLineFormat);
    if (ret < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to add section on /usr/vexo/etc/share_right.map:[%s], ret=%d, vexoerr=0x%04X", szSection,
                  ret, VLIBCErrGet());
        return -1;
    }
    return 0;
}

// Replaces the section szSection by the hash under the name szNewName.  A
// section that is not there is added under the new name: the entry must
// stand in the map afterwards.
int ReplaceSection(const char *szSection, const char *szNewName, VLIBC_SZHASH *pHash) {
    const int ret = VLIBCFileSetSection(VEXO_SHARE_RIGHT_MAP, szSection, szNewName, pHash, kLineFormat);
    if (ret < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set section on %s:[%s], ret=%d, vexoerr=0x%04X", VEXO_SHARE_RIGHT_MAP,
                  szSection, ret, VLIBCErrGet());
        return -1;
    }
    return ret == 0 ? AddSection(szNewName, pHash) : 0;
}

}  // namespace

extern "C" int VEXOShareMapSet(const char *szName, const VEXO_SHARE *pShare, const char *szGuid) try {
    if (!szName || !*szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string oldName = szName;
    const std::string newName = pShare && pShare->szName && oldName != pShare->szName ? pShare->szName : oldName;
    const bool media = pShare && (pShare->status & VEXO_SHARE_STATUS_MEDIAINDEX);

    vexoshare::OwnedHash settings, redirect, stored;
    if (!settings.p || !redirect.p || !stored.p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    const int nConf = VLIBCFileGetSection(VEXO_SHARE_SMB_CONF, newName.c_str(), &settings.p);
    if (nConf <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get %s from /usr/vexo/etc/smb.conf, ret=%d, errno=0x%04X", newName.c_str(), nConf,
                  VLIBCErrGet());
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    if (VLIBCSzHashSetValue(&settings.p, "display name", newName.c_str()) < 0) {
        return -1;
    }
    const bool removable = vexoshare::OnRemovableVolume(VLIBCSzHashGetValue(settings.p, "path"));
    if (!removable && VEXOShareNameIsRemovable(szName) != 1) {
        return 0;
    }
    if (!MapCreate()) {
        return -1;
    }

    // The settings section: the disk's when there is an identifier (given, or
    // found in the share's redirect), else the share's own.
    std::string guid = szGuid ? szGuid : "";
    if (!szGuid && removable) {
        if (VLIBCFileGetSection(VEXO_SHARE_RIGHT_MAP, szName, &redirect.p) < 0) {
            return -1;
        }
        if (const char *found = VLIBCSzHashGetValue(redirect.p, "guid")) {
            guid = found;
        }
    }
    if (!guid.empty() && VLIBCSzHashSetValue(&redirect.p, "guid", guid.c_str()) < 0) {
        return -1;
    }
    const std::string &settingsName = guid.empty() ? oldName : guid;
    const int nStored = VLIBCFileGetSection(VEXO_SHARE_RIGHT_MAP, settingsName.c_str(), &stored.p);
    if (nStored < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get section[%s] from /usr/vexo/etc/share_right.map, vexoerr=0x%04X",
                  settingsName.c_str(), VLIBCErrGet());
        return -1;
    }

    if (nStored == 0) {
        if (AddSection(guid.empty() ? newName.c_str() : guid.c_str(), settings.p) != 0) {
            return -1;
        }
        if (!guid.empty() && guid != newName) {
            if (VLIBCFileRemoveSection(VEXO_SHARE_RIGHT_MAP, newName.c_str()) < 0 ||
                AddSection(newName.c_str(), redirect.p) != 0) {
                return -1;
            }
        }
        return 0;
    }

    const char *indexed = VLIBCSzHashGetValue(stored.p, "indexed");
    if (media || (indexed && strcmp(indexed, "yes") == 0)) {
        if (VLIBCSzHashSetValue(&settings.p, "indexed", "yes") < 0) {
            return -1;
        }
    }
    if (newName != oldName && VLIBCFileRemoveSection(VEXO_SHARE_RIGHT_MAP, newName.c_str()) < 0) {
        return -1;
    }
    if (!guid.empty() && guid != oldName) {
        if (ReplaceSection(guid.c_str(), guid.c_str(), settings.p) != 0) {
            return -1;
        }
        return ReplaceSection(oldName.c_str(), newName.c_str(), redirect.p);
    }
    return ReplaceSection(oldName.c_str(), newName.c_str(), settings.p);
}
VLIBC_CATCH_ALL(-1)
