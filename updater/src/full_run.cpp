// The full update run: from the unpacked patch in the update directory to a
// unit whose next boot starts the new system.
//
// The run is a sequence of steps.  Each step either lets the run go on, stops
// it (result and stage letter set, straight to the closing: no rollback, the
// backup folder stays) or fails it (result and stage letter set, on to the end
// of the run: rollback unless this is a group update, then the backup folder
// is removed).
//
//   step                  way out                               result stage
//   analysis              refused                               stop   code  A
//   boot-loader script    the shell cannot be run               stop   19    P
//   boot partition        cannot be opened                      stop   21    P
//                         image table cannot be filled          stop   19    P
//                         old images cannot be backed up        stop   15    P
//                         install failed (images restored)      stop   16    P
//                         cannot be opened again before a
//                         verification (stop in a group update) fail   21    P
//                         verification failed, group update     stop   21    P
//                         verification failed 5 times           fail   21    P
//   factory partition     verification failed, group update     stop   21    P
//                         failed 5 times                        fail   21    P
//   BIOS                  BiosUpgrade gave -1                   fail   21    P
//   copy stage            archive not handed over               fail   26    C
//   configuration         version file unreadable               fail    0    C
//   any step              out of memory in the run's own work   stop   23    its own
//   success                                                     end     0    R
//
// The backup folder goes only when the boot partition holds a complete set
// again: after a success, or after a rollback that put the old images back.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "updt_internal.h"
#include "vexo/boot.h"
#include "vexo/config_update.h"
#include "vexo/disk.h"
#include "vexo/hw.h"
#include "vexo/patch.h"
#include "vexo/updater.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"

namespace {

constexpr char kBootMount[] = VEXO_BOOT_MOUNT_POINT;
constexpr char kBiosRom[] = "bios.ROM";
constexpr char kBootLoaderScript[] = "uboot_do_upd.sh";
constexpr char kShell[] = "/bin/sh";
constexpr char kRootMnt[] = "/tmpRoot";
constexpr char kMigrationDir[] = "/.vexo/patch";
constexpr char kRcPowerConf[] = "/etc/vexoinfo.conf";
constexpr char kSystemVersionFile[] = "/etc.defaults/VERSION";
// What the hand-over leaves on the data volume for the next boot.
constexpr char kTar[] = "VexoUpgrade.tar";
constexpr char kTarGz[] = "VexoUpgrade.tar.gz";
constexpr char kTarWork[] = "VexoUpgrade.tar.tmp";  // the archive while it is decompressed
constexpr char kPackages[] = "VexoUpgradePackages";
constexpr char kIndexdb[] = "VexoUpgradeIndexdb.tgz";
constexpr int kAttempts = 5;
constexpr int kVerifyWait = 5;       // seconds before each verification
constexpr int kBiosWait = 5;         // seconds after a staged BIOS image
constexpr long long kReserveKb = 10240;
constexpr size_t kCopyCmdSize = 4096;
constexpr size_t kMigrationCmdSize = 1024;

enum class Way { kNext, kStop, kFail };

// How a step ends: go on, or stop/fail with a result and a stage letter.
struct Out {
    Way way = Way::kNext;
    int result = UPDT_OK;
    char stage = 'A';
};

Out Next(char stage) { return {Way::kNext, UPDT_OK, stage}; }
Out Stop(int result, char stage) { return {Way::kStop, result, stage}; }
Out Fail(int result, char stage) { return {Way::kFail, result, stage}; }

// path-ok: names of the patch folder, root's mount points and root's own files
bool PathExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Runs a fixed shell line whose outcome is not used: false when the shell
// cannot be run at all (it is not there to be executed, or no process could
// be started for it).
bool ShellRuns(const char *cmd) {
    if (access(kShell, X_OK) != 0) {
        return false;
    }
    fflush(nullptr);
    return system(cmd) != -1;  // path-ok: the fixed shell lines of the full run
}

std::string UpdPath(const char *name) { return std::string(gUpdt.szUpdateDir) + "/" + name; }
std::string VolPath(const char *name) { return std::string(gUpdt.szVolume) + "/" + name; }

// What the boot partition's bios.ROM was when the run first opened the
// partition.  Only the BIOS step writes that file, so a file that differs at
// the rollback was staged by this run.
class BiosRomSnapshot {
public:
    void Take() {
        taken_ = true;
        existed_ = Read(size_, hash_);
    }
    // With the boot partition open.
    bool StagedByThisRun() const {
        if (!taken_) {
            return false;
        }
        off_t size = 0;
        uint64_t hash = 0;
        if (!Read(size, hash)) {
            return false;  // nothing there to remove
        }
        return !existed_ || size != size_ || hash != hash_;
    }

private:
    static std::string Path() { return std::string(kBootMount) + "/" + kBiosRom; }
    // FNV-1a over the file's bytes; false when it cannot be read (or is missing).
    static bool Read(off_t &size, uint64_t &hash) {
        FILE *f = fopen(Path().c_str(), "rbe");  // path-ok: the boot partition this run mounted
        if (f == nullptr) {
            return false;
        }
        hash = 14695981039346656037ull;
        size = 0;
        unsigned char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            for (size_t i = 0; i < n; ++i) {
                hash = (hash ^ buf[i]) * 1099511628211ull;
            }
            size += off_t(n);
        }
        bool ok = ferror(f) == 0;
        fclose(f);
        return ok;
    }

    bool taken_ = false;
    bool existed_ = false;
    off_t size_ = 0;
    uint64_t hash_ = 0;
};

struct Run {
    UPDT_PATCH_INFO patch{};
    BiosRomSnapshot biosRom;
    // Files on the data volume that this run's hand-over made.  A failed
    // hand-over removes these and nothing else: what an earlier run handed
    // over (a patch installed without a reboot since) stays.
    std::vector<std::string> made;
};

// Analysis of the patch against the running system.
Out StepAnalysis(Run &run) {
    ProgressSet('A', 10);
    if (gUpdt.fGroup || gUpdt.fR) {
        return Next('A');
    }
    int result = AnalyzePatch(gUpdt.fNetInstall, &run.patch);
    if (result != 0) {
        int e = errno;
        UPDT_ERR_LOG("fail to analyze, error = %d, %s", result, strerror(e));
        return Stop(result, 'A');
    }
    ProgressSet('A', 100);
    return Next('A');
}

// The patch's boot-loader script; its own exit status is not used.
Out StepBootLoaderScript() {
    ProgressSet('P', 0);
    if (!PathExists(kBootLoaderScript)) {
        UPDT_ERR_LOG("%s(%d): Skip bootloader update, no %s exists", "VEXORedBootUpdCheckAndApply", __LINE__,
                     kBootLoaderScript);
        return Next('P');
    }
    std::string cmd = std::string(kShell) + " " + kBootLoaderScript;
    if (!ShellRuns(cmd.c_str())) {
        UPDT_ERR_LOG("%s(%d):Execute %s Error", "VEXORedBootUpdCheckAndApply", __LINE__, cmd.c_str());
        UPDT_ERR_LOG("fail to check if the uboot update is needed");
        return Stop(UPDT_ERR_BOOTMEDIAOP, 'P');
    }
    return Next('P');
}

// Install the images and verify them, up to five attempts, with the boot
// partition open on entry.  On kNext it is still open; every other way out
// has closed it.
Out StepInstallAndVerify() {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (InstallImages(gUpdt.fR) != 0) {
            UPDT_ERR_LOG("failed to install images");
            RestoreBootImages();
            VEXOBootPartLock();
            return Stop(UPDT_ERR_SPACE, 'P');
        }
        ProgressSet('P', 60);
        if (gUpdt.fR) {
            return Next('P');
        }
        VEXOBootPartLock();
        sleep(kVerifyWait);
        if (VEXOBootPartUnlock() != 0) {
            // The new images are in place unverified: the rollback tries the
            // partition again (a group update has no rollback).
            UPDT_ERR_LOG("fail to unlock boot partition");
            return gUpdt.fGroup ? Stop(UPDT_ERR_BOOTMEDIA, 'P') : Fail(UPDT_ERR_BOOTMEDIA, 'P');
        }
        if (VEXOBootVerifyPatch() == 0) {
            return Next('P');
        }
        UPDT_ERR_LOG("failed to verify images, retry %d", attempt);
        if (gUpdt.fGroup) {
            VEXOBootPartLock();
            return Stop(UPDT_ERR_BOOTMEDIA, 'P');
        }
        if (attempt == kAttempts - 1) {
            VEXOBootPartLock();
            return Fail(UPDT_ERR_BOOTMEDIA, 'P');
        }
    }
    return Fail(UPDT_ERR_BOOTMEDIA, 'P');  // not reached
}

// The boot partition: image table, backup, install and verification.
Out StepBootPartition(Run &run) {
    if (VEXOBootPartUnlock() != 0) {
        UPDT_ERR_LOG("fail to unlock boot partition");
        return Stop(UPDT_ERR_BOOTMEDIA, 'P');
    }
    run.biosRom.Take();
    ProgressSet('P', 10);
    if (VEXOBootInitPatch() != 0) {
        UPDT_ERR_LOG("fail to initialize patch info");
        VEXOBootPartLock();
        return Stop(UPDT_ERR_BOOTMEDIAOP, 'P');
    }
    ProgressSet('P', 30);
    if (!gUpdt.fGroup && BackupBootImages() != 0) {
        UPDT_ERR_LOG("failed to backup images");
        VEXOBootPartLock();
        return Stop(UPDT_ERR_BKP_BOOTMEDIA, 'P');
    }
    ProgressSet('P', 40);
    Out out = StepInstallAndVerify();
    if (out.way != Way::kNext) {
        return out;
    }
    ProgressSet('P', 70);
    if (VEXOBootPartLock() != 0) {
        UPDT_ERR_LOG("fail to lock boot partition");
    }
    ProgressSet('P', 80);
    return Next('P');
}

// The factory partition, up to five attempts.  A last attempt that could
// not open or verify the partition fails the run like one whose update
// failed: the boot media are rolled back at once, before the system archive
// is handed over.
Out StepFactoryPartition() {
    int result = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = FactoryPartUpdate();
        if (result == 0) {
            return Next('P');
        }
        if (result < 0) {
            UPDT_LOG(LOG_INFO, "failed to update factory partition, retry %d", attempt);
            continue;
        }
        if (VEXOFactoryPartUnlock() != 0) {
            UPDT_ERR_LOG("Failed to mount factory partition");
            result = UPDT_ERR_BOOTMEDIA;
            continue;
        }
        int verified = VEXOFactoryVerifyPatch(result);
        VEXOFactoryPartLock();
        if (verified == 0) {
            return Next('P');
        }
        UPDT_ERR_LOG("failed to verify images, retry %d", attempt);
        if (gUpdt.fGroup) {
            return Stop(UPDT_ERR_BOOTMEDIA, 'P');
        }
        result = UPDT_ERR_BOOTMEDIA;
    }
    UPDT_ERR_LOG("fail to upgrade factory partition");
    return Fail(UPDT_ERR_BOOTMEDIA, 'P');
}

// The BIOS image.
Out StepBios() {
    int result = BiosUpgrade();
    if (result == -1) {
        UPDT_ERR_LOG("fail to upgrade BIOS");
        return Fail(UPDT_ERR_BOOTMEDIA, 'P');
    }
    if (result == 1) {
        ProgressSet('P', 90);
        sleep(kBiosWait);
    }
    ProgressSet('P', 100);
    return Next('P');
}

// The percentage shown while the archive is decompressed: 0.7 x (KB x 100 /
// total), truncated, and kept within 0..70 (a total of 0 shows 0).
int DecompressPercent(long long kb, long long total) {
    if (total <= 0 || kb <= 0) {
        return 0;
    }
    long long ratio = kb * 100 / total;
    if (ratio > 100) {
        ratio = 100;
    }
    return int(ratio * 7 / 10);  // 0.7 x ratio in whole numbers: no binary fraction to truncate
}

long long FileKb(const std::string &path) {
    struct stat st;
    // path-ok: a file of the unpacked patch in the updater's own folder
    return stat(path.c_str(), &st) == 0 ? (long long)(st.st_size / 1024) : 0;
}

// Decompress when -x asks for it or the volume has room, else move.
bool ShouldDecompress(const UPDT_PATCH_INFO &patch) {
    if (gUpdt.fDecompress) {
        return true;
    }
    // Sizes from the patch: an overflowing sum wraps as the 64-bit addition would.
    long long needed = (long long)((unsigned long long)patch.extractsize +
                                   (unsigned long long)patch.packageextractsize +
                                   (unsigned long long)patch.indexdbextractsize);
    if (needed <= 0) {
        UPDT_ERR_LOG("Bad parameters %lld", needed);
        return false;
    }
    struct statfs sf;
    if (statfs(gUpdt.szVolume, &sf) != 0) {  // path-ok: the data volume's mount point
        UPDT_ERR_LOG("Failed to statfs %s [%m]", gUpdt.szVolume);
        return false;
    }
    unsigned long long freeKb = (unsigned long long)sf.f_bavail * (unsigned long long)sf.f_bsize / 1024;
    unsigned long long require = (unsigned long long)needed + kReserveKb;
    if (freeKb >= require) {
        return true;
    }
    UPDT_ERR_LOG("Require %llu KB > free space %llu KB", require, freeKb);
    return false;
}

// The archive tested whole (xz -t): one that is moved unchanged is not read
// before the next boot, so a broken one fails the hand-over here, as it does
// when it is decompressed.
bool TestArchive(const std::string &archive) {
    std::string shown;
    if (!updt::CmdText(shown, kCopyCmdSize, "/usr/bin/xz -t %s", archive.c_str())) {
        UPDT_ERR_LOG("UPDTExecute(%s) fail.", "/usr/bin/xz");
        return false;
    }
    const char *argv[] = {"/usr/bin/xz", "-t", archive.c_str(), nullptr};
    if (updt::Execv(argv, shown.c_str()) != 0) {
        UPDT_ERR_LOG("UPDTExecute(%s) fail.", shown.c_str());
        return false;
    }
    return true;
}

// The archive moved unchanged.
bool MoveArchive(Run &run) {
    UPDT_ERR_LOG("Move hda1.tgz to VexoUpgrade.tar.gz");
    std::string src = UpdPath("hda1.tgz");
    std::string dst = VolPath(kTarGz);
    std::string shown;
    if (!updt::CmdText(shown, kCopyCmdSize, "/bin/mv -f %s/hda1.tgz %s/VexoUpgrade.tar.gz", gUpdt.szUpdateDir,
                       gUpdt.szVolume)) {
        UPDT_ERR_LOG("UPDTExecute(%s) fail.", "/bin/mv");
        return false;
    }
    if (!TestArchive(src)) {
        return false;
    }
    if (!PathExists(dst)) {
        run.made.push_back(dst);
    }
    // path-ok: the update folder onto the volume; "-T --": a link to a folder there is replaced, never entered
    const char *argv[] = {"/bin/mv", "-f", "-T", "--", src.c_str(), dst.c_str(), nullptr};
    if (updt::Execv(argv, shown.c_str()) != 0) {
        UPDT_ERR_LOG("UPDTExecute(%s) fail.", shown.c_str());
        return false;
    }
    return true;
}

// Waits for a child to end, at most a second at a time, so that the waiter
// wakes as soon as the child ends; without process descriptors (an older
// kernel) each wait is a full second.
class ChildWait {
public:
    explicit ChildWait(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ChildWait() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ChildWait(const ChildWait &) = delete;
    ChildWait &operator=(const ChildWait &) = delete;

    void UpToASecond() const {
        if (fd_ < 0) {
            sleep(1);
            return;
        }
        struct pollfd pfd = {fd_, POLLIN, 0};
        poll(&pfd, 1, 1000);  // a signal only ends this wait early
    }

private:
    int fd_;
};

// The archive decompressed onto the volume by a child running xz, while
// this process shows the progress once a second.  The child writes under a
// work name that becomes "VexoUpgrade.tar" only once the archive is whole:
// an interrupted or failed decompression never leaves a cut archive for the
// next boot, nor destroys one that an earlier run handed over.
bool DecompressArchive(Run &run) {
    UPDT_ERR_LOG("Decompress hda1.tgz to VexoUpgrade.tar");
    const long long total = run.patch.extractsize;
    std::string archive = UpdPath("hda1.tgz");
    std::string work = VolPath(kTarWork);
    std::string shown;
    if (!updt::CmdText(shown, kCopyCmdSize, "/usr/bin/xz -cd %s > %s", archive.c_str(), work.c_str())) {
        UPDT_ERR_LOG("UPDTExecute(%s) fail.", "/usr/bin/xz");
        return false;
    }
    run.made.push_back(work);
    int pid = VLIBCProcFork();
    if (pid < 0) {
        const char *file = VLIBCErrFileGet();
        UPDT_ERR_LOG("VLIBCProcFork fail[0x%04X %s:%d]", VLIBCErrGet(), file ? file : "", VLIBCErrLineGet());
        return false;
    }
    if (pid == 0) {
        // Nothing may unwind from the child into the run it shares with the parent.
        [&]() noexcept {
            const char *argv[] = {"/usr/bin/xz", "-cd", archive.c_str(), nullptr};
            updt::Redirect redirect;
            redirect.out = work.c_str();
            if (updt::Execv(argv, shown.c_str(), redirect) != 0) {
                UPDT_ERR_LOG("UPDTExecute(%s) fail.", shown.c_str());
                _exit(1);
            }
            _exit(0);
        }();
    }
    const ChildWait child(pid);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                return false;
            }
            std::string tar = VolPath(kTar);
            // path-ok: a fixed name in the volume's root folder, which only root writes
            if (rename(work.c_str(), tar.c_str()) != 0) {
                UPDT_ERR_LOG("rename %s to %s fail [%m]", work.c_str(), tar.c_str());
                return false;
            }
            return true;
        }
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        ProgressSet('C', DecompressPercent(FileKb(work), total));
        child.UpToASecond();
    }
}

// A failed hand-over leaves nothing half-made on the volume.  What an
// earlier run handed over, and the index database, are kept.
Out HandOverFailed(const Run &run) {
    for (const std::string &path : run.made) {
        // path-ok: what this run made in the volume's root folder, which only root writes
        if (PathExists(path) && unlink(path.c_str()) != 0) {
            UPDT_ERR_LOG("unlink %s fail [%m]", path.c_str());
        }
    }
    UPDT_ERR_LOG("Fail to move/extract hda1 and packages!!");
    return Fail(UPDT_ERR_COPY, 'C');
}

// Once this run's archive is in place, an archive that an earlier run left
// under the other name (or half decompressed) goes: the next boot must find
// this patch's system and no other.
void RemoveEarlierArchives(const char *placed) {
    for (const char *name : {kTar, kTarGz, kTarWork}) {
        std::string path = VolPath(name);
        // path-ok: a fixed name in the volume's root folder, which only root writes
        if (strcmp(name, placed) != 0 && PathExists(path) && unlink(path.c_str()) != 0) {
            UPDT_ERR_LOG("unlink %s fail [%m]", path.c_str());
        }
    }
}

// The packages and the index database; their failures are only logged.
void MovePackagesAndIndexdb() {
    std::string shown;
    std::string src = UpdPath("packages");
    if (PathExists(src)) {
        // The packages of an earlier run are replaced: mv would move this
        // patch's folder into theirs.
        std::string dst = VolPath(kPackages);
        // path-ok: a fixed name in the volume's root folder, which only root writes
        bool clear = !PathExists(dst) || VLIBCExec("/bin/rm", "-rf", dst.c_str(), nullptr) == 0;
        if (!clear) {
            UPDT_ERR_LOG("remove %s fail [%m]", dst.c_str());
        }
        // path-ok: the update folder onto the volume; "-T --": the target is the name itself
        const char *argv[] = {"/bin/mv", "-f", "-T", "--", src.c_str(), dst.c_str(), nullptr};
        if (!clear ||
            !updt::CmdText(shown, kCopyCmdSize, "/bin/mv -f %s/packages %s/VexoUpgradePackages", gUpdt.szUpdateDir,
                           gUpdt.szVolume) ||
            updt::Execv(argv, shown.c_str()) != 0) {
            UPDT_ERR_LOG("mv packages to %s/VexoUpgradePackages fail.", gUpdt.szVolume);
        }
    }
    src = UpdPath("indexdb.tgz");
    if (PathExists(src)) {
        std::string dst = VolPath(kIndexdb);
        // path-ok: the update folder onto the volume; "-T --": the target is the name itself
        const char *argv[] = {"/bin/mv", "-f", "-T", "--", src.c_str(), dst.c_str(), nullptr};
        if (!updt::CmdText(shown, kCopyCmdSize, "/bin/mv -f %s/indexdb.tgz %s/VexoUpgradeIndexdb.tgz",
                           gUpdt.szUpdateDir, gUpdt.szVolume) ||
            updt::Execv(argv, shown.c_str()) != 0) {
            UPDT_ERR_LOG("mv indexdb.tgz to %s/VexoUpgradeIndexdb.tgz fail.", gUpdt.szVolume);
        }
    }
}

// One program of the migration backup: its wait status, or -1 when the line
// shown for it did not fit the buffer (nothing was run then).
int MigrationCommand(const char *const argv[], bool fits) { return fits ? updt::Spawn(argv) : -1; }

// A copy of the system's boot files on the system partition, for a later
// system migration.  Its outcome is only logged.
void MigrationBackupCopy(const char *names, int count) {
    struct statfs sf;
    if (statfs(kRootMnt, &sf) != 0) {
        UPDT_ERR_LOG("failed to statfs %s", kRootMnt);
        UPDT_ERR_LOG("not enough space for backup vexo image.");
        return;
    }
    long long room = (long long)sf.f_bavail * (long long)sf.f_bsize;
    bool counted = true;
    for (int i = 0; i < count; ++i) {
        const char *name = names + i * VEXO_PATCH_NAME_LEN;
        struct stat st;
        if (stat(name, &st) != 0) {  // path-ok: a file of the unpacked patch in the updater's own folder
            UPDT_ERR_LOG("can't stat file %s", name);
            counted = false;
            break;
        }
        room -= (long long)st.st_blocks * 512;
    }
    if (counted && room < 0) {
        UPDT_ERR_LOG("not enough space.");
    }

    std::string folder = std::string(kRootMnt) + kMigrationDir;
    // path-ok: the new root file system this run mounted
    const char *rmArgv[] = {"/bin/rm", "-rf", folder.c_str(), nullptr};
    std::string shown;
    int status = MigrationCommand(rmArgv, updt::CmdText(shown, kMigrationCmdSize, "/bin/rm -rf %s", folder.c_str()));
    if (status != 0) {
        UPDT_ERR_LOG("fail to clear vexo boot folder (%s). WEXITSTATUS()=%d", folder.c_str(), WEXITSTATUS(status));
    }
    // path-ok: the new root file system this run mounted
    const char *mkdirArgv[] = {"/bin/mkdir", "-p", folder.c_str(), nullptr};
    status = MigrationCommand(mkdirArgv, updt::CmdText(shown, kMigrationCmdSize, "/bin/mkdir -p %s", folder.c_str()));
    if (status != 0) {
        UPDT_ERR_LOG("fail to create vexo boot folder (%s). WEXITSTATUS()=%d", folder.c_str(),
                     WEXITSTATUS(status));
        UPDT_ERR_LOG("fail to make vexo boot folder (%s).", folder.c_str());
        return;
    }
    for (int i = 0; i < count; ++i) {
        const char *name = names + i * VEXO_PATCH_NAME_LEN;
        // path-ok: the patch's files into the migration folder
        const char *cpArgv[] = {"/bin/cp", "-f", "--", name, folder.c_str(), nullptr};
        status = MigrationCommand(
            cpArgv, updt::CmdText(shown, kMigrationCmdSize, "/bin/cp -f %s %s", name, folder.c_str()));
        if (status != 0) {
            UPDT_ERR_LOG("fail to backup image files. file(%s), to path(%s), WEXITSTATUS()=%d", name, folder.c_str(),
                         WEXITSTATUS(status));
            UPDT_ERR_LOG("fail to back up image to %s", folder.c_str());
            return;
        }
    }
    UPDT_ERR_LOG("successfully backup image for System Migration in path (%s).", folder.c_str());
}

void MigrationBackup() {
    char names[1024] = {};
    int count = 0;
    if (VEXOSystemPatchFileGet(names, sizeof names, &count) != 0) {
        UPDT_ERR_LOG("fail to get system patch file names");
    } else {
        if (count > int(sizeof names / VEXO_PATCH_NAME_LEN)) {
            count = int(sizeof names / VEXO_PATCH_NAME_LEN);
        }
        for (int i = 0; i < count; ++i) {
            names[i * VEXO_PATCH_NAME_LEN + VEXO_PATCH_NAME_LEN - 1] = '\0';
        }
        char dev[32] = {};
        if (VEXODiskSysDevicePathGet(dev, sizeof dev) != 0 || MountRootPartition(dev, kRootMnt) != 0) {
            UPDT_ERR_LOG("fail to mount root partition at %s", kRootMnt);
        } else {
            MigrationBackupCopy(names, count);
        }
    }
    UnmountPath(kRootMnt);
}

// The system archive, the packages and the index database handed over to
// the data volume for the next boot.
Out StepCopy(Run &run) {
    ProgressSet('C', 0);
    if (gUpdt.fR || gUpdt.fGroup) {
        return Next('C');
    }
    if (PathExists(UpdPath("hda1.tgz"))) {
        bool decompress = ShouldDecompress(run.patch);
        if (!(decompress ? DecompressArchive(run) : MoveArchive(run))) {
            return HandOverFailed(run);
        }
        RemoveEarlierArchives(decompress ? kTar : kTarGz);
    }
    ProgressSet('C', 70);
    MovePackagesAndIndexdb();
    MigrationBackup();
    return Next('C');
}

// The configuration converted to the new build, and the success text.
Out StepConfigUpgrade() {
    if (!gUpdt.fNetInstall && !gUpdt.fGroup) {
        CONFIG_UPDATE_INFO info{};
        if (VEXOConfigUpdateInfoGet(kSystemVersionFile, "all", &info) < 0) {
            return Fail(UPDT_OK, 'C');
        }
        if (VEXOConfigUpdateApply(info.build, info.event, gConfigUpdateTableA) < 0) {
            UPDT_ERR_LOG("faile to do config update");
        }
    }
    ProgressSet('C', 100);
    ProgressSet('R', 0);
    const char *text = "Congratulation!! The update has been completed!!";
    UPDT_ERR_LOG("%s", text);
    UpdateLogAppend(text);
    return Next('R');
}

// The rollback of the RC power setting, the marker and the staged BIOS image.
// Every failure is only logged.
void RollbackBios(const Run &run) {
    UPDT_ERR_LOG("Recover the RCpower setting");
    char value[16] = "";
    bool removed = false;
    if (VLIBCFileGetKeyValue(kRcPowerConf, "enableRCPower", value, sizeof value, 0) < 0) {
        UPDT_ERR_LOG("Failed to get RCPower status...");
        UPDT_ERR_LOG("fail to rollback bios");
    } else if (strcmp(value, "no") == 0 && VEXOUARTCommandSend(VEXO_UART_RCPOWER_OFF, 0, nullptr) < 0) {
        UPDT_ERR_LOG("Failed to set RCPower off");
        UPDT_ERR_LOG("fail to rollback bios");
    } else {
        if (strcmp(value, "no") == 0) {
            UPDT_ERR_LOG("Set RCPower off");
        }
        if (unlink(UPDT_RCPOWER_MARKER) != 0) {  // path-ok: root's own /var
            UPDT_ERR_LOG("Can't remove %s", UPDT_RCPOWER_MARKER);
            UPDT_ERR_LOG("fail to rollback bios");
        } else {
            UPDT_ERR_LOG("Remove new bios ROM");
            if (!ShellRuns("/bin/rm -f /tmp/bootmnt/bios.ROM")) {  // path-ok: the boot partition this run mounted
                UPDT_ERR_LOG("Fail to remove new bios ROM");
                UPDT_ERR_LOG("fail to rollback bios");
            } else {
                removed = true;
            }
        }
    }
    // An image that this run staged goes whatever became of the RC power
    // setting: the next boot must not flash a BIOS for a system rolled back.
    if (!removed && run.biosRom.StagedByThisRun()) {
        UPDT_ERR_LOG("Remove new bios ROM");
        std::string rom = std::string(kBootMount) + "/" + kBiosRom;
        if (unlink(rom.c_str()) != 0) {  // path-ok: the boot partition this run mounted
            UPDT_ERR_LOG("Fail to remove new bios ROM");
        }
    }
}

// The rollback of the boot media: false when the old images are not back
// (the boot partition could not be opened, or the restore failed): the
// backup folder then stays for a later restore.
bool Rollback(const Run &run) {
    if (VEXOBootPartUnlock() != 0) {
        UPDT_ERR_LOG("fail to rollback flash (mount)");
        return false;
    }
    RollbackBios(run);
    bool restored = RestoreBootImages() == 0;
    if (!restored) {
        UPDT_ERR_LOG("fail to rollback flash (restore)");
    }
    if (VEXOBootPartLock() != 0) {
        UPDT_ERR_LOG("fail to rollback flash (unmount)");
    }
    return restored;
}

// After a rollback to the images of a backup that was made before anything
// was handed over, what is on the volume came with the images rolled back
// (an earlier run of this update, stopped after its hand-over): the next boot
// must not start that system on the old images.  What came from the update
// directory goes back there, so the update can be run again; the rest goes.
void WithdrawHandOver() {
    struct Item {
        const char *onVolume;
        const char *inUpdateDir;  // nullptr: made here, nothing to move back
    };
    for (const Item &item : {Item{kTar, nullptr}, Item{kTarWork, nullptr}, Item{kTarGz, "hda1.tgz"},
                             Item{kPackages, "packages"}, Item{kIndexdb, "indexdb.tgz"}}) {
        const std::string path = VolPath(item.onVolume);
        if (!PathExists(path)) {
            continue;
        }
        UPDT_ERR_LOG("withdraw %s: it came with the images rolled back", path.c_str());
        if (item.inUpdateDir != nullptr && !PathExists(UpdPath(item.inUpdateDir))) {
            // path-ok: a fixed name in the volume's root, back into root's update folder
            if (rename(path.c_str(), UpdPath(item.inUpdateDir).c_str()) != 0) {
                UPDT_ERR_LOG("rename %s fail [%m]", path.c_str());
            }
        // path-ok: a fixed name in the volume's root folder, which only root writes
        } else if (VLIBCExec("/bin/rm", "-rf", path.c_str(), nullptr) != 0) {
            UPDT_ERR_LOG("remove %s fail [%m]", path.c_str());
        }
    }
}

// The backup folder goes in one step: it is renamed first, so a run stopped
// while it is removed leaves the whole backup or none of it (a backup with
// some images gone would be taken for a complete one, or be completed from
// the new images).  What such a run left under the new name goes too.
void RemoveBackup(const std::string &backup) {
    const std::string removed = backup + ".removed";
    // path-ok: the backup folder in the volume's root folder, which only root writes
    if (PathExists(removed) && VLIBCExec("/bin/rm", "-rf", removed.c_str(), nullptr) != 0) {
        UPDT_ERR_LOG("remove %s fail [%m]", removed.c_str());
    }
    // path-ok: the backup folder in the volume's root folder, which only root writes
    const std::string &path = PathExists(backup) && rename(backup.c_str(), removed.c_str()) == 0 ? removed : backup;
    // path-ok: the backup folder in the volume's root folder, which only root writes
    int status = VLIBCExec("/bin/rm", "-rf", path.c_str(), nullptr);
    if (status != 0) {
        UPDT_ERR_LOG("fail to remove %s [%d]", path.c_str(), status);
    }
}

// End of the run: rollback after a failure (not in a group update), then
// the backup folder goes.
void EndOfRun(const Out &out, const Run &run) {
    std::string backup = VolPath(UPDT_BACKUP_DIR);
    if (out.result != UPDT_OK && !gUpdt.fGroup && !Rollback(run)) {
        UPDT_ERR_LOG("keep %s for a later restore", backup.c_str());
        return;
    }
    if (out.result != UPDT_OK && !gUpdt.fGroup && updt::BackupPredatesHandOver()) {
        WithdrawHandOver();
    }
    RemoveBackup(backup);
}

}  // namespace

bool updt::HandOverOnVolume() {
    for (const char *name : {kTar, kTarGz, kTarWork, kPackages, kIndexdb}) {
        if (PathExists(VolPath(name))) {
            return true;
        }
    }
    return false;
}

// The steps in their order; out holds the way out of the last one that ended.
static void RunSteps(Run &run, Out &out) {
    out = StepAnalysis(run);
    if (out.way == Way::kNext) {
        out = StepBootLoaderScript();
    }
    if (out.way == Way::kNext && gUpdt.fBootPart) {
        out = StepBootPartition(run);
        if (out.way == Way::kNext) {
            out = StepFactoryPartition();
        }
        if (out.way == Way::kNext) {
            out = StepBios();
        }
    }
    if (out.way == Way::kNext) {
        out = StepCopy(run);
    }
    if (out.way == Way::kNext) {
        out = StepConfigUpgrade();
    }
    if (out.way != Way::kStop) {
        EndOfRun(out, run);
    }
}

extern "C" int UPDTFullRun(char *pStage) {
    Run run;
    Out out = Next('A');
    try {
        RunSteps(run, out);
    } catch (...) {
        // The library's own failures come back as results; this is the run's own
        // work.  Nothing more is tried: where it stopped is not known.
        vlibc::ExceptionCaught(__FILE_NAME__, __LINE__, false);
        out = Stop(UPDT_ERR_MEMORY, out.stage);
    }
    if (pStage != nullptr) {
        *pStage = out.stage;
    }
    return out.result;
}
