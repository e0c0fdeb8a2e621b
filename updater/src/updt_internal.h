// Helpers shared by the command's steps: outside programs run without a shell.
//
// A step that the shell would run with outside text on its line (the volume
// path, a file named by the patch) runs the program through an argument
// vector instead, with any redirection done in the child.  The line the shell
// would have run is still built, with the step's own format and buffer size,
// because it is what the logs show, and a line that would not fit the buffer
// fails the step: nothing is run cut.
#ifndef UPDT_INTERNAL_H
#define UPDT_INTERNAL_H

#include <syslog.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Syslog with the "%s:%d " prefix of the source file name and line.  Messages
// that name their function instead ("%s(%d): ...") call syslog() directly.
#define UPDT_LOG(prio, fmt, ...) syslog((prio), "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define UPDT_ERR_LOG(fmt, ...) UPDT_LOG(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace updt {

// Formats into out as snprintf into a buffer of cbBuf bytes would; false when
// the text and its NUL do not fit (out is then empty).
bool CmdText(std::string &out, size_t cbBuf, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Where a program's standard streams go (see vlibc::ProcRedirect).
using Redirect = vlibc::ProcRedirect;

// Runs argv[0] (a path) with argv, standard input on /dev/null, the
// environment kept, and waits.  The wait status as system() gives it (an exec
// failure exits 127; a redirection that cannot be opened exits 1, and nothing
// runs), or -1 when the fork or the wait fails.
// path-ok: the argument vectors of the updater's callers, each marked there
inline int Spawn(const char *const argv[], const Redirect &redirect = {}) { return vlibc::ProcSpawn(argv, redirect); }

// Spawn, then the verdict of UPDTExecute: 0 when the program ended with exit
// status 0, else -1 with UPDTExecute's log line showing szShown.
int Execv(const char *const argv[], const char *szShown, const Redirect &redirect = {});

// The exit status of a wait status, or -1 when the program did not exit.
int ExitStatusOf(int status);

// True (and logged) when an image file of the patch named in the image table
// (its checksum list among them) is there but is not a regular file (a link,
// a FIFO, a device, a folder): such a patch is refused.
bool PatchImageNotPlain();

// Whether the data volume holds a hand-over for the next boot (an archive,
// the packages or the index database).
bool HandOverOnVolume();
// True when the backup of the boot images in use was made while the volume
// held no hand-over: whatever is handed over since came with the images that
// the backup replaces.
bool BackupPredatesHandOver();

// The message file's extramsg (key setter, line format "%s=\"%s\"\n").  The
// file is first made sure to be root's own (see ProgressFileWrite).
void ExtraMsgSet(const char *szText);

// The end of a C entry point of the command whose body may throw: what is
// caught is logged and the function returns its failure value.
#define UPDT_CATCH_ALL(...)                                         \
    catch (...) {                                                    \
        vlibc::ExceptionCaught(__FILE_NAME__, __LINE__, false);       \
        return __VA_ARGS__;                                          \
    }

}  // namespace updt

#endif
