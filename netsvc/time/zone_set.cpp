// Setting the appliance's time zone: the zone file, the setting, /etc/TZ,
// /etc/sysconfig/clock and the kernel's offset, under the settings lock.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vexo/timezone.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"

VLIBC_UNIT("zone_set");

namespace {

constexpr char kFunc[] = "VEXOZoneSet";
// Long enough for every short form the zone list holds.
constexpr int kShortZoneSize = 80;

// A zone name names a file below the zone folder: it is relative and has no
// "." or ".." component, so it cannot lead out of the folder.
bool StaysInZoneDir(std::string_view zone) {
    if (!zone.empty() && zone.front() == '/') {
        return false;
    }
    while (true) {
        size_t slash = zone.find('/');
        std::string_view part = zone.substr(0, slash);
        if (part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        zone.remove_prefix(slash + 1);
    }
}

// The zone file becomes /etc/localtime: a copy beside it renamed over the
// name, so that a link there (as a stock system has one into the zone folder)
// is replaced, never written through.  A failure is told as the copy command
// line of old would have been, with 0x8000.
bool CopyZoneFile(const std::string &path) {
    if (vlibc::ReplaceWithCopy(kUnit, path.c_str(), VEXO_LOCALTIME_PATH, 0644) < 0) {
        // path-ok: only the text of a log line, never run
        const std::string line = "/bin/cp -f \"" + path + "\" \"" + VEXO_LOCALTIME_PATH + "\" > /dev/null 2>&1";
        syslog(LOG_ERR, "%s(%d): call system[%s] failed", kFunc, __LINE__, line.c_str());
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return false;
    }
    return true;
}

// /etc/TZ with the zone's short form; failures are logged and passed over.
void WriteShortZone(const char *zone) {
    char shortZone[kShortZoneSize] = "";
    if (VLIBCFileGetKeyValue(VEXO_ZONE_TZLIST, zone, shortZone, sizeof shortZone, 0) <= 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", kFunc, __LINE__, zone,
               VEXO_ZONE_TZLIST);
        return;
    }
    if (vlibc::ReplaceFile(kUnit, VEXO_TZ_PATH, std::string(shortZone) + "\n", vlibc::CreationMode()) < 0) {
        syslog(LOG_ERR, "%s(%d): write [%s] failed", kFunc, __LINE__, VEXO_TZ_PATH);
    }
}

// /etc/sysconfig/clock through its temporary file, with the UTC flag given.
bool WriteClock(const char *zone, bool utc) {
    // Nothing found at the temporary name is followed or written into.
    vlibc::UniqueFd fd = vlibc::OpenFixedName(VEXO_CLOCK_TMP_PATH, O_WRONLY, vlibc::FixedName::kFresh);
    FILE *fp = fd ? fdopen(fd.get(), "w") : nullptr;
    if (fp) {
        fd.release();
    }
    if (!fp) {
        syslog(LOG_ERR, "%s(%d): fopen SZF_CLOCK_TMP failed", kFunc, __LINE__);
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    if (utc) {
        fprintf(fp, "ZONE=Timezone/%s\nUTC=true\nARC=false\n", zone);
    } else {
        fprintf(fp, "ZONE=Timezone/%s\nUTC=false\nARC=false\n", zone);
    }
    bool ok = true;
    if (fflush(fp) != 0) {
        syslog(LOG_ERR, "%s(%d): fflush failed", kFunc, __LINE__);
        ok = false;
    } else if (fsync(fileno(fp)) != 0) {
        syslog(LOG_ERR, "%s(%d): fsync failed", kFunc, __LINE__);
        ok = false;
    }
    if (fclose(fp) != 0 && ok) {
        syslog(LOG_ERR, "%s(%d): fclose failed", kFunc, __LINE__);
        ok = false;
    }
    // path-ok: both names are root's own in its own folder /etc/sysconfig
    if (ok && rename(VEXO_CLOCK_TMP_PATH, VEXO_CLOCK_PATH) != 0) {
        syslog(LOG_ERR, "%s(%d): rename [%s] to [%s] failed, %m", kFunc, __LINE__, VEXO_CLOCK_TMP_PATH,
               VEXO_CLOCK_PATH);
        VLIBC_ERR(VLIBC_E_RENAME);
        unlink(VEXO_CLOCK_TMP_PATH);  // path-ok: root's own name in its own folder
        return false;
    }
    if (!ok) {
        VLIBC_ERR(VLIBC_E_WRITE);
        unlink(VEXO_CLOCK_TMP_PATH);  // path-ok: root's own name in its own folder
    }
    return ok;
}

// The process takes the new zone; the kernel gets its offset alone (minutes
// west of UTC, no daylight-saving correction).
//
// The C library keeps a zone file it has read while the file's inode and
// modification second stay the same, and a new inode may reuse the old one's
// number: a second zone set within the same second could leave the first one
// loaded.  A zone that is no file, loaded first, makes it read the file again.
void LoadZone() {
    const char *env = getenv("TZ");
    const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
    if (saved) {
        setenv("TZ", saved->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    struct timezone tz = {static_cast<int>(::timezone / 60), 0};
    if (settimeofday(nullptr, &tz) != 0) {
        syslog(LOG_ERR, "%s(%d): settimeofday failed, %m", kFunc, __LINE__);
    }
}

}  // namespace

extern "C" int VEXOZoneSet(const char *szZone) try {
    // The clock file's UTC flag carries the C library's daylight indicator of
    // the zone the process had loaded before this call (the new one is loaded
    // last); taken now, before a log line could load the zone just installed.
    const bool utc = daylight == 1;
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 5) != 0) {
        syslog(LOG_ERR, "%s(%d): lock file failed", kFunc, __LINE__);
        return -1;
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO); });
    if (!szZone) {
        syslog(LOG_ERR, "%s(%d): szZone input null", kFunc, __LINE__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *zone = strcmp(szZone, "Kwajalein") == 0 ? "Fiji" : szZone;
    const std::string path = std::string(VEXO_ZONEINFO_DIR) + zone;
    struct stat st;
    // The zone is written into the clock file: a line break would add a line.
    // path-ok: a zone file of root's own zone folder (checked to stay there above)
    if (!StaysInZoneDir(zone) || vlibc::HasLineBreak(zone) || lstat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s(%d): stat [%s] failed", kFunc, __LINE__, path.c_str());
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!CopyZoneFile(path)) {
        return -1;
    }
    if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "timezone", zone, "%s=\"%s\"\n") < 0) {
        syslog(LOG_ERR, "%s(%d): set key value failed for timezone [%s]", kFunc, __LINE__, zone);
    }
    WriteShortZone(zone);
    if (!WriteClock(zone, utc)) {
        return -1;
    }
    LoadZone();
    return 1;
} VLIBC_CATCH_ALL(-1)
