// What a descriptor of this process names (its link in /proc/self/fd), for the
// shims that tell one file or kind of descriptor from the others.
#ifndef VEXO_SHIM_FD_TARGET_H
#define VEXO_SHIM_FD_TARGET_H

#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Whether fd names exactly text.
static inline int FdNames(int fd, const char *text) {
    if (fd < 0) {
        return 0;
    }
    char link[64];
    char target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return 0;
    }
    target[n] = '\0';
    return strcmp(target, text) == 0;
}

#endif
