/*
 * Fills a process record from the kernel's /proc/<pid>/status text. The file is read into a list
 * of lines, then a table of fields drives the work: each entry's line is found by its key and
 * parsed into the record. The caller receives the record only when every field was read, and
 * releases it with VLIBCProcInfoFree.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/szlist.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_get_by_pid");

namespace {

// The line of the status record that begins with key ("Name:"), or NULL.  The
// kernel's order of these lines changes between versions, so lines are found
// by their key, not by their number.
const char *FindLine(const VLIBC_SZLIST *lines, std::string_view key) {
    for (int i = 0; i < lines->nItem; ++i) {
        if (std::string_view(lines->ppszItem[i]).starts_with(key)) {
            return lines->ppszItem[i];
        }
    }
    return nullptr;
}

// The line for a log message, without its newline.
std::string Shown(const char *line) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    return s;
}

}  // namespace

extern "C" int VLIBCProcGetByPid(int pid, VLIBC_PROC_INFO **ppInfo) try {
    if (pid <= 0 || !ppInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Owned here until release() at the end, so each early return frees it and leaves *ppInfo
    // untouched.
    vlibc::UniqueMalloc<VLIBC_PROC_INFO> info(static_cast<VLIBC_PROC_INFO *>(calloc(1, sizeof(VLIBC_PROC_INFO))));
    if (!info.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    info.get()->pid = pid;

    VLIBC_SZLIST *lines = VLIBCSzListAlloc(4096);
    if (!lines) {
        return -1;
    }
    // Captured by reference: the pointer that lines holds on return is freed, even if the read
    // below stored another one through &lines.
    vlibc::ScopeExit freeLines([&] { VLIBCSzListFree(lines); });
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    if (VLIBCFileReadLines(path, &lines) < 0) {  // path-ok: the kernel's /proc
        return -1;
    }

    VLIBC_PROC_INFO *p = info.get();
    struct Field {
        const char *key;
        const char *what;
        bool (*parse)(const char *line, VLIBC_PROC_INFO *p);
    };
    // Each parser succeeds only when sscanf stores all its values; the %*d items are skipped and
    // not counted, so "Uid:\t1000\t0\t0\t0" gives uid 1000, euid 0 and a result of 2. %15s needs
    // 16 bytes in szName with its NUL, and stops at a blank: "Name:\tmy prog" gives "my".
    static const Field kFields[] = {
        {"Name:", "Name", [](const char *l, VLIBC_PROC_INFO *q) { return sscanf(l, "Name:\t%15s", q->szName) == 1; }},
        {"State:", "State", [](const char *l, VLIBC_PROC_INFO *q) { return sscanf(l, "State:\t%c", &q->state) == 1; }},
        {"PPid:", "PPid", [](const char *l, VLIBC_PROC_INFO *q) { return sscanf(l, "PPid:\t%d", &q->ppid) == 1; }},
        {"Uid:", "Uid",
         [](const char *l, VLIBC_PROC_INFO *q) { return sscanf(l, "Uid:\t%d\t%d\t%*d\t%*d", &q->uid, &q->euid) == 2; }},
        {"Gid:", "Gid",
         [](const char *l, VLIBC_PROC_INFO *q) { return sscanf(l, "Gid:\t%d\t%d\t%*d\t%*d", &q->gid, &q->egid) == 2; }},
    };
    for (const Field &f : kFields) {
        const char *line = FindLine(lines, f.key);
        if (!line) {
            VLIBC_ERR(VLIBC_E_SYSTEM2);
            return -1;
        }
        if (!f.parse(line, p)) {
            VLIBC_LOG(LOG_ERR, "Fail to parse %s from %s" VLIBC_ERR_FMT, f.what, Shown(line).c_str(), VLIBC_ERR_ARGS);
            VLIBC_ERR(VLIBC_E_SYSTEM2);
            return -1;
        }
    }
    *ppInfo = info.release();
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" void VLIBCProcInfoFree(VLIBC_PROC_INFO *pInfo) { free(pInfo); }
