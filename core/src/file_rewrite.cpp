#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>

#include <algorithm>
#include <new>

#include "file_internal.h"
#include "vlibc/str.h"
#include "vlibc/file.h"

namespace vlibc {

KeyLine ParseKeyLine(std::string_view line) {
    KeyLine kl;
    size_t b = line.find_first_not_of('=');
    if (b == std::string_view::npos) {
        return kl;
    }
    size_t e = line.find('=', b);
    kl.hasKey = true;
    kl.key = TrimSpaceView(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    kl.keyEnd = e;
    if (e != std::string_view::npos) {
        std::string_view rest = StripNewline(line.substr(e + 1));
        kl.hasValue = !rest.empty();
        kl.value = TrimSpaceView(rest);
    }
    return kl;
}

bool ReadAll(int fd, std::string &out, size_t limit, bool roomToGrow) {
    out.clear();
    // One byte more than the limit tells a file that holds more than it.
    const size_t most = limit == SIZE_MAX ? limit : limit + 1;
    struct stat st;
    size_t cap = 4096;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<uintmax_t>(st.st_size) > limit) {
            errno = EFBIG;
            return false;
        }
        cap = static_cast<size_t>(st.st_size) + 1;
        if (roomToGrow) {
            out.reserve(std::min(cap + cap / 2 + 4096, most));
        }
    }
    cap = std::min(cap, most);
    size_t len = 0;
    // Only a read of 0 bytes ends the file: /proc and /sys entries, pipes and
    // files that grow while read come in pieces smaller than asked for.
    for (;;) {
        if (out.size() < len + 1) {
            out.resize(std::min(std::max(cap, out.size() * 2), most));
        }
        ssize_t n = ::read(fd, out.data() + len, out.size() - len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        len += static_cast<size_t>(n);
        if (len > limit) {
            out.clear();
            errno = EFBIG;
            return false;
        }
    }
    out.resize(len);
    return true;
}

long FindMatchingLine(std::string_view data, const char *pattern, int flags) {
    long found = 0, n = 0;
    std::string line;
    ForEachLine(data, [&](std::string_view raw) {
        ++n;
        line.assign(CText(raw));
        if (VLIBCFileLineMatch(line.c_str(), pattern, flags)) {
            found = n;
            return (flags & VLIBC_FILE_LAST) != 0;
        }
        return true;
    });
    return found;
}

int SplitPairLine(std::string_view line, std::string &text, const char *&key, const char *&value) {
    std::string_view k, v;
    if (!SplitPairView(line, k, v)) {
        return 0;
    }
    text.assign(line);
    // The pair VLIBCStrSepPair makes of the line's text (up to a NUL), cut
    // out in place (TrimSpaceView is VLIBCStrTrimSpace on a view).
    char *base = text.data();
    if (!SplitPairView(std::string_view(base), k, v)) {
        return -1;
    }
    base[k.data() + k.size() - base] = '\0';
    base[v.data() + v.size() - base] = '\0';
    key = k.data();
    value = v.data();
    return 1;
}

int SetPairFromLine(std::string_view line, VLIBC_SZLIST **ppWork, std::string &text, VLIBC_SZHASH **ppHash) {
    const char *key = nullptr, *value = nullptr;
    switch (SplitPairLine(line, text, key, value)) {
    case 0:
        return 0;
    case 1:
        return VLIBCSzHashSetValue(ppHash, key, value) < 0 ? -1 : 1;
    default:
        break;
    }
    // A line VLIBCStrSepPair refuses goes through it for its error.
    text.assign(line);
    VLIBCSzListRemoveAll(*ppWork);
    if (VLIBCStrSepPair(text.c_str(), ppWork) < 0 ||
        VLIBCSzHashSetValue(ppHash, (*ppWork)->ppszItem[0], (*ppWork)->ppszItem[1]) < 0) {
        return -1;
    }
    return 1;
}

bool ReadFileImage(const char *unit, const char *path, std::string &data, size_t limit, bool roomToGrow) {
    UniqueFd fd = OpenRegular(path);  // path-ok: the core's fixed-path reader itself: its callers are checked
    if (!fd) {
        VLIBCErrSet(VLIBC_E_OPEN, unit, __LINE__);
        return false;
    }
    // A reader holds the whole file and counts its bytes in an int: a larger file (or one
    // larger than its caller's limit), or one whose image cannot be allocated, is more than
    // it can hold.  Such a file is refused by its size before anything is read.
    limit = std::min(limit, kImageMax);
    int code = 0;
    try {
        if (!ReadAll(fd.get(), data, limit, roomToGrow)) {
            code = errno == EFBIG ? VLIBC_E_NOMEM : VLIBC_E_READ;
        }
    } catch (const std::bad_alloc &) {
        code = VLIBC_E_NOMEM;
    }
    if (code != 0) {
        data.clear();
        VLIBCErrSet(code, unit, __LINE__);
        return false;
    }
    return true;
}

static bool AppendFormatV(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

static bool AppendFormatV(std::string &out, const char *fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return false;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return true;
    }
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    out.resize(at + static_cast<size_t>(n));
    return true;
}

bool AppendFormat(std::string &out, const char *fmt, const char *key, const char *value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The line format is the caller's, with two string conversions.
    return AppendFormatV(out, fmt, key, value);
#pragma GCC diagnostic pop
}

bool AppendFormat(std::string &out, const char *fmt, std::string_view key, std::string_view value) {
    std::string k(key), v(value);
    return AppendFormat(out, fmt, k.c_str(), v.c_str());
}

bool WriteAllPieces(int fd, const std::string_view *pieces, size_t count) {
    // Up to 64 pieces a call, without taking memory (a child about to run a
    // program writes through here too); a short write goes on where it ended.
    constexpr size_t kBatch = 64;
    iovec iov[kBatch];
    for (size_t next = 0; next < count;) {
        size_t filled = 0;
        for (; next < count && filled < kBatch; ++next) {
            if (!pieces[next].empty()) {
                iov[filled++] = {const_cast<char *>(pieces[next].data()), pieces[next].size()};
            }
        }
        for (size_t i = 0; i < filled;) {
            ssize_t n = ::writev(fd, iov + i, static_cast<int>(filled - i));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (n == 0) {
                    errno = EIO;
                }
                return false;
            }
            for (size_t done = static_cast<size_t>(n); done > 0;) {
                const size_t take = std::min(done, iov[i].iov_len);
                iov[i].iov_base = static_cast<char *>(iov[i].iov_base) + take;
                iov[i].iov_len -= take;
                done -= take;
                if (iov[i].iov_len == 0) {
                    ++i;
                }
            }
        }
    }
    return true;
}

bool WriteAll(int fd, std::string_view data) { return WriteAllPieces(fd, &data, 1); }

// A new file's mode: that of the umask, but in a folder like /tmp one that only root may
// write whatever the umask of the process.
mode_t CreationMode(const char *path) {
    if (path && InSharedFolder(path)) {
        return 0644;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool SyncParentDir(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // path-ok: the folder synced after a rename (O_DIRECTORY)
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        // A folder we may write but not read cannot be synced by us: the
        // change stands as the file system keeps it.
        return errno == EACCES;
    }
    // EINVAL: this file system does not sync folders.
    return fsync(fd.get()) == 0 || errno == EINVAL;
}

int CreateNewFile(const char *unit, const char *path, std::string_view content) {
    FileRewrite rw(unit);
    if (rw.OpenNew(path, CreationMode(path), static_cast<uid_t>(-1), static_cast<gid_t>(-1)) < 0) {
        return -1;
    }
    rw.out().assign(content);
    return rw.Commit() ? 1 : -1;
}

int ReplaceFile(const char *unit, const char *path, std::string_view content, mode_t mode) {
    FileRewrite rw(unit);
    if (rw.OpenNew(path, mode, static_cast<uid_t>(-1), static_cast<gid_t>(-1), true) < 0) {
        return -1;
    }
    rw.out().assign(content);
    return rw.Commit() ? 1 : -1;
}

int ReplaceWithCopy(const char *unit, const char *from, const char *to, mode_t mode) {
    std::string data;
    if (!ReadFileImage(unit, from, data)) {  // path-ok: the caller's source file: every caller is checked
        return -1;
    }
    return ReplaceFile(unit, to, data, mode);
}

// Puts the new file in place unless something took the name meanwhile.
static int RenameNoReplace(const char *from, const char *to) {
    // path-ok: the replacement's own temporary file (O_EXCL beside the name) onto the name, no link followed
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // Without the flag here, a hard link never replaces a name either.
    if (link(from, to) != 0) {  // path-ok: the replacement's own temporary file; a link never replaces the name
        return -1;
    }
    unlink(from);  // path-ok: the replacement's own temporary file, now also at the name
    return 0;
}

int FileRewrite::Open(const char *path) {
    path_ = path;
    in_ = OpenRegular(path);  // path-ok: the core's rewrite of the caller's file: every caller is checked
    if (!in_) {
        if (errno == ENOENT) {
            return 0;
        }
        // It exists but cannot be read: a writer must not create it anew.
        VLIBCErrSet(VLIBC_E_OPEN, unit_, __LINE__);
        return -1;
    }
    if (fstat(in_.get(), &st_) != 0) {
        VLIBCErrSet(VLIBC_E_STAT, unit_, __LINE__);
        return -1;
    }
    if (InSharedFolder(path)) {
        st_.st_mode &= ~static_cast<mode_t>(022);  // what others could write is not carried over
    }
    return MakeTemp();
}

int FileRewrite::OpenExisting(const char *path) {
    int rc = Open(path);
    if (rc == 0) {
        VLIBCErrSet(VLIBC_E_OPEN, unit_, __LINE__);
        return -1;
    }
    return rc;
}

int FileRewrite::OpenNew(const char *path, mode_t mode, uid_t uid, gid_t gid, bool replace) {
    path_ = path;
    create_ = true;
    replace_ = replace;
    st_ = {};
    st_.st_mode = S_IFREG | mode;
    st_.st_uid = uid;
    st_.st_gid = gid;
    return MakeTemp();
}

int FileRewrite::MakeTemp() {
    char tmpl[4096] = {};
    int n = snprintf(tmpl, sizeof tmpl, "%s.XXXXXX", path_.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmpl) {
        // A cut template would make the temporary file somewhere else.
        VLIBCErrSet(VLIBC_E_OPEN, unit_, __LINE__);
        return -1;
    }
    int fd = mkostemp(tmpl, O_CLOEXEC);
    if (fd < 0) {
        VLIBCErrSet(VLIBC_E_OPEN, unit_, __LINE__);
        return -1;
    }
    tmp_.reset(fd);
    temp_ = tmpl;
    tempMade_ = true;
    return 1;
}

bool FileRewrite::Read(int code) {
    Unmap();
    view_ = {};
    if (!in_) {
        data_.clear();
        return true;
    }
    if (!ReadAll(in_.get(), data_)) {
        VLIBCErrSet(code, unit_, __LINE__);
        return false;
    }
    view_ = data_;
    out_.reserve(data_.size() + 256);
    return true;
}

bool FileRewrite::ReadOwn(int code) {
    Unmap();
    view_ = {};
    // The status was taken at the open: a file that changed size since is read.
    struct stat now;
    if (in_ && S_ISREG(st_.st_mode) && st_.st_size > 0 && static_cast<uintmax_t>(st_.st_size) <= kImageMax &&
        fstat(in_.get(), &now) == 0 && now.st_size == st_.st_size) {
        const size_t len = static_cast<size_t>(st_.st_size);
        void *map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in_.get(), 0);
        if (map != MAP_FAILED) {
            map_ = map;
            mapLen_ = len;
            view_ = std::string_view(static_cast<const char *>(map), len);
            return true;
        }
    }
    return Read(code);
}

void FileRewrite::Unmap() {
    if (map_) {
        munmap(map_, mapLen_);
        map_ = nullptr;
        mapLen_ = 0;
    }
}

bool FileRewrite::Commit(bool removeAlways) {
    // A file that did not exist is never left half made.
    removeAlways = removeAlways || create_;
    return Finish(WriteAll(tmp_.get(), out_), removeAlways);
}

bool FileRewrite::Commit(const std::vector<std::string_view> &pieces, bool removeAlways) {
    removeAlways = removeAlways || create_;
    return Finish(WriteAllPieces(tmp_.get(), pieces.data(), pieces.size()), removeAlways);
}

bool FileRewrite::Finish(bool written, bool removeAlways) {
    if (!written) {
        VLIBCErrSet(VLIBC_E_WRITE, unit_, __LINE__);
        Abort();
        return false;
    }
    if (fsync(tmp_.get()) != 0 || fchown(tmp_.get(), st_.st_uid, st_.st_gid) != 0 ||
        fchmod(tmp_.get(), st_.st_mode & 07777) != 0) {
        VLIBCErrSet(VLIBC_E_WRITE, unit_, __LINE__);
        Abort();
        return false;
    }
    if (tmp_.reset() != 0) {
        VLIBCErrSet(VLIBC_E_WRITE, unit_, __LINE__);
        return Keep(removeAlways);
    }
    const char *temp = temp_.c_str(), *path = path_.c_str();
    // path-ok: the replacement's own temporary file onto the name: a link there is replaced, not followed
    int rc = create_ && !replace_ ? RenameNoReplace(temp, path) : rename(temp, path);
    if (rc != 0) {
        VLIBCErrSet(VLIBC_E_RENAME, unit_, __LINE__);
        return Keep(removeAlways);
    }
    tempMade_ = false;
    // The new name is in the folder only once the folder is on disk too.
    if (!SyncParentDir(path_)) {
        VLIBCErrSet(VLIBC_E_WRITE, unit_, __LINE__);
        return false;
    }
    return true;
}

bool FileRewrite::Keep(bool remove) {
    if (remove) {
        Abort();
    }
    tempMade_ = false;
    return false;
}

void FileRewrite::Abort() {
    tmp_.reset();
    if (tempMade_) {
        unlink(temp_.c_str());  // path-ok: the replacement's own temporary file, made O_EXCL beside the name
        tempMade_ = false;
    }
}

}  // namespace vlibc
