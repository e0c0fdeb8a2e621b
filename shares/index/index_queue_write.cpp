// Appending one line to the media indexing queue and waking its daemon.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "account_internal.h"
#include "index_internal.h"
#include "vexo/index.h"
#include "vlibc/proc.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("index_queue_write");

namespace {

constexpr int kAttempts = 15;
constexpr size_t kLineMax = 8208;

// The line of a mode, or "" for a mode the queue does not take.
std::string QueueLine(int mode, const char *szPath, const char *szOld) {
    const std::string path(szPath);
    const std::string old(szOld ? szOld : "");
    switch (mode) {
    case VEXO_INDEX_ADD:
        return "a:" + path + "\n";
    case VEXO_INDEX_DEL:
        return "d:" + path + "\n";
    case VEXO_INDEX_ADD_DIR:
        return "A:" + path + "\n";
    case VEXO_INDEX_RENAME:
        return "n:" + path + ":" + old + "\n";
    case VEXO_INDEX_DEL_DIR:
        return "D:" + path + "\n";
    case VEXO_INDEX_O_UPPER:
        return "O:" + path + "\n";
    case VEXO_INDEX_O_LOWER:
        return "o:" + path + "\n";
    case VEXO_INDEX_REINDEX:
        return "R:" + path + "\n";
    case VEXO_INDEX_RENAME_DIR:
        return "N:" + path + ":" + old + "\n";
    default:
        return "";
    }
}

// The queue is root's alone (0600, also when an older one was open to all):
// no other user can hold its lock.  One that is held all the same, past the
// lock's bound, ends the attempts; the entry is logged whenever it is lost.
int Append(const std::string &line) {
    // Failed attempts wait a second each; rounds lost to a queue moved away
    // pass at once and are counted apart.
    for (int failed = 0, replaced = 0; failed < kAttempts && replaced < vexoindex::kReplacedRounds;) {
        vlibc::UniqueFd fd = vlibc::OpenRegularOrCreate(VEXO_INDEX_QUEUE, O_WRONLY | O_APPEND, 0600);
        if (!fd || fchmod(fd.get(), 0600) != 0) {
            VLIBC_LOG(LOG_ERR, "%m: failed to open %s", VEXO_INDEX_QUEUE);
            fd.reset();
            ++failed;
            sleep(1);
            continue;
        }
        if (!vexoindex::LockQueue(fd.get())) {
            const bool held = errno == EWOULDBLOCK;
            VLIBC_LOG(LOG_ERR, "failed to lock: %m");
            if (held) {
                break;
            }
            fd.reset();
            ++failed;
            sleep(1);
            continue;
        }
        if (!vlibc::LockStillAtName(fd.get(), VEXO_INDEX_QUEUE)) {
            // Moved away (by the daemon) or replaced between the open and the lock: the line
            // goes into the file at the queue's name.
            flock(fd.get(), LOCK_UN);
            VLIBC_LOG(LOG_ERR, "%s: failed to open %s", "replaced while it was opened", VEXO_INDEX_QUEUE);
            ++replaced;
            continue;
        }
        ssize_t n;
        do {
            n = write(fd.get(), line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(line.size())) {
            if (n >= 0) {
                errno = EIO;  // a short write
            }
            VLIBC_LOG(LOG_ERR, "%m: failed to write %s", VEXO_INDEX_QUEUE);
            flock(fd.get(), LOCK_UN);
            break;
        }
        if (flock(fd.get(), LOCK_UN) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to unlock: %m");
        }
        return 0;
    }
    const std::string_view entry = vexoindex::EntryText(line);
    VLIBC_LOG(LOG_ERR, "failed to queue [%.*s] in %s", int(entry.size()), entry.data(), VEXO_INDEX_QUEUE);
    return -1;
}

// SIGUSR1 to the daemon; the marker file stands while it cannot be reached,
// and the failure is logged once until it can.
void WakeDaemon() {
    if (VLIBCProcSignalByPidFile(VEXO_INDEX_PID_FILE, SIGUSR1) == 0) {
        unlink(VEXO_INDEX_MARKER);  // path-ok: a fixed name; an unlink follows no link
        return;
    }
    // Only root's marker stands for root's wake-up; another user's entry there is replaced.
    struct stat st {};
    if (lstat(VEXO_INDEX_MARKER, &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid())) {
        return;
    }
    vlibc::UniqueFd fd = vlibc::OpenFixedName(VEXO_INDEX_MARKER, O_WRONLY, vlibc::FixedName::kCreate);
    if (fd) {
        fchmod(fd.get(), 0777);
    }
    VLIBC_LOG(LOG_ERR, "Indexing daemon is not running");
}

}  // namespace

namespace vexoindex {

int IndexQueueWrite(const char *szPath, const char *szOldPath, int mode) {
    if (HoldsLineBreak(szPath) || HoldsLineBreak(szOldPath)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (mode == VEXO_INDEX_REINDEX) {
        const std::string pending = std::string("R:") + szPath;
        // Read as the queue is appended to: no link at the name, only root's file (or this
        // user's own), and only as far as the look needs.
        if (QueueHasPending(VEXO_INDEX_QUEUE_TMP, vlibc::FolderLength(VEXO_INDEX_QUEUE_TMP), pending) ||
            QueueHasPending(VEXO_INDEX_QUEUE, vlibc::FolderLength(VEXO_INDEX_QUEUE), pending)) {
            return -1;
        }
    }
    const std::string line = QueueLine(mode, szPath, szOldPath);
    if (line.empty() || line.size() > kLineMax) {
        VLIBC_LOG(LOG_ERR, "unsupported mode: %d, path: %s", mode, szPath);
        return -1;
    }
    vexoacct::RootEuid root(true);
    const int rc = Append(line);
    WakeDaemon();
    return rc;
}

}  // namespace vexoindex
