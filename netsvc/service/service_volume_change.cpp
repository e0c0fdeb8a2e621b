// Moving a service's data folder to another volume, after checking the room there.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "service_data_internal.h"
#include "vexo/copy.h"
#include "vexo/fs.h"
#include "vexo/service_data.h"
#include "vexo/share_move.h"
#include "vexo/volume.h"

VLIBC_UNIT("service_volume_change");

namespace {

constexpr int kDataUid = 1024;
constexpr int kDataGid = 100;
constexpr int kVolumeKindOther = 16;

// The database folder: copied into the new volume's "@tmp", then moved into
// place; the old copy goes only when its volume may be written.
bool MoveDatabase(const std::string &source, const std::string &dest, const char *szOldVolume, const char *szNew) {
    VOLUME_PATH_INFO vol;
    if (VEXOVolumePathParse(szNew, &vol) != 0) {
        return false;
    }
    const std::string tmp = std::string(vol.root) + "/@tmp";
    if (mkdir(tmp.c_str(), 0777) != 0 && errno != EEXIST) {  // path-ok: in the volume's root folder, root's alone
        VLIBC_LOG(LOG_ERR, "mkdir tmp dir failed [%s], %m", tmp.c_str());
        return false;
    }
    // Others may make entries in "@tmp" but, with the sticky bit (set on the folder's own
    // descriptor), never rename or remove root's work folder there to put a link in its place.
    vlibc::UniqueFd dir(
        vlibc::OpenNoLinksBelow(tmp.c_str(), vlibc::FolderLength(tmp.c_str()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != geteuid() ||
        ((st.st_mode & S_ISVTX) == 0 && fchmod(dir.get(), (st.st_mode & 07777) | S_ISVTX) != 0)) {
        VLIBC_LOG(LOG_ERR, "mkdir tmp dir failed [%s], %m", tmp.c_str());
        return false;
    }
    const std::string leaf = dest.substr(dest.find_last_of('/') + 1);
    const std::string work = tmp + "/" + leaf;
    // Whatever stands at root's work name goes from the folder's descriptor, never through a link.
    if (!vexosvc::RemoveTreeBelow(work, tmp.size())) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Execute [rm -rf %s] failed, %m[0x%04X %s:%d]", work.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    // The source lies in "@database", which the service's user (uid 1024, a login account's)
    // owns: it is opened without a link past the old volume's root, and cp gets that folder and
    // the work folder made here as root holds them ("/proc/self/fd/N/."), never their names.
    // cp fills the work folder itself ("-T"), and "--" keeps the names from being options.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const vlibc::UniqueFd from(vlibc::OpenNoLinksBelow(source.c_str(), strlen(szOldVolume), flags));
    // path-ok: root's own work name in the sticky @tmp, made without a link (mkdirat)
    const bool made = from && mkdirat(dir.get(), leaf.c_str(), 0700) == 0;
    // path-ok: the work folder made just above, no link
    const vlibc::UniqueFd to(made ? openat(dir.get(), leaf.c_str(), flags | O_NOFOLLOW) : -1);
    bool copied = false;
    if (to && fstat(to.get(), &st) == 0 && st.st_uid == geteuid()) {
        const std::string fromSelf = "/proc/self/fd/" + std::to_string(from.get()) + "/.";
        const std::string toSelf = "/proc/self/fd/" + std::to_string(to.get()) + "/.";
        // path-ok: /proc/self/fd: the two folders opened just above, "--" first
        const char *argv[] = {"/bin/cp", "-a", "-T", "--", fromSelf.c_str(), toSelf.c_str(), nullptr};
        vlibc::ProcRedirect redirect = vlibc::kRedirectQuiet;
        redirect.inherit[0] = from.get();
        redirect.inherit[1] = to.get();
        // path-ok: /proc/self/fd/N of the two folders held (inherit), "--" first
        copied = vlibc::ProcExitStatus(vlibc::ProcSpawn(argv, redirect)) == 0;
    }
    if (!copied) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Execute [cp -a %s %s] failed, %m[0x%04X %s:%d]", source.c_str(), work.c_str(),
                  VLIBC_ERR_ARGS);
        return false;
    }
    // The work folder takes its place in the new volume's "@database" (the service user's), both
    // folders reached without a link past their volume's root.
    const std::string destDir = dest.substr(0, dest.find_last_of('/'));
    const vlibc::UniqueFd into(vlibc::OpenNoLinksBelow(destDir.c_str(), std::min(strlen(szNew), destDir.size()), flags));
    if (!into || renameat(dir.get(), leaf.c_str(), into.get(), leaf.c_str()) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        VLIBC_LOG(LOG_ERR, "Rename from %s to %s failed, %m", work.c_str(), dest.c_str());
        return false;
    }
    if (VEXOVolumeIsWritable(szOldVolume) == 1 && !vexosvc::RemoveTreeBelow(source, strlen(szOldVolume))) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Execute [rm -rf %s] failed, %m[0x%04X %s:%d]", source.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOServiceVolumeChange(const VEXO_SERVICE_SETTING *pSetting, const char *szNewVolume) try {
    VLIBC_CHECK_ARG(pSetting && szNewVolume && *szNewVolume, -1);
    if (pSetting->share_type == vexosvc::kSharedFolder) {
        return 0;  // a shared folder moves with its share
    }
    std::string folder;
    const char *sub = nullptr;
    if (pSetting->share_type == vexosvc::kHiddenFolder) {
        folder = std::string("@") + pSetting->name;
    } else if (pSetting->share_type == vexosvc::kDatabaseFolder) {
        folder = pSetting->name;
        sub = "@database";
        const std::string dir = std::string(szNewVolume) + "/" + sub;
        if (VEXOFSMkdirP(dir.c_str(), nullptr, 0, kDataUid, kDataGid, 0755) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to prepare dir [%s] [0x%04X %s:%d]", dir.c_str(), VLIBC_ERR_ARGS);
            return -1;
        }
    } else {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (CheckTargetFolderSize(folder.c_str(), sub, pSetting->volume, szNewVolume) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get check free space. [Volume %s] ", szNewVolume);
        VLIBC_ERR(VEXO_E_SERVICE_NO_ROOM);
        return -1;
    }
    const std::string tail = sub ? std::string(sub) + "/" + folder : folder;
    const std::string source = std::string(pSetting->volume) + "/" + tail;
    const std::string dest = std::string(szNewVolume) + "/" + tail;
    VOLUME_ID vol{};
    if (VEXOVolumePathTypeGet(szNewVolume, &vol) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to check volume type: newpath = %s [0x%04X %s:%d]", szNewVolume, VLIBC_ERR_ARGS);
        return -1;
    }
    struct stat st {};
    // path-ok: the service's folder: decides copy or make only; the copy goes from descriptors without links
    if (stat(source.c_str(), &st) != 0) {
        const char *end = nullptr;
        return VEXOFSMkdirP(dest.c_str(), &end, 0, -1, -1, 0777) == 0 && end && *end == '\0' ? 0 : -1;
    }
    bool moved;
    if (vol.kind == VOLUME_TYPE_USB || vol.kind == VOLUME_TYPE_SATA || vol.kind == kVolumeKindOther) {
        moved = VEXOCopyDirToExternal(source.c_str(), dest.c_str(), 0, nullptr) == 0;
    } else if (pSetting->share_type == vexosvc::kHiddenFolder) {
        // Copied through the new volume's @tmp, then moved into place.
        moved = VEXOShareMove(source.c_str(), dest.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr) == 0;
    } else {
        moved = MoveDatabase(source, dest, pSetting->volume, szNewVolume);
        if (!moved) {
            VLIBC_LOG(LOG_ERR, "change database volume from %s to %s failed.", pSetting->volume, szNewVolume);
        }
    }
    return moved ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
