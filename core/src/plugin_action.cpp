#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc/file.h"
#include "vlibc/plugin.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("plugin_action");

// The scripts' whole environment: this PATH and the plug-in's arguments.
static constexpr char kPath[] = "/sbin:/bin:/usr/sbin:/usr/bin:/usr/vexo/sbin:/usr/vexo/bin:/usr/local/sbin:/usr/local/bin";
// Each script runs at most this long.
static constexpr int kScriptLimitSec = 2;
// The plug-in child could not be started.
static constexpr int kErrPluginFork = 0x9700;

// In the plug-in child: sets up the environment and runs every script; a
// script's failure is logged and the next one runs.  The child's exit status.
// Nothing may unwind from here into the code of the parent that the child shares.
static int RunScripts(int iType, const VLIBC_PLUGIN *p) noexcept {
    if (clearenv() != 0 || setenv("PATH", kPath, 1) != 0) {
        return 1;
    }
    for (int i = 0; i < p->args->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &slot = p->args->slots[i];
        if (slot.szKey && setenv(slot.szKey, slot.szValue, 1) != 0) {
            return 1;
        }
    }
    const char *arg = iType == VLIBC_PLUGIN_PRE ? "--pre" : "--post";
    for (int i = 0; i < p->scripts->nItem; ++i) {
        const char *script = p->scripts->ppszItem[i];
        bool failed = false;
        if (!script) {
            VLIBC_ERR(VLIBC_E_ARG);
            failed = true;
        } else if (!VLIBCFileExist(script)) {
            VLIBC_ERR(VLIBC_E_MISSING);
            failed = true;
        } else {
            failed = VLIBCProcTimedExecWithEnv(kScriptLimitSec, script, arg, NULL) < 0;
        }
        if (failed) {
            VLIBC_LOG(LOG_ERR, "Fail to execute service plugin script (%s %d) " VLIBC_ERR_FMT, vlibc::OrNull(script),
                      iType, VLIBC_ERR_ARGS);
        }
    }
    return 0;
}

static bool Action(int iType, VLIBC_PLUGIN *p) {
    if (!p || (iType != VLIBC_PLUGIN_PRE && iType != VLIBC_PLUGIN_POST)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    if (!p->inited) {
        return true;
    }
    pid_t pid = VLIBCProcFork();
    if (pid < 0) {
        VLIBC_ERR(kErrPluginFork);
        return false;
    }
    if (pid == 0) {
        _exit(p->scripts && p->args ? RunScripts(iType, p) : 1);
    }
    int status = 0;
    if (vlibc::ProcWaitChild(pid, &status) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return false;
    }
    return true;
}

extern "C" int VLIBCPluginAction(int iType, VLIBC_PLUGIN *pPlugin) {
    VLIBC_KEEP_ERR_CODE_ALWAYS();
    if (!Action(iType, pPlugin)) {
        VLIBC_LOG(LOG_ERR, "Plugin action Failed " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
