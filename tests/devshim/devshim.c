// The common part of the preloaded device stand-ins; see devshim.h.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
// The interposed names must be the plain ones: no redirection of open to open64.
#undef _FILE_OFFSET_BITS
#include "devshim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Descriptors from this number up are not marked in g_ours, so DevShimOurs answers 0 for them.
#define MAX_FDS 4096
#define MAX_KINDS 32

// Indexed by descriptor: OpenTaken sets the mark and close clears it, so a number reused later for
// another file counts as foreign.
static unsigned char g_ours[MAX_FDS];

static struct {
    // An empty kind marks a free slot. Slots fill from the front and are not released, so the
    // first empty one ends a search.
    char kind[32];
    int seen;
} g_counts[MAX_KINDS];

// RTLD_NEXT skips this object's own open and finds the next one in search order; calling open by
// name here would land in the interposer again. The pointer is looked up once and kept.
static int (*next_open(void))(const char *, int, ...) {
    static int (*fn)(const char *, int, ...);
    if (!fn) {
        fn = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    }
    return fn;
}

int DevShimRealOpen(const char *path, int flags, mode_t mode) { return next_open()(path, flags, mode); }

int DevShimRealIoctl(int fd, unsigned long request, void *arg) {
    static int (*fn)(int, unsigned long, ...);
    if (!fn) {
        fn = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
    return fn(fd, request, arg);
}

int DevShimOurs(int fd) { return fd >= 0 && fd < MAX_FDS && g_ours[fd]; }

void DevShimHex(char *out, const void *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 up do not give a negative index. 0x3f comes out as
        // "3f", high half first.
        unsigned char c = ((const unsigned char *)p)[i];
        out[2 * i] = digits[c >> 4];
        out[2 * i + 1] = digits[c & 15];
    }
    out[2 * n] = '\0';
}

void DevShimLog(const char *fmt, ...) {
    const char *path = getenv(kDevShimLogEnv);
    if (!path || !*path) {
        return;
    }
    char line[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    // vsnprintf returns the untruncated length, so a longer text is cut to the 4095 bytes really
    // in the buffer.
    if ((size_t)n >= sizeof line) {
        n = sizeof line - 1;
    }
    // Goes round the interposed open, so logging raises no events of its own. O_APPEND with a
    // single write keeps processes that share the log from overwriting each other's lines.
    int fd = next_open()(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line, n);
        (void)w;
        close(fd);
    }
}

// Calls fn(kind, rc, value, file, arg) for each line of the answer script until it
// returns non-zero; that result, or 0.
static int ScanAnswers(int (*fn)(const char *, long, const char *, const char *, void *), void *arg) {
    const char *path = getenv(kDevShimAnswersEnv);
    FILE *fp = path && *path ? fopen(path, "re") : NULL;
    if (!fp) {
        return 0;
    }
    int rc = 0;
    char line[512];
    while (!rc && fgets(line, sizeof line, fp)) {
        char k[64], value[64] = "", file[256] = "";
        long lrc = 0;
        int fields = sscanf(line, "%63s %ld %63s %255s", k, &lrc, value, file);
        // Kind and number are required; blank lines and lines whose second word is not a number
        // are skipped.
        if (fields >= 2) {
            rc = fn(k, lrc, fields >= 3 ? value : "", fields >= 4 ? file : "", arg);
        }
    }
    fclose(fp);
    return rc;
}

static int KindIs(const char *k, long rc, const char *value, const char *file, void *arg) {
    (void)rc;
    (void)value;
    (void)file;
    return strcasecmp(k, (const char *)arg) == 0;
}

int DevShimAnswerHas(const char *kind) { return ScanAnswers(KindIs, (void *)kind); }

struct NextAnswer {
    const char *kind;
    int want, index, found;
    DevShimAnswer *a;
};

static int TakeNth(const char *k, long rc, const char *value, const char *file, void *arg) {
    struct NextAnswer *n = arg;
    if (strcasecmp(k, n->kind) != 0) {
        return 0;
    }
    // Each matching line overwrites the answer, even before the wanted one is reached; that is how
    // the last line holds. With two lines and want 2 (the third event), index passes 0 and 1
    // without a match and the second line's answer stays.
    n->a->rc = rc;
    n->a->has_value = value[0] && strcmp(value, "-") != 0;
    // Base 0 takes decimal and 0x hex, and reads a leading zero as octal.
    n->a->value = n->a->has_value ? strtol(value, NULL, 0) : 0;
    snprintf(n->a->file, sizeof n->a->file, "%s", file);
    n->found = 1;
    return n->index++ == n->want;
}

int DevShimAnswerNext(const char *kind, DevShimAnswer *a) {
    int slot = -1;
    for (int i = 0; i < MAX_KINDS; ++i) {
        if (strcmp(g_counts[i].kind, kind) == 0 || g_counts[i].kind[0] == '\0') {
            if (g_counts[i].kind[0] == '\0') {
                snprintf(g_counts[i].kind, sizeof g_counts[i].kind, "%s", kind);
            }
            slot = i;
            break;
        }
    }
    // The count goes up even when the script has no line of this kind. With all slots taken by
    // other kinds, want stays 0 and the first line answers each time.
    struct NextAnswer n = {kind, slot >= 0 ? g_counts[slot].seen++ : 0, 0, 0, a};
    ScanAnswers(TakeNth, &n);
    return n.found;
}

long DevShimAnswerBytes(const DevShimAnswer *a, void *p, size_t cb) {
    if (!a->file[0]) {
        return 0;
    }
    int fd = next_open()(a->file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t got = 0;
    // read may return less than asked, so it is repeated until cb bytes, end of file or an error;
    // a short file leaves the rest of p untouched.
    while (got < cb) {
        ssize_t n = read(fd, (char *)p + got, cb - got);
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    close(fd);
    return (long)got;
}

static int OpenTaken(const char *path, int flags, mode_t mode) {
    DevShimAnswer a;
    // a is filled only when DevShimAnswerNext returns 1, so rc must be tested second. An rc of 0
    // or more only lets the open go ahead; it is not used as the descriptor.
    if (DevShimAnswerNext("open", &a) && a.rc < 0) {
        int err = a.has_value ? (int)a.value : ENOENT;
        DevShimLog("open 0x%x -1 errno=%d\n", flags, err);
        errno = err;
        return -1;
    }
    int fd = DevShimOpen(path, flags, mode);
    if (fd < 0) {
        // Logging makes C library calls that may change errno, so it is saved before and restored
        // after.
        int err = errno;
        DevShimLog("open 0x%x -1 errno=%d\n", flags, err);
        errno = err;
        return -1;
    }
    if (fd < MAX_FDS) {
        g_ours[fd] = 1;
    }
    DevShimLog("open 0x%x fd=%d\n", flags, fd);
    return fd;
}

static mode_t ModeArg(int flags, va_list ap) {
    // O_TMPFILE shares a bit with O_DIRECTORY, hence the comparison with the whole mask: a plain
    // directory open passes no mode to fetch.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (DevShimTakes(path)) {
        return OpenTaken(path, flags, mode);
    }
    return next_open()(path, flags, mode);
}

int open64(const char *path, int flags, ...) __attribute__((alias("open")));

// glibc's fortified headers can turn an open without a mode argument into these calls, which would
// otherwise miss the interposer.
int __open_2(const char *path, int flags) { return open(path, flags); }
int __open64_2(const char *path, int flags) { return open(path, flags); }

int openat(int dirfd, const char *path, int flags, ...) {
    static int (*fn)(int, const char *, int, ...);
    if (!fn) {
        fn = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    }
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    // dirfd plays no part in the choice; the path is judged as the caller wrote it.
    if (DevShimTakes(path)) {
        return OpenTaken(path, flags, mode);
    }
    return fn(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) __attribute__((alias("openat")));

__attribute__((weak)) void DevShimClosing(int fd) { (void)fd; }

int close(int fd) {
    static int (*fn)(int);
    if (!fn) {
        fn = (int (*)(int))dlsym(RTLD_NEXT, "close");
    }
    if (DevShimOurs(fd)) {
        // Runs while the descriptor is still open and marked, so the hook can still use it. The
        // mark goes before the real close, after which the number may be handed out again.
        DevShimClosing(fd);
        g_ours[fd] = 0;
        DevShimLog("close fd=%d\n", fd);
    }
    return fn(fd);
}
