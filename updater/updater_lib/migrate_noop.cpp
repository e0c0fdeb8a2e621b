// A row that does nothing.
#include "updater_lib_internal.h"

extern "C" int MigrateNoop(void) { return 0; }
