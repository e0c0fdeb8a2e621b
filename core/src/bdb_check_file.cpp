// The soundness check of an existing database file, through the db library's
// own verifier (its native interface: the 1.85 one has none).
//
// The appliance's callers are short-lived processes that each open a file
// once, so a file found sound is also recorded for the processes after this
// one: a record in a folder only root can write, holding the kernel's boot, the
// file's device, inode, size and time stamps, and its path.  A write to the
// file changes its change time, which nobody but the kernel sets, so a file
// with the recorded identity holds the very bytes that were checked; a file
// half-written when the system went down is checked again after the restart.
// batch-alone: <db.h> is the db library's own interface, which <db_185.h> of the other
// units declares otherwise.
#include <db.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "bdb_check.h"
#include "vlibc_internal.h"

namespace vlibc::bdb {

namespace {

// The verifier reports each defect it finds; the caller logs one line itself.
void Quiet(const DB_ENV *, const char *, const char *) {}

// A file as it was when it passed the check.  A write since then changes its
// change time, so an equal identity needs no second check in this process;
// only files whose change time a later write could not repeat are kept.
struct Identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;
    bool operator==(const Identity &o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
    static Identity Of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
};

// The files most recently found sound (one thread per process).
class SoundFiles {
public:
    bool Has(const Identity &id) const { return std::find(known_.begin(), known_.begin() + n_, id) != known_.begin() + n_; }
    void Add(const Identity &id) {
        known_[next_] = id;
        next_ = (next_ + 1) % known_.size();
        n_ = std::min(n_ + 1, known_.size());
    }

private:
    std::array<Identity, 16> known_{};
    size_t n_ = 0;
    size_t next_ = 0;
};

SoundFiles &Known() {
    static SoundFiles known;
    return known;
}

// Files this process has just written and closed, each taken as sound by the
// next check of it as it is (a later change of it changes its identity).
class TrustedFiles {
public:
    void Add(const Identity &id) {
        for (Slot &s : slots_) {
            if (s.set && s.id == id) {
                return;
            }
        }
        slots_[next_] = {id, true};
        next_ = (next_ + 1) % slots_.size();
    }
    // Whether the file was trusted; the trust is used up.
    bool Take(const Identity &id) {
        for (Slot &s : slots_) {
            if (s.set && s.id == id) {
                s.set = false;
                return true;
            }
        }
        return false;
    }

private:
    struct Slot {
        Identity id{};
        bool set = false;
    };
    std::array<Slot, 16> slots_{};
    size_t next_ = 0;
};

TrustedFiles &JustWritten() {
    static TrustedFiles trusted;
    return trusted;
}

// Whether a later write would show as a change time of its own.  The kernel
// stamps a write with its coarse clock (or a finer time, once the stamp has
// been looked at), so a stamp the coarse clock has passed by more than the
// file system's step cannot come again.  Stamps of whole seconds come from a
// file system that keeps no finer step: those wait for the seconds to pass.
bool SettledSince(const struct timespec &ctime) {
    constexpr int64_t kStepNs = 20 * 1000 * 1000;  // a few kernel ticks
    struct timespec now;
    if (ctime.tv_nsec == 0) {
        return clock_gettime(CLOCK_REALTIME, &now) == 0 && ctime.tv_sec + 2 < now.tv_sec;
    }
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
        return false;
    }
    const int64_t gap = (int64_t(now.tv_sec) - ctime.tv_sec) * 1000000000 + (now.tv_nsec - ctime.tv_nsec);
    return gap > kStepNs;
}

constexpr char kRecordDir[] = "/var/run/bdb_checked";

// This boot of the kernel, "" when it cannot be told.
const std::string &BootId() {
    static const std::string id = [] {
        std::string text;
        UniqueFd fd = OpenFixedName("/proc/sys/kernel/random/boot_id", O_RDONLY, FixedName::kExisting);
        char buf[64];
        ssize_t n = fd ? ReadFull(fd.get(), buf, sizeof buf) : -1;
        if (n > 0) {
            text.assign(buf, static_cast<size_t>(n));
            text.erase(text.find_last_not_of("\n") + 1);
        }
        return text.find_first_of(" \n") == std::string::npos ? text : std::string();
    }();
    return id;
}

// What the record of a sound file holds, "" when no record can be kept.
std::string RecordText(const char *szPath, const struct stat &st) {
    if (geteuid() != 0 || BootId().empty()) {
        return "";
    }
    char buf[256];
    snprintf(buf, sizeof buf, "%s %ju %ju %jd %jd.%09ld %jd.%09ld ", BootId().c_str(), uintmax_t(st.st_dev),
             uintmax_t(st.st_ino), intmax_t(st.st_size), intmax_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
             intmax_t(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return buf + std::string(szPath) + "\n";
}

// The record's name in the folder: a hash of the path (the path itself is in the record).
std::string RecordName(const char *szPath) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char *p = szPath; *p; ++p) {
        h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
    }
    char buf[24];
    snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

// The record folder, only when it is root's alone.
UniqueFd RecordDir(bool fCreate) {
    // path-ok: root's own /var/run; what stands there is then taken only as OpenFixedName allows
    if (fCreate && mkdir(kRecordDir, 0755) != 0 && errno != EEXIST) {
        return UniqueFd();
    }
    UniqueFd dir = OpenFixedName(kRecordDir, O_RDONLY | O_DIRECTORY, FixedName::kExisting);
    struct stat st;
    if (!dir || fstat(dir.get(), &st) != 0 || (st.st_mode & 022)) {
        return UniqueFd();
    }
    return dir;
}

bool Recorded(const char *szPath, const std::string &text) {
    UniqueFd dir = RecordDir(false);
    if (!dir) {
        return false;
    }
    // path-ok: in the record folder, no link, no FIFO, checked below
    UniqueFd fd(openat(dir.get(), RecordName(szPath).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1 ||
        (st.st_mode & 022) || st.st_size != static_cast<off_t>(text.size())) {
        return false;
    }
    std::string got(text.size(), '\0');
    return ReadFull(fd.get(), got.data(), got.size()) == static_cast<ssize_t>(got.size()) && got == text;
}

// Written beside its name and renamed over it; a record that cannot be
// written only costs the next process a check.
void Record(const char *szPath, const std::string &text) {
    UniqueFd dir = RecordDir(true);
    if (!dir) {
        return;
    }
    const std::string name = RecordName(szPath);
    const std::string tmp = name + "." + std::to_string(getpid());
    // path-ok: a new file (O_EXCL) in the record folder
    UniqueFd fd(openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        return;
    }
    const bool written = write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd.reset() != 0 || !written || renameat(dir.get(), tmp.c_str(), dir.get(), name.c_str()) != 0) {
        unlinkat(dir.get(), tmp.c_str(), 0);
    }
}

}  // namespace

Soundness CheckFile(const char *szPath) {
    struct stat st;
    // Missing files, directories and empty files are the open's to report.
    // path-ok: the caller's database path: every caller of the database opens is checked
    if (stat(szPath, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        return Soundness::kUnchecked;
    }
    const Identity id = Identity::Of(st);
    if (JustWritten().Take(id)) {
        return Soundness::kSound;
    }
    if (Known().Has(id)) {
        return Soundness::kSound;
    }
    // Judged as the file was stat'ed: a write after that must show.
    const bool settled = SettledSince(st.st_ctim);
    const std::string record = settled ? RecordText(szPath, st) : std::string();
    if (!record.empty() && Recorded(szPath, record)) {
        Known().Add(id);
        return Soundness::kSound;
    }
    DB *dbp = nullptr;
    if (db_create(&dbp, nullptr, 0) != 0) {
        return Soundness::kUnchecked;
    }
    dbp->set_errcall(dbp, Quiet);
    // The handle is gone after verify, whatever its result.
    int rc = dbp->verify(dbp, szPath, nullptr, nullptr, 0);
    if (rc == 0) {
        if (settled) {
            Known().Add(id);
        }
        if (!record.empty()) {
            Record(szPath, record);
        }
        return Soundness::kSound;
    }
    // The library's own codes (DB_VERIFY_BAD and the like) and EINVAL mean a
    // damaged file; a system error means it could not be read.
    return rc < 0 || rc == EINVAL ? Soundness::kBad : Soundness::kUnchecked;
}

bool TrustNextCheck(const char *szPath) {
    struct stat st;
    if (stat(szPath, &st) != 0) {  // path-ok: the caller's database path: every caller of the database opens is checked
        return false;
    }
    JustWritten().Add(Identity::Of(st));
    return true;
}

}  // namespace vlibc::bdb
