// Which paths the file index takes, and their absolute forms; the queues'
// lock.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "index_internal.h"
#include "share_internal.h"
#include "vexo/share.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/text.h"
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

namespace {

// The queues whose lock was not had in time, while it is still not had: the same file
// (device and inode) is not waited for again.  A few are kept (the media queue and the
// queues of the shares a call touches), the oldest giving way.
struct HeldQueue {
    dev_t dev = 0;
    ino_t ino = 0;
};

struct HeldQueues {
    HeldQueue q[8];
    size_t n = 0;     // entries in use
    size_t next = 0;  // the one to give way next when all are

    HeldQueue *Find(const struct stat &st) {
        for (size_t i = 0; i < n; ++i) {
            if (q[i].dev == st.st_dev && q[i].ino == st.st_ino) {
                return &q[i];
            }
        }
        return nullptr;
    }
    void Add(const struct stat &st) {
        if (Find(st)) {
            return;
        }
        HeldQueue &slot = n < std::size(q) ? q[n++] : q[next++ % std::size(q)];
        slot = {st.st_dev, st.st_ino};
    }
    void Remove(HeldQueue *h) {
        *h = q[--n];
    }
};

HeldQueues &Held() {
    static HeldQueues h;
    return h;
}

}  // namespace

bool LockQueue(int fd) {
    constexpr int kPolls = 200;     // 2 s
    constexpr int kPollsAgain = 5;  // 50 ms: one write of another writer
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    HeldQueues &held = Held();
    const bool again = known && held.Find(st);
    const int polls = again ? kPollsAgain : kPolls;
    for (int i = 0;; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (HeldQueue *h = again ? held.Find(st) : nullptr) {
                held.Remove(h);
            }
            return true;
        }
        if (errno != EWOULDBLOCK || i == polls) {
            if (errno == EWOULDBLOCK && known) {
                held.Add(st);
            }
            return false;
        }
        usleep(10000);
    }
}

bool QueueFileIsOurs(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
           st.st_nlink == 1;
}

bool QueueHasPending(const char *szQueue, size_t cbTrusted, std::string_view suffix) {
    vlibc::UniqueFd fd = vlibc::OpenNoLinksBelow(szQueue, cbTrusted, O_RDONLY | O_CLOEXEC);
    if (!fd) {
        if (errno != ENOENT) {
            VLIBC_LOG(LOG_ERR, "Failed to read %s (%s).", szQueue, strerror(errno));
        }
        return false;
    }
    struct stat st {};
    if (!QueueFileIsOurs(fd.get()) || fstat(fd.get(), &st) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to read %s (%s).", szQueue, strerror(EPERM));
        return false;
    }
    if (st.st_size > off_t(kPendingScanMax)) {
        VLIBC_LOG(LOG_ERR, "Failed to read %s (%s).", szQueue, strerror(EFBIG));
        return false;
    }
    const std::string pattern(suffix);
    std::string line;
    bool overlong = false;
    bool found = false;
    // A line of the queue as the line reader takes it: up to its first NUL, without its line
    // break; one longer than any entry is no entry.
    auto test = [&] {
        if (!overlong) {
            line.resize(vlibc::CText(line).size());
            found = VLIBCFileLineMatch(line.c_str(), pattern.c_str(), VLIBC_FILE_SUFFIX | VLIBC_FILE_CASELESS) == 1;
        }
        line.clear();
        overlong = false;
        return found;
    };
    char buf[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t n = vlibc::ReadFull(fd.get(), buf, std::min(sizeof buf, kPendingScanMax + 1 - total));
        if (n < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to read %s (%s).", szQueue, strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        total += size_t(n);
        if (total > kPendingScanMax) {
            VLIBC_LOG(LOG_ERR, "Failed to read %s (%s).", szQueue, strerror(EFBIG));  // it grew meanwhile
            return false;
        }
        std::string_view piece(buf, size_t(n));
        while (!piece.empty()) {
            const size_t nl = piece.find('\n');
            const std::string_view part = piece.substr(0, nl);
            if (line.size() + part.size() > kPendingLineMax) {
                overlong = true;
            } else if (!overlong) {
                line.append(part);
            }
            if (nl == std::string_view::npos) {
                break;
            }
            if (test()) {
                return true;
            }
            piece.remove_prefix(nl + 1);
        }
    }
    return (!line.empty() || overlong) && test();
}

int ShareOfPath(const char *szPath, VEXO_SHARE **ppShare) {
    constexpr int kLookups = 4;
    for (int i = 1;; ++i) {
        *ppShare = nullptr;
        if (VEXOShareGetByAttrStr(szPath, VEXO_SHARE_ATTR_PATH, ppShare) == 0) {
            return 0;
        }
        VEXOShareFree(*ppShare);
        *ppShare = nullptr;
        const int code = VLIBCErrGet();
        if (code == VEXO_E_SHARE_NOTFOUND || code == VLIBC_E_ARG) {
            return -1;
        }
        if (i == kLookups) {
            VLIBC_LOG(LOG_ERR, "Failed to find the share of %s. [0x%04X]", szPath, code);
            return -1;
        }
        usleep(100000);
    }
}

}  // namespace vexoindex
