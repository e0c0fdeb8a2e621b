/*
 * Builds the listing in two passes: the folder is read first and its numeric names are gathered
 * and sorted, then the command text of each pid is read from its own folder. A process can end
 * between the passes, so a failed read drops that entry and the listing goes on.
 */
#include "platform/proc_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform_internal.h"

namespace platform {
namespace {

// A decimal folder name is a process; anything else is not.
int PidOfName(const char *name) {
    if (!*name) {
        return 0;
    }
    long pid = 0;
    for (const char *p = name; *p; ++p) {
        // The limit is tested before the multiplication: 214748364 still passes and can grow to
        // 2147483649, which the range check on return turns into 0.
        if (*p < '0' || *p > '9' || pid > 0x7FFFFFFF / 10) {
            return 0;
        }
        pid = pid * 10 + (*p - '0');
    }
    return pid <= 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

// The command text of one process; false when the process is gone.
bool CommandOf(const std::string &dir, std::string *command) {
    std::string cmdline;
    if (!internal::ReadWholeFile(dir + "/cmdline", &cmdline)) {
        return false;
    }
    // Trailing NULs go first, so "sh\0-c\0" becomes "sh -c" with no blank at its end, and a
    // command line of nothing but NULs falls through to the bracketed name.
    while (!cmdline.empty() && cmdline.back() == '\0') {
        cmdline.pop_back();
    }
    if (!cmdline.empty()) {
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        *command = std::move(cmdline);
        return true;
    }
    std::string comm;
    if (!internal::ReadWholeFile(dir + "/comm", &comm)) {
        return false;
    }
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    *command = "[" + comm + "]";
    return true;
}

}  // namespace

bool ProcList(ProcListWidth width, std::vector<ProcListEntry> *entries, const char *procRoot) {
    entries->clear();
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(procRoot), closedir);  // path-ok: /proc
    if (!dir) {
        return false;
    }
    std::vector<int> pids;
    while (struct dirent *e = readdir(dir.get())) {
        if (int pid = PidOfName(e->d_name); pid > 0) {
            pids.push_back(pid);
        }
    }
    std::sort(pids.begin(), pids.end());
    for (int pid : pids) {
        ProcListEntry entry;
        entry.pid = pid;
        if (!CommandOf(std::string(procRoot) + "/" + std::to_string(pid), &entry.command)) {
            continue;
        }
        if (width == ProcListWidth::kNarrow && entry.command.size() > kProcListNarrowWidth) {
            entry.command.resize(kProcListNarrowWidth);
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace platform
