/* A stand-in for the closed HA library, placed at its path in the sandbox.
 *
 * Every entry point appends one line to /tmp/ha.calls: its name, its
 * arguments and the caller's nice value and I/O priority at that moment
 * ("HANodeRoleGet nice=-15 ioprio=8192").  Loading and unloading the library
 * append "load" and "unload".  The answers come from /tmp/ha.script, read at
 * every call: "<name>=<number>" is the result of <name> (0 when missing), and
 * "<name>.text=<text>" what it writes into the caller's buffer.
 *
 * Variants (compile definitions): HA_STANDIN_NO_INIT lacks HAEnvPathInit,
 * HA_STANDIN_NULL_INIT exports it with the address 0, HA_STANDIN_NO_ROLE
 * lacks HANodeRoleGet. */
#include <errno.h>
#include <linux/ioprio.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#define STANDIN_SCRIPT "/tmp/ha.script"
#include "standin/script.h"

#define EXPORT __attribute__((visibility("default")))

static const char kCalls[] = "/tmp/ha.calls";

static void Record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void Record(const char *fmt, ...) {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    long ioprio = syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0);
    FILE *fp = fopen(kCalls, "ae");
    if (!fp) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    vfprintf(fp, fmt, ap);
    va_end(ap);
    fprintf(fp, " nice=%d ioprio=%ld\n", nice, ioprio);
    fclose(fp);
}

static long long Answer(const char *name) {
    char value[64];
    return Lookup(name, value, sizeof value) ? strtoll(value, NULL, 0) : 0;
}

__attribute__((constructor)) static void Loaded(void) { Record("load"); }
__attribute__((destructor)) static void Unloaded(void) { Record("unload"); }

#if defined(HA_STANDIN_NULL_INIT)
__asm__(".globl HAEnvPathInit\n.type HAEnvPathInit, @function\n.set HAEnvPathInit, 0\n");
#elif !defined(HA_STANDIN_NO_INIT)
EXPORT int HAEnvPathInit(void) {
    Record("HAEnvPathInit");
    return (int)Answer("HAEnvPathInit");
}
#endif

EXPORT int HAGetHeartbeatIF(char *szBuf, int cbBuf) {
    Record("HAGetHeartbeatIF %d", cbBuf);
    Text("HAGetHeartbeatIF", szBuf, cbBuf);
    return (int)Answer("HAGetHeartbeatIF");
}

EXPORT int HALogMessageSend(int type, int level, const char *szText, const char *szUser) {
    Record("HALogMessageSend %d %d [%s] [%s]", type, level, szText, szUser);
    return (int)Answer("HALogMessageSend");
}

EXPORT int HALogMessageWrite(int type, int level, const char *szText, const char *szUser) {
    Record("HALogMessageWrite %d %d [%s] [%s]", type, level, szText, szUser);
    return (int)Answer("HALogMessageWrite");
}

#if !defined(HA_STANDIN_NO_ROLE)
EXPORT int HANodeRoleGet(void) {
    Record("HANodeRoleGet");
    return (int)Answer("HANodeRoleGet");
}
#endif

EXPORT int VEXODrbdNameGet(void *pSpace, char *szBuf, int cbBuf) {
    Record("VEXODrbdNameGet %p %d", pSpace, cbBuf);
    Text("VEXODrbdNameGet", szBuf, cbBuf);
    return (int)Answer("VEXODrbdNameGet");
}

EXPORT int VEXOHASpaceCreate(void *pSpace, const char *szDevBelow) {
    Record("VEXOHASpaceCreate %p [%s]", pSpace, szDevBelow);
    return (int)Answer("VEXOHASpaceCreate");
}

EXPORT int VEXOHASpaceDelete(void *pSpace) {
    Record("VEXOHASpaceDelete %p", pSpace);
    return (int)Answer("VEXOHASpaceDelete");
}

EXPORT int VEXOHASpaceExpandResize(void *pSpace, const char *szDevBelow) {
    Record("VEXOHASpaceExpandResize %p [%s]", pSpace, szDevBelow);
    return (int)Answer("VEXOHASpaceExpandResize");
}

EXPORT uint64_t VEXOHAGetPartitionSize(const char *szDiskPath, int iPart) {
    Record("VEXOHAGetPartitionSize [%s] %d", szDiskPath, iPart);
    return (uint64_t)Answer("VEXOHAGetPartitionSize");
}
