// Shared by the service units: the rc scripts and fixed shell lines.
#ifndef NETSVC_SERVICE_INTERNAL_H
#define NETSVC_SERVICE_INTERNAL_H

#include <string>

#include "vexo/service.h"
#include "vlibc/proc.h"

namespace netsvc {

// Runs VEXO_RC_DIR<script> with the one word through the plain exec: the
// script's exit status (255 when it cannot be started), -1 when no status
// came back.
inline int RcRun(const char *script, const char *word) {
    // path-ok: an rc script of root's own folder and a fixed word
    return VLIBCExec((std::string(VEXO_RC_DIR) + script).c_str(), word, nullptr);
}

// Runs a fixed command line (no outside text in it) through /bin/sh: its exit
// status, 127 when the program is missing, -1 when no status came back.
// path-ok: the fixed shell lines of the service units
inline int ShellRun(const char *line) { return VLIBCExec("/bin/sh", "-c", line, nullptr); }

}  // namespace netsvc

#endif
