// The shell runner shared by the steps of the command, for fixed command lines
// (lines that carry outside text run through updt::Execv instead).
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "updt_internal.h"
#include "vexo/updater.h"

int UPDTExecute(const char *szCmd) {
    if (szCmd == nullptr) {
        return -1;
    }
    fflush(nullptr);
    int status = system(szCmd);  // path-ok: the caller's command line: running it is this call's job
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return 0;
    }
    UPDT_ERR_LOG("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, szCmd,
                 updt::ExitStatusOf(status));
    return -1;
}
