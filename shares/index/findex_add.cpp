// Appending one line to the file-index queue of a share.
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ea_copy_internal.h"
#include "index_internal.h"
#include "vexo/ea.h"
#include "vexo/index.h"
#include "vexo/share.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("findex_add");

namespace {

constexpr int kOpenFailures = 16;

struct Located {
    std::string path;       // absolute
    std::string sharePath;  // of the share that holds it
    bool inRecycle = false;
};

// The absolute path, indexable and in a share: false with 0x0D00 otherwise.
bool Locate(const char *szPath, Located *pOut, uint32_t *pStatus) {
    pOut->path = vexoindex::FindexPathAbsGet(szPath);
    VEXO_SHARE *pShare = nullptr;
    if (pOut->path.empty() || !vexoindex::FindexPathIsIndexable(pOut->path) ||
        vexoindex::ShareOfPath(pOut->path.c_str(), &pShare) != 0) {
        VEXOShareFree(pShare);
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    pOut->sharePath = pShare->szPath;
    *pStatus = pShare->status;
    VEXOShareFree(pShare);
    pOut->inRecycle = vexoindex::FindexPathInRecycle(pOut->sharePath, pOut->path);
    return true;
}

std::string Relative(const Located &l) {
    return l.path.size() > l.sharePath.size() ? l.path.substr(l.sharePath.size() + 1) : std::string();
}

// The line of a mode; "" writes nothing.
std::string Line(int mode, const std::string &rel, const std::string &oldRel) {
    switch (mode) {
    case VEXO_FINDEX_ADD:
        return "a:" + rel + "\n";
    case VEXO_FINDEX_DEL:
        return "d:" + rel + "\n";
    case VEXO_FINDEX_MOVE_IN:
        return "A:" + rel + "\n";
    case VEXO_FINDEX_RENAME:
        return "N:" + rel + ":" + oldRel + "\n";
    case VEXO_FINDEX_UPDATE:
        return "U:" + rel + "\n";
    case VEXO_FINDEX_REMOVE:
        return "D:" + rel + "\n";
    case VEXO_FINDEX_REINDEX:
        return "R:\n";
    default:
        return "";
    }
}

// The queue opened for appending, created when missing; waits a second after
// each of up to 16 failures that may pass.
// The queue lives in a "@eaDir" folder that everyone may write: no link below the folder that
// holds the share is followed, and only a regular file is opened (a FIFO never blocks it).
// Only root's file (or this user's own) with one link is taken: another user's
// could be held open and locked by its owner, or be a second name of a file.
vlibc::UniqueFd OpenQueue(const char *szQueue, const char *szSharePath) {
    constexpr int kFlags = O_RDWR | O_APPEND | O_SYNC | O_CLOEXEC;
    const size_t trusted = vexoea::HolderLength(szQueue, szSharePath);
    int failures = 0;
    while (failures < kOpenFailures) {
        vlibc::UniqueFd fd = vlibc::OpenNoLinksBelow(szQueue, trusted, kFlags);
        if (fd) {
            if (!vexoindex::QueueFileIsOurs(fd.get())) {
                VLIBC_LOG(LOG_ERR, "Failed to open %s (%s).", szQueue, strerror(EPERM));
                return vlibc::UniqueFd();
            }
            return fd;
        }
        if (errno == ENOENT) {
            fd = vlibc::OpenNoLinksBelow(szQueue, trusted, kFlags | O_CREAT | O_EXCL | O_TRUNC, 0777);
            if (fd) {
                return fd;
            }
            if (errno == EEXIST) {
                continue;  // another process made it meanwhile
            }
            VLIBC_LOG(LOG_ERR, "Failed to open %s (%s).", szQueue, strerror(errno));
        } else if (errno != EACCES) {
            VLIBC_LOG(LOG_ERR, "Failed to open %s (%s).", szQueue, strerror(errno));
            return vlibc::UniqueFd();
        }
        ++failures;
        sleep(1);
    }
    return vlibc::UniqueFd();
}

// One line appended under the queue's lock, in one write.  A queue that was moved away or
// removed between the open and the lock (the daemon takes it to its ".tmp" name, indexing is
// switched off) is opened again: the line goes into the file at the queue's name.  Every
// entry lost is logged with why.
void AppendToQueue(const char *szQueue, const char *szSharePath, const std::string &line) {
    // A daemon taking the queue while several writers wait for its lock can
    // move it away under each of them many times over.
    constexpr int kRounds = vexoindex::kReplacedRounds;
    const std::string_view entry = vexoindex::EntryText(line);
    for (int round = 0; round < kRounds; ++round) {
        vlibc::UniqueFd fd = OpenQueue(szQueue, szSharePath);
        if (!fd) {
            break;
        }
        if (!vexoindex::LockQueue(fd.get())) {
            VLIBC_LOG(LOG_ERR, "Failed to lock file. (%s)", strerror(errno));
            break;
        }
        if (!vlibc::LockStillAtName(fd.get(), szQueue)) {
            flock(fd.get(), LOCK_UN);
            if (round + 1 == kRounds) {
                VLIBC_LOG(LOG_ERR, "Failed to open %s (%s).", szQueue, "replaced while it was opened");
            }
            continue;
        }
        ssize_t n;
        do {
            n = write(fd.get(), line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        const bool written = n == static_cast<ssize_t>(line.size());
        if (!written) {
            VLIBC_LOG(LOG_ERR, "Failed to write data. (%s)", n < 0 ? strerror(errno) : "short write");
        }
        if (flock(fd.get(), LOCK_UN) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to unlock file. (%s)", strerror(errno));
        }
        if (written) {
            return;
        }
        break;
    }
    VLIBC_LOG(LOG_ERR, "Failed to queue [%.*s] in %s.", int(entry.size()), entry.data(), szQueue);
}

}  // namespace

extern "C" void VEXOFindexAdd(const char *szPath, const char *szOldPath, int mode) try {
    if (!VEXOFindexIsSupported()) {
        VLIBC_ERR(VEXO_E_FINDEX_UNSUPPORTED);
        return;
    }
    if (!szPath || (mode == VEXO_FINDEX_RENAME && !szOldPath) || vexoindex::HoldsLineBreak(szPath) ||
        vexoindex::HoldsLineBreak(szOldPath)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return;
    }
    Located target;
    uint32_t status = 0;
    if (!Locate(szPath, &target, &status)) {
        return;
    }
    if (!(status & VEXO_SHARE_STATUS_FILEINDEX)) {
        VLIBC_ERR(VEXO_E_FINDEX_OFF);
        return;
    }
    std::string oldRel;
    if (mode == VEXO_FINDEX_RENAME) {
        Located old;
        uint32_t oldStatus = 0;
        if (!Locate(szOldPath, &old, &oldStatus)) {
            return;
        }
        if (target.inRecycle && old.inRecycle) {
            VLIBC_ERR(VLIBC_E_ARG);
            return;
        }
        if (target.inRecycle) {
            // Into the bin: gone from the index, from the old path's share.
            mode = VEXO_FINDEX_REMOVE;
            target = old;
        } else if (old.inRecycle) {
            mode = VEXO_FINDEX_MOVE_IN;
        } else {
            oldRel = Relative(old);
        }
    } else if (target.inRecycle) {
        VLIBC_ERR(VLIBC_E_ARG);
        return;
    }
    char queue[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FOLDER, target.sharePath.c_str(), VEXO_FINDEX_QUEUE_STREAM, queue, sizeof queue) != 0 ||
        !*queue) {
        return;
    }
    if (mode == VEXO_FINDEX_REINDEX) {
        // Both files lie in a folder that the share's users may write: read as the queue is
        // appended to, and only as far as the look needs.
        const std::string work = std::string(queue) + ".tmp";
        if (vexoindex::QueueHasPending(work.c_str(), vexoea::HolderLength(work.c_str(), target.sharePath.c_str()),
                                       "R:") ||
            vexoindex::QueueHasPending(queue, vexoea::HolderLength(queue, target.sharePath.c_str()), "R:")) {
            return;
        }
    }
    const std::string rel = Relative(target);
    if (vexoindex::HoldsLineBreak(rel) || vexoindex::HoldsLineBreak(oldRel)) {
        VLIBC_ERR(VLIBC_E_ARG);  // a resolved path may hold one too
        return;
    }
    const std::string line = Line(mode, rel, oldRel);
    if (line.empty()) {
        return;
    }
    AppendToQueue(queue, target.sharePath.c_str(), line);
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, true);
}
