// The in-place writes of the progress and message files.
//
// Both files live under a fixed name in /tmp and are written by root while the
// user interface reads them, so a write never truncates (the text goes over the
// start of the file) and holds an exclusive flock while it writes.  A lock that
// stays busy drops the write: the run never waits for a reader.  What someone
// else put at the name first (a link, a FIFO, a file or a folder of their own)
// is never written to, and it must not silence the reports of the whole run:
// it is removed (their folder with what it holds) and the file made anew.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "updt_internal.h"
#include "vexo/updater.h"
#include "vlibc/file.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

namespace {

constexpr int kLockRetries = 20;         // attempts after the first one
constexpr useconds_t kLockSleepUs = 337; // after each failed retry

// Whether this is the first time in the run that what is said of path is said:
// the run goes on trying at every write, and says so once.
bool FirstTime(std::vector<std::string> &told, const char *szPath) {
    if (std::find(told.begin(), told.end(), szPath) != told.end()) {
        return false;
    }
    told.emplace_back(szPath);
    return true;
}

// Opens the file for writing over its start, or creates it (mode 0600: the user
// interface that reads it is root's, and a flock needs no more than a descriptor
// for reading, so nobody else may open it) when it is missing; an entry there
// that is not root's own plain file, or that others may open, is replaced.
vlibc::UniqueFd OpenReportFile(const char *szPath) {
    bool replaced = false;
    vlibc::UniqueFd fd = vlibc::OpenFixedName(szPath, O_RDWR, vlibc::FixedName::kReplace, &replaced, 0600);
    if (replaced) {
        UPDT_ERR_LOG("%s was not a plain file of root's own: removed and made anew", szPath);
    }
    static std::vector<std::string> s_told;
    if (!fd && FirstTime(s_told, szPath)) {
        UPDT_ERR_LOG("%s can be neither opened nor made anew [%m]", szPath);
    }
    return fd;
}

bool LockExclusive(int fd, bool fRetry) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (!fRetry) {
        return false;
    }
    for (int i = 0; i < kLockRetries; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        usleep(kLockSleepUs);
    }
    return false;
}

bool WriteAll(int fd, const char *p, size_t cb) {
    while (cb > 0) {
        ssize_t n = write(fd, p, cb);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        p += n;
        cb -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int ProgressFileWrite(const char *szPath, const char *szText, int fRetry) {
    if (!szPath || !szText) {
        return -1;
    }
    vlibc::UniqueFd fd = OpenReportFile(szPath);
    if (!fd) {
        return -1;
    }
    if (!LockExclusive(fd.get(), fRetry != 0)) {
        static std::vector<std::string> s_told;
        if (FirstTime(s_told, szPath)) {
            UPDT_ERR_LOG("%s stays locked by another process: not written [%m]", szPath);
        }
        return -2;
    }
    int ret = WriteAll(fd.get(), szText, strlen(szText)) ? 0 : -3;
    flock(fd.get(), LOCK_UN);
    return ret;
}

extern "C" void ProgressSet(char stage, int number) {
    char szText[16];
    snprintf(szText, sizeof(szText), "%c:%d:      ", stage, number);
    ProgressFileWrite(UPDT_PROGRESS_FILE, szText, 1);
}

extern "C" void MessageSet(const char *szKey, const char *szValue) {
    if (!szKey || !szValue) {
        return;
    }
    char szText[1024];
    snprintf(szText, sizeof(szText), "%s=\"%s\"", szKey, szValue);
    ProgressFileWrite(UPDT_MESSAGE_FILE, szText, 1);
}

namespace updt {

void ExtraMsgSet(const char *szText) {
    // The key setter reads the file and renames a new one over it: what it reads
    // must be root's own file, never a FIFO that would hang the read or a link to
    // some other file whose lines it would copy.
    if (OpenReportFile(UPDT_MESSAGE_FILE)) {
        VLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", szText, "%s=\"%s\"\n");
    }
}

}  // namespace updt
