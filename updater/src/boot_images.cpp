// The boot images of a patch: the image table, and the install, backup,
// verification and restore of the images on the boot partition.
//
// The boot partition is mounted at /tmp/bootmnt by the caller.  Image files and
// the patch's checksum list are named relative to the current directory (the
// update directory).  The old images are backed up to the folder "vexob@ckup"
// of the volume path.  Programs whose lines would carry the volume path or an
// image name run with an argument vector; the logs show the line the shell
// would have run.
//
// The backup outlives the run that made it whenever that run is interrupted
// or fails before the boot partition holds a complete, verified set again: it
// is then the only good copy of the running system's images.  So a folder
// counts as a backup only once its marker is written (last, after every copy
// is on disk), a later run keeps such a folder instead of copying the
// partition it finds, and a restore copies back nothing but that backup.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "updt_internal.h"
#include "vexo/boot.h"
#include "vexo/updater.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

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

constexpr char kRunningVersion[] = "/etc.defaults/VERSION";
constexpr char kSaved[] = "saved";
constexpr char kAbsent[] = "absent";
constexpr char kHandOverKey[] = "handover";
constexpr char kHandOverNone[] = "none";
constexpr char kHandOverEarlier[] = "earlier";

int RowCount() {
    return gUpdt.cImages < 0 ? 0 : gUpdt.cImages > UPDT_IMAGE_ROWS ? UPDT_IMAGE_ROWS : gUpdt.cImages;
}

std::string BackupDir() {
    return std::string(gUpdt.szVolume) + "/" + UPDT_BACKUP_DIR;
}

std::string OnPartition(const char *szFile) { return std::string(kBootMnt) + "/" + szFile; }

// Runs argv without a shell: true when it ended with exit status 0.
bool RunOk(const char *const argv[], const updt::Redirect &redirect = {}) {
    return updt::Spawn(argv, redirect) == 0;
}

// The allocated size of a file (512-byte blocks), as the table keeps it.
uint32_t AllocatedSize(const struct stat &st) {
    return uint32_t(uint64_t(st.st_blocks) * 512u);
}

// An image of the patch is a plain file: a link would install whatever it
// points to (the settings file as rd.gz), and a FIFO or a device would have
// the copy or the list's grep wait for ever or read without end, with the
// boot partition open and perhaps half written.
bool RefusedAsNotPlain(const UPDT_IMAGE_INFO &img, const struct stat &st) {
    if (S_ISREG(st.st_mode)) {
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        UPDT_ERR_LOG("Image %s of the patch is a symbolic link: refused", img.szFileName);
    } else {
        UPDT_ERR_LOG("Image %s of the patch is not a regular file: refused", img.szFileName);
    }
    return true;
}

// Whether a path names something; anything but a plain "no such file" counts
// as there (it cannot be ruled out).
bool Present(const std::string &path) {
    struct stat st;
    // path-ok: a name on root's mounted boot partition or in the patch folder
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool IsFile(const std::string &path) {
    struct stat st;
    // path-ok: a name on root's mounted boot partition or in the patch folder
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EmptyDir(const std::string &path) {
    DIR *d = opendir(path.c_str());  // path-ok: the boot partition this run mounted
    if (d == nullptr) {
        return false;
    }
    bool empty = true;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

// Flushes a file or folder to its disk.
bool SyncPath(const std::string &path) {
    vlibc::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));  // path-ok: the boot partition this run mounted
    return fd && fsync(fd.get()) == 0;
}

// The version of a VERSION file as "major.minor.buildphase.buildnumber", ""
// when a number is missing.
std::string VersionText(const std::string &file) {
    std::string text;
    for (const char *key : {"majorversion", "minorversion", "buildphase", "buildnumber"}) {
        char value[32];
        // path-ok: a file on root's mounted boot partition
        if (VLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) <= 0) {
            return "";
        }
        text += (text.empty() ? "" : ".") + std::to_string(strtoll(value, nullptr, 10));
    }
    return text;
}

// What a backup holds of each row of the table.
enum class Kept : char { kUnknown, kSaved, kAbsent };

// Whether the volume held a hand-over when the backup was made.
enum class HandOver : char { kUnknown, kNone, kEarlier };

struct BackupRecord {
    std::string system;  // the running system's version, whose images these are
    Kept rows[UPDT_IMAGE_ROWS] = {};
    HandOver handOver = HandOver::kUnknown;
};

// Per run: which images the partition held before anything was written (an
// image that cannot be ruled out counts as held), and the backup this run
// made or kept.
bool g_heldBefore[UPDT_IMAGE_ROWS] = {true, true, true, true, true, true, true, true};
std::optional<BackupRecord> g_backup;

std::string MarkerPath() { return BackupDir() + "/" + UPDT_BACKUP_MARKER; }

// The backup folder's marker, when it has one.
std::optional<BackupRecord> ReadMarker() {
    const std::string path = MarkerPath();
    char value[64];
    // path-ok: a file on root's mounted boot partition
    if (VLIBCFileGetKeyValue(path.c_str(), "system", value, sizeof value, 0) <= 0) {
        return std::nullopt;
    }
    BackupRecord rec;
    rec.system = value;
    // path-ok: a file on root's mounted boot partition
    if (VLIBCFileGetKeyValue(path.c_str(), kHandOverKey, value, sizeof value, 0) > 0) {
        rec.handOver = strcmp(value, kHandOverNone) == 0      ? HandOver::kNone
                       : strcmp(value, kHandOverEarlier) == 0 ? HandOver::kEarlier
                                                              : HandOver::kUnknown;
    }
    for (int i = 0; i < RowCount(); ++i) {
        // path-ok: a file on root's mounted boot partition
        if (VLIBCFileGetKeyValue(path.c_str(), gUpdt.images[i].szFileName, value, sizeof value, 0) > 0) {
            rec.rows[i] = strcmp(value, kSaved) == 0 ? Kept::kSaved
                          : strcmp(value, kAbsent) == 0 ? Kept::kAbsent
                                                        : Kept::kUnknown;
        }
    }
    return rec;
}

// A complete backup of the running system left in the folder, if any.
std::optional<BackupRecord> RunningSystemBackup() {
    std::optional<BackupRecord> rec = ReadMarker();
    std::string running = VersionText(kRunningVersion);
    if (rec && (running.empty() || rec->system != running)) {
        rec.reset();
    }
    return rec;
}

// Writes the marker in one piece: a temporary file beside it, flushed to disk,
// takes its place, and the folder is flushed too.
bool WriteMarker(const BackupRecord &rec) {
    std::string text = "system=" + rec.system + "\n";
    if (rec.handOver != HandOver::kUnknown) {
        text += std::string(kHandOverKey) + "=" + (rec.handOver == HandOver::kNone ? kHandOverNone : kHandOverEarlier) +
                "\n";
    }
    for (int i = 0; i < RowCount(); ++i) {
        if (rec.rows[i] != Kept::kUnknown) {
            text += std::string(gUpdt.images[i].szFileName) + "=" + (rec.rows[i] == Kept::kSaved ? kSaved : kAbsent) +
                    "\n";
        }
    }
    const std::string path = MarkerPath();
    std::string tmp = path + ".XXXXXX";
    // path-ok: the new record's temporary file beside it, on root's mounted boot partition
    vlibc::UniqueFile out(VLIBCFileTempfileOpen(tmp.data()));
    if (!out) {
        return false;
    }
    vlibc::ScopeExit removeTmp([&] { unlink(tmp.c_str()); });  // path-ok: the file mkstemp made beside the marker
    bool ok = fwrite(text.data(), 1, text.size(), out.get()) == text.size() && fflush(out.get()) == 0 &&
              fsync(fileno(out.get())) == 0;
    // path-ok: the file mkstemp made, onto the marker's name (a link there is replaced)
    if (out.reset() != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
        return false;
    }
    removeTmp.dismiss();
    return SyncPath(BackupDir());
}

// Copies one image of the partition into the backup folder under a temporary
// name that takes the image's name once the copy is on disk, so a name in the
// folder always stands for a whole copy.
bool CopyIntoBackup(const std::string &src, const std::string &dst) {
    const std::string tmp = dst + ".tmp";
    // path-ok: the boot partition this run mounted
    const char *cpArgv[] = {"/bin/cp", "-f", src.c_str(), tmp.c_str(), nullptr};
    // path-ok: the boot partition this run mounted
    if (RunOk(cpArgv) && SyncPath(tmp) && rename(tmp.c_str(), dst.c_str()) == 0) {
        return true;
    }
    unlink(tmp.c_str());  // path-ok: the boot partition this run mounted
    return false;
}

// Removes the backup folder and makes it anew, empty.
bool ClearBackupDir(const std::string &dir) {
    // path-ok: the backup folder in the volume's root folder, which only root writes
    const char *rmArgv[] = {"/bin/rm", "-rf", dir.c_str(), nullptr};
    // path-ok: the backup folder in the volume's root folder, which only root writes
    const char *mkdirArgv[] = {"/bin/mkdir", "-p", dir.c_str(), nullptr};
    return RunOk(rmArgv) && RunOk(mkdirArgv);
}

}  // namespace

bool updt::BackupPredatesHandOver() { return g_backup && g_backup->handOver == HandOver::kNone; }

bool updt::PatchImageNotPlain() {
    for (int i = 0; i < RowCount(); ++i) {
        struct stat st;
        // path-ok: an image of the unpacked patch in the updater's own folder, not followed
        if (lstat(gUpdt.images[i].szFileName, &st) == 0 && RefusedAsNotPlain(gUpdt.images[i], st)) {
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
    g_backup.reset();
    for (int i = 0; i < RowCount(); ++i) {
        UPDT_IMAGE_INFO &img = gUpdt.images[i];
        g_heldBefore[i] = Present(OnPartition(img.szFileName));
        struct stat st;
        if (access(img.szFileName, F_OK) != 0) {  // path-ok: an image of the unpacked patch in the updater's own folder
            img.needUpdate = 0;
            if (img.required) {
                UPDT_ERR_LOG("Lake of %s for upgrade", img.szFileName);
                return -1;
            }
            std::string onPart = std::string(kBootMnt) + "/" + img.szFileName;
            if (stat(onPart.c_str(), &st) == 0) {  // path-ok: an image on root's mounted boot partition
                img.dataLength = AllocatedSize(st);
            } else if (errno == ENOENT) {
                img.dataLength = 0;
            } else {
                UPDT_ERR_LOG("Failed to stat file %s", onPart.c_str());
                return -1;
            }
            continue;
        }
        // path-ok: an image of the unpacked patch in the updater's own folder, not followed
        if (lstat(img.szFileName, &st) != 0) {
            syslog(LOG_ERR, "%s(%d): failed to stat file %s", "VEXOBootInitPatch", __LINE__, img.szFileName);
            return -1;
        }
        if (RefusedAsNotPlain(img, st)) {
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
    // path-ok: the backup folder in the volume's root folder, which only root writes
    const char *mkdirArgv[] = {"/bin/mkdir", "-p", dir.c_str(), nullptr};
    if (!updt::CmdText(cmd, kCmdBuf, "/bin/mkdir -p %s/%s", gUpdt.szVolume, UPDT_BACKUP_DIR) ||
        !RunOk(mkdirArgv)) {
        UPDT_ERR_LOG("fail to create %s.", UPDT_BACKUP_DIR);
        return -1;
    }
    const std::string running = VersionText(kRunningVersion);
    if (running.empty()) {
        UPDT_ERR_LOG("fail to read the version of the running system in %s", kRunningVersion);
        return -1;
    }

    // A folder that an earlier run left with the running system's images is
    // the only sure copy of them: the partition may hold that run's half-
    // written images.  It is kept: marked complete, or (without the marker,
    // left before its copies were all made) with its VERSION the running one.
    BackupRecord rec;
    rec.system = running;
    bool keep = false;
    bool marked = false;
    if (std::optional<BackupRecord> found = ReadMarker()) {
        keep = marked = found->system == running;
        if (keep) {
            rec = *found;
        }
    } else if (VersionText(dir + "/VERSION") == running) {
        keep = true;
        for (int i = 0; i < RowCount(); ++i) {
            if (IsFile(dir + "/" + gUpdt.images[i].szFileName)) {
                rec.rows[i] = Kept::kSaved;
            }
        }
    }
    if (keep) {
        UPDT_LOG(LOG_NOTICE, "keep the backup of the running system in %s", dir.c_str());
    } else if (!EmptyDir(dir)) {
        UPDT_LOG(LOG_NOTICE, "clear %s: it holds no backup of the running system", dir.c_str());
        if (!ClearBackupDir(dir)) {
            UPDT_ERR_LOG("fail to create %s.", UPDT_BACKUP_DIR);
            return -1;
        }
    }

    // Every image this run replaces is saved, or noted as not on the
    // partition (a restore then removes it).
    bool changed = !marked;
    for (int i = 0; i < RowCount(); ++i) {
        const UPDT_IMAGE_INFO &img = gUpdt.images[i];
        if (!img.needUpdate || rec.rows[i] != Kept::kUnknown) {
            continue;
        }
        changed = true;
        std::string src = OnPartition(img.szFileName);
        if (!updt::CmdText(cmd, kCmdBuf, "cp -f %s/%s %s/%s", kBootMnt, img.szFileName, gUpdt.szVolume,
                           UPDT_BACKUP_DIR)) {
            UPDT_ERR_LOG("fail to backup images. %s", cmd.c_str());
            return -1;
        }
        // An optional image that the partition does not hold yet has nothing
        // to back up; an image that is there must be backed up, or a restore
        // could not put it back.
        if (!Present(src) && !img.required) {
            rec.rows[i] = Kept::kAbsent;
            continue;
        }
        if (!CopyIntoBackup(src, dir + "/" + img.szFileName)) {
            UPDT_ERR_LOG("fail to backup images. %s", cmd.c_str());
            return -1;
        }
        rec.rows[i] = Kept::kSaved;
    }
    // A backup made now notes whether the volume already held a hand-over:
    // one that was there came with the images being backed up, one that
    // appears later came with the images that replace them.  A marked backup
    // keeps its note (this run may find the hand-over of the run that made it).
    if (!marked) {
        rec.handOver = updt::HandOverOnVolume() ? HandOver::kEarlier : HandOver::kNone;
    }
    if (changed && !WriteMarker(rec)) {
        UPDT_ERR_LOG("fail to backup images. %s", MarkerPath().c_str());
        return -1;
    }
    g_backup = rec;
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
    // path-ok: a fixed name in /tmp itself: the entry there is removed, never what a link names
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
        // path-ok: the patch's image onto the boot partition this run mounted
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

    vlibc::UniqueFile src(fopen(szSource, "re"));  // path-ok: the patch's own list in the update folder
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
    // A read error is not the end of the list.
    if (n < 0 && !feof(src.get())) {
        UPDT_ERR_LOG("Failed to read %s [%m]", szSource);
        return -1;
    }
    src.reset();
    if (n < 0) {
        UPDT_ERR_LOG("Pattern [%s] doesn't present in [%s]", szName, szSource);
        return -1;
    }

    std::string tmp = std::string(szSource) + ".tmp." + std::to_string(getpid());
    // path-ok: the temporary of the patch's own list, in the update folder
    vlibc::ScopeExit removeTmp([&] { unlink(tmp.c_str()); });
    // path-ok: a work file beside the patch's list in the update folder
    vlibc::UniqueFile out(fopen(tmp.c_str(), "we"));
    if (!out) {
        UPDT_ERR_LOG("Failed to open %s [%m]", tmp.c_str());
        return -1;
    }
    vlibc::UniqueFile in(fopen(szTarget, "re"));  // path-ok: the list on the boot partition this run mounted
    if (!in) {
        UPDT_ERR_LOG("Failed to open %s [%m]", szTarget);
        return -1;
    }
    while ((n = getline(&line, &cap, in.get())) >= 0) {
        if (strstr(line, szName) == nullptr) {
            fwrite(line, 1, size_t(n), out.get());
        }
    }
    // A list cut short by a failed read must not replace the target either.
    if (!feof(in.get())) {
        UPDT_ERR_LOG("Failed to read %s [%m]", szTarget);
        return -1;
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
    // path-ok: onto the boot partition this run mounted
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
    // This run's backup, or one of the running system that an earlier run
    // left (a group update makes none of its own).
    std::optional<BackupRecord> rec = g_backup ? g_backup : RunningSystemBackup();
    const std::string dir = BackupDir();
    auto kept = [&](int i) { return rec ? rec->rows[i] : Kept::kUnknown; };
    int result = 0;

    // Room first: what the running system did not have goes (the images this
    // run or an earlier one added, also half-copied), and so do the images
    // about to be copied back.  An image without a backup stays unless this
    // run brought it.
    for (int i = 0; i < RowCount(); ++i) {
        const UPDT_IMAGE_INFO &img = gUpdt.images[i];
        bool remove = kept(i) == Kept::kAbsent ||
                      (kept(i) == Kept::kSaved && IsFile(dir + "/" + img.szFileName)) ||
                      (kept(i) == Kept::kUnknown && img.needUpdate && !g_heldBefore[i]);
        std::string target = OnPartition(img.szFileName);
        if (remove && unlink(target.c_str()) != 0 && errno != ENOENT) {  // path-ok: the boot partition this run mounted
            UPDT_ERR_LOG("Restore [%s] fail, remove it from vexoboot", img.szFileName);
            result = -1;
        }
    }

    std::string cmd;
    for (int i = 0; i < RowCount(); ++i) {
        const UPDT_IMAGE_INFO &img = gUpdt.images[i];
        std::string backup = dir + "/" + img.szFileName;
        std::string target = OnPartition(img.szFileName);
        if (kept(i) == Kept::kSaved && IsFile(backup)) {
            // path-ok: the boot partition this run mounted
            const char *cpArgv[] = {"/bin/cp", "-f", backup.c_str(), target.c_str(), nullptr};
            if (!updt::CmdText(cmd, kCmdBuf, "/bin/cp -f \"%s\" \"%s\"", backup.c_str(), target.c_str()) ||
                !RunOk(cpArgv)) {
                UPDT_ERR_LOG("Restore [%s] fail, remove it from vexoboot", img.szFileName);
                result = -1;
            }
        } else if (kept(i) == Kept::kSaved || (kept(i) == Kept::kUnknown && img.needUpdate && g_heldBefore[i])) {
            UPDT_ERR_LOG("Restore [%s] fail, no backup of it in %s", img.szFileName, dir.c_str());
            result = -1;
        }
    }
    return result;
} UPDT_CATCH_ALL(-1)
