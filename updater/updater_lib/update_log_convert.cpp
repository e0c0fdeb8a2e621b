// Turns the six old event logs (record rings under /var/log) into the text
// logs of /var/log/vexolog, oldest record first, and deletes them.
//
// Old file (little-endian): 8 bytes not used here, the offset of the oldest
// record (4, signed), the offset just past the newest (4, signed), then the
// record area from offset 16, used as a ring.  A record is a 16-bit length
// that counts its own two bytes, then its body.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vlibc/str.h"

UPDLIB_UNIT();

namespace {

constexpr char kNewDir[] = "/var/log/vexolog";
constexpr const char *kLogs[] = {"vexosys", "vexoconn", "vexobackup", "vexocopy", "vexonetbkp", "vexosur"};
constexpr long kArea = 16;

// How the walk over one record ended.
enum class Rec {
    kDone,      // converted; the walk goes on
    kNoLength,  // no length could be read
    kZero,      // the length reads 0
    kOne,       // the length reads 1
    kNoBody,    // the body could not be read
    kNoMemory,  // the buffer could not be grown
};

bool ReadLe(FILE *in, size_t n, uint32_t *out) {
    unsigned char b[4] = {};
    if (fread(b, 1, n, in) != n) {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v |= static_cast<uint32_t>(b[i]) << (8 * i);
    }
    *out = v;
    return true;
}

class Converter {
public:
    Converter(FILE *in, FILE *out) : in_(in), out_(out) {}
    ~Converter() { free(buf_); }

    // From the oldest record to the newest.
    void Run() {
        uint32_t start = 0, end = 0;
        if (fseeko(in_, 8, SEEK_SET) != 0 || !ReadLe(in_, 4, &start) || !ReadLe(in_, 4, &end)) {
            return;
        }
        const long s = static_cast<int32_t>(start), e = static_cast<int32_t>(end);
        if (s <= e) {
            Linear(s, e);
            return;
        }
        // The wrapped ring: from start to the end of the file, then from
        // the beginning of the area up to end.
        if (Seek(s)) {
            for (;;) {
                Rec r = Next();
                if (r == Rec::kOne || r == Rec::kNoMemory) {
                    return;
                }
                if (r != Rec::kDone) {
                    break;
                }
            }
        }
        if (e != kArea) {
            Linear(kArea, e);
        }
    }

private:
    bool Seek(long at) {
        pos_ = at;
        return at >= 0 && fseeko(in_, at, SEEK_SET) == 0;
    }

    // Record after record while its length field stands below end; anything
    // that cannot be read ends the log.
    void Linear(long from, long end) {
        if (!Seek(from)) {
            return;
        }
        while (pos_ < end && Next() == Rec::kDone) {
        }
    }

    // Reads and converts the record at pos_.
    Rec Next() {
        uint32_t len = 0;
        if (!ReadLe(in_, 2, &len)) {
            return Rec::kNoLength;
        }
        if (len < 2) {
            return len == 0 ? Rec::kZero : Rec::kOne;
        }
        const size_t cb = len - 2;
        if (VLIBCCheckAndRealloc(reinterpret_cast<void **>(&buf_), &cbBuf_, cb + 1) != 0) {
            return Rec::kNoMemory;
        }
        if (fread(buf_, 1, cb, in_) != cb) {
            return Rec::kNoBody;
        }
        LogLineConvert(out_, buf_, static_cast<int>(cb));
        pos_ += len;
        return Rec::kDone;
    }

    FILE *in_;
    FILE *out_;
    char *buf_ = nullptr;
    size_t cbBuf_ = 0;
    long pos_ = 0;
};

void ConvertLog(const char *szName) {
    char oldPath[128], newPath[128];
    snprintf(oldPath, sizeof(oldPath), "/var/log/%s.log", szName);
    snprintf(newPath, sizeof(newPath), "/var/log/vexolog/%s.log", szName);
    if (access(oldPath, F_OK) != 0) {  // path-ok: root's own /var/log
        return;
    }
    UPDLIB_LOG("Log Convert %s to %s", oldPath, newPath);
    // A log that cannot be opened stays for a later run.
    // Made anew, never through a link; only a regular file is read.
    vlibc::UniqueFd outFd = vlibc::OpenFixedName(newPath, O_RDWR, vlibc::FixedName::kFresh);
    vlibc::UniqueFile out(outFd ? fdopen(outFd.get(), "w+e") : nullptr);
    if (out) {
        outFd.release();
    }
    if (!out) {
        UPDLIB_LOG("output log file open failed [%d]", errno);
        return;
    }
    vlibc::UniqueFile in = vlibc::OpenRegularStream(oldPath);  // path-ok: root's own /var/log
    if (!in) {
        UPDLIB_LOG("input log file open failed [%d]", errno);
        return;
    }
    Converter(in.get(), out.get()).Run();
    in.reset();
    out.reset();
    unlink(oldPath);  // path-ok: root's own /var/log
}

}  // namespace

extern "C" int UpdateLogConvert(void) try {
    // A folder that already exists is used as it is.
    if (mkdir(kNewDir, 0700) != 0 && errno != EEXIST) {  // path-ok: root's own /var/log
        return -1;
    }
    for (const char *name : kLogs) {
        ConvertLog(name);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
