// The C library's random generator, seeded once per process.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "sched_internal.h"

namespace {
pid_t g_seeded_in = 0;  // a forked child seeds again
}

extern "C" void SchedRandomInit(void) {
    if (g_seeded_in == getpid()) {
        return;
    }
    g_seeded_in = getpid();
    srand(static_cast<unsigned>(time(nullptr)) + static_cast<unsigned>(getpid()));
}
