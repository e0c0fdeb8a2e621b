#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "plugin_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc/file.h"
#include "vlibc/plugin.h"
#include "vlibc/str.h"
#include "vlibc_internal.h"

VLIBC_UNIT("plugin_init");

namespace {

struct Module {
    std::string_view name;
    int major;
    int minor;
};

// The interface version of each module that takes plug-ins.
constexpr Module kModules[] = {
    {"share", 2, 0}, {"user", 1, 0},           {"service", 1, 0}, {"net", 1, 0},
    {"group", 1, 0}, {"task_scheduler", 1, 0}, {"dirsvs", 1, 0},
};

// The folders of an event's scripts, in the order they are scanned.
constexpr const char *kFolders[] = {"/usr/libexec/", "/usr/local/libexec/"};

constexpr int kListSize = 1024;
constexpr int kHashSize = 1024;

const Module *FindModule(std::string_view name) {
    for (const Module &m : kModules) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

// Runs "<script> --sdk-mod-ver" (the script itself, no shell) and reads the
// first line of its answer (at most 1023 bytes) into buf.  false with 0x0900
// when it cannot be started, 0x0A00 when it answers nothing.
bool QueryVersion(const std::string &script, char (&buf)[1024]) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    vlibc::UniqueFd readEnd(fds[0]);
    vlibc::UniqueFd writeEnd(fds[1]);
    vlibc::ProcArgv argv(script.c_str());
    argv.Push("--sdk-mod-ver");
    // Its answer on the pipe; its other streams are this process's.
    vlibc::ProcLaunch launch;
    launch.Dup(writeEnd.get(), STDOUT_FILENO);
    const pid_t pid = launch.Start(script.c_str(), argv.get(), nullptr);
    if (pid < 0 && !launch.NotExecuted()) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    writeEnd.reset();
    bool got = false;
    if (FILE *fp = fdopen(readEnd.get(), "r")) {
        readEnd.release();
        got = fgets(buf, sizeof buf, fp) != nullptr;
        fclose(fp);
    }
    readEnd.reset();
    int status;
    if (pid > 0) {
        vlibc::ProcWaitChild(pid, &status);
    }
    if (!got) {
        VLIBC_ERR(VLIBC_E_READ);
    }
    return got;
}

// Appends the accepted scripts of one folder; false when the folder cannot be listed.
bool ScanFolder(const std::string &folder, const Module &module, VLIBC_PLUGIN *p) {
    if (!VLIBCFileCheckDir(folder.c_str())) {  // path-ok: root's own plug-in folders (/usr/libexec, /usr/local/libexec)
        return true;  // no folder: no scripts
    }
    VLIBC_SZLIST *names = VLIBCSzListAlloc(kListSize);
    if (!names) {
        return false;
    }
    vlibc::ScopeExit freeNames([&] { VLIBCSzListFree(names); });
    // path-ok: root's own plug-in folders (/usr/libexec, /usr/local/libexec)
    if (VLIBCFileEnumDir(folder.c_str(), nullptr, &names, VLIBC_FILE_FILES) < 0) {
        VLIBC_LOG(LOG_ERR, "Plugin file enum fail!:%s" VLIBC_ERR_FMT, folder.c_str(), VLIBC_ERR_ARGS);
        return false;
    }
    for (int i = 0; i < names->nItem; ++i) {
        std::string script = folder + "/" + names->ppszItem[i];
        // path-ok: a script of root's own plug-in folders (/usr/libexec, /usr/local/libexec)
        if (!VLIBCFileExist(script.c_str())) {
            VLIBC_ERR(VLIBC_E_MISSING);
            continue;
        }
        char line[1024];
        if (!QueryVersion(script, line)) {
            continue;
        }
        VLIBCStrTrimSpace(line, nullptr);
        int major, minor;
        if (sscanf(line, "%d.%d", &major, &minor) != 2) {
            continue;
        }
        if (major == module.major && minor <= module.minor) {
            if (VLIBCSzListPush(&p->scripts, script.c_str()) < 0) {
                return false;
            }
        }
    }
    return true;
}

bool Init(const char *szModule, const char *szEvent, VLIBC_PLUGIN *p) {
    if (!p) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    memset(p, 0, sizeof *p);
    if (!szModule || !szEvent) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    p->scripts = VLIBCSzListAlloc(kListSize);
    p->args = p->scripts ? VLIBCSzHashAlloc(kHashSize) : nullptr;
    if (!p->scripts || !p->args) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return false;
    }
    const Module *module = FindModule(szModule);
    if (!module) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    for (const char *base : kFolders) {
        if (!ScanFolder(base + std::string(szEvent), *module, p)) {
            return false;
        }
    }
    p->inited = 1;
    return true;
}

}  // namespace

extern "C" int VLIBCPluginInit(const char *szModule, const char *szEvent, VLIBC_PLUGIN *pPlugin) try {
    VLIBC_KEEP_ERR_CODE();
    if (!Init(szModule, szEvent, pPlugin)) {
        VLIBC_LOG(LOG_ERR, "Plugin init Failed (module %s envent %s) " VLIBC_ERR_FMT, vlibc::OrNull(szModule),
                  vlibc::OrNull(szEvent), VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
