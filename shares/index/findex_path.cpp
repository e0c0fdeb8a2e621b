// Which paths the file index takes, and their absolute forms; the queues'
// lock.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
        // path-ok: only forms the text of a queue line; nothing is opened or changed here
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

// Whether the lock on the file (st) is held by one of root's own processes: one exclusive
// flock whose holder is seen here and works as root (a writer for one write, the daemon taking
// the queue).  Every other case is not: a shared lock, a holder that cannot be seen (another
// pid namespace hides its locks) or told, a lock table too large to read.
bool HeldByRoot(const struct stat &st) {
    constexpr size_t kLocksMax = size_t(1) << 20;
    vlibc::UniqueFd fd = vlibc::OpenFixedName("/proc/locks", O_RDONLY | O_CLOEXEC, vlibc::FixedName::kExisting);
    std::string table;
    if (!fd || !vlibc::ReadAll(fd.get(), table, kLocksMax)) {
        return false;
    }
    char id[64];
    snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    int holder = 0;
    for (size_t at = 0; at < table.size();) {
        const size_t nl = std::min(table.find('\n', at), table.size());
        const std::string line = table.substr(at, nl - at) + " ";
        at = nl + 1;
        if (line.find(id) == std::string::npos || line.find("->") != std::string::npos) {
            continue;  // another file's, or a waiter
        }
        int pid = 0;
        char kind[16] = "", how[16] = "";
        if (sscanf(line.c_str(), "%*d: %15s %*s %15s %d", kind, how, &pid) != 3 || strcmp(kind, "FLOCK") != 0 ||
            strcmp(how, "WRITE") != 0 || pid <= 0 || holder != 0) {
            return false;
        }
        holder = pid;
    }
    if (holder == 0) {
        return false;
    }
    char path[48];
    snprintf(path, sizeof path, "/proc/%d/status", holder);
    vlibc::UniqueFd status = vlibc::OpenFixedName(path, O_RDONLY | O_CLOEXEC, vlibc::FixedName::kExisting);
    char buf[4096];
    const ssize_t n = status ? vlibc::ReadFull(status.get(), buf, sizeof buf - 1) : -1;
    if (n <= 0) {
        return false;
    }
    buf[n] = '\0';
    const char *uid = strstr(buf, "\nUid:");
    int real = -1, effective = -1;
    return uid && sscanf(uid, "\nUid: %d %d", &real, &effective) == 2 && effective == 0;
}

}  // namespace

bool LockQueue(int fd) {
    constexpr int kPolls = 200;     // 2 s
    constexpr int kPollsAgain = 5;  // 50 ms: one write of another writer
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    HeldQueues &held = Held();
    const bool again = known && held.Find(st);
    int polls = again ? kPollsAgain : kPolls;
    for (int i = 0;; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (HeldQueue *h = known ? held.Find(st) : nullptr) {
                held.Remove(h);
            }
            return true;
        }
        if (errno != EWOULDBLOCK) {
            return false;
        }
        if (i >= polls) {
            const bool root = known && HeldByRoot(st);
            if (root && polls < kPolls) {
                polls = kPolls;  // root's own traffic: the full bound, as for a first wait
            } else {
                if (known && !root) {
                    held.Add(st);
                } else if (HeldQueue *h = known ? held.Find(st) : nullptr) {
                    held.Remove(h);  // kept by root's own writers: not another's lock
                }
                errno = EWOULDBLOCK;
                return false;
            }
        }
        usleep(10000);
    }
}

bool QueueFileIsOurs(int fd) {
    struct stat st {};
    // No link at all: the daemon took the file away and removed it since it was opened here (a
    // second name is what is refused); the writer's check that it is still at its name follows.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
           st.st_nlink <= 1;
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
