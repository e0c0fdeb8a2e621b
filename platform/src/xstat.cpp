#include "platform/xstat.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <wctype.h>

#include <string>
#include <string_view>

namespace platform {
namespace {

// The next code point of UTF-8 text at *p, or -1 for a byte that does not
// begin a well-formed sequence (that byte alone is consumed).
long NextCodePoint(std::string_view s, size_t *p) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(*p);
    if (c < 0x80) {
        ++*p;
        return c;
    }
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || *p + static_cast<size_t>(extra) >= s.size()) {
        ++*p;
        return -1;
    }
    long cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char b = byte(*p + i);
        if ((b & 0xC0) != 0x80) {
            ++*p;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++*p;
        return -1;
    }
    *p += static_cast<size_t>(extra) + 1;
    return cp;
}

locale_t CaseLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

long Upper(long cp) {
    if (locale_t loc = CaseLocale()) {
        return static_cast<long>(towupper_l(static_cast<wint_t>(cp), loc));
    }
    return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp;
}

// Equal without regard to case; bytes outside well-formed UTF-8 must match exactly.
bool CaselessEqual(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t i0 = i, j0 = j;
        long ca = NextCodePoint(a, &i);
        long cb = NextCodePoint(b, &j);
        if (ca < 0 || cb < 0) {
            if (ca != cb || a[i0] != b[j0]) {
                return false;
            }
        } else if (ca != cb && Upper(ca) != Upper(cb)) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

// The entry of folder dir (a path, "" for the current folder) whose name
// matches name without regard to case; the smallest in byte order when several
// do.  Empty when none does or the folder cannot be read.
std::string CaselessEntry(const std::string &dir, std::string_view name) {
    // path-ok: the caller's folder, its names only listed (nothing in it opened or changed; opendir never blocks)
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        return {};
    }
    std::string found;
    while (struct dirent *e = readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") {
            continue;
        }
        if (CaselessEqual(n, name) && (found.empty() || n < found)) {
            found = n;
        }
    }
    closedir(d);
    return found;
}

// The path a caseless lookup reaches: components that exist as spelled are
// kept, others are replaced by their caseless match where there is one.
std::string CaselessResolve(std::string_view path) {
    std::string out;
    size_t pos = 0;
    while (pos < path.size() && path[pos] == '/') {
        out += '/';
        ++pos;
    }
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view comp = path.substr(pos, end - pos);
        std::string dir = out;
        std::string candidate = out + std::string(comp);
        struct stat st;
        // path-ok: the kernel call this stands in for takes the caller's path; each component is looked up as that call would
        if (comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
            std::string match = CaselessEntry(dir, comp);
            if (!match.empty()) {
                candidate = dir + match;
            }
        }
        out = candidate;
        // Keep the separators as written (a final "/" asks for a folder).
        while (end < path.size() && path[end] == '/') {
            out += '/';
            ++end;
        }
        pos = end;
    }
    return out;
}

void ToStat(const struct statx &sx, struct stat *st) {
    memset(st, 0, sizeof *st);
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_nlink = sx.stx_nlink;
    st->st_mode = sx.stx_mode;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st->st_size = static_cast<off_t>(sx.stx_size);
    st->st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st->st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st->st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st->st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
}

// The DOS attribute word of an extended attribute read (size read or -1).
uint32_t DosWord(const unsigned char (&buf)[4], ssize_t n) {
    if (n != 4) {
        return 0;
    }
    return uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
}

// Writes what flags ask for.  getDos reads the DOS attribute word's value.
template <typename GetDos>
void Fill(const struct statx &sx, int flags, const XstatOut &out, GetDos getDos) {
    if ((flags & kXstatBasic) && out.st) {
        ToStat(sx, out.st);
    }
    if ((flags & kXstatBirthTime) && out.birthTime) {
        if (sx.stx_mask & STATX_BTIME) {
            *out.birthTime = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
        } else {
            *out.birthTime = {0, 0};
        }
    }
    if ((flags & kXstatAttrWords) && out.attrWords) {
        unsigned char buf[4] = {};
        int saved = errno;
        uint32_t word = DosWord(buf, getDos(buf, sizeof buf));
        errno = saved;
        out.attrWords[0] = word;
        for (int i = 1; i < kXstatAttrWordCount; ++i) {
            out.attrWords[i] = 0;
        }
    }
}

constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

int XstatPath(const char *path, XstatLink link, int flags, const XstatOut &out) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    std::string resolved = (flags & kXstatCaseless) ? CaselessResolve(path) : std::string(path);
    bool follow = link == XstatLink::kFollow;
    struct statx sx;
    // path-ok: the kernel call this stands in for takes the caller's path
    if (statx(AT_FDCWD, resolved.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) {
        return -1;
    }
    Fill(sx, flags, out, [&](unsigned char *buf, size_t size) {
        // path-ok: the kernel call this stands in for takes the caller's path
        return follow ? getxattr(resolved.c_str(), kDosAttrXattr, buf, size)
                      // path-ok: the kernel call this stands in for takes the caller's path
                      : lgetxattr(resolved.c_str(), kDosAttrXattr, buf, size);
    });
    return 0;
}

int XstatFd(int fd, int flags, const XstatOut &out) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, kMask, &sx) != 0) {
        return -1;
    }
    Fill(sx, flags, out, [&](unsigned char *buf, size_t size) { return fgetxattr(fd, kDosAttrXattr, buf, size); });
    return 0;
}

int BirthTimeSet(const char *path, const struct timespec *birthTime) {
    if (!path || !birthTime) {
        errno = EFAULT;
        return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0) {  // path-ok: the kernel call this stands in for takes the caller's path
        return -1;
    }
    errno = ENOSYS;
    return -1;
}

}  // namespace platform
