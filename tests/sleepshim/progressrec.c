// A preload shim (LD_PRELOAD) that records every text written to the
// updater's progress file, so a test can check the whole sequence of a run.
//
//   VEXO_PROGRESS_RECORD   file that gets one line per write: the progress
//                          text up to its second colon ("P:60:").  Unset:
//                          nothing is recorded.
//
// The writer opens, writes and closes the file for every text, so the text is
// read back when a descriptor of the progress file is closed (close() or
// fclose()).  Built without the sanitizers (see sleepshim.c).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fd_target.h"
#define PROGRESS_FILE "/tmp/update.progress"

static int IsProgress(int fd) {
    return getenv("VEXO_PROGRESS_RECORD") != NULL && FdNames(fd, PROGRESS_FILE);
}

// Appends the file's text up to its second colon to the record.  Only a plain
// file is read: a FIFO that a test planted there is never waited on.
static void Record(void) {
    const char *record = getenv("VEXO_PROGRESS_RECORD");
    int in = (int)syscall(SYS_openat, AT_FDCWD, PROGRESS_FILE, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        syscall(SYS_close, in);
        return;
    }
    char text[32];
    ssize_t n = read(in, text, sizeof text - 1);
    syscall(SYS_close, in);
    if (n <= 0) {
        return;
    }
    text[n] = '\0';
    char *first = strchr(text, ':');
    char *second = first ? strchr(first + 1, ':') : NULL;
    if (second == NULL) {
        return;
    }
    second[1] = '\n';
    size_t len = (size_t)(second + 2 - text);
    int out = (int)syscall(SYS_openat, AT_FDCWD, record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
        ssize_t w = write(out, text, len);
        (void)w;
        syscall(SYS_close, out);
    }
}

int close(int fd) {
    static int (*next)(int);
    if (next == NULL) {
        next = (int (*)(int))dlsym(RTLD_NEXT, "close");
    }
    int progress = IsProgress(fd);
    int rc = next(fd);
    if (progress) {
        Record();
    }
    return rc;
}

int fclose(FILE *f) {
    static int (*next)(FILE *);
    if (next == NULL) {
        next = (int (*)(FILE *))dlsym(RTLD_NEXT, "fclose");
    }
    int progress = f != NULL && IsProgress(fileno(f));
    int rc = next(f);
    if (progress) {
        Record();
    }
    return rc;
}
