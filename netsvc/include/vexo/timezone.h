// The appliance's time zone and the lines of the NTP daemon's configuration.
//
// A zone is named by its path below /usr/share/zoneinfo/Timezone/ ("Asia/Taipei").
// Setting it installs the zone file as /etc/localtime, records the name as the
// setting "timezone", writes the zone's short POSIX form to /etc/TZ and the zone
// and clock flags to /etc/sysconfig/clock, and tells the kernel the new offset.
// The zone setting and its files change together under the settings lock.
#ifndef VEXO_TIMEZONE_H
#define VEXO_TIMEZONE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_ZONEINFO_DIR "/usr/share/zoneinfo/Timezone/"
#define VEXO_ZONE_TZLIST VEXO_ZONEINFO_DIR "tzlist"
#define VEXO_LOCALTIME_PATH "/etc/localtime"
#define VEXO_TZ_PATH "/etc/TZ"
#define VEXO_CLOCK_PATH "/etc/sysconfig/clock"
#define VEXO_CLOCK_TMP_PATH "/etc/sysconfig/clock.tmp"
#define VEXO_NTP_CONF_PATH "/etc/ntp.conf"

// Sets the zone ("Kwajalein" is taken as "Fiji").  A name must stay below the
// zone folder (no leading "/", no "." or ".." component) and name a regular
// file there (0x0D00).  1, or -1 (0x0400 settings lock busy, 0x8000 the copy
// failed, 0x0B00 the clock file could not be written, 0x2800 not renamed).
int VEXOZoneSet(const char *szZone);
// The configured zone: *pLen gets its length plus one (0 when there is none).
// With a NULL buffer and a size of 0 only the length is reported.  0, or -1
// (0x0D00 NULL length or NULL buffer with a size, 0x0100 the buffer is smaller
// than the zone, 0x2000 no zone configured, 0x0400 settings lock busy).
int VEXOZoneGet(char *szBuf, int cbBuffer, int *pLen);
// *pOut = 1 when the clock file's UTC flag reads exactly "true", else 0.  0 or -1.
int VEXOZoneIsDayLightSaving(int *pOut);
// With szLine: replaces the first line of /etc/ntp.conf that contains szPattern
// (a matching line longer than 127 characters is a read failure), or appends
// szLine when none does.  With szLine NULL: removes that line (none is no
// failure).  Comment lines never match.  0 or -1 (0x0D00 NULL pattern).
int VEXOTimeUpdateConf(const char *szPattern, const char *szLine);

#ifdef __cplusplus
}
#endif

#endif
