// A stand-in for the BIOS device /dev/vexobios, preloaded (LD_PRELOAD) into a
// program under test.  It takes over open, ioctl and close of that one path;
// every other file goes to the C library untouched.
//
//   VEXOBIOS_SHIM_LOG      file that gets one line per event (unset: the shim
//                          passes everything through):
//                            open <flags hex> fd=<fd>      or  open <flags hex> -1 errno=<e>
//                            ioctl <request hex> in=<argument bytes hex> rc=<rc>
//                            close fd=<fd>
//   VEXOBIOS_SHIM_ANSWERS  optional script, one answer per line:
//                            open <rc> [<errno>]            rc -1 makes the open fail
//                            <request hex> <rc> [<int>]     rc -1: <int> is the errno;
//                                                           else <int> goes into the first
//                                                           four bytes of a read request
//                          The n-th event of a kind takes the n-th line of that kind; when
//                          the lines run out the last one holds.  Without a line an open
//                          succeeds and a request gives 0 with its argument untouched.
//
// The descriptor handed out is a real one (/dev/null), so the program's own
// closing and polling keep working.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
// The interposed names must be the plain ones: no redirection of open to open64.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/vexobios.h"

#define MAX_FDS 4096
#define MAX_KINDS 32

static unsigned char g_ours[MAX_FDS];

static struct {
    char kind[32];
    int seen;
} g_counts[MAX_KINDS];

static int (*next_open(void))(const char *, int, ...) {
    static int (*fn)(const char *, int, ...);
    if (!fn) {
        fn = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    }
    return fn;
}

static int Active(void) {
    const char *log = getenv("VEXOBIOS_SHIM_LOG");
    return log && *log;
}

static int IsDevice(const char *path) { return path && strcmp(path, VEXOBIOS_DEVICE) == 0; }

static void Log(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    if ((size_t)n >= sizeof line) {
        n = sizeof line - 1;
    }
    int fd = next_open()(getenv("VEXOBIOS_SHIM_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line, n);
        (void)w;
        close(fd);
    }
}

// The answer line for the next event of a kind; 1 when there is one.
static int Answer(const char *kind, long *rc, long *value, int *has_value) {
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
    int want = slot >= 0 ? g_counts[slot].seen++ : 0;
    const char *path = getenv("VEXOBIOS_SHIM_ANSWERS");
    FILE *fp = path && *path ? fopen(path, "re") : NULL;
    if (!fp) {
        return 0;
    }
    int found = 0, index = 0;
    char line[256];
    while (fgets(line, sizeof line, fp)) {
        char k[64];
        long r = 0, v = 0;
        int fields = sscanf(line, "%63s %ld %li", k, &r, &v);
        if (fields < 2 || strcasecmp(k, kind) != 0) {
            continue;
        }
        *rc = r;
        *value = v;
        *has_value = fields == 3;
        found = 1;
        if (index++ == want) {
            break;
        }
    }
    fclose(fp);
    return found;
}

static int OpenDevice(int flags) {
    long rc = 0, value = 0;
    int has_value = 0;
    if (Answer("open", &rc, &value, &has_value) && rc < 0) {
        int err = has_value ? (int)value : ENOENT;
        Log("open 0x%x -1 errno=%d\n", flags, err);
        errno = err;
        return -1;
    }
    int fd = next_open()("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0 && fd < MAX_FDS) {
        g_ours[fd] = 1;
    }
    Log("open 0x%x fd=%d\n", flags, fd);
    return fd;
}

static int Ours(int fd) { return fd >= 0 && fd < MAX_FDS && g_ours[fd]; }

static mode_t ModeArg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (Active() && IsDevice(path)) {
        return OpenDevice(flags);
    }
    return next_open()(path, flags, mode);
}

int open64(const char *path, int flags, ...) __attribute__((alias("open")));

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
    if (Active() && IsDevice(path)) {
        return OpenDevice(flags);
    }
    return fn(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) __attribute__((alias("openat")));

int ioctl(int fd, unsigned long request, ...) {
    static int (*fn)(int, unsigned long, ...);
    if (!fn) {
        fn = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (!Ours(fd)) {
        return fn(fd, request, arg);
    }
    // The argument as the program handed it over.
    size_t size = _IOC_SIZE(request);
    char hex[2 * 512 + 1] = "";
    if (arg && size <= 512) {
        for (size_t i = 0; i < size; ++i) {
            snprintf(hex + 2 * i, 3, "%02x", ((const unsigned char *)arg)[i]);
        }
    }
    char kind[32];
    snprintf(kind, sizeof kind, "0x%08lx", request);
    long rc = 0, value = 0;
    int has_value = 0;
    Answer(kind, &rc, &value, &has_value);
    if (rc < 0) {
        errno = has_value ? (int)value : EIO;
    } else if (has_value && arg && (_IOC_DIR(request) & _IOC_READ) && size >= sizeof(int32_t)) {
        int32_t v = (int32_t)value;
        memcpy(arg, &v, sizeof v);
    }
    Log("ioctl %s in=%s rc=%ld\n", kind, hex, rc);
    return (int)rc;
}

int close(int fd) {
    static int (*fn)(int);
    if (!fn) {
        fn = (int (*)(int))dlsym(RTLD_NEXT, "close");
    }
    if (Ours(fd)) {
        g_ours[fd] = 0;
        Log("close fd=%d\n", fd);
    }
    return fn(fd);
}
