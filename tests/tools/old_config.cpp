/*
 * Recreates an old release's files inside a sandbox, as input for upgrade tests. WriteOldConfig
 * does most of the work: it writes the settings, accounts, backups and logs, taking text from
 * OldFactorySettings, OldCrontab and OldEventTexts and bytes from OldLogRecord and OldLogFile.
 * Databases are made by SQLite on the host side of the sandbox, which is why that part must run
 * during set-up. The files refer to each other by name, so a share, task, account or zone changed
 * in one place usually has to change in others. The version file is separate and comes from
 * WriteOldVersion.
 */
#include "tools/old_config.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexotest {

namespace {

// Reads a whole file of the machine running the tests, not of the sandbox. A missing file throws,
// so set-up stops there instead of going on with an empty copy.
std::string HostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Appends the low bytes of v, lowest first: 0x11100001 with 4 bytes becomes 01 00 10 11. Higher
// bytes are dropped without an error, and bytes must not exceed 4, since a shift by 32 is
// undefined.
void PutLe(std::string &s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

}  // namespace

// The keys are the hex digits of the codes given to OldLogRecord, and @1 and @2 stand for its
// first and second parameters.
std::string OldEventTexts() {
    return "[11100000]\n"
           "11100001=\"System started @1.\"\n"
           "11100002=\"User [@1] logged in from [@2].\"\n";
}

// The arguments are not in the order of the bytes: textB comes before textA here, but textA is
// stored first. Pass at most four params, since four lengths are written while the text of every
// param is appended.
std::string OldLogRecord(int level, uint32_t time, const std::string &textB, uint32_t code,
                         const std::vector<std::string> &params, const std::string &textA) {
    std::string body;
    PutLe(body, static_cast<uint32_t>(level), 2);
    PutLe(body, time, 4);
    PutLe(body, static_cast<uint32_t>(textA.size()), 2);
    PutLe(body, static_cast<uint32_t>(textB.size()), 2);
    PutLe(body, code, 4);
    // The length table has four entries whatever the number of params; unused ones are 0. This
    // keeps the fixed part at 22 bytes: 2 + 4 + 2 + 2 + 4 + 8.
    for (size_t i = 0; i < 4; ++i) {
        PutLe(body, static_cast<uint32_t>(i < params.size() ? params[i].size() : 0), 2);
    }
    body += textA + textB;
    for (const std::string &p : params) {
        body += p;
    }
    std::string rec;
    // The stored length includes its own two bytes, hence the + 2. A body of 31 bytes is stored as
    // 33, which is also the size of the returned record. The field has 16 bits, so the body must
    // stay within 65533 bytes.
    PutLe(rec, static_cast<uint32_t>(body.size() + 2), 2);
    return rec + body;
}

// Both offsets count from the beginning of the file, not of the area, so the first record is at
// 16: 8 zero bytes plus two 4-byte numbers.
std::string OldLogFile(int32_t start, int32_t end, const std::string &area) {
    std::string s(8, '\0');
    PutLe(s, static_cast<uint32_t>(start), 4);
    PutLe(s, static_cast<uint32_t>(end), 4);
    return s + area;
}

// Writes through the host path and returns without doing anything when inside() is true. The
// folder must exist already, because SQLite creates the file but no directories. A file that
// already has the table makes the create statement fail, and the function throws.
void WriteArchiveDb(Sandbox &sb, const std::string &path, const std::vector<std::optional<std::string>> &rows) {
    if (sb.inside()) {
        return;
    }
    const std::string hostPath = sb.HostPath(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(hostPath.c_str(), &db) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and that handle must still be
        // closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot make " + hostPath);
    }
    sqlite3_stmt *st = nullptr;
    // The table is created before the transaction begins, so it stays even if a later insert
    // fails. The inserts then share one transaction, which saves a disk sync for each row.
    bool ok = sqlite3_exec(db, "create table share_archive_tb (path text, state integer); begin;", nullptr, nullptr,
                           nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "insert into share_archive_tb values (?, 1);", -1, &st, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        // A statement that has been stepped must be reset before its parameter can be bound again
        // for the next row. The first failure clears ok, which ends the loop and leads to the
        // throw below.
        ok = (rows[i] ? sqlite3_bind_text(st, 1, rows[i]->c_str(), -1, SQLITE_TRANSIENT) : sqlite3_bind_null(st, 1)) ==
                 SQLITE_OK &&
             sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    // The statement has to be finalized before sqlite3_close, which otherwise refuses with
    // SQLITE_BUSY and leaves the database open. If prepare failed, st is null and this does
    // nothing.
    sqlite3_finalize(st);
    // Skipped after a failure; closing the database then rolls the open transaction back and no
    // rows remain.
    ok = ok && sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) {
        throw std::runtime_error("cannot fill " + hostPath);
    }
}

// Like WriteArchiveDb, does nothing when inside() is true. Execution stops at the first failing
// statement and throws, but what earlier statements committed stays in the file.
void WriteSqlDb(Sandbox &sb, const std::string &path, const std::string &sql) {
    if (sb.inside()) {
        return;
    }
    const std::string hostPath = sb.HostPath(path);
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(hostPath.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) {
        throw std::runtime_error("cannot make " + hostPath);
    }
}

std::string OldFactorySettings() {
    return "maxlanport=\"2\"\n"
           "supportdomain=\"yes\"\n"
           "support_pci_wifi=\"yes\"\n"
           "scramblekey=\"OldReleaseKey\"\n"
           "scramblesalt=\"oR\"\n"
           "dbscramblekey=\"OldReleaseDbKey\"\n"
           "dbscramblesalt=\"oD\"\n";
}

// Columns are separated by tabs and include the user, as in a system crontab. The task names must
// match the section names that WriteOldConfig writes: "daily" in vexolocalbkp.conf and "lunnet" in
// lunbkptask.conf. The tasks "weekly" and "lunlocal" have no line here.
std::string OldCrontab() {
    return "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
           "0\t3\t*\t*\t*\troot\t/usr/bin/vacuumdb -a -q\n"
           "5\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n"
           "10\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/xhtml\n"
           "0\t*/2\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool.ntp.org\n"
           "30\t3\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/vexo/bin/smartctl -t short /dev/sda\n"
           "0\t22\t*\t*\t1,2\troot\t/sbin/poweroff\n"
           "15\t23\t*\t*\t6\troot\t/sbin/poweroff\n"
           "40\t4\t*\t*\t3\troot\t/usr/vexo/bin/autoupdate.php\n"
           "0\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/vexo/bin/vexolocalbkp -a \"daily\"\n"
           "30\t2\t*\t*\t5\troot\t/usr/vexo/bin/vexolunbkp --eq \"lunnet\"\n";
}

// Text passed in factoryFirst or settingsFirst must end with a newline, or its last line runs into
// the first key that follows.
void WriteOldConfig(Sandbox &sb, const std::string &factoryFirst, const std::string &settingsFirst) {
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var/log");
    sb.MakeDir("/var/run");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", factoryFirst + OldFactorySettings());
    // maxlanport is "1" here and "2" in the factory file, so a reader's result shows which file it
    // came from.
    sb.WriteFile("/etc/vexoinfo.conf",
                 settingsFirst +
                 "configured=\"yes\"\n"
                 "maxlanport=\"1\"\n"
                 "timezone=\"" + std::string(kOldZone) + "\"\n"
                 "run_ntpdate=\"yes\"\n"
                 "domain_dns=\"192.168.1.53\"\n"
                 "ldapbinded=\"no\"\n"
                 "domainjoined=\"yes\"\n"
                 "runsnmpd=\"no\"\n"
                 "eventpass=\"" + std::string(kOldEventPass) + "\"\n"
                 "sata_deep_sleep_en=\"yes\"\n"
                 "satadeepsleeptimer=\"30\"\n"
                 "usb_disk_warning_percent=\"5\"\n"
                 "sdcard_warning_percent=\"10\"\n"
                 "esata_disk_warning_percent=\"15\"\n"
                 "usb_partition_warning_percent=\"20\"\n"
                 "sdcard_partition_warning_percent=\"25\"\n"
                 "esata_partition_warning_percent=\"30\"\n");
    // The zone folder with the old release's zone.
    sb.WriteFile("/usr/share/zoneinfo/Timezone/" + std::string(kOldZone),
                 HostFile("/usr/share/zoneinfo/" + std::string(kOldZone)));
    // In the POSIX zone notation the sign counts westward, so CST-8 is eight hours ahead of UTC.
    sb.WriteFile("/usr/share/zoneinfo/Timezone/tzlist", std::string(kOldZone) + "=CST-8\n");
    // The zone is spelled out here and must stay equal to kOldZone, under which the zone file
    // above is stored.
    sb.WriteFile("/etc/sysconfig/clock", "ZONE=Timezone/Asia/Taipei\nUTC=false\nARC=false\n");
    sb.WriteFile("/etc/crontab", OldCrontab());
    sb.WriteFile("/etc/ntp.conf",
                 "# the old release's time servers\n"
                 "driftfile /var/lib/ntp/ntp.drift\n"
                 "logfile /var/log/ntp.log\n"
                 "server pool.ntp.org\n"
                 "server time.example.net\n"
                 "fudge 127.127.1.0 stratum 10\n"
                 "includefile /etc/ntp.conf.pool\n");
    // The file that the includefile line of ntp.conf names, so one server is found only by
    // following it.
    sb.WriteFile("/etc/ntp.conf.pool", "server 0.pool.ntp.org\n");
    sb.WriteFile("/usr/vexo/etc/smarttasks.info", "sda\tquick\t7f\t3:30\nsdb\textend\t41\t22:05\n");
    const std::string smb =
        "[global]\n"
        "\tworkgroup=WORKGROUP\n"
        "\tmax protocol=smb2\n"
        "\tsecurity=user\n"
        "[public]\n"
        "\tpath=/volume1/public\n";
    // Both copies get the same text, so they differ afterwards only if one was edited without the
    // other.
    sb.WriteFile("/usr/vexo/etc.defaults/smb.conf", smb);
    sb.WriteFile("/usr/vexo/etc/smb.conf", smb);
    sb.WriteFile("/etc/sysconfig/network", "HOSTNAME=" + std::string(kOldHostname) + "\nNETWORKING=yes\n");
    sb.WriteFile("/etc/sysconfig/network-scripts/ifcfg-lbr0",
                 "DEVICE=lbr0\nIPADDR=192.168.1.1\nNETMASK=255.255.255.0\n");
    sb.WriteFile("/etc/sysconfig/network-scripts/ifcfg-eth0", "DEVICE=eth0\nBOOTPROTO=dhcp\n");
    sb.WriteFile("/etc/nsswitch.conf", "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n");
    sb.WriteFile("/etc/resolv.conf", "nameserver 8.8.8.8\n");
    sb.WriteFile("/etc/ddns.conf",
                 "[Vexotron]\n\tprovider=Vexotron\n\tenable_heartbeat=no\n"
                 "[DNSPod.com]\n\tprovider=DNSPod.com\n\tuser=pod\n\tpasswd=" + std::string(kOldDdnsPass) + "\n");
    // The server value selects the section of the same name, here [Orange], which holds the
    // address.
    sb.WriteFile("/usr/vexo/etc/vexosms.conf",
                 "[vexosms]\n\tserver=\"Orange\"\n\tsms_enable=\"yes\"\n\tuser=\"u\"\n\tpasswd=\"\"\n"
                 "[Orange]\n\turl=\"http://orange\"\n");
    sb.MakeDir("/usr/vexo/etc/services.d");
    sb.MakeDir("/var/lib/dpkg");
    sb.WriteFile("/var/lib/dpkg/status", "Package: old\nStatus: install ok installed\n");
    sb.WriteFile("/usr/vexo/etc/vexovpnclient/openvpn/ovpn_a.conf", "remote=vpn.example.com\n");
    sb.WriteFile("/usr/vexo/etc/vexovpnclient/openvpn/ovpn_a.conf.bak", "remote=vpn.example.com\n");
    sb.WriteFile("/usr/vexo/etc/vexovpnclient/openvpn/client_o1",
                 "client\nplugin /lib/old-down.so\nremote vpn.example.com\n");

    // The accounts, which the share records name.
    sb.WriteFile("/etc/passwd",
                 "root:x:0:0:root:/root:/bin/sh\n"
                 "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
                 "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n");
    sb.WriteFile("/etc/shadow", "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\nguest:*:19000:::::0:\n",
                 0600);
    sb.WriteFile("/etc/group", "administrators:x:101:admin\nusers:x:100:admin,guest\n");
    sb.WriteFile("/etc/group_desc", "administrators:System default admin group\nusers:Everyone\n");
    sb.WriteFile("/etc/vexouser.conf", "admin:7\n");
    sb.WriteFile("/etc/vexoappprivilege.conf", "");

    // Backups: share lists and crontab schedules of the old release.
    sb.WriteFile("/etc/vexolocalbkp.conf",
                 "[daily]\n\tbkp_shares=\"photo,music\"\n\tdest=\"usbshare1\"\n"
                 "[weekly]\n\tbkp_shares=\"\"\n\tdest=\"usbshare1\"\n");
    sb.WriteFile("/etc/vexonetbkp.conf", "[offsite]\n\tbkp_shares=\"public\"\n\tserver=\"10.0.0.9\"\n");
    sb.WriteFile("/etc/vexonetbkps3.conf", "[cloud]\n\tbkp_folders=\"/public\"\n\tbkp_shares=\"public\"\n");
    // LUN backups: one to a local share, one to another server.
    sb.WriteFile("/usr/vexo/etc/lunbkp/lunbkptask.conf",
                 "[lunlocal]\n\tfull_path=\"public/lun\"\n\tbkp_server=\"\"\n\tbkp_ip=\"\"\n"
                 "[lunnet]\n\tfull_path=\"lunbkp\"\n\tbkp_server=\"nas2\"\n\tbkp_ip=\"10.0.0.2\"\n");
    // A folder-based network backup on the public share, of one folder and
    // of a whole share.
    sb.MakeDir("/volume1/public/nasbkp/@app");
    sb.MakeDir("/volume1/public/nasbkp/photo/2012/trip");
    sb.WriteFile("/volume1/public/nasbkp/vexobkpinfo.db", "info");
    // Has to come after MakeDir for @app, since SQLite does not create the folder. The first path
    // has its copy under nasbkp from the step above; no music folder is made there.
    WriteArchiveDb(sb, "/volume1/public/nasbkp/@app/_Vexo_NetShareArchive.db",
                   {"/volume1/photo/2012/trip", "/volume1/music"});
    // The event logs: the system log in order, the connection log wrapped.
    sb.WriteFile(kEventTexts, OldEventTexts());
    // The record is 33 bytes long: 2 for the length, 22 fixed, then "A", "SYSTEM" and "up".
    const std::string boot = OldLogRecord(1, 1300000000, "SYSTEM", 0x11100001, {"up"});
    const std::string login = OldLogRecord(2, 1300000060, "admin", 0x11100002, {"admin", "10.0.0.5"});
    // Start is 16 and end is 16 + 33 = 49, which is also the file's size: one record, not wrapped.
    sb.WriteFile("/var/log/vexosys.log", OldLogFile(16, static_cast<int32_t>(16 + boot.size()), boot));
    // Wrapped: the newest record at the start of the area, the oldest after
    // a gap, up to the end of the file.
    const std::string older = OldLogRecord(3, 1299999000, "admin", 0x11100002, {"admin", "10.0.0.4"});
    const std::string gap(4, '\0');
    // Each record is 43 bytes, so start is 16 + 43 + 4 = 63 and end is 16 + 43 = 59. Start lying
    // after end is what marks the wrap. Reading order is from 63 to the file's end at 106, then
    // from 16 to 59.
    sb.WriteFile("/var/log/vexoconn.log", OldLogFile(static_cast<int32_t>(16 + login.size() + gap.size()),
                                                     static_cast<int32_t>(16 + login.size()), login + gap + older));
    // The clean-up rows: obsolete files, the CA certificate, the alternate
    // port sites, system accounts in the SMB password file, a package's old
    // start script, the old mail server's settings, NFS and the profile.
    sb.WriteFile("/usr/vexo/etc/manutil.conf", "mode=1\n");
    sb.WriteFile("/usr/vexo/etc/php.ini", "[PHP]\n");
    sb.WriteFile("/usr/vexo/apache/conf/server-ca.crt", "-----BEGIN CERTIFICATE-----\nold\n");
    sb.WriteFile("/usr/vexo/etc/sites-available/web.alt_port.conf", "RewriteEngine on\nRewriteRule ^ /x\n");
    sb.WriteFile("/usr/vexo/etc/sites-enabled/web.alt_port.conf", "RewriteEngine on\n");
    sb.WriteFile("/usr/vexo/etc/private/smbpasswd",
                 "root:0:XXXX:YYYY:[U          ]:LCT-00000000:\n"
                 "admin:1024:XXXX:YYYY:[U          ]:LCT-00000000:\n"
                 "ftp:21:XXXX:YYYY:[U          ]:LCT-00000000:\n",
                 0600);
    sb.WriteFile("/usr/local/etc/rc.d/OldPkg.sh", "#!/bin/sh\n", 0755);
    sb.WriteFile("/usr/local/etc/rc.d/Other.sh", "#!/bin/sh\n", 0755);
    // Gives OldPkg a package folder and Other none, so the two start scripts above differ in more
    // than their names.
    sb.MakeDir("/var/packages/OldPkg");
    // Each file holds its own name, so its content still identifies it after a move.
    for (const char *f : {"aliases", "main.cf", "master.cf", "dovecot.conf"}) {
        sb.WriteFile(std::string("/usr/vexo/maildepot/etc/") + f, std::string("# ") + f + "\n");
    }
    sb.WriteFile("/etc/nfs/vexo_nfs_conf", "nfs_enable=yes\n");
    sb.WriteFile("/etc.defaults/profile", "PATH=/bin:/usr/bin\n");
    // Differs from the factory profile above, which makes it visible whether this file was
    // replaced.
    sb.WriteFile("/etc/profile", "PATH=/old\n");
    sb.WriteFile("/etc/ld.so.preload", "");
    sb.WriteFile("/var/services/homes/admin/.profile", "alias x=y\n");
}

// Only the build varies; the major version stays 5. WriteOldConfig does not write this file, so a
// test that needs both calls both.
void WriteOldVersion(Sandbox &sb, int build) {
    sb.WriteFile(kOldVersionFile, "majorversion=\"5\"\nbuildnumber=\"" + std::to_string(build) + "\"\n");
}

}  // namespace vexotest
