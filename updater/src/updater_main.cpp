// The command: the opening of every run, the options, the choice of the job,
// and the preparation and closing of the full run.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>


#include "updt_internal.h"
#include "vexo/boot.h"
#include "vexo/config_update.h"
#include "vexo/updater.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace {

const char kUsage[] =
    "KXM system updater\n"
    "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]\n"
    " -g: for group update\n"
    " -c: Do configuration upgrade\n"
    " -p: version file path for '-c' option \n"
    " -v: specify an avaible volume for upgrade task.\n"
    " -x: decompress hda1.tgz to VexoUpgrade.tar, default to mv hda1.tgz to VexoUpgrade.tar.gz\n"
    " -d: specify an upd@ter path and check version of system on disk.\n";

// Copies at most cb - 1 characters of text into a setting of cb bytes.
template <size_t cb>
void SetCut(char (&dst)[cb], const char *text) {
    snprintf(dst, cb, "%s", text);
}

// The settings every run starts from (the boot-partition answer stays).
void ResetSettings() {
    int fBootPart = gUpdt.fBootPart;
    gUpdt = UPDT_RUN{};
    gUpdt.fBootPart = fBootPart;
    SetCut(gUpdt.szVolume, "/volume1");
}

// 1: the options are read and a job is to run; 0: -h was answered; -1: a bad option.
int ReadOptions(int argc, char **argv) {
    optind = 1;
    int ch;
    // "+": option parsing stops at the first word that is not an option.
    while ((ch = getopt(argc, argv, "+hgxv:r:c:p:d:")) != -1) {
        switch (ch) {
        case 'h':
            fputs(kUsage, stdout);
            fflush(stdout);
            return 0;
        case 'g':
            gUpdt.fGroup = 1;
            break;
        case 'x':
            gUpdt.fDecompress = 1;
            break;
        case 'v':
            SetCut(gUpdt.szVolume, optarg);
            break;
        case 'r':
            gUpdt.fR = 1;
            SetCut(gUpdt.szVolume, optarg);
            break;
        case 'c':
            SetCut(gUpdt.szEvent, optarg);
            gUpdt.fConfigUpgrade = 1;
            break;
        case 'p':
            SetCut(gUpdt.szVersionFile, optarg);
            break;
        case 'd':
            SetCut(gUpdt.szVolume, optarg);
            gUpdt.fDiskCheck = 1;
            break;
        default:
            UPDT_ERR_LOG("updater: invalid option [%c]", ch);
            return -1;
        }
    }
    return 1;
}

// The update directory: the command's own folder, or upd@te of the volume
// when it was started by its bare name.  false when the path does not fit.
bool UpdateDirFromCommand(const char *argv0) {
    const char *slash = argv0 ? strrchr(argv0, '/') : nullptr;
    if (slash == nullptr) {
        snprintf(gUpdt.szUpdateDir, sizeof gUpdt.szUpdateDir, "%s/upd@te", gUpdt.szVolume);
        return true;
    }
    size_t len = size_t(slash - argv0);
    if (len >= sizeof gUpdt.szUpdateDir) {
        return false;
    }
    memcpy(gUpdt.szUpdateDir, argv0, len);
    gUpdt.szUpdateDir[len] = '\0';
    return true;
}

int FullRun(const char *argv0) {
    UPDT_ERR_LOG("This is X86 platform");
    if (gUpdt.fBootPart) {
        UPDTImageTableInit();
        UPDT_ERR_LOG("The VexoBoot partitions exist.");
    }
    int result = UPDT_OK;
    char stage = 'A';
    vlibc::UniqueFd start(open(".", O_RDONLY | O_CLOEXEC));  // path-ok: the working folder, to return to
    if (!start) {
        UPDT_ERR_LOG("fail to open current directory. errno=%d, %s", errno, strerror(errno));
        result = UPDT_ERR_OPEN_CWD;
    } else {
        // A command path too long for the update directory is refused, not cut.
        bool fits = UpdateDirFromCommand(argv0);
        // path-ok: the updater's own folder, the unpacked patch it was started from
        if (!fits || chdir(gUpdt.szUpdateDir) != 0) {
            int e = fits ? errno : ENAMETOOLONG;
            UPDT_ERR_LOG("fail to chdir, errno = %d, %s", e, strerror(e));
            result = UPDT_ERR_CHDIR;
        } else if (getcwd(gUpdt.szUpdateDir, sizeof gUpdt.szUpdateDir) == nullptr) {
            UPDT_ERR_LOG("fail to chdir, errno = %d, %s", errno, strerror(errno));
            result = UPDT_ERR_CHDIR;
        } else {
            result = UPDTFullRun(&stage);
        }
        if (fchdir(start.get()) != 0) {
            result = UPDT_ERR_RETURN_CWD;
        }
        start.reset();
    }
    if (result != UPDT_OK) {
        char text[128];
        snprintf(text, sizeof text, "Failed to accomplish the update! (errno = %d)", result);
        UPDT_ERR_LOG("%s", text);
        UpdateLogAppend(text);
        ProgressSet(stage, -result);
    } else {
        ProgressSet(stage, 0);
    }
    return result;
}

}  // namespace

int UPDTMain(int argc, char **argv) try {
    gUpdt.fBootPart = VEXOBootPartitionExist();
    UPDT_ERR_LOG("Start of the updater...");
    ProgressSet('A', 0);
    UpdateLogTrim();
    UpdateLogAppend("Start of the update...");
    ResetSettings();
    int r = ReadOptions(argc, argv);
    if (r <= 0) {
        return r;
    }
    gUpdt.fNetInstall = access("/initrd", F_OK) != 0;
    if (gUpdt.fDiskCheck) {
        return UPDTDiskCheck();
    }
    if (gUpdt.fConfigUpgrade) {
        return UPDTConfigUpgrade(gConfigUpdateTableA, gConfigUpdateTableB);
    }
    return FullRun(argc > 0 ? argv[0] : nullptr);
} UPDT_CATCH_ALL(UPDT_ERR_MEMORY)
