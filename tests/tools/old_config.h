// The configuration of an older release, in the old forms that the
// configuration upgrade converts: settings with the renamed keys and plain
// passwords, /etc/crontab with the obsolete lines, an ntp.conf with several
// servers, the S.M.A.R.T. schedule file, both smb.conf copies with "max
// protocol", the DDNS and SMS settings, the wireless bridge and the VPN
// client files.  The tests of the handlers and the main job build on it.
#ifndef VEXOTEST_OLD_CONFIG_H
#define VEXOTEST_OLD_CONFIG_H

#include <string>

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
// S.M.A.R.T. tests, two power-offs and the automatic update.
std::string OldCrontab();

// Writes the whole old configuration (set-up, before the body).
void WriteOldConfig(Sandbox &sb);
// Writes the old release's version file with this build.
void WriteOldVersion(Sandbox &sb, int build);

}  // namespace vexotest

#endif
