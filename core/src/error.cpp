// The process-wide error state: one instance, plain variables (one thread).
#include "vlibc/err.h"

// Holds the last recorded failure until a setter overwrites it; reading does not reset it. The
// file name is kept as a bare pointer, so its string must outlive the record.
static VLIBC_ERR g_err = {0, nullptr, 0};

extern "C" void VLIBCErrSet(int code, const char *file, int line) {
    g_err.code = code;
    g_err.file = file;
    g_err.line = line;
}

extern "C" void VLIBCErrCodeSet(int code) {
    g_err.code = code;
    g_err.file = nullptr;
    g_err.line = 0;
}

extern "C" int VLIBCErrGet(void) { return g_err.code; }

extern "C" const char *VLIBCErrFileGet(void) { return g_err.file; }

extern "C" int VLIBCErrLineGet(void) { return g_err.line; }
