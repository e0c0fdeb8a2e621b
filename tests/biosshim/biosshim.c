// A stand-in for the BIOS device /dev/vexobios, preloaded (LD_PRELOAD) into a
// program under test.  It takes over open, ioctl and close of that one path;
// every other file goes to the C library untouched.
//
//   VEXOBIOS_SHIM_LOG      file that gets one line per event (unset: the shim
//                          passes everything through):
//                            open <flags hex> fd=<fd>      or  open <flags hex> -1 errno=<e>
//                            ioctl <request hex> in=<argument bytes hex> rc=<rc>
//                            close fd=<fd>
//   VEXOBIOS_SHIM_ANSWERS  optional script, one answer per line:
//                            open <rc> [<errno>]            rc -1 makes the open fail
//                            <request hex> <rc> [<int>|-] [<file>]
//                                                           rc -1: <int> is the errno;
//                                                           else <int> goes into the first
//                                                           four bytes of a read request,
//                                                           and the bytes of <file> over
//                                                           its start (the Super I/O read
//                                                           answers in its third byte)
//                          The n-th event of a kind takes the n-th line of that kind; when
//                          the lines run out the last one holds.  Without a line an open
//                          succeeds and a request gives 0 with its argument untouched.
//
// The descriptor handed out is a real one (/dev/null), so the program's own
// closing and polling keep working.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include "devshim.h"
#include "platform/vexobios.h"

const char kDevShimLogEnv[] = "VEXOBIOS_SHIM_LOG";
const char kDevShimAnswersEnv[] = "VEXOBIOS_SHIM_ANSWERS";

int DevShimTakes(const char *path) {
    const char *log = getenv(kDevShimLogEnv);
    return log && *log && path && strcmp(path, VEXOBIOS_DEVICE) == 0;
}

int DevShimOpen(const char *path, int flags, mode_t mode) {
    (void)path;
    (void)mode;
    return DevShimRealOpen("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (!DevShimOurs(fd)) {
        return DevShimRealIoctl(fd, request, arg);
    }
    // The argument as the program handed it over.
    size_t size = _IOC_SIZE(request);
    char hex[2 * 512 + 1] = "";
    if (arg && size <= 512) {
        DevShimHex(hex, arg, size);
    }
    char kind[32];
    snprintf(kind, sizeof kind, "0x%08lx", request);
    DevShimAnswer a = {0};
    DevShimAnswerNext(kind, &a);
    if (a.rc < 0) {
        errno = a.has_value ? (int)a.value : EIO;
    } else if (arg && (_IOC_DIR(request) & _IOC_READ)) {
        if (a.has_value && size >= sizeof(int32_t)) {
            int32_t v = (int32_t)a.value;
            memcpy(arg, &v, sizeof v);
        }
        if (a.file[0]) {
            DevShimAnswerBytes(&a, arg, size);
        }
    }
    DevShimLog("ioctl %s in=%s rc=%ld\n", kind, hex, a.rc);
    return (int)a.rc;
}
