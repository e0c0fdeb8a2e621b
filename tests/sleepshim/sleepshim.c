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
// sync() flushes the file systems of the process's own block devices (the
// sandbox's loop devices, each with syncfs()) and what was written to those
// devices themselves, not every file system of the machine: a test's sync
// does not reach a neighbour test's partitions, whose power cuts keep only
// what their own run flushed.
//
//   VEXO_SYNC_SPARE     a mount point whose file system and device sync()
//                       leaves alone (a test's never-synced file system that
//                       shows a flush from elsewhere).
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
#include <ftw.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A mount point of /proc/self/mountinfo with its escapes ("\040" for a blank) undone.
static void Unescape(char *s) {
    char *out = s;
    for (char *in = s; *in;) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '7' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
            in[3] <= '7') {
            *out++ = (char)((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 4;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

static dev_t g_spareDev;  // the device of VEXO_SYNC_SPARE's file system, 0 for none

// Writes what a loop device node of /dev holds in its own cache (what was written to
// the device itself, not through a file system).
static int SyncDevice(const char *path, const struct stat *st, int type, struct FTW *ftw) {
    (void)ftw;
    if (type == FTW_D && (strcmp(path, "/dev/shm") == 0 || strcmp(path, "/dev/pts") == 0 ||
                          strcmp(path, "/dev/mqueue") == 0)) {
        return FTW_SKIP_SUBTREE;
    }
    if (type == FTW_F && S_ISBLK(st->st_mode) && major(st->st_rdev) == 7 && st->st_rdev != g_spareDev) {
        int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            fsync(fd);
            syscall(SYS_close, fd);
        }
    }
    return FTW_CONTINUE;
}

void sync(void) {
    const char *spare = getenv("VEXO_SYNC_SPARE");
    struct stat st;
    g_spareDev = spare != NULL && *spare && stat(spare, &st) == 0 ? st.st_dev : 0;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    FILE *f = fd >= 0 ? fdopen(fd, "re") : NULL;
    char line[8192];
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        unsigned maj = 0, min = 0;
        char point[4096];
        if (sscanf(line, "%*d %*d %u:%u %*s %4095s", &maj, &min, point) != 3 || maj != 7 ||
            makedev(maj, min) == g_spareDev) {
            continue;  // loop devices only
        }
        Unescape(point);
        int dir = (int)syscall(SYS_openat, AT_FDCWD, point, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (dir >= 0) {
            syncfs(dir);
            syscall(SYS_close, dir);
        }
    }
    if (f != NULL) {
        fclose(f);
    }
    nftw("/dev", SyncDevice, 16, FTW_PHYS | FTW_ACTIONRETVAL);
}
