// The libFuzzer driver of one target, named at build time by VEXO_FUZZ_NAME;
// VEXO_FUZZ_LIBRARY names the exports parser library of the build.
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return gTarget->entry(data, size); }
