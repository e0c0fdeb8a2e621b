// Moves the crontab schedules of the backup tasks of all four applications
// into tasks of the task scheduler.
#include "updater_lib_internal.h"
#include "vexo/backup.h"
#include "vlibc/szlist.h"

UPDLIB_UNIT();

namespace {

// Local, network and S3 tasks: scheduler types 0, 1 and 2.
void ConvertTask(const updlib::BackupApp &app, const char *szSection, int type) {
    char cmd[1024];
    if (updlib::BackupTaskCommand(app.szFormat, app.szProgram, szSection, cmd)) {
        BkpTaskSchedCreate(cmd, app.szFile, szSection, type);
    }
}

// LUN tasks: type 3 without a backup server, else 4.
void ConvertLunTask(const char *szSection) {
    VEXO_LUNBKP_TASK task{};
    if (VEXOLunBkpTaskConfigGet(szSection, &task) <= 0) {
        UPDLIB_LOG("Failed to get task config, task = %s", szSection);
        return;
    }
    const bool local = task.bkp_server[0] == '\0' && task.bkp_ip[0] == '\0';
    ConvertTask(updlib::kBackupLun, szSection, local ? 3 : 4);
}

}  // namespace

extern "C" int UpdateBkpTaskConf(void) try {
    const updlib::BackupApp *apps[] = {&updlib::kBackupLocal, &updlib::kBackupNet, &updlib::kBackupS3,
                                       &updlib::kBackupLun};
    for (int type = 0; type < 4; ++type) {
        VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
        if (!list) {
            return -1;
        }
        vlibc::ScopeExit freeList([&list] { VLIBCSzListFree(list); });
        if (VLIBCFileEnumSection(apps[type]->szFile, &list) <= 0) {
            continue;
        }
        for (int i = 0; i < list->nItem; ++i) {
            const char *section = VLIBCSzListGet(list, i);
            if (type < 3) {
                ConvertTask(*apps[type], section, type);
            } else {
                ConvertLunTask(section);
            }
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
