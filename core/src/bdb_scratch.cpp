// Scratch files: no syncs to the disk while they are built.  The db library's
// hook for its fsync calls is process-wide, so it is set only while a scratch
// scope is open; outside one the library syncs as it always does.
// batch-alone: <db.h> is the db library's own interface, which <db_185.h> of the other
// units declares otherwise.
#include <db.h>

#include "vlibc/bdb.h"

namespace {

int g_scopes = 0;  // one thread per process

// What was written stays in the page cache, where every reader of the file
// finds it: only the wait for the disk is skipped.
int NoSync(int) { return 0; }

}  // namespace

extern "C" void VLIBCBdbScratchBegin(void) {
    if (g_scopes++ == 0) {
        db_env_set_func_fsync(NoSync);
    }
}

extern "C" void VLIBCBdbScratchEnd(void) {
    if (g_scopes > 0 && --g_scopes == 0) {
        db_env_set_func_fsync(nullptr);
    }
}
