#include "vlibc_internal.h"

extern "C" void VLIBCErrLogClear(const char *szPath) {
    if (!szPath) {
        return;
    }
    vlibc::UniqueFile fp(fopen(szPath, "w"));
    if (!fp) {
        return;
    }
    fflush(fp.get());
    fsync(fileno(fp.get()));
}
