// A stand-in for the kernel's time zone, preloaded (LD_PRELOAD) into a program
// under test: settimeofday never reaches the kernel, whose zone is machine-wide.
//
//   VEXO_TZSHIM_LOG   file that gets one line per call:
//                       settimeofday tv=<null|set> tz=<null|set> minuteswest=<n> dsttime=<n>
//
// Every call succeeds without changing anything.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

int settimeofday(const struct timeval *tv, const struct timezone *tz) {
    const char *log = getenv("VEXO_TZSHIM_LOG");
    if (log && *log) {
        char line[256];
        int n = snprintf(line, sizeof line, "settimeofday tv=%s tz=%s minuteswest=%d dsttime=%d\n",
                         tv ? "set" : "null", tz ? "set" : "null", tz ? tz->tz_minuteswest : 0,
                         tz ? tz->tz_dsttime : 0);
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0 && n > 0) {
            ssize_t w = write(fd, line, (size_t)n);
            (void)w;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    return 0;
}
