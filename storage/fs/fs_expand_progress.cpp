// Progress tags of devices, and the progress of a running resize2fs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/proc.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

// Maps a device to its progress file and polls that file while a resize2fs process is around. The
// device name becomes a flat tag, the tag is put into a path format, and the file at that path is
// opened and its first characters read as a percent. The expand query repeats the read once a
// second until it succeeds or the tool has been gone for several passes.
VLIBC_UNIT("fs_expand_progress");

namespace {

constexpr char kResizeTool[] = "resize2fs";
// Passes without a running resize2fs before the call gives up, one second apart.
constexpr int kLastIdlePass = 4;

// The percent of a progress file; false when it cannot be opened or holds a negative value.
bool ReadPercent(const std::string &path, float *pPercent) {
    vlibc::UniqueFile fp(vexofs::ProgressFileOpen(path));
    if (!fp) {
        return false;
    }
    char text[8] = {};  // the first 7 characters
    // An empty file leaves text empty, which atof turns into 0: a tool that has written nothing
    // yet counts as 0 percent, not as a failure.
    if (!fgets(text, sizeof text, fp.get())) {
        text[0] = '\0';
    }
    const double percent = atof(text);
    if (percent < 0) {
        VLIBC_LOG(LOG_ERR, "percent is illegal after fget and atof, progress file %s, percent=%f, errno=%m",
                  path.c_str(), percent);
        return false;
    }
    *pPercent = static_cast<float>(percent);
    return true;
}

}  // namespace

namespace vexofs {

FILE *ProgressFileOpen(const std::string &path) {
    vlibc::UniqueFd fd = vlibc::OpenFixedName(path.c_str(), O_RDONLY, vlibc::FixedName::kExisting);
    FILE *fp = fd ? fdopen(fd.get(), "r") : nullptr;
    if (fp) {
        // The stream now owns the descriptor, so the guard must let go or it would be closed
        // twice. When fdopen fails the guard still closes it.
        fd.release();
    }
    return fp;
}

bool ProgressPath(const char *fmt, const char *szDev, std::string *pPath) {
    char tag[128];
    const char *rest = strncmp(szDev, "/dev/", 5) == 0 ? szDev + 5 : szDev;
    // The length is tested first because FSProgressDevNameGet cuts a long name silently and still
    // returns 0.
    if (strlen(rest) >= sizeof tag || FSProgressDevNameGet(szDev, tag, sizeof tag) != 0) {
        return false;
    }
    char path[256];
    const int n = snprintf(path, sizeof path, fmt, tag);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        return false;
    }
    pPath->assign(path, static_cast<size_t>(n));
    return true;
}

}  // namespace vexofs

extern "C" int FSProgressDevNameGet(const char *szDev, char *szBuf, int cbBuf) {
    if (!szDev || !szBuf || cbBuf <= 0) {
        return -1;
    }
    std::string_view rest(szDev);
    if (rest.substr(0, 5) == "/dev/") {
        rest.remove_prefix(5);
    }
    const size_t n = std::min(rest.size(), static_cast<size_t>(cbBuf) - 1);
    std::replace_copy(rest.begin(), rest.begin() + n, szBuf, '/', '.');
    szBuf[n] = '\0';
    return 0;
}

extern "C" int VEXOFSExpandProgressGet(const char *szDev, float *pPercent) try {
    if (!szDev || !pPercent) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string path;
    if (!vexofs::ProgressPath(VEXO_FS_RESIZE_PROGRESS, szDev, &path)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    float percent = 0;
    bool read = false;
    // From the start, passes 0 to 3 without the tool sleep and pass 4 gives up, after about four
    // seconds. While the tool runs but its file cannot be read, the wait has no limit.
    for (int pass = 0;;) {
        if (!VLIBCProcPsMatch(kResizeTool)) {
            if (pass >= kLastIdlePass) {
                break;
            }
            sleep(1);
            ++pass;
            continue;
        }
        if (ReadPercent(path, &percent)) {
            read = true;
            break;
        }
        percent = 0;
        sleep(1);
        // The tool was seen, so the idle count restarts, at 1: three more sleeps are left once it
        // disappears.
        pass = 1;
    }
    *pPercent = read ? percent : 0;
    return read ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
