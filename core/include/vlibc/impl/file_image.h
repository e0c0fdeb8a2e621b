// Whole files of the maker's libraries: reading a descriptor or a file whole,
// writing it whole, and the rewrite of a file through a temporary file that takes
// its name only when written and synced.  Part of the core library, for the maker's
// own libraries only.
#ifndef VLIBC_IMPL_FILE_IMAGE_H
#define VLIBC_IMPL_FILE_IMAGE_H

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "vlibc/impl/guard.h"

namespace vlibc {

// Reads until count bytes are there, the end of the file or an error: the
// bytes read, or -1 with errno when the first read already failed.
inline ssize_t ReadFull(int fd, void *buf, size_t count) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, static_cast<char *>(buf) + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return got > 0 ? static_cast<ssize_t>(got) : n;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The most that a whole-file reader holds: its callers count bytes in an int.
inline constexpr size_t kImageMax = INT_MAX;

// Reads a whole descriptor into out, at most limit bytes: false with errno on a read error,
// or with EFBIG (and nothing read) when the file's size is larger than limit, or as soon as
// more than limit bytes came (a file whose size says less: /proc, a pipe, a growing file).
// A caller that reads what another user can write gives the most it needs.
// roomToGrow: the block holding the image has room for half as much again
// (never more than the limit), for a caller that reads the file into it again
// after it grew; pages never written cost nothing.
bool ReadAll(int fd, std::string &out, size_t limit = SIZE_MAX, bool roomToGrow = false);

// Reads a whole file for a reader: 0x0900 when it cannot be opened or is no
// regular file (OpenRegular), 0x0A00 on a read error, 0x0200 when it is larger than limit
// (at most kImageMax) bytes or its image cannot be allocated, recorded at the caller's unit.
// A file that another user can write is read with the limit its caller needs.
// roomToGrow as for ReadAll.
bool ReadFileImage(const char *unit, const char *path, std::string &data, size_t limit = kImageMax,
                   bool roomToGrow = false);

// Writes all of data to fd; false with errno on failure.
bool WriteAll(int fd, std::string_view data);
// Writes count pieces to fd one after another; false with errno on failure.
bool WriteAllPieces(int fd, const std::string_view *pieces, size_t count);

// The mode a file created now gets: 0666 less the process's creation mask; for a file
// at path in a folder like /tmp (InSharedFolder), 0644 whatever the mask.
mode_t CreationMode(const char *path = nullptr);

// Syncs the folder that holds path, so that a name just made or renamed there
// survives a power loss.  false with errno when that failed.
bool SyncParentDir(const std::string &path);

// Puts content at path whatever is there now: a temporary file beside it
// (mode, this process's owner) renamed over the name, so that a link there is
// replaced and never written through, and a FIFO never written into.  1, or -1
// with the code of a new file's creation at the caller's unit (0x2800 also when
// the name holds a directory); a failure leaves path as it was.
int ReplaceFile(const char *unit, const char *path, std::string_view content, mode_t mode);
// ReplaceFile with the content of the regular file from (ReadFileImage's codes).
int ReplaceWithCopy(const char *unit, const char *from, const char *to, mode_t mode);

// The rewrite through a temporary file.  A writer opens the target, reads its
// image, builds the new content in out() and commits; nothing touches the
// target before the final rename, so a failure at any step leaves it intact.
//
//   FileRewrite rw(kUnit);
//   if (rw.Open(path) != 1) ...;          // status, directory check, temporary file
//   if (!rw.Read(codeOnReadError)) ...;
//   ... rw.data() -> rw.out() ...
//   return rw.Commit() ? result : -1;
class FileRewrite {
public:
    explicit FileRewrite(const char *unit) : unit_(unit) {}
    FileRewrite(const FileRewrite &) = delete;
    FileRewrite &operator=(const FileRewrite &) = delete;
    ~FileRewrite() {
        Abort();
        Unmap();
    }

    // Opens the target for reading (OpenRegular), reads its status (0x2700),
    // refuses anything but a regular file (0x0900) and makes the temporary file "<path>.XXXXXX" (0x0900).
    // 1: ready; 0: the target does not exist (no code set); -1: failed with
    // the code set (0x0900 also for a target that exists but cannot be read,
    // which a writer must never create anew and so lose).
    int Open(const char *path);
    // As Open, for writers that never create: a missing target is 0x0900 too.
    // 1: ready; -1: failed with the code set.
    int OpenExisting(const char *path);
    // For a target that does not exist: the new file gets mode and owner as
    // given (-1 keeps the owner the temporary file was made with).  Commit then
    // never replaces a file that took the name meanwhile, unless replace.
    int OpenNew(const char *path, mode_t mode, uid_t uid, gid_t gid, bool replace = false);
    // Reads the target whole; sets code and fails on a read error.
    bool Read(int code);
    // Read for a target that this process made and that no other process
    // writes (such as its own temporary copy): the image is the file mapped,
    // not copied; any other target, or one that cannot be mapped, is read.
    bool ReadOwn(int code);

    std::string_view data() const { return view_; }
    // The temporary file's name, also after a failure ("" before it is made).
    const std::string &temp() const { return temp_; }
    std::string &out() { return out_; }
    const char *path() const { return path_.c_str(); }
    const struct stat &status() const { return st_; }

    // Writes out(), syncs, gives the temporary file the target's owner and
    // permission bits, closes it, renames it over the target and syncs the
    // folder.  When the close or the rename fails the temporary file stays,
    // unless removeAlways or the target is new.  A failed folder sync (0x0B00)
    // comes after the rename: the file is changed but may not survive a power
    // loss.
    bool Commit(bool removeAlways = false);
    // Commit of a content given as pieces, in order, instead of out().
    bool Commit(const std::vector<std::string_view> &pieces, bool removeAlways = false);
    // Drops the temporary file.
    void Abort();

private:
    int MakeTemp();
    bool Keep(bool remove);
    bool Finish(bool written, bool removeAlways);
    void Unmap();

    const char *unit_;
    std::string path_;
    std::string temp_;
    bool tempMade_ = false;
    bool create_ = false;
    bool replace_ = false;
    UniqueFd in_;
    UniqueFd tmp_;
    struct stat st_ {};
    std::string data_;
    std::string_view view_;  // the image: data_, or the mapping
    void *map_ = nullptr;
    size_t mapLen_ = 0;
    std::string out_;
};

}  // namespace vlibc

#endif
