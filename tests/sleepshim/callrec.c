// A preload shim (LD_PRELOAD) that records the calls a test pins by count
// rather than by elapsed time: every flock() and usleep() of the process is
// appended to the file named by VEXO_CALL_RECORD as one line ("flock <op>",
// "usleep <microseconds>"), then handed on (to the sleep shim when it is
// preloaded after this one).  Unset: nothing is recorded.  Built without the
// sanitizers (see sleepshim.c).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

static void Record(const char *what, long value) {
    const char *record = getenv("VEXO_CALL_RECORD");
    if (record == NULL || *record == '\0') {
        return;
    }
    char line[64];
    int len = snprintf(line, sizeof line, "%s %ld\n", what, value);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line, (size_t)len);
        (void)w;
        syscall(SYS_close, fd);
    }
}

int flock(int fd, int operation) {
    static int (*next)(int, int);
    if (next == NULL) {
        next = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    }
    Record("flock", operation);
    return next(fd, operation);
}

int usleep(useconds_t usec) {
    static int (*next)(useconds_t);
    if (next == NULL) {
        next = (int (*)(useconds_t))dlsym(RTLD_NEXT, "usleep");
    }
    Record("usleep", (long)usec);
    return next(usec);
}
