// Where a service link points, and the volume of its target.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vexo/service_data.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_volume_get_by_link");

extern "C" int VEXOServiceVolumeGetByLink(const char *szLink, char *szTarget, int cbTarget, char *szVolume,
                                          int cbVolume) try {
    if (!szLink || !szTarget || cbTarget <= 0 || !szVolume || cbVolume <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    szTarget[0] = szVolume[0] = '\0';
    // Root removes and moves what the link names: a link that neither root nor this user made
    // (left in a folder that others could once write) names nothing, and is set again.
    struct stat own {};
    // path-ok: lstat: the link itself, not followed; its owner decides whether it is trusted
    if (lstat(szLink, &own) == 0 && S_ISLNK(own.st_mode) && own.st_uid != 0 && own.st_uid != geteuid()) {
        VLIBC_LOG(LOG_WARNING, "%s is a link of user %u: not followed", szLink, static_cast<unsigned>(own.st_uid));
        return 0;
    }
    char target[4096];
    const ssize_t n = readlink(szLink, target, sizeof target - 1);
    if (n < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        if (errno == EINVAL) {
            VLIBC_ERR(VEXO_E_SERVICE_NOT_LINK);
            return -1;
        }
        VLIBC_LOG(LOG_ERR, "szLinkPath = %s ,link value = %s , errno=%m", szLink, "");
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    target[n] = '\0';
    // The target is shown in the caller's record as far as it fits (a setting's field is
    // 52 bytes); what is tested and where the volume comes from is the whole target.
    snprintf(szTarget, static_cast<size_t>(cbTarget), "%s", target);
    // The volume holds the target; a database folder lies one level deeper.
    std::string volume(target);
    volume.resize(volume.find_last_of('/') == std::string::npos ? 0 : volume.find_last_of('/'));
    if (volume.find("database") != std::string::npos) {
        const size_t slash = volume.find_last_of('/');
        volume.resize(slash == std::string::npos ? 0 : slash);
    }
    // A volume cut to the buffer would name another ("/volume12" as "/volume1").
    if (!vlibc::CopyOut(volume, szVolume, cbVolume)) {
        szTarget[0] = '\0';
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    struct stat st {};
    // path-ok: the link's target folder: answers only whether it is there; moves go from descriptors
    return stat(target, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
VLIBC_CATCH_ALL(-1)
