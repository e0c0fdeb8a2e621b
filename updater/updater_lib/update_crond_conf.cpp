// Drops the database-vacuum and the HTML-log removal lines from /etc/crontab.
//
// Each filter is grep -v on the crontab, run without a shell; its output takes
// the crontab's place through a temporary file beside it (owner and mode kept)
// only when grep ended with 0 (lines kept) or 1 (nothing kept) and the whole
// output was written and synced.  grep's exit 2 (no crontab, a read error), a
// full disk or a short write leave the crontab as it was.
#include "vlibc/impl/child.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"
#include "updater_lib_internal.h"
#include "vexoschedule.h"

UPDLIB_UNIT();

namespace {

enum class Filter { kOk, kNotRun, kNotMoved };

Filter DropMatchingLines(const char *pattern) {
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(VEXO_CRONTAB_PATH) != 1) {
        return Filter::kNotRun;
    }
    const char *argv[] = {"/bin/grep", "-v", pattern, VEXO_CRONTAB_PATH, nullptr};
    vlibc::ProcReader reader;
    if (!reader.Open(argv[0], const_cast<char *const *>(argv))) {
        return Filter::kNotRun;
    }
    bool readOk = vlibc::ReadAll(fileno(reader.get()), rw.out());
    int status = reader.Close();
    if (!readOk || (status != 0 && status != 1)) {
        return Filter::kNotRun;
    }
    return rw.Commit(true) ? Filter::kOk : Filter::kNotMoved;
}

}  // namespace

extern "C" int UpdateCrondConf(void) try {
    if (DropMatchingLines("vacuumdb") != Filter::kOk) {
        UPDLIB_LOG("Failed to remove vacuumdb from crontab.");
    }
    switch (DropMatchingLines("/bin/rm -f /var/log/\\*.html")) {  // path-ok: a crontab line matched as text, never run
    case Filter::kNotRun:
        UPDLIB_LOG("Failed to remove \"rm -f /var/log/\\*.html\" from crontab.");
        break;
    case Filter::kNotMoved:
        UPDLIB_LOG("Failed to remove \"rm -f /var/log/*.html\" from crontab.");
        break;
    case Filter::kOk:
        break;
    }
    UPDLIB_LOG("%s", "UpdateCrondConf");
    return 0;
}
VLIBC_CATCH_ALL(0)
