// The boot images of a patch: the image table, and the install, backup,
// verification and restore of the images on the boot partition.
//
// The boot partition is mounted at /tmp/bootmnt by the caller.  Image files and
// the patch's checksum list are named relative to the current directory (the
// update directory).  The old images are backed up to the folder "vexob@ckup"
// of the volume path.  Programs whose lines would carry the volume path or an
// image name run with an argument vector; the logs show the line the shell
// would have run.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "updt_internal.h"
#include "vexo/boot.h"
#include "vexo/updater.h"
#include "vlibc_internal.h"

namespace {

constexpr char kBootMnt[] = VEXO_BOOT_MOUNT_POINT;
constexpr size_t kCmdBuf = 4096;

constexpr UPDT_IMAGE_INFO kImageTable[UPDT_IMAGE_ROWS] = {
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.gz", 0, 0, 0, 0, 0, 0, 1},
    {"vendor", "vender", 0, 0, 0, 0, 0, 0, 0},
    {"grub_cksum.vexo", "grub_cksum.vexo", 0, 0, 0, 0, 0, 0, 1},
    {"hda1.tgz", "hda1.tgz", 0, 0, 0, 0, 0, 0, 0},
    {"updater", "updater", 0, 0, 0, 0, 0, 0, 0},
    {"VERSION", "VERSION", 0, 0, 0, 0, 0, 0, 0},
    {"checksum.vexo", "checksum.vexo", 0, 0, 0, 0, 0, 0, 0},
};

int RowCount() {
    return gUpdt.cImages < 0 ? 0 : gUpdt.cImages > UPDT_IMAGE_ROWS ? UPDT_IMAGE_ROWS : gUpdt.cImages;
}

std::string BackupDir() {
    return std::string(gUpdt.szVolume) + "/" + UPDT_BACKUP_DIR;
}

// Runs argv without a shell: true when it ended with exit status 0.
bool RunOk(const char *const argv[], const updt::Redirect &redirect = {}) {
    return updt::Spawn(argv, redirect) == 0;
}

// The allocated size of a file (512-byte blocks), as the table keeps it.
uint32_t AllocatedSize(const struct stat &st) {
    return uint32_t(uint64_t(st.st_blocks) * 512u);
}

// An image of the patch is the file itself: a link would install whatever it
// points to (the settings file as rd.gz).
bool RefusedAsLink(const UPDT_IMAGE_INFO &img, const struct stat &st) {
    if (!S_ISLNK(st.st_mode)) {
        return false;
    }
    UPDT_ERR_LOG("Image %s of the patch is a symbolic link: refused", img.szFileName);
    return true;
}

}  // namespace

bool updt::PatchImageIsLink() {
    for (int i = 0; i < RowCount(); ++i) {
        struct stat st;
        if (lstat(gUpdt.images[i].szFileName, &st) == 0 && RefusedAsLink(gUpdt.images[i], st)) {
            return true;
        }
    }
    return false;
}

void UPDTImageTableInit(void) {
    memcpy(gUpdt.images, kImageTable, sizeof kImageTable);
    gUpdt.cImages = UPDT_IMAGE_ROWS;
}

int VEXOBootInitPatch(void) try {
    for (int i = 0; i < RowCount(); ++i) {
        UPDT_IMAGE_INFO &img = gUpdt.images[i];
        struct stat st;
        if (access(img.szFileName, F_OK) != 0) {
            img.needUpdate = 0;
            if (img.required) {
                UPDT_ERR_LOG("Lake of %s for upgrade", img.szFileName);
                return -1;
            }
            std::string onPart = std::string(kBootMnt) + "/" + img.szFileName;
            if (stat(onPart.c_str(), &st) == 0) {
                img.dataLength = AllocatedSize(st);
            } else if (errno == ENOENT) {
                img.dataLength = 0;
            } else {
                UPDT_ERR_LOG("Failed to stat file %s", onPart.c_str());
                return -1;
            }
            continue;
        }
        if (lstat(img.szFileName, &st) != 0) {
            syslog(LOG_ERR, "%s(%d): failed to stat file %s", "VEXOBootInitPatch", __LINE__, img.szFileName);
            return -1;
        }
        if (RefusedAsLink(img, st)) {
            return -1;
        }
        img.dataLength = AllocatedSize(st);
        img.needUpdate = 1;
    }
    return 0;
} UPDT_CATCH_ALL(-1)

int BackupBootImages(void) try {
    const std::string dir = BackupDir();
    std::string cmd;
    const char *mkdirArgv[] = {"/bin/mkdir", "-p", dir.c_str(), nullptr};
    if (!updt::CmdText(cmd, kCmdBuf, "/bin/mkdir -p %s/%s", gUpdt.szVolume, UPDT_BACKUP_DIR) ||
        !RunOk(mkdirArgv)) {
        UPDT_ERR_LOG("fail to create %s.", UPDT_BACKUP_DIR);
        return -1;
    }
    // Files left by an earlier run that failed would be taken for backups of
    // this run's images: a restore would then copy them back instead of
    // removing an image that is new on the partition.
    for (int i = 0; i < RowCount(); ++i) {
        std::string stale = dir + "/" + gUpdt.images[i].szFileName;
        if (unlink(stale.c_str()) != 0 && errno != ENOENT) {
            UPDT_ERR_LOG("fail to backup images. %s", stale.c_str());
            return -1;
        }
    }
    for (int i = 0; i < RowCount(); ++i) {
        const UPDT_IMAGE_INFO &img = gUpdt.images[i];
        if (!img.needUpdate) {
            continue;
        }
        std::string src = std::string(kBootMnt) + "/" + img.szFileName;
        const char *cpArgv[] = {"/bin/cp", "-f", src.c_str(), dir.c_str(), nullptr};
        if (!updt::CmdText(cmd, kCmdBuf, "cp -f %s/%s %s/%s", kBootMnt, img.szFileName, gUpdt.szVolume,
                           UPDT_BACKUP_DIR)) {
            UPDT_ERR_LOG("fail to backup images. %s", cmd.c_str());
            return -1;
        }
        if (RunOk(cpArgv)) {
            continue;
        }
        // An optional image that the partition does not hold yet has nothing
        // to back up; an image that is there must be backed up, or a restore
        // would delete it.
        struct stat st;
        bool onPartition = lstat(src.c_str(), &st) == 0 || errno != ENOENT;
        if (img.required || onPartition) {
            UPDT_ERR_LOG("fail to backup images. %s", cmd.c_str());
            return -1;
        }
    }
    return 0;
} UPDT_CATCH_ALL(-1)

int InstallImages(int fR) try {
    UPDT_VERSION_INFO sys{};
    UPDT_PATCH_INFO patch{};
    int err = 0;
    if (SysInfoGet("/", &sys, &err) != 0) {
        UPDT_ERR_LOG("Failed to get sys (/) info");
        return err;
    }
    if (PatchInfoGet(gUpdt.szUpdateDir, &patch, &err) != 0) {
        UPDT_ERR_LOG("Failed to get patch (%s) info", gUpdt.szUpdateDir);
        return err;
    }
    std::string tmpList = std::string("/tmp/") + UPDT_CKSUM_LIST + ".tmp";
    const char *rmArgv[] = {"/bin/rm", "-f", tmpList.c_str(), nullptr};
    updt::Spawn(rmArgv);
    std::string target = std::string(kBootMnt) + "/" + UPDT_CKSUM_LIST;

    std::string cmd;
    for (int i = 0; i < RowCount(); ++i) {
        const UPDT_IMAGE_INFO &img = gUpdt.images[i];
        if (!img.needUpdate || strcmp(img.szFileName, UPDT_CKSUM_LIST) == 0) {
            continue;
        }
        if (!fR) {
            const char *grepArgv[] = {"/bin/grep", "-i", img.szFileName, UPDT_CKSUM_LIST, nullptr};
            bool fits = updt::CmdText(cmd, kCmdBuf, "/bin/grep -i %s %s >> /tmp/%s.tmp", img.szFileName,
                                      UPDT_CKSUM_LIST, UPDT_CKSUM_LIST);
            if (!fits || !RunOk(grepArgv, {tmpList.c_str(), true, false})) {
                UPDT_ERR_LOG("Fail to get checksum. [%s]", cmd.c_str());
                return -1;
            }
        } else if (sys.buildnumber == patch.buildnumber) {
            if (ChecksumLineReplace(UPDT_CKSUM_LIST, target.c_str(), img.szFileName) != 0) {
                UPDT_ERR_LOG("Fail to get update [%s] to checksum.vexo.", img.szFileName);
                return -1;
            }
        }
        const char *cpArgv[] = {"/bin/cp", "-f", img.szFileName, kBootMnt, nullptr};
        if (!updt::CmdText(cmd, kCmdBuf, "/bin/cp -f %s %s", img.szFileName, kBootMnt) || !RunOk(cpArgv)) {
            UPDT_ERR_LOG("fail to install patch.");
            return -1;
        }
    }
    if (!fR) {
        if (!updt::CmdText(cmd, kCmdBuf, "/bin/cp -f /tmp/%s.tmp %s", UPDT_CKSUM_LIST, target.c_str())) {
            return -1;
        }
        int ret = UPDTExecute(cmd.c_str());
        if (ret != 0) {
            UPDT_ERR_LOG("Cmd [%s] fail, ret = %d [%m]", cmd.c_str(), ret);
            return -1;
        }
    }
    const char *syncArgv[] = {"/bin/sync", nullptr};
    int status = updt::Spawn(syncArgv);
    if (status != 0) {
        UPDT_ERR_LOG("Cmd [%s] fail, ret = %d", "/bin/sync", status);
        return -1;
    }
    return 0;
} UPDT_CATCH_ALL(-1)

int ChecksumLineReplace(const char *szSource, const char *szTarget, const char *szName) try {
    if (szSource == nullptr || szTarget == nullptr || szName == nullptr) {
        UPDT_ERR_LOG("Bad parameter");
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeLine([&] { free(line); });

    vlibc::UniqueFile src(fopen(szSource, "r"));
    if (!src) {
        UPDT_ERR_LOG("Failed to open %s [%m]", szSource);
        return -1;
    }
    std::string found;
    ssize_t n;
    while ((n = getline(&line, &cap, src.get())) >= 0) {
        if (strstr(line, szName) != nullptr) {
            found.assign(line, size_t(n));
            break;
        }
    }
    src.reset();
    if (n < 0) {
        UPDT_ERR_LOG("Pattern [%s] doesn't present in [%s]", szName, szSource);
        return -1;
    }

    std::string tmp = std::string(szSource) + ".tmp." + std::to_string(getpid());
    vlibc::ScopeExit removeTmp([&] { unlink(tmp.c_str()); });
    vlibc::UniqueFile out(fopen(tmp.c_str(), "w"));
    if (!out) {
        UPDT_ERR_LOG("Failed to open %s [%m]", tmp.c_str());
        return -1;
    }
    vlibc::UniqueFile in(fopen(szTarget, "r"));
    if (!in) {
        UPDT_ERR_LOG("Failed to open %s [%m]", szTarget);
        return -1;
    }
    while ((n = getline(&line, &cap, in.get())) >= 0) {
        if (strstr(line, szName) == nullptr) {
            fwrite(line, 1, size_t(n), out.get());
        }
    }
    fwrite(found.data(), 1, found.size(), out.get());
    in.reset();
    // A list cut short by a failed write must not replace the target.
    bool written = !ferror(out.get());
    if (out.reset() != 0 || !written) {
        UPDT_ERR_LOG("Failed to write %s [%m]", tmp.c_str());
        return -1;
    }

    std::string cmd;
    if (!updt::CmdText(cmd, kCmdBuf, "mv -f %s %s", tmp.c_str(), szTarget)) {
        return -1;
    }
    const char *mvArgv[] = {"/bin/mv", "-f", tmp.c_str(), szTarget, nullptr};
    return updt::Execv(mvArgv, cmd.c_str());
} UPDT_CATCH_ALL(-1)

int VEXOBootVerifyPatch(void) {
    if (VEXOCksumDirCheck(kBootMnt) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to copy checksum file.", "VEXOBootVerifyPatch", __LINE__);
        return -1;
    }
    return 0;
}

int RestoreBootImages(void) try {
    int result = 0;
    std::string cmd;
    for (int i = 0; i < RowCount(); ++i) {
        const UPDT_IMAGE_INFO &img = gUpdt.images[i];
        if (!img.needUpdate) {
            continue;
        }
        std::string backup = BackupDir() + "/" + img.szFileName;
        std::string target = std::string(kBootMnt) + "/" + img.szFileName;
        bool ok;
        struct stat st;
        if (stat(backup.c_str(), &st) == 0) {
            const char *cpArgv[] = {"/bin/cp", "-f", backup.c_str(), target.c_str(), nullptr};
            ok = updt::CmdText(cmd, kCmdBuf, "/bin/cp -f \"%s\" \"%s\"", backup.c_str(), target.c_str()) &&
                 RunOk(cpArgv);
        } else {
            // A new image: there is nothing to restore, it goes.
            ok = unlink(target.c_str()) == 0 || errno == ENOENT;
        }
        if (!ok) {
            UPDT_ERR_LOG("Restore [%s] fail, remove it from vexoboot", img.szFileName);
            result = -1;
        }
    }
    return result;
} UPDT_CATCH_ALL(-1)
