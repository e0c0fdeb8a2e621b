// The common part of the preloaded device stand-ins (LD_PRELOAD): the
// interposed open family and close, the event log and the answer script.  A
// stand-in compiles devshim.c in and provides the pieces declared under
// "each stand-in"; it interposes ioctl itself.
//
// Events are logged one line each to the file named by the stand-in's log
// variable.  Opens the stand-in takes log "open <flags hex> fd=<fd>" (or
// "open <flags hex> -1 errno=<e>"), their closes "close fd=<fd>".
//
// The answer script has one line per answer: "<kind> <rc> [<value>] [<file>]",
// value a number (decimal or 0x hex, "-" for none) and file a path whose bytes
// a stand-in may hand back.  The n-th event of a kind takes the n-th line of
// that kind; when the lines run out the last one holds.  An "open" line with
// rc -1 makes the open fail with the value as errno (default ENOENT).
#ifndef VEXO_DEVSHIM_H
#define VEXO_DEVSHIM_H

#include <stddef.h>
#include <sys/types.h>

typedef struct {
    long rc;
    long value;
    int has_value;
    char file[256];  // "" when none
} DevShimAnswer;

// --- each stand-in ---
extern const char kDevShimLogEnv[];      // the variable naming the log file
extern const char kDevShimAnswersEnv[];  // the variable naming the answer script
// 1 when an open of path is the stand-in's.
int DevShimTakes(const char *path);
// The descriptor handed out for such an open (-1 with errno set).
int DevShimOpen(const char *path, int flags, mode_t mode);
// Optional: called with each of the stand-in's descriptors just before it is
// closed (the common part's default does nothing).
void DevShimClosing(int fd);

// --- common ---
// 1 when fd came from DevShimOpen and is still open.
int DevShimOurs(int fd);
int DevShimRealOpen(const char *path, int flags, mode_t mode);
int DevShimRealIoctl(int fd, unsigned long request, void *arg);
void DevShimLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The answer for the next event of a kind: 1 with *a filled, 0 when the
// script has no line of that kind.
int DevShimAnswerNext(const char *kind, DevShimAnswer *a);
// 1 when the script has a line of that kind (no answer is taken).
int DevShimAnswerHas(const char *kind);
// Copies up to cb bytes of the answer's file to p: the count copied, -1 when
// the file cannot be read.
long DevShimAnswerBytes(const DevShimAnswer *a, void *p, size_t cb);
// Writes n bytes as lower-case hex and a NUL to out (2 * n + 1 bytes).
void DevShimHex(char *out, const void *p, size_t n);

#endif
