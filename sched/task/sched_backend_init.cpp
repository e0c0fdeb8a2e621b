// The back-end table: filled once per process, in a fixed order.
#include "sched_internal.h"

// Builds the table of back ends from a constant list, each record filled by its own init function.
// SchedBackendTable hands out the table itself, not a copy, and reports zero records until a
// SchedBackendInit has succeeded.
VLIBC_UNIT("sched_backend_init");

namespace {

struct BackendInit {
    int id;
    const char *name;
    int (*init)(const char *szName, VEXO_SCHED_BACKEND *pBackend);
    const char *initName;
};

constexpr BackendInit kBackends[] = {
    {VEXO_SCHED_BACKEND_SCHEDULE, "vexoschedule", vexoschedule_init, "vexoschedule_init"},
    {VEXO_SCHED_BACKEND_AUTOPOWER, "vexoautopower", vexoautopower_init, "vexoautopower_init"},
};

VEXO_SCHED_BACKEND g_backends[SCHED_BACKEND_MAX];
int g_count = 0;
bool g_initialised = false;

}  // namespace

int SchedBackendInit(void) {
    if (g_initialised) {
        return 0;
    }
    g_count = 0;
    for (const BackendInit &b : kBackends) {
        if (g_count == SCHED_BACKEND_MAX) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            syslog(LOG_ERR, "%s:%d Too many backends", "backend.h", __LINE__);
            g_count = 0;
            return -1;
        }
        VEXO_SCHED_BACKEND &record = g_backends[g_count];
        // Cleared first, as a retry after a failure may find values left by the earlier attempt.
        record = VEXO_SCHED_BACKEND{};
        record.id = b.id;
        if (b.init(b.name, &record) != 0) {
            VLIBC_LOG(LOG_ERR, "Backend init failed on backends %s.", b.initName);
            g_count = 0;
            return -1;
        }
        // Raised only after the init succeeded, so a record whose init failed is not counted.
        ++g_count;
    }
    g_initialised = true;
    return 0;
}

VEXO_SCHED_BACKEND *SchedBackendTable(int *pCount) {
    *pCount = g_count;
    return g_backends;
}
