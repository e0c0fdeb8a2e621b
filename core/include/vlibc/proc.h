// Child programs and processes.
//
// The exec functions run a program by its path, never through a shell, and
// wait for it.  Around their fork and wait the SIGCHLD action loses its
// SA_NOCLDWAIT flag and an ignored SIGCHLD is back at its default, so the
// child can be waited for (and does not start with SIGCHLD ignored); the
// caller's action is restored afterwards.  The timed exec installs its own
// SIGCHLD handler for the length of the call and unblocks SIGCHLD meanwhile,
// so it returns when its child ends also for a caller that blocks it.  Every
// child has its standard streams on /dev/null.  stdio is flushed before every
// fork.
#ifndef VLIBC_PROC_H
#define VLIBC_PROC_H

#ifdef __cplusplus
extern "C" {
#endif

// One process's status as /proc/<pid>/status gives it.
typedef struct VLIBC_PROC_INFO {
    int pid;
    int ppid;
    char szName[16];  // the process name
    char state;       // the one-letter state
    int uid;          // real
    int gid;          // real
    int euid;         // effective
    int egid;         // effective
} VLIBC_PROC_INFO;

// The plain exec: up to four arguments after the program, NULL after the last.
// The child closes the library's lock streams, starts a new session, works in
// "/" and keeps only PATH of the environment.  The exit status (0-255; 255 when
// the program cannot be started), or -1 with 0x2A00 when the fork or the wait
// fails or the child ends by a signal.
int VLIBCExec(const char *szPath, ...) __attribute__((sentinel));

// The argument-vector exec: the child only puts its streams on /dev/null and
// runs szPath with argv (argv[0] included).  With bWait the exit status (255
// when the program cannot be started), -1 for a signal or a failed fork or
// wait; without it 0 at once.  No error code is set.
int VLIBCExecv(const char *szPath, char *const argv[], int bWait);

// The timed exec: at most 30 arguments after the program (later ones are not
// passed), NULL after the last.  The child closes the lock streams, starts a new
// session and works in "/", keeping the environment.  The exit status (255
// when the program cannot be started); when the limit passes the child gets
// SIGTERM, 500 microseconds later SIGKILL, and the result is 0 with 0x2E00;
// -1 with 0x2A00 for a signalled child or a failed call; -1 with 0x0D00 for a
// limit below 1 or no program.
int VLIBCProcTimedExecWithEnv(int iLimit, const char *szPath, ...) __attribute__((sentinel));

// fork with the child's streams on /dev/null: the child's pid, 0 in the child, -1.
int VLIBCProcFork(void);
// Double fork: 1 in the caller once the first child has ended, 0 in the
// detached grandchild (streams on /dev/null, after one second), -1.
int VLIBCProcForkNoWaitChild(void);

// Reads /proc/<pid>/status into a new record freed with VLIBCProcInfoFree.
int VLIBCProcGetByPid(int pid, VLIBC_PROC_INFO **ppInfo);
void VLIBCProcInfoFree(VLIBC_PROC_INFO *pInfo);

// 1 when the process exists (signal 0 can be sent, or only permission is
// lacking), else 0; a pid below 1 is never alive.
int VLIBCProcIsPidAlive(int pid);

// The process look-ups by name: a process matches when its command text in the
// process listing holds the name; a listing line that holds "grep <name>" or
// "grep '<name>'" is a grep and is left out.
// Stores the pids of the first cCapacity matches; the number of matches (which
// may exceed the capacity), or -1 (0x0A00 when the listing cannot be read).
int VLIBCPs(const char *szName, int *pPids, int cCapacity);
// The number of matching processes, 0 when none (or when none can be listed).
int VLIBCProcCountByName(const char *szName);
// 1 when at least one process matches, else 0.
int VLIBCProcIsProcAlive(const char *szName);
// 1 when a line of the narrow listing holds the name and does not hold "grep".
int VLIBCProcPsMatch(const char *szName);

// 1 when /sys/module/<name> is a directory, 0 when it does not exist, -1 with
// 0xA000 (not a directory), 0x2700 (cannot be examined) or 0x0D00.
int VLIBCProcModuleIsLoad(const char *szName);

// Pid files hold the pid as "%u\n".
int VLIBCProcPidFileSet(const char *szPath);
// The pid; 0 when the file holds no number; -1 when it cannot be opened.
int VLIBCProcPidFileGet(const char *szPath);
// Signals the one process the pid file names: a regular file holding one
// decimal number above 0 with only blanks and line ends around it.  Anything
// else ("-1", "1 2", "-9 1", text, nothing, a FIFO) names no process and
// nothing is sent.  0, or -1 with 0x0D00, 0x0900 (no such pid in the file) or
// 0x8100 (kill failed).
int VLIBCProcSignalByPidFile(const char *szPath, int sig);
// 1 when the process named by the pid file is alive, else 0.
int VLIBCProcAliveByPidFile(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
