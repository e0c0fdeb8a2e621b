/*
 * Runs a program through Spawn and reduces its wait status to 0 or -1, logging a failure; CmdText
 * separately builds text held to a buffer size.
 */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "updt_internal.h"

namespace updt {

bool CmdText(std::string &out, size_t cbBuf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool fit = vlibc::FormatFitV(out, cbBuf, fmt, ap);
    va_end(ap);
    return fit;
}

int ExitStatusOf(int status) {
    // The -1 test comes first because it is no wait status to decode. A program ended by a signal
    // gives -1 too.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Execv(const char *const argv[], const char *szShown, const Redirect &redirect) {
    int status = Spawn(argv, redirect);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return 0;
    }
    UPDT_ERR_LOG("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__,
                 szShown ? szShown : argv[0], ExitStatusOf(status));
    return -1;
}

}  // namespace updt
