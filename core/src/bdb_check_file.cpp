// The soundness check of an existing database file, through the db library's
// own verifier (its native interface: the 1.85 one has none).
#include <db.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>

#include "bdb_check.h"

namespace vlibc::bdb {

namespace {

// The verifier reports each defect it finds; the caller logs one line itself.
void Quiet(const DB_ENV *, const char *, const char *) {}

// A file as it was when it passed the check.  A write since then changes its
// change time, so an equal identity needs no second check in this process;
// only files unchanged for a while are kept, as time stamps are coarse.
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

// Whether a later write would show as a change time of its own.
bool SettledSince(const struct timespec &ctime) {
    struct timespec now;
    return clock_gettime(CLOCK_REALTIME, &now) == 0 && ctime.tv_sec + 2 < now.tv_sec;
}

}  // namespace

Soundness CheckFile(const char *szPath) {
    struct stat st;
    // Missing files, directories and empty files are the open's to report.
    if (stat(szPath, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        return Soundness::kUnchecked;
    }
    const Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (JustWritten().Take(id)) {
        return Soundness::kSound;
    }
    if (Known().Has(id)) {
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
        if (SettledSince(st.st_ctim)) {
            Known().Add(id);
        }
        return Soundness::kSound;
    }
    // The library's own codes (DB_VERIFY_BAD and the like) and EINVAL mean a
    // damaged file; a system error means it could not be read.
    return rc < 0 || rc == EINVAL ? Soundness::kBad : Soundness::kUnchecked;
}

bool TrustNextCheck(const char *szPath) {
    struct stat st;
    if (stat(szPath, &st) != 0) {
        return false;
    }
    JustWritten().Add({st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim});
    return true;
}

}  // namespace vlibc::bdb
