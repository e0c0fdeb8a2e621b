// The factory partition: the EFI boot loader, the EFI startup script and the
// flash-image updater of a patch, each with the lines of the patch's checksum
// list that describe it, and their verification afterwards.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "updt_internal.h"
#include "vexo/boot.h"
#include "vexo/hw.h"
#include "vexo/updater.h"
#include "vlibc/file.h"

namespace {

constexpr size_t kCmdSize = 1024;
constexpr char kFactoryMnt[] = VEXO_BOOT_MOUNT_POINT;
constexpr char kEfiDir[] = "EFI/boot/";
constexpr char kList[] = UPDT_CKSUM_LIST;
constexpr char kLoader[] = "VexoBootLoader.efi";
constexpr char kStartup[] = "startup.nsh";
constexpr char kFlashUpdater[] = "FvUpdateSpi.efi";
constexpr char kFactoryVersionFile[] = "/etc.defaults/VERSION";

// Builds: boot loader and startup script up to this one, the flash-image
// updater up to the other.
constexpr int kLastEfiBuild = 2215;
constexpr int kLastFlashUpdaterBuild = 3760;

// Models whose flash-image updater the patch may replace.
constexpr const char *kFlashUpdaterModels[] = {"KM412+", "KM412xp+", "KM832+", "KM832xp+"};

bool HasPrefix(const char *sz, const char *prefix) { return strncmp(sz, prefix, strlen(prefix)) == 0; }

bool FlashUpdaterModel(const char *szModel) {
    for (const char *m : kFlashUpdaterModels) {
        if (HasPrefix(szModel, m)) {
            return true;
        }
    }
    return false;
}

// The staging list: the lines taken from the patch's list for one target list.
std::string StagingList() { return std::string("/tmp/") + kList + ".boot1"; }

// The exit status of a program run (0 success); -1 when the line did not fit
// its buffer, the program could not be run or a signal ended it.
int RunTool(const char *const argv[], const updt::Redirect &redirect = {}) {
    return updt::ExitStatusOf(updt::Spawn(argv, redirect));
}

// "grep -i <name> checksum.vexo" into the staging list, appended or new.
int StageLines(const char *szName, bool fAppend) {
    std::string line;
    if (!updt::CmdText(line, kCmdSize,
                       fAppend ? "/bin/grep -i %s %s >> /tmp/%s.boot1" : "/bin/grep -i %s %s > /tmp/%s.boot1",
                       szName, kList, kList)) {
        return -1;
    }
    std::string staging = StagingList();
    const char *argv[] = {"/bin/grep", "-i", szName, kList, nullptr};
    return RunTool(argv, updt::Redirect{staging.c_str(), fAppend});
}

// "cp -af <source> <target>"; the callers check their line against the buffer first.
int Copy(const std::string &source, const std::string &target) {
    // path-ok: onto the factory partition this run mounted
    const char *argv[] = {"/bin/cp", "-af", source.c_str(), target.c_str(), nullptr};
    return RunTool(argv);
}

int MakeEfiDir() {
    std::string line;
    if (!updt::CmdText(line, kCmdSize, "/bin/mkdir -p %s/%s", kFactoryMnt, kEfiDir)) {
        return -1;
    }
    std::string dir = std::string(kFactoryMnt) + "/" + kEfiDir;
    const char *argv[] = {"/bin/mkdir", "-p", dir.c_str(), nullptr};  // path-ok: the factory partition this run mounted
    return RunTool(argv);
}

int CopyLoader() {
    std::string line;
    if (!updt::CmdText(line, kCmdSize, "/bin/cp -af %s %s/%s", kLoader, kFactoryMnt, kEfiDir)) {
        return -1;
    }
    return Copy(kLoader, std::string(kFactoryMnt) + "/" + kEfiDir);
}

int CopyLoaderList() {
    std::string line;
    if (!updt::CmdText(line, kCmdSize, "/bin/cp -af /tmp/%s.boot1 %s/%s%s", kList, kFactoryMnt, kEfiDir, kList)) {
        return -1;
    }
    return Copy(StagingList(), std::string(kFactoryMnt) + "/" + kEfiDir + kList);
}

// A file of the patch to the root of the partition.
int CopyToRoot(const char *szName) {
    std::string line;
    if (!updt::CmdText(line, kCmdSize, "/bin/cp -af %s %s/", szName, kFactoryMnt)) {
        return -1;
    }
    return Copy(szName, std::string(kFactoryMnt) + "/");
}

int CopyRootList() {
    std::string line;
    if (!updt::CmdText(line, kCmdSize, "/bin/cp -af /tmp/%s.boot1 %s/%s", kList, kFactoryMnt, kList)) {
        return -1;
    }
    return Copy(StagingList(), std::string(kFactoryMnt) + "/" + kList);
}

void CloseFactoryPart() {
    if (VEXOFactoryPartLock() != 0) {
        UPDT_ERR_LOG("Failed to unlock boot partition");
    }
}

}  // namespace

// 1 boot loader, 2 startup script, 4 flash-image updater written; 0 nothing
// written; -1 a failure once the partition was opened.  A file that could not
// be copied onto the partition is such a failure, so the run tries again.
extern "C" int FactoryPartUpdate(void) try {
    bool fLoader = true, fStartup = true, fFlashUpdater = true;
    if (!VLIBCFileExist(kLoader)) {
        UPDT_ERR_LOG("GRUB upgrade needed file does not exist");
        fLoader = false;
    }
    if (!VLIBCFileExist(kStartup)) {
        UPDT_ERR_LOG("Efi startup script upgrade needed file does not exist");
        fStartup = false;
    }
    if (!VLIBCFileExist(kFlashUpdater)) {
        UPDT_ERR_LOG("Flash-image-updater upgrade needed file does not exist");
        fFlashUpdater = false;
    } else {
        char szModel[32] = "";
        if (VEXOHWVersionGet(szModel, sizeof szModel) != 0) {
            UPDT_ERR_LOG("Failed to get HW version");
            return 0;
        }
        fFlashUpdater = FlashUpdaterModel(szModel);
    }

    char szBuild[1024] = "";
    if (VLIBCFileGetKeyValue(kFactoryVersionFile, "buildnumber", szBuild, sizeof szBuild, 0) < 0) {
        UPDT_ERR_LOG("Failed to get build number");
        return 0;
    }
    int build = atoi(szBuild);  // a missing key is build 0

    if (VEXOFactoryPartUnlock() != 0) {
        UPDT_ERR_LOG("Failed to mount factory partition");
        return 0;
    }
    // Every way out from here closes the partition again.
    vlibc::ScopeExit close([] { CloseFactoryPart(); });

    int bits = 0;          // what was written
    bool fFailed = false;  // something was not: the result is -1 whatever is added
    int rc;
    if (fLoader && build <= kLastEfiBuild) {
        if ((rc = StageLines(kLoader, false)) != 0) {
            UPDT_ERR_LOG("Failed to get checksum, Error[%d]", rc);
            return -1;
        }
        MakeEfiDir();
        if ((rc = CopyLoader()) != 0) {
            UPDT_ERR_LOG("Failed to update GRUB, Error[%d]", rc);
            fFailed = true;
        } else if ((rc = CopyLoaderList()) != 0) {
            UPDT_ERR_LOG("Failed to update checksum, Error[%d]", rc);
            fFailed = true;
        } else {
            bits |= 1;
        }
    }

    if (fStartup && build <= kLastEfiBuild) {
        if ((rc = StageLines(kStartup, false)) != 0) {
            UPDT_ERR_LOG("Failed to get checksum, Error[%d]", rc);
            return -1;
        }
        if ((rc = CopyToRoot(kStartup)) != 0) {
            UPDT_ERR_LOG("Failed to update EFI startup script, Error[%d]", rc);
            fFailed = true;
        } else if ((rc = CopyRootList()) != 0) {
            UPDT_ERR_LOG("Failed to update checksum, Error[%d]", rc);
            fFailed = true;
        } else {
            bits |= 2;
        }
    }

    if (fFlashUpdater && build <= kLastFlashUpdaterBuild) {
        // The root list just written holds the startup script's line: add to it.
        if ((rc = StageLines(kFlashUpdater, (bits & 2) != 0)) != 0) {
            UPDT_ERR_LOG("Failed to get checksum, Error[%d]", rc);
            return -1;
        }
        if ((rc = CopyToRoot(kFlashUpdater)) != 0) {
            UPDT_ERR_LOG("Failed to update flash image updater, Error[%d]", rc);
            return -1;
        }
        if ((rc = CopyRootList()) != 0) {
            UPDT_ERR_LOG("Failed to update checksum, Error[%d]", rc);
            return -1;
        }
        bits |= 4;
    }

    return fFailed ? -1 : bits;
} UPDT_CATCH_ALL(-1)

// Checks the lists of what FactoryPartUpdate wrote; the factory partition is
// open.  0, or -1.
extern "C" int VEXOFactoryVerifyPatch(int bits) try {
    if (bits == 0) {
        syslog(LOG_ERR, "%s(%d): invalid parameters.", __func__, __LINE__);
        return -1;
    }
    if (bits & 1) {
        std::string dir;
        if (!updt::CmdText(dir, 1024, "%s/%s", kFactoryMnt, kEfiDir) || VEXOCksumDirCheck(dir.c_str()) != 0) {
            syslog(LOG_ERR, "%s(%d): fail to verify checksum.", __func__, __LINE__);
            return -1;
        }
    }
    if (bits >= 2 && VEXOCksumDirCheck(kFactoryMnt) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to verify checksum.", __func__, __LINE__);
        return -1;
    }
    return 0;
} UPDT_CATCH_ALL(-1)
