#include <string>
#include <string_view>
#include <vector>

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

// Whether setenv takes a value for the name: not empty, no '='.
static bool EnvironmentName(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos;
}

// The scripts' environment: PATH, then every pair of the arguments in hash
// slot order, a later one of the same name in place of the earlier, as
// setenv makes it.  false for a name setenv takes no value for.  The keys of
// the hash are distinct, so only an argument named PATH takes an earlier
// entry's place: one pass, however many arguments a stage sets.
static bool ScriptEnvironment(const VLIBC_PLUGIN *p, std::vector<std::string> &env) {
    static constexpr std::string_view kPathName = "PATH";
    env.reserve(static_cast<size_t>(p->args->nItem) + 1);
    env.emplace_back(std::string(kPathName) + "=" + kPath);
    for (int i = 0; i < p->args->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &slot = p->args->slots[i];
        if (!slot.szKey) {
            continue;
        }
        const std::string_view name(slot.szKey);
        if (!EnvironmentName(name)) {
            return false;
        }
        std::string entry = std::string(name) + "=" + slot.szValue;
        if (name == kPathName) {
            env.front() = std::move(entry);
        } else {
            env.push_back(std::move(entry));
        }
    }
    return true;
}

// Runs every accepted script, one after another, each started on its own with
// the scripts' environment (this process's own is left as it is, and nothing
// of it is copied: see ProcLaunch); a script's failure is logged and the next
// one runs.  No script accepted: no program at all.  false (0x8000) when the
// environment cannot be made.
static bool RunScripts(int iType, const VLIBC_PLUGIN *p) {
    if (!p->scripts || !p->args) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return false;
    }
    if (p->scripts->nItem <= 0) {
        // Nothing runs: only the names are checked, as the environment would be.
        for (int i = 0; i < p->args->nSlot; ++i) {
            const char *name = p->args->slots[i].szKey;
            if (name && !EnvironmentName(name)) {
                VLIBC_ERR(VLIBC_E_SYSTEM);
                return false;
            }
        }
        return true;
    }
    std::vector<std::string> env;
    if (!ScriptEnvironment(p, env)) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return false;
    }
    std::vector<char *> envp;
    envp.reserve(env.size() + 1);
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const char *arg = iType == VLIBC_PLUGIN_PRE ? "--pre" : "--post";
    for (int i = 0; i < p->scripts->nItem; ++i) {
        const char *script = p->scripts->ppszItem[i];
        bool failed = false;
        if (!script) {
            VLIBC_ERR(VLIBC_E_ARG);
            failed = true;
        // path-ok: a script of root's own plug-in folders (/usr/libexec, /usr/local/libexec)
        } else if (!VLIBCFileExist(script)) {
            VLIBC_ERR(VLIBC_E_MISSING);
            failed = true;
        } else {
            vlibc::ProcArgv argv(script);
            argv.Push(arg);
            failed = vlibc::ProcTimedRun(kScriptLimitSec, script, argv.get(), envp.data()) < 0;
        }
        if (failed) {
            VLIBC_LOG(LOG_ERR, "Fail to execute service plugin script (%s %d) " VLIBC_ERR_FMT, vlibc::OrNull(script),
                      iType, VLIBC_ERR_ARGS);
        }
    }
    return true;
}

static bool Action(int iType, VLIBC_PLUGIN *p) {
    if (!p || (iType != VLIBC_PLUGIN_PRE && iType != VLIBC_PLUGIN_POST)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    if (!p->inited) {
        return true;
    }
    return RunScripts(iType, p);
}

extern "C" int VLIBCPluginAction(int iType, VLIBC_PLUGIN *pPlugin) {
    VLIBC_KEEP_ERR_CODE_ALWAYS();
    bool ok = false;
    try {
        ok = Action(iType, pPlugin);
    } catch (...) {
        vlibc::ExceptionCaught(kUnit, __LINE__, true);  // the failure below, the caller's code kept
    }
    if (!ok) {
        VLIBC_LOG(LOG_ERR, "Plugin action Failed " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
