// A preload shim (LD_PRELOAD) that kills the updater at one chosen change it
// makes, for tests of a run stopped at any moment.  Preloaded in the updater
// and inherited by every program it starts (the shell, cp, mv, rm, xz ...), it
// counts the events of the whole process tree in one counter file:
//
//   exec <argv words>     a program started (execve and its kin, posix_spawn, system())
//   rename <from> <to>    rename, renameat, renameat2
//   unlink <path>         unlink, unlinkat, rmdir
//   mount <target>        mount
//   umount <target>       umount, umount2
//   progress <text>       a text written to /tmp/update.progress (at its close)
//
//   VEXO_KILL_DIR    folder of the counter ("count"), the event log ("events",
//                    one line per event: "<number> <pid> <event>") and the
//                    mark of the kill ("fired").  Unset: the shim does nothing.
//   VEXO_KILL_EVENT  the kind of event to kill at ("exec", "rename" ..., "any").
//   VEXO_KILL_MATCH  a text the event's words must hold (may be empty).
//   VEXO_KILL_NTH    the number of the matching event to kill at (1 = the first).
//   VEXO_KILL_HOW    "kill": SIGKILL to the updater (the first process named
//                    updater up the parent chain), before the event takes
//                    place; a program about to be started is not started.
//                    "after": the same once the event took place (for an
//                    exec: as "kill").
//                    "cut": for an exec of cp: half of its source is written
//                    to its destination, then as "kill".
//                    "power": every process of the sandbox but its first, the
//                    driver (VEXO_KILL_DIR/driver holds its pid) and the
//                    driver's parents is killed at once, this one last.
// Built without the sanitizers (see sleepshim.c).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#undef _FILE_OFFSET_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fd_target.h"
#define PROGRESS_FILE "/tmp/update.progress"

static const char *Env(const char *name) {
    const char *v = getenv(name);
    return v != NULL ? v : "";
}

static int Active(void) { return *Env("VEXO_KILL_DIR") != '\0'; }

static void Path(char *buf, size_t cb, const char *name) { snprintf(buf, cb, "%s/%s", Env("VEXO_KILL_DIR"), name); }

static int OpenRaw(const char *path, int flags) {
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0644);
}

static void CloseRaw(int fd) { syscall(SYS_close, fd); }

static long ReadNumber(const char *path) {
    char text[32] = "";
    int fd = OpenRaw(path, O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    ssize_t n = read(fd, text, sizeof text - 1);
    CloseRaw(fd);
    text[n > 0 ? n : 0] = '\0';
    return strtol(text, NULL, 10);
}

static void WriteText(const char *path, const char *text, int flags) {
    int fd = OpenRaw(path, O_WRONLY | O_CREAT | flags);
    if (fd >= 0) {
        ssize_t w = write(fd, text, strlen(text));
        (void)w;
        CloseRaw(fd);
    }
}

static pid_t ParentOf(pid_t pid, char *comm, size_t cb) {
    char path[64];
    char text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = OpenRaw(path, O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    ssize_t n = read(fd, text, sizeof text - 1);
    CloseRaw(fd);
    if (n <= 0) {
        return 0;
    }
    text[n] = '\0';
    char *open = strchr(text, '(');
    char *close = strrchr(text, ')');
    if (open == NULL || close == NULL) {
        return 0;
    }
    snprintf(comm, cb, "%.*s", (int)(close - open - 1), open + 1);
    char state;
    int ppid = 0;
    sscanf(close + 1, " %c %d", &state, &ppid);
    return ppid;
}

// The updater: the last process named "updater" up the chain from this one.
static pid_t Updater(void) {
    pid_t found = 0;
    for (pid_t pid = getpid(); pid > 1;) {
        char comm[64] = "";
        pid_t parent = ParentOf(pid, comm, sizeof comm);
        if (strcmp(comm, "updater") == 0) {
            found = pid;
        }
        pid = parent;
    }
    return found;
}

static int Spared(pid_t pid, pid_t driver) {
    if (pid <= 1) {
        return 1;
    }
    // The driver and every process above it.
    for (pid_t p = driver; p > 1;) {
        if (p == pid) {
            return 1;
        }
        char comm[64];
        p = ParentOf(p, comm, sizeof comm);
    }
    return 0;
}

static void PowerCut(void) {
    char path[512];
    Path(path, sizeof path, "driver");
    pid_t driver = (pid_t)ReadNumber(path);
    // Stopped first, so no process starts another while they are killed.
    for (int sig = 0; sig < 2; ++sig) {
        DIR *d = opendir("/proc");
        if (d == NULL) {
            break;
        }
        struct dirent *e;
        while ((e = readdir(d)) != NULL) {
            pid_t pid = (pid_t)strtol(e->d_name, NULL, 10);
            if (pid > 0 && pid != getpid() && !Spared(pid, driver)) {
                kill(pid, sig == 0 ? SIGSTOP : SIGKILL);
            }
        }
        closedir(d);
    }
    kill(getpid(), SIGKILL);
}

static void KillUpdater(int self) {
    pid_t updater = Updater();
    if (updater > 0) {
        kill(updater, SIGKILL);
    }
    if (self) {
        _exit(137);
    }
}

// Writes half of cp's source to its destination (a folder or a file).
static void CutCopy(char *const argv[]) {
    int argc = 0;
    while (argv[argc] != NULL) {
        ++argc;
    }
    if (argc < 3) {
        return;
    }
    const char *src = argv[argc - 2];
    const char *dst = argv[argc - 1];
    char target[4096];
    struct stat st;
    if (stat(dst, &st) == 0 && S_ISDIR(st.st_mode)) {
        const char *base = strrchr(src, '/');
        snprintf(target, sizeof target, "%s/%s", dst, base ? base + 1 : src);
    } else {
        snprintf(target, sizeof target, "%s", dst);
    }
    int in = OpenRaw(src, O_RDONLY);
    if (in < 0 || fstat(in, &st) != 0) {
        return;
    }
    int out = OpenRaw(target, O_WRONLY | O_CREAT | O_TRUNC);
    char buf[65536];
    off_t left = st.st_size / 2;
    while (out >= 0 && left > 0) {
        ssize_t n = read(in, buf, left < (off_t)sizeof buf ? (size_t)left : sizeof buf);
        if (n <= 0 || write(out, buf, (size_t)n) != n) {
            break;
        }
        left -= n;
    }
    fsync(out);
    CloseRaw(out);
    CloseRaw(in);
}

enum { kBefore, kAfter };

// Counts an event; true when the run is to be killed at it (the caller acts
// on "when").
static int Count(const char *kind, const char *words, int *when) {
    if (!Active()) {
        return 0;
    }
    char path[512];
    Path(path, sizeof path, "count");
    int lock = OpenRaw(path, O_RDWR | O_CREAT);
    if (lock < 0) {
        return 0;
    }
    syscall(SYS_flock, lock, LOCK_EX);
    char text[32] = "";
    ssize_t n = pread(lock, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    long number = strtol(text, NULL, 10) + 1;
    int len = snprintf(text, sizeof text, "%ld\n", number);
    ssize_t w = pwrite(lock, text, (size_t)len, 0);
    (void)w;

    char line[4200];
    snprintf(line, sizeof line, "%ld %d %s %s\n", number, (int)getpid(), kind, words);
    Path(path, sizeof path, "events");
    WriteText(path, line, O_APPEND);

    int fire = 0;
    Path(path, sizeof path, "fired");
    const char *event = Env("VEXO_KILL_EVENT");
    if ((strcmp(event, kind) == 0 || strcmp(event, "any") == 0) && strstr(words, Env("VEXO_KILL_MATCH")) != NULL &&
        access(path, F_OK) != 0) {
        Path(path, sizeof path, "matched");
        long seen = ReadNumber(path) + 1;
        snprintf(text, sizeof text, "%ld\n", seen);
        WriteText(path, text, O_TRUNC);
        if (seen == strtol(Env("VEXO_KILL_NTH"), NULL, 10)) {
            fire = 1;
            Path(path, sizeof path, "fired");
            WriteText(path, line, O_TRUNC);
        }
    }
    syscall(SYS_fsync, lock);
    CloseRaw(lock);
    *when = strcmp(Env("VEXO_KILL_HOW"), "after") == 0 ? kAfter : kBefore;
    return fire;
}

static void Act(int self) {
    const char *how = Env("VEXO_KILL_HOW");
    if (strcmp(how, "power") == 0) {
        PowerCut();
    }
    KillUpdater(self);
    if (!self) {
        kill(getpid(), SIGKILL);
    }
}

// A call counted before it takes place, acted on before or after it.
#define COUNTED(kind, words, call)              \
    do {                                        \
        int when_ = kBefore;                    \
        int fire_ = Count(kind, words, &when_); \
        if (fire_ && when_ == kBefore) {        \
            Act(0);                             \
        }                                       \
        int rc_ = (call);                       \
        if (fire_) {                            \
            Act(0);                             \
        }                                       \
        return rc_;                             \
    } while (0)

#define NEXT(fn)                                          \
    static __typeof__(&fn) next_;                         \
    if (next_ == NULL) {                                  \
        next_ = (__typeof__(&fn))dlsym(RTLD_NEXT, #fn);   \
    }

static void Words(char *buf, size_t cb, char *const argv[]) {
    buf[0] = '\0';
    size_t len = 0;
    for (int i = 0; argv != NULL && argv[i] != NULL && len + 1 < cb; ++i) {
        int n = snprintf(buf + len, cb - len, "%s%s", i ? " " : "", argv[i]);
        if (n < 0) {
            break;
        }
        len += (size_t)n;
    }
}

static void BeforeExec(const char *file, char *const argv[]) {
    char words[4096];
    Words(words, sizeof words, argv);
    int when = kBefore;
    if (!Count("exec", words, &when)) {
        return;
    }
    (void)file;
    if (strcmp(Env("VEXO_KILL_HOW"), "cut") == 0) {
        CutCopy(argv);
    }
    Act(1);
}

// A program the caller starts with posix_spawn never passes through the exec calls above
// in a child of its own: the event is counted in the caller, which the kill then ends as a
// kill in the child's place would have (the program never runs).
static void BeforeSpawn(char *const argv[]) {
    char words[4096];
    Words(words, sizeof words, argv);
    int when = kBefore;
    if (!Count("exec", words, &when)) {
        return;
    }
    if (strcmp(Env("VEXO_KILL_HOW"), "cut") == 0) {
        CutCopy(argv);
    }
    Act(0);
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
    NEXT(posix_spawn);
    BeforeSpawn(argv);
    return next_(pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
    NEXT(posix_spawnp);
    BeforeSpawn(argv);
    return next_(pid, file, actions, attr, argv, envp);
}

int execve(const char *file, char *const argv[], char *const envp[]) {
    NEXT(execve);
    BeforeExec(file, argv);
    return next_(file, argv, envp);
}

int execv(const char *file, char *const argv[]) {
    NEXT(execv);
    BeforeExec(file, argv);
    return next_(file, argv);
}

int execvp(const char *file, char *const argv[]) {
    NEXT(execvp);
    BeforeExec(file, argv);
    return next_(file, argv);
}

int execvpe(const char *file, char *const argv[], char *const envp[]) {
    NEXT(execvpe);
    BeforeExec(file, argv);
    return next_(file, argv, envp);
}

int system(const char *cmd) {
    NEXT(system);
    char words[4096];
    snprintf(words, sizeof words, "sh -c %s", cmd ? cmd : "");
    COUNTED("exec", words, next_(cmd));
}

int rename(const char *from, const char *to) {
    NEXT(rename);
    char words[8200];
    snprintf(words, sizeof words, "%s %s", from, to);
    COUNTED("rename", words, next_(from, to));
}

int renameat(int fd1, const char *from, int fd2, const char *to) {
    NEXT(renameat);
    char words[8200];
    snprintf(words, sizeof words, "%s %s", from, to);
    COUNTED("rename", words, next_(fd1, from, fd2, to));
}

int renameat2(int fd1, const char *from, int fd2, const char *to, unsigned flags) {
    NEXT(renameat2);
    char words[8200];
    snprintf(words, sizeof words, "%s %s", from, to);
    COUNTED("rename", words, next_(fd1, from, fd2, to, flags));
}

int unlink(const char *path) {
    NEXT(unlink);
    COUNTED("unlink", path, next_(path));
}

int unlinkat(int fd, const char *path, int flags) {
    NEXT(unlinkat);
    COUNTED("unlink", path, next_(fd, path, flags));
}

int rmdir(const char *path) {
    NEXT(rmdir);
    COUNTED("unlink", path, next_(path));
}

int mount(const char *src, const char *target, const char *type, unsigned long flags, const void *data) {
    NEXT(mount);
    char words[4200];
    snprintf(words, sizeof words, "%s %s", target, src ? src : "");
    COUNTED("mount", words, next_(src, target, type, flags, data));
}

int umount(const char *target) {
    NEXT(umount);
    COUNTED("umount", target, next_(target));
}

int umount2(const char *target, int flags) {
    NEXT(umount2);
    COUNTED("umount", target, next_(target, flags));
}

// The progress file: its text is counted when a descriptor of it closes (the
// writer opens, writes and closes it for every text).
static int IsProgress(int fd) {
    if (!Active() || !FdNames(fd, PROGRESS_FILE)) {
        return 0;
    }
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

static void ProgressText(char *buf, size_t cb) {
    buf[0] = '\0';
    int fd = OpenRaw(PROGRESS_FILE, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    ssize_t n = read(fd, buf, cb - 1);
    CloseRaw(fd);
    buf[n > 0 ? n : 0] = '\0';
    char *first = strchr(buf, ':');
    char *second = first ? strchr(first + 1, ':') : NULL;
    if (second != NULL) {
        second[1] = '\0';
    }
}

static int AfterProgressClose(int rc) {
    char text[64];
    ProgressText(text, sizeof text);
    int when = kBefore;
    if (Count("progress", text, &when)) {
        Act(0);
    }
    return rc;
}

int close(int fd) {
    NEXT(close);
    if (!IsProgress(fd)) {
        return next_(fd);
    }
    return AfterProgressClose(next_(fd));
}

int fclose(FILE *f) {
    NEXT(fclose);
    if (f == NULL || !IsProgress(fileno(f))) {
        return next_(f);
    }
    return AfterProgressClose(next_(f));
}
