// The configuration of an older release, in the old forms that the
// configuration upgrade converts: settings with the renamed keys and plain
// passwords, /etc/crontab with the obsolete lines, an ntp.conf with several
// servers, the S.M.A.R.T. schedule file, both smb.conf copies with "max
// protocol", the DDNS and SMS settings, the wireless bridge and the VPN
// client files, the backup settings with share lists and crontab schedules
// (the LUN backup tasks among them),
// a folder-based backup destination with its archive database, the event
// logs as record rings, and the files the clean-up rows remove, move or
// edit.  The tests of the handlers and the main job build on it.
#ifndef VEXOTEST_OLD_CONFIG_H
#define VEXOTEST_OLD_CONFIG_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

// The settings the handlers read back: the plain passwords of the old
// release and the zone it had configured.
inline constexpr char kOldEventPass[] = "mail-Pass 1";
inline constexpr char kOldSmsPass[] = "sms-Pass 2";
inline constexpr char kOldDdnsPass[] = "ddns-Pass 3";
inline constexpr char kOldZone[] = "Asia/Taipei";
inline constexpr char kOldHostname[] = "OldNas";
// The version file of the old release (its build set by WriteOldVersion).
inline constexpr char kOldVersionFile[] = "/etc/old.VERSION";

// The factory settings of the tests: the scrambler's key material.
std::string OldFactorySettings();
// A crontab of the old release: the vacuum and HTML-log lines, ntpdate, the
// S.M.A.R.T. tests, two power-offs, the automatic update, and the schedules
// of the daily local backup and of the LUN backup to another server.
std::string OldCrontab();

// --- the old event logs: record rings (all numbers little-endian)
inline constexpr char kEventTexts[] = "/usr/vexo/vexosdk/texts/enu/events";
// Event texts of the tests: 0x11100001 "System started @1." and 0x11100002
// "User [@1] logged in from [@2].".
std::string OldEventTexts();
// One record: its 16-bit length (its own two bytes counted), level, time,
// the lengths of text A, text B, the code, the lengths of the parameters,
// then the six texts.
std::string OldLogRecord(int level, uint32_t time, const std::string &textB, uint32_t code,
                         const std::vector<std::string> &params = {}, const std::string &textA = "A");
// A log file: 8 unused bytes, start and end (signed 32-bit), then the record
// area from offset 16.
std::string OldLogFile(int32_t start, int32_t end, const std::string &area);

// An archive database of a folder-based backup (set-up, before the body): the
// table share_archive_tb with one row per path (nullopt: a NULL).
void WriteArchiveDb(Sandbox &sb, const std::string &path, const std::vector<std::optional<std::string>> &rows);
// A database made by running the statements (set-up, before the body).
void WriteSqlDb(Sandbox &sb, const std::string &path, const std::string &sql);

// Writes the whole old configuration (set-up, before the body).  The
// factory settings and the settings file begin with the given text (the
// lines of a simulated appliance, which win over the old release's).
void WriteOldConfig(Sandbox &sb, const std::string &factoryFirst = "", const std::string &settingsFirst = "");
// Writes the old release's version file with this build.
void WriteOldVersion(Sandbox &sb, int build);

}  // namespace vexotest

#endif
