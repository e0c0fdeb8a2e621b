// Which paths the file index takes, and their absolute forms; the queues'
// lock.
#include <errno.h>
#include <limits.h>
#include <sys/file.h>
#include <stdlib.h>
#include <unistd.h>

#include "index_internal.h"
#include "share_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("findex_path");

namespace vexoindex {

std::string FindexPathAbsGet(const char *szPath, bool fResolve) {
    std::string built;
    if (szPath[0] == '/') {
        built = szPath;
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            return "";
        }
        std::string_view rel(szPath);
        if (rel.size() > 2 && rel.substr(0, 2) == "./") {
            rel.remove_prefix(2);
        }
        built = std::string(cwd) + "/" + std::string(rel);
    }
    if (fResolve) {
        if (char *resolved = realpath(built.c_str(), nullptr)) {
            built = resolved;
            free(resolved);
        }
    }
    return built;
}

bool FindexPathIsIndexable(std::string_view path) {
    constexpr std::string_view kPrefix = "/volume";
    if (path.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    size_t at = kPrefix.size();
    const size_t digits = at;
    while (at < path.size() && path[at] >= '0' && path[at] <= '9') {
        ++at;
    }
    if (at == digits || at >= path.size() || path[at] != '/' || at + 1 >= path.size()) {
        return false;
    }
    for (std::string_view bad : {"/@eaDir", "/VEXO@.fileindexdb", "/VEXO@file_index_queue", "/.VEXOPDDB", "/.DS_Store"}) {
        if (path.find(bad) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool FindexPathInRecycle(std::string_view sharePath, std::string_view path) {
    if (path.substr(0, sharePath.size()) != sharePath || path.size() <= sharePath.size() ||
        path[sharePath.size()] != '/') {
        return false;
    }
    return vexoshare::BeginsWithRecycleBin(path.substr(sharePath.size() + 1));
}

bool LockQueue(int fd) {
    constexpr int kPolls = 200;
    for (int i = 0;; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK || i == kPolls) {
            return false;
        }
        usleep(10000);
    }
}

bool QueueHasPending(const char *szQueue, const std::string &suffix) {
    char line[8300];
    return VLIBCFileGetLine(szQueue, suffix.c_str(), line, sizeof line, VLIBC_FILE_SUFFIX | VLIBC_FILE_CASELESS) > 0;
}

}  // namespace vexoindex
