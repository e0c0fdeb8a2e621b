// The libFuzzer driver of one target, named at build time by VEXO_FUZZ_NAME;
// VEXO_FUZZ_LIBRARY names the exports parser library of the build.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_target.h"

static const vexofuzz::Target *gTarget;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gTarget = vexofuzz::FindTarget(VEXO_FUZZ_NAME);
    if (!gTarget || !vexofuzz::EnterPrivateDirs(*gTarget) || !vexofuzz::PlaceStandins(*gTarget, VEXO_FUZZ_LIBRARY)) {
        fprintf(stderr, "%s: cannot start\n", VEXO_FUZZ_NAME);
        exit(1);
    }
    // A library of the build placed as a stand-in stays loaded for good: the
    // code under test closes it after each use, and its coverage counters
    // must outlive that.
    for (const vexofuzz::Standin *s = gTarget->standins; s && s->path; ++s) {
        if (!s->script && !dlopen(s->path, RTLD_LAZY | RTLD_NODELETE)) {
            fprintf(stderr, "%s: cannot load %s: %s\n", VEXO_FUZZ_NAME, s->path, dlerror());
            exit(1);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return gTarget->entry(data, size); }
