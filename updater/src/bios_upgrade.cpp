// The BIOS image of a patch: staged on the boot partition as "bios.ROM" for
// the next boot to flash, with RC power switched on through the front panel
// when the unit has it off (the marker file says this run did it, so a
// rollback can switch it off again).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "updt_internal.h"
#include "vexo/boot.h"
#include "vexo/hw.h"
#include "vexo/updater.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"

namespace {

// The BIOS device's platform question (the energy-saving rules ask it too);
// the answer is the call's result.
constexpr unsigned long kBiosIocPlatformQuery = VEXOBIOS_IOC_PLATFORM_QUERY;
static_assert(kBiosIocPlatformQuery == 0xC0044BDA, "the driver's request number");

constexpr char kMnt[] = VEXO_BOOT_MOUNT_POINT;
constexpr char kRom[] = "bios.ROM";
constexpr char kRomR2[] = "bios_r2.ROM";
constexpr char kVersionFile[] = "/etc.defaults/VERSION";

// The image is staged for a running build below the first when the device
// answers 2, else (and always on a KT612+) below the second.
constexpr int kBuildBelowAnswer2 = 2656;
constexpr int kBuildBelow = 3761;

}  // namespace

// -1 the second-revision image is missing; 0 nothing staged; 1 staged or up
// to date; else what BiosStage gave.
extern "C" int BiosUpgrade(void) {
    const char *szImage = kRom;
    char szRevision[4] = "";
    if (VEXOHWRevisionGet(szRevision, sizeof szRevision) != 0) {
        UPDT_ERR_LOG("find no hw revision file, assuming the first revision.");
        memset(szRevision, 0, sizeof szRevision);
    } else if (strcmp(szRevision, "r2") == 0) {
        if (!VLIBCFileExist(kRomR2)) {
            UPDT_ERR_LOG("BIOS upgrade needed file is not exist");
            return -1;
        }
        szImage = kRomR2;
    }
    if (!VLIBCFileExist(szImage)) {  // path-ok: a file of the unpacked patch in the updater's own folder
        UPDT_ERR_LOG("Bios upgrade needed file does not existed");
        return 0;
    }

    char szBuild[16] = "";
    if (VLIBCFileGetKeyValue(kVersionFile, "buildnumber", szBuild, sizeof szBuild, 0) < 0) {
        UPDT_ERR_LOG("Failed to get build number");
        return 0;
    }
    int build = atoi(szBuild);  // a missing key is build 0

    char szModel[32] = "";
    if (VEXOHWVersionGet(szModel, sizeof szModel) != 0) {
        UPDT_ERR_LOG("Failed to get HW version");
        return 0;
    }

    int fd = VEXOBiosOpen();
    if (fd < 0) {
        UPDT_ERR_LOG("Read vexobios fail!");
        return 0;
    }
    int answer = ioctl(fd, kBiosIocPlatformQuery, nullptr);
    int below = answer == 2 ? kBuildBelowAnswer2 : kBuildBelow;
    if (strncmp(szModel, "KT612+", strlen("KT612+")) == 0) {
        below = kBuildBelow;
    }

    int result;
    if (build < below) {
        result = BiosStage(szImage, szRevision, answer != 2);
    } else {
        UPDT_ERR_LOG("BIOS is up to date");
        result = 1;
    }
    UPDT_ERR_LOG("BIOS upgrade finished!");
    close(fd);
    return result;
}

// 1 copied; 0 the boot partition cannot be opened; else the wait status of
// the failed copy (-1 when it could not be run).  A failed copy leaves no
// bios.ROM behind, so nothing half written is flashed at the next boot.
extern "C" int BiosStage(const char *szImage, const char *szRevision, int fRcPowerStep) try {
    // Built before the partition is opened: nothing is allocated while it is.
    std::string line;
    const std::string target = std::string(kMnt) + "/" + kRom;
    const bool fits = szImage && updt::CmdText(line, 4096, "/bin/cp -af %s %s/%s", szImage, kMnt, kRom);
    if (VEXOBootPartUnlock() != 0) {
        UPDT_ERR_LOG("Failed to mount boot partition");
        return 0;
    }

    int result = 1;
    if (!fits) {
        UPDT_ERR_LOG("Failed to move bios rom, Err[%d]", -1);
        result = -1;
    } else {
        // path-ok: the caller's image onto the boot partition this run mounted
        const char *argv[] = {"/bin/cp", "-af", szImage, target.c_str(), nullptr};
        int status = updt::Spawn(argv);
        int exitStatus = updt::ExitStatusOf(status);
        if (exitStatus != 0) {
            UPDT_ERR_LOG("Failed to move bios rom, Err[%d]", exitStatus);
            result = status;
            if (unlink(target.c_str()) != 0 && errno != ENOENT) {  // path-ok: the boot partition this run mounted
                UPDT_ERR_LOG("Failed to remove %s, errno=%d", target.c_str(), errno);
            }
        }
    }
    UPDT_ERR_LOG("Current HW Revision=%s", szRevision ? szRevision : "");

    if (fRcPowerStep) {
        UPDT_ERR_LOG("Enable RC Power");
        char szValue[16] = "";
        if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "enableRCPower", szValue, sizeof szValue, 0) < 0) {
            UPDT_ERR_LOG("Failed to get RCPower status...");
        } else if (strcmp(szValue, "no") == 0) {
            UPDT_ERR_LOG("Set RCpower on");
            if (VEXOUARTCommandSend(VEXO_UART_RCPOWER_ON, 0, nullptr) < 0) {
                UPDT_ERR_LOG("Failed to set RCPower to on");
            } else if (VLIBCFileTouch(UPDT_RCPOWER_MARKER) != 0) {
                UPDT_ERR_LOG("Fail to touch file for enable RCPower");
            }
        }
    }

    if (VEXOBootPartLock() != 0) {
        UPDT_ERR_LOG("Failed to unlock boot partition");
    }
    return result;
} UPDT_CATCH_ALL(-1)
