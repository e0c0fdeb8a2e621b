// A stand-in for the flash driver, preloaded (LD_PRELOAD) into a program under
// test.  It takes over open, ioctl and close of "/dev/mtd<n>": the open goes to
// the plain file at that path (so dd and the copies read and write it for
// real), and the requests on such a descriptor are answered from a fixture
// layout instead of reaching the file.
//
//   VEXOMTD_SHIM_LOG      file that gets one line per event (unset: the shim
//                         passes everything through):
//                           open <flags hex> fd=<fd>    or  open <flags hex> -1 errno=<e>
//                           meminfo mtd<n> rc=<rc>
//                           partinfo mtd<n> rc=<rc>
//                           format mtd<n> units=<count> rc=<rc>
//                           partition mtd<n> <8 block counts> rc=<rc>
//                           close fd=<fd>
//   VEXOMTD_SHIM_LAYOUT   the flash as the driver knows it, read at every request
//                         and rewritten by format and partition:
//                           erasesize <bytes>
//                           units <count>
//                           <size> <used>          8 lines, one per partition
//                         A new layout gives partition i <block count i> erase
//                         blocks, its used length cut to its new size.
//   VEXOMTD_SHIM_ANSWERS  optional script: "open -1 <errno>" fails an open;
//                         "<meminfo|partinfo|format|partition> -1 <errno>" fails
//                         that request (the n-th line of a kind for its n-th event).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include "devshim.h"
#include "platform/mtdflash.h"

const char kDevShimLogEnv[] = "VEXOMTD_SHIM_LOG";
const char kDevShimAnswersEnv[] = "VEXOMTD_SHIM_ANSWERS";

#define MAX_FDS 4096

// The partition number of each descriptor handed out.
static int g_index[MAX_FDS];

typedef struct {
    unsigned long erasesize;
    unsigned long units;
    unsigned long size[VEXO_MTD_PARTITIONS];
    unsigned long used[VEXO_MTD_PARTITIONS];
} Layout;

// The partition number of a "/dev/mtd<n>" path, or -1.
static int DeviceIndex(const char *path) {
    const size_t n = strlen(VEXO_MTD_DEVICE_PREFIX);
    if (!path || strncmp(path, VEXO_MTD_DEVICE_PREFIX, n) != 0 || !isdigit((unsigned char)path[n])) {
        return -1;
    }
    char *end = NULL;
    long i = strtol(path + n, &end, 10);
    return *end == '\0' && i < VEXO_MTD_PARTITIONS ? (int)i : -1;
}

int DevShimTakes(const char *path) {
    const char *log = getenv(kDevShimLogEnv);
    return log && *log && DeviceIndex(path) >= 0;
}

int DevShimOpen(const char *path, int flags, mode_t mode) {
    int fd = DevShimRealOpen(path, flags, mode);
    if (fd >= 0 && fd < MAX_FDS) {
        g_index[fd] = DeviceIndex(path);
    }
    return fd;
}

static const char *LayoutPath(void) {
    const char *p = getenv("VEXOMTD_SHIM_LAYOUT");
    return p && *p ? p : NULL;
}

static int ReadLayout(Layout *l) {
    memset(l, 0, sizeof *l);
    const char *path = LayoutPath();
    FILE *fp = path ? fopen(path, "re") : NULL;
    if (!fp) {
        return -1;
    }
    int ok = fscanf(fp, " erasesize %lu units %lu", &l->erasesize, &l->units) == 2;
    for (int i = 0; ok && i < VEXO_MTD_PARTITIONS; ++i) {
        ok = fscanf(fp, " %lu %lu", &l->size[i], &l->used[i]) == 2;
    }
    fclose(fp);
    return ok ? 0 : -1;
}

static int WriteLayout(const Layout *l) {
    const char *path = LayoutPath();
    FILE *fp = path ? fopen(path, "we") : NULL;
    if (!fp) {
        return -1;
    }
    fprintf(fp, "erasesize %lu\nunits %lu\n", l->erasesize, l->units);
    for (int i = 0; i < VEXO_MTD_PARTITIONS; ++i) {
        fprintf(fp, "%lu %lu\n", l->size[i], l->used[i]);
    }
    return fclose(fp) == 0 ? 0 : -1;
}

// The scripted failure of the next event of a kind: 1 with errno set.
static int Fails(const char *kind) {
    DevShimAnswer a = {0};
    if (DevShimAnswerNext(kind, &a) && a.rc < 0) {
        errno = a.has_value ? (int)a.value : EIO;
        return 1;
    }
    return 0;
}

static int Answer(int fd, unsigned long request, void *arg) {
    const int n = g_index[fd];
    Layout l;
    if (request == MEMGETINFO) {
        if (Fails("meminfo") || ReadLayout(&l) != 0) {
            DevShimLog("meminfo mtd%d rc=-1\n", n);
            return -1;
        }
        struct mtd_info_user info = {0};
        info.type = MTD_NORFLASH;
        info.flags = MTD_CAP_NORFLASH;
        info.size = (uint32_t)l.size[n];
        info.erasesize = (uint32_t)l.erasesize;
        info.writesize = 1;
        memcpy(arg, &info, sizeof info);
        DevShimLog("meminfo mtd%d rc=0\n", n);
        return 0;
    }
    if (request == VEXO_MTD_IOC_PART_INFO) {
        if (Fails("partinfo") || ReadLayout(&l) != 0) {
            DevShimLog("partinfo mtd%d rc=-1\n", n);
            return -1;
        }
        VEXO_MTD_PART_TABLE table;
        for (int i = 0; i < VEXO_MTD_PARTITIONS; ++i) {
            table.part[i].size = (uint32_t)l.size[i];
            table.part[i].used = (uint32_t)l.used[i];
        }
        memcpy(arg, &table, sizeof table);
        DevShimLog("partinfo mtd%d rc=0\n", n);
        return 0;
    }
    if (request == VEXO_MTD_IOC_FORMAT) {
        uint32_t units;
        memcpy(&units, arg, sizeof units);
        int rc = Fails("format") || ReadLayout(&l) != 0 ? -1 : 0;
        if (rc == 0) {
            l.units = units;
            rc = WriteLayout(&l);
        }
        DevShimLog("format mtd%d units=%u rc=%d\n", n, (unsigned)units, rc);
        return rc;
    }
    if (request == VEXO_MTD_IOC_PARTITION) {
        VEXO_MTD_PART_BLOCKS blocks;
        memcpy(&blocks, arg, sizeof blocks);
        int rc = Fails("partition") || ReadLayout(&l) != 0 ? -1 : 0;
        if (rc == 0) {
            for (int i = 0; i < VEXO_MTD_PARTITIONS; ++i) {
                l.size[i] = blocks.blocks[i] * l.erasesize;
                l.used[i] = l.used[i] < l.size[i] ? l.used[i] : l.size[i];
            }
            rc = WriteLayout(&l);
        }
        char counts[VEXO_MTD_PARTITIONS * 12] = "";
        for (int i = 0; i < VEXO_MTD_PARTITIONS; ++i) {
            snprintf(counts + strlen(counts), sizeof counts - strlen(counts), "%s%u", i ? " " : "",
                     (unsigned)blocks.blocks[i]);
        }
        DevShimLog("partition mtd%d %s rc=%d\n", n, counts, rc);
        return rc;
    }
    return DevShimRealIoctl(fd, request, arg);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (!DevShimOurs(fd) || fd >= MAX_FDS || arg == NULL) {
        return DevShimRealIoctl(fd, request, arg);
    }
    return Answer(fd, request, arg);
}
