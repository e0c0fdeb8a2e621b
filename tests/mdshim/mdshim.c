// A stand-in for md array devices, preloaded (LD_PRELOAD) into a program under
// test.  It takes over the opens of /dev/md<N> for every N that the answer
// script has an "md<N>.info" line for (other md paths go to the real /dev,
// where they do not exist), fstat of those descriptors, and the requests made
// on them; every other file goes to the C library untouched.
//
//   fstat           a block device 9:<N>, or the device number of an "md<N>.rdev" line
//   GET_ARRAY_INFO  logged "md<N> get_array_info rc=<rc>"
//   BLKGETSIZE64    logged "md<N> blkgetsize64 rc=<rc>"
//   any other       logged "md<N> ioctl 0x<request hex> rc=-1 errno=25": no such request (ENOTTY)
// A failed request adds " errno=<e>" to its line.
//
//   VEXO_MDSHIM_LOG      the event log (unset: everything passes through; see
//                        tests/devshim/devshim.h for opens and closes)
//   VEXO_MDSHIM_ANSWERS  the answer script (devshim.h), kinds per array:
//                          md<N>.info  <rc> [<errno>] [<file>]  rc 0: the file holds the
//                                      mdu_array_info_t handed back; rc -1 fails with the
//                                      value as errno (default EIO; 19 ENODEV: not running)
//                          md<N>.size  <rc> <bytes or errno>    BLKGETSIZE64; without a line
//                                      the request fails with ENOTTY
//                          md<N>.rdev  0 <major * 256 + minor>  the device number fstat gives
//
// The descriptor handed out is a real one (/dev/null), so closing keeps working.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
// The interposed names must be the plain ones: no redirection of fstat to fstat64.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "devshim.h"

const char kDevShimLogEnv[] = "VEXO_MDSHIM_LOG";
const char kDevShimAnswersEnv[] = "VEXO_MDSHIM_ANSWERS";

#define MAX_FDS 4096

// The md number of each descriptor handed out.
static int g_md[MAX_FDS];

// The N of "/dev/md<N>", or -1.
static int MdNumber(const char *path) {
    if (!path || strncmp(path, "/dev/md", 7) != 0 || path[7] < '0' || path[7] > '9') {
        return -1;
    }
    char *end;
    long n = strtol(path + 7, &end, 10);
    return *end == '\0' && n < 100000 ? (int)n : -1;
}

int DevShimTakes(const char *path) {
    const char *log = getenv(kDevShimLogEnv);
    int md = MdNumber(path);
    if (!log || !*log || md < 0) {
        return 0;
    }
    char kind[32];
    snprintf(kind, sizeof kind, "md%d.info", md);
    return DevShimAnswerHas(kind);
}

int DevShimOpen(const char *path, int flags, mode_t mode) {
    (void)mode;
    int fd = DevShimRealOpen("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
    if (fd >= 0 && fd < MAX_FDS) {
        g_md[fd] = MdNumber(path);
    }
    return fd;
}

void DevShimClosing(int fd) {
    if (fd >= 0 && fd < MAX_FDS) {
        g_md[fd] = -1;
    }
}

// The scripted answer of one kind of array md; 0 when the script has none.
static int Answer(int md, const char *what, DevShimAnswer *a) {
    char kind[32];
    snprintf(kind, sizeof kind, "md%d.%s", md, what);
    memset(a, 0, sizeof *a);
    return DevShimAnswerNext(kind, a);
}

static int Finish(int md, const char *what, int rc, int err) {
    if (rc < 0) {
        DevShimLog("md%d %s rc=%d errno=%d\n", md, what, rc, err);
        errno = err;
    } else {
        DevShimLog("md%d %s rc=%d\n", md, what, rc);
    }
    return rc;
}

static int ArrayInfo(int md, mdu_array_info_t *info) {
    DevShimAnswer a;
    Answer(md, "info", &a);
    if (a.rc < 0) {
        return Finish(md, "get_array_info", -1, a.has_value ? (int)a.value : EIO);
    }
    if (info) {
        memset(info, 0, sizeof *info);
        DevShimAnswerBytes(&a, info, sizeof *info);
    }
    return Finish(md, "get_array_info", 0, 0);
}

static int Size(int md, uint64_t *bytes) {
    DevShimAnswer a;
    if (!Answer(md, "size", &a)) {
        return Finish(md, "blkgetsize64", -1, ENOTTY);
    }
    if (a.rc < 0) {
        return Finish(md, "blkgetsize64", -1, a.has_value ? (int)a.value : EIO);
    }
    if (bytes) {
        *bytes = (uint64_t)a.value;
    }
    return Finish(md, "blkgetsize64", 0, 0);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (!DevShimOurs(fd) || fd >= MAX_FDS) {
        return DevShimRealIoctl(fd, request, arg);
    }
    int md = g_md[fd];
    switch (request) {
    case GET_ARRAY_INFO: return ArrayInfo(md, arg);
    case BLKGETSIZE64: return Size(md, arg);
    }
    char what[32];
    snprintf(what, sizeof what, "ioctl 0x%08lx", request);
    return Finish(md, what, -1, ENOTTY);
}

// fstat of a descriptor handed out: a block device with the array's number.
static void AsMdDevice(int fd, struct stat *st) {
    int md = g_md[fd];
    DevShimAnswer a;
    dev_t rdev = makedev(MD_MAJOR, (unsigned)md);
    if (Answer(md, "rdev", &a) && a.rc >= 0 && a.has_value) {
        rdev = makedev((unsigned)(a.value >> 8), (unsigned)(a.value & 0xFF));
    }
    st->st_mode = S_IFBLK | 0660;
    st->st_rdev = rdev;
    st->st_size = 0;
}

int fstat(int fd, struct stat *st) {
    static int (*fn)(int, struct stat *);
    if (!fn) {
        fn = (int (*)(int, struct stat *))dlsym(RTLD_NEXT, "fstat");
    }
    int rc = fn(fd, st);
    if (rc == 0 && DevShimOurs(fd) && fd < MAX_FDS) {
        AsMdDevice(fd, st);
    }
    return rc;
}

int fstat64(int fd, struct stat64 *st) __attribute__((alias("fstat")));
