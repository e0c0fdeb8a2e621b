// A preload shim (LD_PRELOAD) for tests of the updater: sleep() and usleep()
// come back almost at once, so the run's waits of seconds cost milliseconds.
//
//   VEXO_SLEEPSHIM_MS   milliseconds slept per second asked for by sleep()
//                       (default 1; 0 returns at once).  usleep() always
//                       returns at once.  The limit of a semtimedop() is cut
//                       the same way (a semaphore held elsewhere gives
//                       EAGAIN after those milliseconds).  So is a poll()
//                       on one process descriptor whose limit is whole
//                       seconds (the run's wait for a child, which ends
//                       early when the child does); such
//                       a poll counts as a sleep() for the hook below.
//   VEXO_SLEEPSHIM_SEM  "real": semtimedop() keeps its limit and is not logged
//                       (a test of processes that take turns on a semaphore).
//   VEXO_SLEEPSHIM_HOOK a shell command run (and waited for) at the first
//                       sleep() of the process, so a test can change the
//                       unit while the run waits (or end the run there:
//                       the hook's parent is the sleeping process).
//   VEXO_SLEEPSHIM_HOOK_AT  the hook runs instead at the first sleep() while
//                       /tmp/update.progress begins with this text ("P:60:"
//                       the wait before a verification, "C:" a poll of the
//                       decompression).
//   VEXO_SLEEPSHIM_LOG  file that gets one line per wait asked for, before
//                       it is slept: "<pid> sleep <seconds>",
//                       "<pid> usleep <microseconds>",
//                       "<pid> semtimedop <seconds of the limit>" or
//                       "<pid> poll <seconds of the limit>".  Another shim may log
//                       to the same file, so a test sees the waits between
//                       the events they separate.
//
// nanosleep() is left alone: programs that the run starts (a stand-in that
// uses /usr/bin/sleep) keep their real waits.  Built without the sanitizers:
// an instrumented program that preloads it needs
// ASAN_OPTIONS=verify_asan_link_order=0.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fd_target.h"
// Whether the progress file's text begins with prefix.  Closed with the
// system call itself: the progress recorder's close() would take this read
// for a write of the run.
static int ProgressAt(const char *prefix) {
    char text[32];
    size_t len = strlen(prefix);
    if (len >= sizeof text) {
        return 0;
    }
    int fd = open("/tmp/update.progress", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    ssize_t n = read(fd, text, len);
    syscall(SYS_close, fd);
    return n == (ssize_t)len && memcmp(text, prefix, len) == 0;
}

static void RunHookOnce(void) {
    static int done;
    const char *hook = getenv("VEXO_SLEEPSHIM_HOOK");
    const char *at = getenv("VEXO_SLEEPSHIM_HOOK_AT");
    if (done || hook == NULL || *hook == '\0' || (at != NULL && *at != '\0' && !ProgressAt(at))) {
        return;
    }
    done = 1;
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", hook, (char *)NULL);
        _exit(127);
    }
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0) {
        }
    }
}

static void LogWait(const char *what, unsigned long amount) {
    const char *log = getenv("VEXO_SLEEPSHIM_LOG");
    if (log == NULL || *log == '\0') {
        return;
    }
    char line[64];
    int n = snprintf(line, sizeof line, "%d %s %lu\n", (int)getpid(), what, amount);
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line, (size_t)n);
        (void)w;
        close(fd);
    }
}

static long MsPerSecond(void) {
    const char *v = getenv("VEXO_SLEEPSHIM_MS");
    if (v == NULL || *v == '\0') {
        return 1;
    }
    long ms = strtol(v, NULL, 10);
    return ms < 0 ? 0 : ms;
}

unsigned int sleep(unsigned int seconds) {
    LogWait("sleep", seconds);
    RunHookOnce();
    long ms = (long)seconds * MsPerSecond();
    if (ms > 0) {
        struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    return 0;
}

int usleep(useconds_t usec) {
    LogWait("usleep", usec);
    return 0;
}

int semtimedop(int semid, struct sembuf *sops, size_t nsops, const struct timespec *timeout) {
    const char *sem = getenv("VEXO_SLEEPSHIM_SEM");
    if (timeout == NULL || (sem != NULL && strcmp(sem, "real") == 0)) {
        return (int)syscall(SYS_semtimedop, semid, sops, nsops, timeout);
    }
    LogWait("semtimedop", (unsigned long)timeout->tv_sec);
    long ms = (long)timeout->tv_sec * MsPerSecond();
    struct timespec cut = {ms / 1000, (ms % 1000) * 1000000L};
    return (int)syscall(SYS_semtimedop, semid, sops, nsops, &cut);
}

// Only the wait for a child through its process descriptor is cut: every other
// poll (the sandbox's pipes, a program's own sockets) keeps its limit and is not logged.
static int IsPidfdWait(const struct pollfd *fds, nfds_t nfds) {
    return nfds == 1 && FdNames(fds[0].fd, "anon_inode:[pidfd]");
}

int poll(struct pollfd *fds, nfds_t nfds, int timeout) {
    static int (*next)(struct pollfd *, nfds_t, int);
    if (next == NULL) {
        next = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    }
    if (timeout <= 0 || timeout % 1000 != 0 || !IsPidfdWait(fds, nfds)) {
        return next(fds, nfds, timeout);
    }
    LogWait("poll", (unsigned long)(timeout / 1000));
    RunHookOnce();
    return next(fds, nfds, (int)((long)(timeout / 1000) * MsPerSecond()));
}
