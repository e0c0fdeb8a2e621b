/* A stand-in for the interface drivers this kernel lacks (bonds, VLANs),
 * preloaded into the program under test.
 *
 * The file named by VEXO_NETSHIM_IFS has one line per interface it speaks for:
 * "<name> <flags> <real device>", flags a number (0x hex) or-ed into what the
 * kernel answers to SIOCGIFFLAGS (IFF_MASTER 0x400, IFF_SLAVE 0x800), and the
 * real device of a VLAN interface, or "-" for an interface that is none.  For
 * SIOCGIFVLAN with GET_VLAN_REALDEV_NAME_CMD it answers as the 8021q driver
 * would: the real device of a listed VLAN interface, EINVAL for any other.
 * Everything else goes to the real ioctl. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*IoctlFn)(int, unsigned long, void *);

static int RealIoctl(int fd, unsigned long request, void *arg) {
    static IoctlFn real;
    if (!real) {
        real = (IoctlFn)dlsym(RTLD_NEXT, "ioctl");
    }
    return real ? real(fd, request, arg) : (errno = ENOSYS, -1);
}

/* The line of name: 1 with its flags and real device ("" when none). */
static int Lookup(const char *name, long *flags, char *parent, size_t cb) {
    const char *path = getenv("VEXO_NETSHIM_IFS");
    FILE *fp = path ? fopen(path, "re") : NULL;
    if (!fp) {
        return 0;
    }
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, fp)) {
        char n[64], f[32], p[64];
        if (sscanf(line, "%63s %31s %63s", n, f, p) == 3 && strcmp(n, name) == 0) {
            *flags = strtol(f, NULL, 0);
            snprintf(parent, cb, "%.23s", strcmp(p, "-") == 0 ? "" : p);
            found = 1;
        }
    }
    fclose(fp);
    return found;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    long flags = 0;
    char parent[24];
    if (request == SIOCGIFFLAGS) {
        int rc = RealIoctl(fd, request, arg);
        struct ifreq *ifr = arg;
        if (rc == 0 && Lookup(ifr->ifr_name, &flags, parent, sizeof parent)) {
            ifr->ifr_flags = (short)(ifr->ifr_flags | flags);
        }
        return rc;
    }
    if (request == SIOCGIFVLAN) {
        struct vlan_ioctl_args *args = arg;
        if (args->cmd == GET_VLAN_REALDEV_NAME_CMD) {
            if (Lookup(args->device1, &flags, parent, sizeof parent) && parent[0]) {
                snprintf(args->u.device2, sizeof args->u.device2, "%s", parent);
                return 0;
            }
            errno = EINVAL;
            return -1;
        }
    }
    return RealIoctl(fd, request, arg);
}
