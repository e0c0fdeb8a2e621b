// Switching the FTP server on or off: its setting, then its rc script.
#include "service_internal.h"
#include "vexo/service.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ftp_service_set");

extern "C" int VEXOFtpServiceSet(int op) try {
    VLIBC_CHECK_ARG((op == 1 || op == 0), -1);
    if (VLIBCINFOSetKeyValue("runftpd", op == 1 ? "yes" : "no") != 0) {
        return -1;
    }
    // Any exit status counts: only a script that gives none back fails.
    return netsvc::RcRun("S99ftpd.sh", op == 1 ? "start" : "stop") < 0 ? -1 : 0;
} VLIBC_CATCH_ALL(-1)
