/*
 * Looks processes up by a text anywhere in their command and leaves out grep commands that search
 * for it. VLIBCPs counts the matches and can hand out their pids; the count and alive calls are
 * built on it, while VLIBCProcPsMatch scans the narrow listing by a rule of its own.
 */
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc_list.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_ps");

// The process look-ups by name over the process listing.  A name is looked for
// as plain text; it never passes through a shell.

extern "C" int VLIBCPs(const char *szName, int *pPids, int cCapacity) try {
    if (!szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::vector<platform::ProcListEntry> entries;
    if (!platform::ProcList(platform::ProcListWidth::kWide, &entries)) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    const std::string name(szName);
    // For "sshd", the commands "grep sshd" and "grep 'sshd'" are left out, but "grep -i sshd"
    // still counts.
    const std::string grep1 = "grep " + name;
    const std::string grep2 = "grep '" + name + "'";
    int count = 0;
    for (const platform::ProcListEntry &e : entries) {
        std::string_view line(e.command);
        if (line.find(name) == std::string_view::npos) {
            continue;
        }
        if (line.find(grep1) != std::string_view::npos || line.find(grep2) != std::string_view::npos) {
            continue;  // a grep for the name
        }
        if (pPids && count < cCapacity) {
            pPids[count] = e.pid;
        }
        // Counts beyond the capacity too: 300 matches with room for 256 store 256 pids and return
        // 300, so a caller must bound its loop by both numbers.
        ++count;
    }
    return count;
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCProcCountByName(const char *szName) {
    int n = VLIBCPs(szName, nullptr, 0);
    // A failed look-up, -1, is reported as 0 processes.
    return n > 0 ? n : 0;
}

extern "C" int VLIBCProcIsProcAlive(const char *szName) {
    if (!szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    int pids[256];
    return VLIBCPs(szName, pids, 256) > 0 ? 1 : 0;
}

extern "C" int VLIBCProcPsMatch(const char *szName) try {
    if (!szName) {
        return 0;
    }
    std::vector<platform::ProcListEntry> entries;
    if (!platform::ProcList(platform::ProcListWidth::kNarrow, &entries)) {
        return 0;
    }
    for (const platform::ProcListEntry &e : entries) {
        // Stricter than VLIBCPs: a command with "grep" anywhere in it, such as "pgrep sshd", never
        // matches.
        if (e.command.find(szName) != std::string::npos && e.command.find("grep") == std::string::npos) {
            return 1;
        }
    }
    return 0;
} VLIBC_CATCH_ALL(0)
