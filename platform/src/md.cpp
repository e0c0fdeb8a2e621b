#include "platform/md.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

#include "platform_internal.h"

namespace platform {
namespace {

// The md folder of the array open on fd.
bool MdDir(int fd, std::string *dir) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    if (!S_ISBLK(st.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    *dir = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "/md";
    return true;
}

// The first line of an attribute, without its line end; false with errno.
bool Attr(const std::string &dir, const char *name, std::string *value) {
    if (!internal::ReadWholeFile(dir + "/" + name, value)) {
        return false;
    }
    value->resize(value->find('\n') == std::string::npos ? value->size() : value->find('\n'));
    return true;
}

// The decimal number an attribute begins with ("4 (3)" gives 4); false with
// errno, EIO when it holds none.
bool AttrNumber(const std::string &dir, const char *name, uint64_t *v) {
    std::string text;
    if (!Attr(dir, name, &text)) {
        return false;
    }
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        errno = EIO;
        return false;
    }
    *v = strtoull(text.c_str(), nullptr, 10);
    return true;
}

// The array's state when it runs; ENODEV when it does not.
bool RunningState(int fd, std::string *dir, std::string *state) {
    if (!MdDir(fd, dir)) {
        return false;
    }
    if (!Attr(*dir, "array_state", state)) {
        errno = errno == ENOENT || errno == ENOTDIR ? ENODEV : EIO;
        return false;
    }
    if (*state == "clear" || *state == "inactive") {
        errno = ENODEV;
        return false;
    }
    return true;
}

}  // namespace

int MdRaidStatusGet(int fd, int32_t *status) noexcept try {
    std::string dir, state;
    if (!RunningState(fd, &dir, &state)) {
        return -1;
    }
    if (state == "broken") {
        *status = kMdArrayCrashed;
        return 0;
    }
    uint64_t degraded = 0;
    if (!AttrNumber(dir, "degraded", &degraded) && errno != ENOENT) {
        errno = EIO;
        return -1;
    }
    if (degraded == 0) {
        *status = kMdArrayNormal;
        return 0;
    }
    uint64_t raidDisks = 0;
    if (!AttrNumber(dir, "raid_disks", &raidDisks)) {
        errno = EIO;
        return -1;
    }
    *status = degraded >= raidDisks ? kMdArrayCrashed : kMdArrayDegraded;
    return 0;
} catch (...) {
    errno = ENOMEM;  // the only thing that throws here is a string that cannot grow
    return -1;
}

int MdSyncStatusGet(int fd, MdSyncStatus *status) noexcept try {
    std::string dir, state;
    if (!RunningState(fd, &dir, &state)) {
        return -1;
    }
    std::string action;
    if (!Attr(dir, "sync_action", &action)) {
        if (errno != ENOENT) {
            errno = EIO;
            return -1;
        }
        action = "idle";  // a level without redundancy never resynchronises
    }
    if (action == "idle" || action == "frozen") {
        *status = {0, 0, 0};
        return 0;
    }
    std::string completed;
    if (!Attr(dir, "sync_completed", &completed)) {
        errno = EIO;
        return -1;
    }
    unsigned long long done = 0, total = 0;
    char slash = 0;
    int n = 0;
    if (completed == "none" || completed == "delayed") {
        uint64_t kib = 0;
        if (!AttrNumber(dir, "component_size", &kib)) {
            errno = EIO;
            return -1;
        }
        total = kib * 2;
    } else if (sscanf(completed.c_str(), "%llu %c %llu%n", &done, &slash, &total, &n) != 3 || slash != '/' ||
               size_t(n) != completed.size()) {
        errno = EIO;
        return -1;
    }
    *status = {1, done, total};
    return 0;
} catch (...) {
    errno = ENOMEM;
    return -1;
}

}  // namespace platform
