// Renews the scheduler tasks of the four backup applications.
#include "updater_lib_internal.h"

// Calls UpdateBackupSchedSetting once per application, passing its settings file, program and
// command format from the shared table. The calls do not depend on each other: a failure is logged
// and the next application still gets its turn.
UPDLIB_UNIT();

extern "C" int UpdateBkpSched(void) {
    using namespace updlib;
    if (UpdateBackupSchedSetting(kBackupLocal.szFile, kBackupLocal.szProgram, kBackupLocal.szFormat) != 0) {
        UPDLIB_LOG("UpdateBackupSchedSetting() failed, local backup.");
    }
    if (UpdateBackupSchedSetting(kBackupNet.szFile, kBackupNet.szProgram, kBackupNet.szFormat) != 0) {
        UPDLIB_LOG("UpdateBackupSchedSetting() failed, network backup.");
    }
    if (UpdateBackupSchedSetting(kBackupS3.szFile, kBackupS3.szProgram, kBackupS3.szFormat) != 0) {
        UPDLIB_LOG("UpdateBackupSchedSetting() failed, s3 backup");
    }
    if (UpdateBackupSchedSetting(kBackupLun.szFile, kBackupLun.szProgram, kBackupLun.szFormat) != 0) {
        UPDLIB_LOG("UpdateBackupSchedSetting() failed, lun backup");
    }
    // Failures above reach only the log, so the caller gets 0 in every case.
    return 0;
}
