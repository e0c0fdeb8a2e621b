// Shared by the configuration handlers: their log source name and the small
// helpers several of them use.
#ifndef UPDATER_LIB_INTERNAL_H
#define UPDATER_LIB_INTERNAL_H

#include <string.h>
#include <syslog.h>

#include <string>

#include "../libconfigupdate/config_handlers.h"
#include "vexosched.h"
#include "vexoschedule.h"
#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

// Every handler logs under one source name, whatever its file.
#define UPDLIB_UNIT() VLIBC_UNIT("updater_lib")
#define UPDLIB_LOG(fmt, ...) VLIBC_LOG(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

// The quoted line format of the settings files.
#define UPDLIB_QUOTED_FORMAT "%s=\"%s\"\n"

namespace updlib {

// The bounds of the folder-backup marking's whole walk: the rows it handles
// in all archives and its time in seconds (0: the defaults).  For tests.
void FolderBkpMetadataBoundsSet(long maxRows, int maxSeconds);

// A buffer for a secret: zero-filled, wiped when the scope ends.
template <size_t N>
struct SecretBuf {
    char data[N] = {};
    SecretBuf() = default;
    SecretBuf(const SecretBuf &) = delete;
    SecretBuf &operator=(const SecretBuf &) = delete;
    ~SecretBuf() { explicit_bzero(data, sizeof(data)); }
    static constexpr int size() { return static_cast<int>(N); }
};

// Turns a stored password from the scrambled form (base64 of the scrambled
// bytes) into the encrypted form of VLIBCryptSzEncrypt, written into szOut.
// The scrambled bytes are unscrambled by their decoded length: they may hold
// NUL bytes anywhere.  false, with the failed step logged, when the text is
// not base64 or the encryption failed.
bool RecryptStoredPass(const char *szStored, char *szOut, int cbOut);

// The four backup applications, in the order the handlers treat them: the
// settings file with one section per task, the program and the format of a
// task's command (program, section name).
struct BackupApp {
    const char *szFile;
    const char *szProgram;
    const char *szFormat;
};
inline constexpr BackupApp kBackupLocal = {"/etc/vexolocalbkp.conf", "/usr/vexo/bin/vexolocalbkp", "%s -a \"%s\""};
inline constexpr BackupApp kBackupNet = {"/etc/vexonetbkp.conf", "/usr/vexo/bin/vexonetbkp", "%s -a \"%s\""};
inline constexpr BackupApp kBackupS3 = {"/etc/vexonetbkps3.conf", "/usr/vexo/bin/vexonetbkps3",
                                        "%s --s3add \"%s\""};
inline constexpr BackupApp kBackupLun = {"/usr/vexo/etc/lunbkp/lunbkptask.conf", "/usr/vexo/bin/vexolunbkp",
                                         "%s --eq \"%s\""};
// The line format of the backup settings files.
inline constexpr char kBackupLineFormat[] = "\t%s=\"%s\"\n";

// The command of a backup task into a 1024-byte buffer.  The scheduler runs
// it through the shell, so a task name that would end the double quotes or
// expand inside them (", \\, $, `, a new line) is refused, as is a command
// that does not fit: false, logged.
bool BackupTaskCommand(const char *szFormat, const char *szProgram, const char *szSection, char (&cmd)[1024]);

// Fills a new scheduler task (id -1) for the crontab schedule of a backup
// task: its command, its section name as the name, the user-interface fields
// of the scheduler type, the schedule and the fixed flags.
void BkpSchedTaskFill(VEXO_SCHED_TASK *task, const char *szCmd, const char *szSection, int type,
                      const VEXOSCHEDULE &s);

}  // namespace updlib

#endif
