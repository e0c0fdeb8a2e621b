// A preload shim (LD_PRELOAD) that models the port-multiplier chips behind
// the expansion-unit GPIO files /sys/class/scsi_host/<host>/vexo_pm_gpio.
// No plain file answers a read after a write the way a chip does: here a
// write-open yields a descriptor whose close hands the word to the chip
// model, and a read-open yields "gpio=0x...\n" for the group or register last
// selected.
//
//   VEXO_PMGPIO_DIR   folder of the chip tables, one file per host named after
//                     its directory (host0), shared by all processes (each
//                     event holds an exclusive flock on it).  key=value lines:
//                       family=sii or marvell
//                       ledgroup=3 or 6      sii: the input group that shows the disk LEDs
//                       g1 ... g6=0x...      sii input groups
//                       r16 ... r30=0x...    marvell registers
//                       sel=N                the group or register last selected
//                       out=0x...            sii: the last output word
//                     The shim writes the table back whole after every word.  A
//                     GPIO file whose host has no table is left to the C library.
//   VEXO_PMGPIO_LOG   file that gets one line per event, in the order the chips saw them:
//                       <pid> <host> w <the text written>
//                       <pid> <host> r 0x<value given>
//                       <pid> <host> refused 0x<open flags>   a write-open that is not
//                                                            write-only and truncating
//   VEXO_PMGPIO_OPENLOG, VEXO_PMGPIO_ANSWERS
//                     the common device-shim part's log of opens and closes of
//                     the GPIO files and its answer script ("open -1 <errno>"
//                     lines make opens fail); both optional.
//
// The chip models:
//   sii      a word with no bits but 7-9 selects group word >> 7 (1-6); any other
//            word is the output word, which shows in the inputs again: bits 0-4 in
//            bits 2-6 of the LED group, bit 5 and bit 10 in bits 3 and 4 of group 4,
//            bits 11-12 in bits 2-3 and bit 15 in bit 4 of group 5.
//   marvell  every word selects register 16 + bits 10-13; with the write strobe
//            (bit 8) low it also stores bits 0-7 into that register.
//
// Built on the common device-shim part (tests/devshim) and without the
// sanitizers: an instrumented program that preloads it needs
// ASAN_OPTIONS=verify_asan_link_order=0.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#undef _FILE_OFFSET_BITS
#include "devshim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#define MAX_FDS 4096
#define HOST_MAX 64

static char g_write_host[MAX_FDS][HOST_MAX];  // write descriptors: the host they go to

typedef struct {
    int marvell;
    int ledgroup;
    unsigned g[7];
    unsigned r[31];
    int sel;
    unsigned out;
} Chip;

// The host of a GPIO file path ("host0" of ".../host0/vexo_pm_gpio"), 1 when it is one.
static int GpioHost(const char *path, char *host) {
    static const char kName[] = "/vexo_pm_gpio";
    const char *dir = getenv("VEXO_PMGPIO_DIR");
    if (!path || !dir || !*dir) {
        return 0;
    }
    size_t len = strlen(path), tail = sizeof kName - 1;
    if (len <= tail || strcmp(path + len - tail, kName) != 0) {
        return 0;
    }
    const char *end = path + len - tail;
    const char *start = end;
    while (start > path && start[-1] != '/') {
        --start;
    }
    if (end == start || (size_t)(end - start) >= HOST_MAX) {
        return 0;
    }
    memcpy(host, start, (size_t)(end - start));
    host[end - start] = '\0';
    return 1;
}

static void TablePath(const char *host, char *path, size_t size) {
    snprintf(path, size, "%s/%s", getenv("VEXO_PMGPIO_DIR"), host);
}

static int HasTable(const char *host) {
    char path[4096];
    TablePath(host, path, sizeof path);
    return access(path, F_OK) == 0;
}

static void Log(const char *fmt, ...) {
    const char *log = getenv("VEXO_PMGPIO_LOG");
    if (!log || !*log) {
        return;
    }
    char line[256];
    int n = snprintf(line, sizeof line, "%d ", (int)getpid());
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
    va_end(ap);
    if (n >= (int)sizeof line) {
        n = sizeof line - 1;
    }
    int fd = DevShimRealOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, line, (size_t)n);
        (void)w;
        close(fd);
    }
}

// Opens and locks a host's table; the descriptor, or -1.
static int TableLock(const char *host) {
    char path[4096];
    TablePath(host, path, sizeof path);
    int fd = DevShimRealOpen(path, O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static void TableRead(int fd, Chip *c) {
    memset(c, 0, sizeof *c);
    c->ledgroup = 3;
    char text[4096];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    for (char *line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
        char key[32];
        char value[64];
        if (sscanf(line, "%31[^=]=%63s", key, value) != 2) {
            continue;
        }
        unsigned v = (unsigned)strtoul(value, NULL, 0);
        int i;
        if (strcmp(key, "family") == 0) {
            c->marvell = strcmp(value, "marvell") == 0;
        } else if (strcmp(key, "ledgroup") == 0) {
            c->ledgroup = (int)v;
        } else if (strcmp(key, "sel") == 0) {
            c->sel = (int)v;
        } else if (strcmp(key, "out") == 0) {
            c->out = v;
        } else if (sscanf(key, "g%d", &i) == 1 && i >= 1 && i <= 6) {
            c->g[i] = v;
        } else if (sscanf(key, "r%d", &i) == 1 && i >= 16 && i <= 30) {
            c->r[i] = v;
        }
    }
}

static void TableWrite(int fd, const Chip *c) {
    char text[4096];
    int n = snprintf(text, sizeof text, "family=%s\n", c->marvell ? "marvell" : "sii");
    if (c->marvell) {
        for (int i = 16; i <= 30; ++i) {
            n += snprintf(text + n, sizeof text - (size_t)n, "r%d=0x%x\n", i, c->r[i]);
        }
    } else {
        n += snprintf(text + n, sizeof text - (size_t)n, "ledgroup=%d\n", c->ledgroup);
        for (int i = 1; i <= 6; ++i) {
            n += snprintf(text + n, sizeof text - (size_t)n, "g%d=0x%x\n", i, c->g[i]);
        }
        n += snprintf(text + n, sizeof text - (size_t)n, "out=0x%x\n", c->out);
    }
    n += snprintf(text + n, sizeof text - (size_t)n, "sel=%d\n", c->sel);
    if (ftruncate(fd, 0) == 0) {
        ssize_t w = pwrite(fd, text, (size_t)n, 0);
        (void)w;
    }
}

static unsigned Bit(unsigned word, int b, int to) { return ((word >> b) & 1u) << to; }

static void SiiWord(Chip *c, unsigned w) {
    if ((w & ~0x380u) == 0 && (w >> 7) >= 1 && (w >> 7) <= 6) {
        c->sel = (int)(w >> 7);
        return;
    }
    c->out = w;
    int led = c->ledgroup >= 1 && c->ledgroup <= 6 ? c->ledgroup : 3;
    c->g[led] = (c->g[led] & ~0x7cu) | ((w & 0x1f) << 2);
    c->g[4] = (c->g[4] & ~0x18u) | Bit(w, 5, 3) | Bit(w, 10, 4);
    c->g[5] = (c->g[5] & ~0x1cu) | Bit(w, 11, 2) | Bit(w, 12, 3) | Bit(w, 15, 4);
}

static void MarvellWord(Chip *c, unsigned w) {
    c->sel = 16 + (int)((w >> 10) & 0xf);
    if (!(w & 0x100) && c->sel <= 30) {
        c->r[c->sel] = w & 0xff;
    }
}

// A read-open: a descriptor holding the selected input, or -1.
static int ReadOpen(const char *host, int flags) {
    int table = TableLock(host);
    if (table < 0) {
        return -1;
    }
    Chip c;
    TableRead(table, &c);
    unsigned value = 0;
    if (c.marvell) {
        value = c.sel >= 16 && c.sel <= 30 ? c.r[c.sel] : 0;
    } else {
        value = c.sel >= 1 && c.sel <= 6 ? c.g[c.sel] : 0;
    }
    Log("%s r 0x%x\n", host, value);
    close(table);
    int fd = memfd_create("vexo_pm_gpio", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0) {
        return -1;
    }
    char text[32];
    int n = snprintf(text, sizeof text, "gpio=0x%x\n", value);
    if (write(fd, text, (size_t)n) != n || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int WriteOpen(const char *host, int flags) {
    if ((flags & O_ACCMODE) != O_WRONLY || !(flags & O_TRUNC)) {
        Log("%s refused 0x%x\n", host, (unsigned)flags);
        errno = EACCES;
        return -1;
    }
    int fd = memfd_create("vexo_pm_gpio", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd >= 0 && fd < MAX_FDS) {
        snprintf(g_write_host[fd], HOST_MAX, "%s", host);
    }
    return fd;
}

// The word a write descriptor carries goes to the chip.
static void WriteDone(int fd) {
    char host[HOST_MAX];
    snprintf(host, sizeof host, "%s", g_write_host[fd]);
    g_write_host[fd][0] = '\0';
    char text[64];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    int table = TableLock(host);
    if (table < 0) {
        return;
    }
    Chip c;
    TableRead(table, &c);
    unsigned w = (unsigned)strtoul(text, NULL, 16);
    if (c.marvell) {
        MarvellWord(&c, w);
    } else {
        SiiWord(&c, w);
    }
    TableWrite(table, &c);
    Log("%s w %s\n", host, text);
    close(table);
}

const char kDevShimLogEnv[] = "VEXO_PMGPIO_OPENLOG";
const char kDevShimAnswersEnv[] = "VEXO_PMGPIO_ANSWERS";

int DevShimTakes(const char *path) {
    char host[HOST_MAX];
    return GpioHost(path, host) && HasTable(host);
}

int DevShimOpen(const char *path, int flags, mode_t mode) {
    (void)mode;
    char host[HOST_MAX];
    GpioHost(path, host);
    return (flags & O_ACCMODE) == O_RDONLY ? ReadOpen(host, flags) : WriteOpen(host, flags);
}

void DevShimClosing(int fd) {
    if (fd >= 0 && fd < MAX_FDS && g_write_host[fd][0]) {
        WriteDone(fd);
    }
}
