/* A stand-in for the closed SSD-cache library, placed at its path in the
 * sandbox.
 *
 * Every entry point appends one line to /tmp/flashcache.calls: its name
 * without the "VEXOFlashCache" prefix and its arguments, texts in brackets
 * ("Unload [/dev/mapper/cache1]"); loading the library appends "load".
 *
 * Answers come from /tmp/flashcache.script, read at every call:
 * "<name>=<number>" is the result of the entry point <name> (the short name);
 * "<name>.text=<text>" what Create and Load write into the caller's buffer;
 * "CountByMemSize.bytes=<n>" and "CacheSizeGet.bytes=<n>" the sizes they
 * give.  Without a line an entry point answers as described at it.
 *
 * The configurations are the lines of /tmp/flashcache.conf, nine fields
 * separated by tabs: SSD UUID, SSD path, RAID UUID, device path, reference
 * path and the four parameters (numbers).  The statistics are the lines of
 * /tmp/flashcache.stat: cache device, SSD path and mode, separated by tabs. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/flashcache.h"

#define STANDIN_SCRIPT "/tmp/flashcache.script"
#include "standin/script.h"

#define EXPORT __attribute__((visibility("default")))

static const char kCalls[] = "/tmp/flashcache.calls";
static const char kConfs[] = "/tmp/flashcache.conf";
static const char kStats[] = "/tmp/flashcache.stat";

/* A configuration as the list holds it: the record the caller sees first. */
struct Node {
    FLASHCACHE_CONF conf;
    struct Node *next;
};

static void Record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void Record(const char *fmt, ...) {
    FILE *fp = fopen(kCalls, "ae");
    if (!fp) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    vfprintf(fp, fmt, ap);
    va_end(ap);
    fputc('\n', fp);
    fclose(fp);
}

static const char *Str(const char *sz) { return sz ? sz : "(null)"; }

static long long Answer(const char *name, long long dflt) {
    char value[64];
    return Lookup(name, value, sizeof value) ? strtoll(value, NULL, 0) : dflt;
}

static uint64_t Bytes(const char *name) {
    char key[128];
    char value[64];
    snprintf(key, sizeof key, "%s.bytes", name);
    return Lookup(key, value, sizeof value) ? strtoull(value, NULL, 0) : 0;
}

/* Splits line at tabs into at most n fields; returns how many there were. */
static int Fields(char *line, char **fields, int n) {
    line[strcspn(line, "\n")] = '\0';
    int count = 0;
    for (char *p = line; count < n;) {
        fields[count++] = p;
        char *tab = strchr(p, '\t');
        if (!tab) {
            break;
        }
        *tab = '\0';
        p = tab + 1;
    }
    return count;
}

__attribute__((constructor)) static void Loaded(void) { Record("load"); }

static void FreeConf(FLASHCACHE_CONF *c) {
    free(c->szSsdUuid);
    free(c->szSsdPath);
    free(c->szRaidUuid);
    free(c->szDevPath);
    free(c->szReferencePath);
    free(c->szDiskList);
}

/* Answers 0 with the list of the configuration file (NULL when it has none). */
EXPORT int VEXOFlashCacheConfigGet(int flags, FLASHCACHE_CONF **ppList) {
    Record("ConfigGet %d", flags);
    int rc = (int)Answer("ConfigGet", 0);
    *ppList = NULL;
    if (rc < 0) {
        return rc;
    }
    FILE *fp = fopen(kConfs, "re");
    if (!fp) {
        return rc;
    }
    struct Node **tail = (struct Node **)ppList;
    char line[1024];
    while (fgets(line, sizeof line, fp)) {
        char *f[9];
        if (Fields(line, f, 9) != 9) {
            continue;
        }
        struct Node *n = calloc(1, sizeof *n);
        n->conf.szSsdUuid = strdup(f[0]);
        n->conf.szSsdPath = strdup(f[1]);
        n->conf.szRaidUuid = strdup(f[2]);
        n->conf.szDevPath = strdup(f[3]);
        n->conf.szReferencePath = strdup(f[4]);
        for (int i = 0; i < 4; ++i) {
            n->conf.params[i] = (intptr_t)strtoll(f[5 + i], NULL, 0);
        }
        *tail = n;
        tail = &n->next;
    }
    fclose(fp);
    return rc;
}

EXPORT int VEXOFlashCacheConfigSet(FLASHCACHE_CONF *c) {
    Record("ConfigSet [%s] [%s] [%s] [%s] [%s] %ld,%ld,%ld,%ld [%s] %d", Str(c->szSsdUuid), Str(c->szSsdPath),
           Str(c->szRaidUuid), Str(c->szDevPath), Str(c->szReferencePath), (long)c->params[0], (long)c->params[1],
           (long)c->params[2], (long)c->params[3], Str(c->szDiskList), c->raidNotCrashed);
    return (int)Answer("ConfigSet", 0);
}

EXPORT int VEXOFlashCacheConfigDelete(const FLASHCACHE_KEY *k) {
    Record("ConfigDelete %ld [%s] [%s]", (long)k->kind, Str(k->szMatch), Str(k->szReferencePath));
    return (int)Answer("ConfigDelete", 0);
}

EXPORT void VEXOFlashCacheConfigFree(FLASHCACHE_CONF *pList) {
    int count = 0;
    for (struct Node *n = (struct Node *)pList, *next; n; n = next, ++count) {
        next = n->next;
        FreeConf(&n->conf);
        free(n);
    }
    Record("ConfigFree %d", count);
}

/* Answers 1 with the first configuration whose reference path is the key's, else 0. */
EXPORT int VEXOFlashCacheConfSearch(const FLASHCACHE_KEY *k, FLASHCACHE_CONF *pList, FLASHCACHE_CONF **ppFound,
                                    const char *szReferencePath) {
    Record("ConfSearch %ld [%s] [%s]", (long)k->kind, Str(k->szReferencePath), Str(szReferencePath));
    int found = 0;
    for (struct Node *n = (struct Node *)pList; n && !found; n = n->next) {
        if (k->szReferencePath && strcmp(n->conf.szReferencePath, k->szReferencePath) == 0) {
            *ppFound = &n->conf;
            found = 1;
        }
    }
    return (int)Answer("ConfSearch", found);
}

/* Answers 1 with the statistics of the key's cache device, else 0. */
EXPORT int VEXOFlashCacheStatGet(const FLASHCACHE_KEY *k, FLASHCACHE_STAT **ppStat) {
    Record("StatGet %ld [%s]", (long)k->kind, Str(k->szMatch));
    int found = 0;
    FILE *fp = fopen(kStats, "re");
    char line[1024];
    while (fp && !found && fgets(line, sizeof line, fp)) {
        char *f[3];
        if (Fields(line, f, 3) == 3 && k->szMatch && strcmp(f[0], k->szMatch) == 0) {
            FLASHCACHE_STAT *s = calloc(1, sizeof *s);
            s->szSsdPath = strdup(f[1]);
            s->mode = (intptr_t)strtol(f[2], NULL, 0);
            *ppStat = s;
            found = 1;
        }
    }
    if (fp) {
        fclose(fp);
    }
    return (int)Answer("StatGet", found);
}

EXPORT void VEXOFlashCacheStatFree(FLASHCACHE_STAT **ppStat) {
    Record("StatFree");
    if (*ppStat) {
        free((*ppStat)->szSsdPath);
        free(*ppStat);
        *ppStat = NULL;
    }
}

EXPORT int VEXOFlashCacheCreate(const FLASHCACHE_CREATE_PARAM *p, char *szOut, int cbOut) {
    Record("Create [%s] [%s] %ld %llu %ld,%ld,%ld,%ld %d", Str(p->szSsdPath), Str(p->szDevPath), (long)p->reserved,
           (unsigned long long)p->ullMaxKiB, (long)p->params[0], (long)p->params[1], (long)p->params[2],
           (long)p->params[3], cbOut);
    Text("Create", szOut, cbOut);
    return (int)Answer("Create", 0);
}

EXPORT int VEXOFlashCacheLoad(const char *szSsdPath, const char *szDevPath, char *szOut, int cbOut) {
    Record("Load [%s] [%s] %d", Str(szSsdPath), Str(szDevPath), cbOut);
    Text("Load", szOut, cbOut);
    return (int)Answer("Load", 0);
}

EXPORT int VEXOFlashCacheUnload(const char *szCacheDev) {
    Record("Unload [%s]", Str(szCacheDev));
    return (int)Answer("Unload", 0);
}

EXPORT int VEXOFlashCacheDestroy(const char *szSsdPath) {
    Record("Destroy [%s]", Str(szSsdPath));
    return (int)Answer("Destroy", 0);
}

EXPORT int VEXOFlashCacheDoSysctls(int sysctl, int value, const char *szSsdPath, const char *szDevPath) {
    Record("DoSysctls %d %d [%s] [%s]", sysctl, value, Str(szSsdPath), Str(szDevPath));
    return (int)Answer("DoSysctls", 0);
}

EXPORT int VEXOFlashCacheCountByMemSize(uint64_t ullBudget, int cbBlock, int reserved1, int reserved2,
                                        uint64_t *pullBytes) {
    Record("CountByMemSize %llu %d %d %d", (unsigned long long)ullBudget, cbBlock, reserved1, reserved2);
    *pullBytes = Bytes("CountByMemSize");
    return (int)Answer("CountByMemSize", 0);
}

EXPORT int VEXOFlashCacheCacheSizeGet(int flags, uint64_t *pullBytes) {
    Record("CacheSizeGet %d", flags);
    *pullBytes = Bytes("CacheSizeGet");
    return (int)Answer("CacheSizeGet", 0);
}
