// A preload shim that makes one rename() of the program fail, so that tests
// can see what a failed move leaves behind.
//
//   VEXO_RENAME_FAIL_FROM   the source path whose rename() fails (unset: none)
//   VEXO_RENAME_FAIL_ERRNO  the errno it fails with (default EIO)
//   VEXO_RENAME_SHIM_LOG    file that gets "<from> <to> <rc>" per rename() (unset: none)
//
// Every other rename() goes to the C library.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Log(const char *from, const char *to, int rc) {
    const char *path = getenv("VEXO_RENAME_SHIM_LOG");
    if (!path || !*path) {
        return;
    }
    int saved = errno;
    FILE *fp = fopen(path, "ae");
    if (fp) {
        fprintf(fp, "%s %s %d\n", from, to, rc);
        fclose(fp);
    }
    errno = saved;
}

int rename(const char *from, const char *to) {
    const char *fail = getenv("VEXO_RENAME_FAIL_FROM");
    if (fail && from && strcmp(fail, from) == 0) {
        const char *e = getenv("VEXO_RENAME_FAIL_ERRNO");
        Log(from, to, -1);
        errno = e && *e ? atoi(e) : EIO;
        return -1;
    }
    static int (*real)(const char *, const char *);
    if (!real) {
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    }
    int rc = real(from, to);
    Log(from ? from : "(null)", to ? to : "(null)", rc);
    return rc;
}
