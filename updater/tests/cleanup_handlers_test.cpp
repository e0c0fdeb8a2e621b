// The file, package and settings clean-up handlers, called in the body.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../libconfigupdate/config_handlers.h"
#include "sandbox/sandbox.h"
#include "vlibc/file.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using vexotest::Sandbox;

constexpr char kSmbPasswd[] = "/usr/vexo/etc/private/smbpasswd";

bool Exists(const char *path) { return access(path, F_OK) == 0; }

// Keeps the permission, setuid, setgid and sticky bits and drops the file type, so an st_mode of
// 0100600 comes back as 0600. A failed stat gives 0, the same as a file with no permissions, so
// compare the result only with a non-zero mode.
mode_t Mode(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names come in readdir order, which is not sorted, so comparing the result with a fixed
// vector works only for folders of at most one entry. A folder that cannot be opened gives the
// same empty list as an empty one.
std::vector<std::string> Entries(const char *dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

// Only a result above 0 counts as a value; otherwise the buffer is not used. The returned string
// is built before buf goes out of scope, so no pointer into the stack leaves the function.
std::string Setting(const char *file, const char *key) {
    char buf[64] = {};
    return VLIBCFileGetKeyValue(file, key, buf, sizeof(buf), 0) > 0 ? buf : "<none>";
}

// The cases pin the boundary by number: 0, 100 and 1023 in the second field make a line go, 1024
// and above let it stay. An empty field goes as well, while a word such as "abc" stays.
TEST(CleanupHandlers, SmbPasswdDropsSystemAccounts) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc/private");
    VEXO_SANDBOX_BODY(sb);
    // No file: -1, nothing made.
    EXPECT_EQ(UpdateSmbPasswd(), -1);
    EXPECT_FALSE(Exists(kSmbPasswd));

    // Lines that must survive byte for byte. 4294967295 is the largest unsigned 32-bit number and
    // would turn into -1, below the limit, if it were held in a signed int. The comment line has a
    // low number but starts with '#'.
    const std::string kept =
        "admin:1024:X:Y:[U ]:LCT-1:\n"
        "alice:1025:X:Y:[U ]:LCT-1:\n"
        "  max:4294967295:X:Y:[U ]:\n"
        "word:abc:X:Y:\n"
        "# a comment:5:\n"
        "\n"
        "\t\r\n"
        "nocolon\n"
        "tail:7\n";  // the number does not end at a colon
    // Mixes lines to be dropped into the kept ones at the start, in the middle (svc, just before "
    // max") and near the end, so that removal is tried at each place. The 5000-character name
    // checks that a very long line comes out in one piece, and the guest line that leading blanks
    // do not hide its number.
    WriteText(kSmbPasswd,
              "root:0:X:Y:[U ]:LCT-1:\n" + kept.substr(0, kept.find("  max")) + "svc:100:X:Y:\n" +
                  kept.substr(kept.find("  max")) + "empty::X:Y:\n\t guest:1023:X:\n" + std::string(5000, 'l') +
                  ":5000:X\n");
    // Starts from 0644 so that the 0600 seen afterwards can only come from the handler's
    // replacement file.
    ASSERT_EQ(chmod(kSmbPasswd, 0644), 0);
    EXPECT_EQ(UpdateSmbPasswd(), 0);
    EXPECT_EQ(ReadText(kSmbPasswd), kept + std::string(5000, 'l') + ":5000:X\n");
    EXPECT_EQ(Mode(kSmbPasswd), 0600u) << "the temporary file's mode";
    // Nothing else left beside it.
    EXPECT_EQ(Entries("/usr/vexo/etc/private"), std::vector<std::string>{"smbpasswd"});

    // A rename that cannot take place (the file is a mount point): -1, the
    // old file as it was and no temporary file left.
    WriteText("/tmp/bound", "root:0:X:\nadmin:1024:X:\n");
    // Renaming onto a mount point fails with EBUSY, so the handler gets as far as its last step
    // and must then tidy up. Reads of the path now show /tmp/bound, and its root line proves that
    // nothing was filtered in place.
    ASSERT_EQ(mount("/tmp/bound", kSmbPasswd, nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    EXPECT_EQ(UpdateSmbPasswd(), -1);
    EXPECT_EQ(ReadText(kSmbPasswd), "root:0:X:\nadmin:1024:X:\n");
    EXPECT_EQ(Entries("/usr/vexo/etc/private"), std::vector<std::string>{"smbpasswd"});
    umount(kSmbPasswd);
}

// A script goes only if its name ends in .sh and /var/packages holds a folder named like the rest:
// abc.sh matches abc, xyz.sh has no folder. abc.conf has a folder of exactly its own name and
// still stays, because it is not a .sh file.
TEST(CleanupHandlers, PackageRcScriptsFollowThePackages) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/usr/local/etc/rc.d/abc.sh", "#!/bin/sh\n", 0755);
    sb.WriteFile("/usr/local/etc/rc.d/xyz.sh", "#!/bin/sh\n", 0755);
    sb.WriteFile("/usr/local/etc/rc.d/abc.conf", "x\n");
    sb.MakeDir("/var/packages/abc");
    sb.MakeDir("/var/packages/abc.conf");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdatePackageRcScripts(), 0);
    EXPECT_FALSE(Exists("/usr/local/etc/rc.d/abc.sh"));
    EXPECT_TRUE(Exists("/usr/local/etc/rc.d/xyz.sh"));
    EXPECT_TRUE(Exists("/usr/local/etc/rc.d/abc.conf"));
    // Nothing left to match: still success.
    unlink("/usr/local/etc/rc.d/xyz.sh");
    EXPECT_EQ(UpdatePackageRcScripts(), 0);
}

// The values move round in a ring: USB takes the SD card's, the SD card takes eSATA's and eSATA
// takes the old USB one. From 5, 10, 15 the first call gives 10, 15, 5. The three partition keys
// turn the same way among themselves.
TEST(CleanupHandlers, DiskWarningPercentRotates) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf",
                 "usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"10\"\nesata_disk_warning_percent=\"15\"\n"
                 "usb_partition_warning_percent=\"20\"\nsdcard_partition_warning_percent=\"25\"\n"
                 "esata_partition_warning_percent=\"30\"\n");
    VEXO_SANDBOX_BODY(sb);
    const char *f = "/etc/vexoinfo.conf";
    // The second row starts from the first one's result, so each call turns the ring one step
    // further. The handler is not repeatable: a third call would bring back the starting values.
    struct Want {
        const char *usb, *sd, *esata, *pusb, *psd, *pesata;
    } runs[] = {{"10", "15", "5", "25", "30", "20"}, {"15", "5", "10", "30", "20", "25"}};
    for (const Want &w : runs) {
        EXPECT_EQ(UpdateDiskWarningPercent(), 0);
        EXPECT_EQ(Setting(f, "usb_disk_warning_percent"), w.usb);
        EXPECT_EQ(Setting(f, "sdcard_warning_percent"), w.sd);
        EXPECT_EQ(Setting(f, "esata_disk_warning_percent"), w.esata);
        EXPECT_EQ(Setting(f, "usb_partition_warning_percent"), w.pusb);
        EXPECT_EQ(Setting(f, "sdcard_partition_warning_percent"), w.psd);
        EXPECT_EQ(Setting(f, "esata_partition_warning_percent"), w.pesata);
    }
    // Without the eSATA disk key the USB key has moved on already.
    WriteText(f, "usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"10\"\n");
    // USB has taken the SD card's 10 before the eSATA key is looked up, and the failure does not
    // undo that write.
    EXPECT_EQ(UpdateDiskWarningPercent(), -1);
    EXPECT_EQ(ReadText(f), "usb_disk_warning_percent=\"10\"\nsdcard_warning_percent=\"10\"\n");
    EXPECT_TRUE(sb.SyslogHas("Failed to get key esata_disk_warning_percent from file /etc/vexoinfo.conf."));
}

// The presence of the key decides, not its value: "no" and a quoted value with a blank are both
// left alone. Only a file without the key gets a line appended, and a missing file is not created.
TEST(CleanupHandlers, NfsV4EnableOnlyWhereMissing) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/etc/nfs");
    VEXO_SANDBOX_BODY(sb);
    const char *f = "/etc/nfs/vexo_nfs_conf";
    EXPECT_EQ(UpdateNfsV4Enable(), 0);
    EXPECT_FALSE(Exists(f));
    for (const char *kept : {"nfsv4_enable=no\n", "nfsv4_enable=\"yes please\"\n"}) {
        WriteText(f, kept);
        EXPECT_EQ(UpdateNfsV4Enable(), 0);
        EXPECT_EQ(ReadText(f), kept);
    }
    WriteText(f, "nfs_enable=yes\n");
    EXPECT_EQ(UpdateNfsV4Enable(), 0);
    EXPECT_EQ(ReadText(f), "nfs_enable=yes\nnfsv4_enable=yes\n");
}

// busybox's find and sed, run for real.
TEST(CleanupHandlers, ApacheAltPortSitesInheritRewriteOptions) {
    VEXO_REQUIRE_SANDBOX();
    if (access("/bin/busybox", X_OK) != 0) {
        GTEST_SKIP() << "busybox is not installed (scripts/bootstrap.sh installs it)";
    }
    Sandbox sb;
    // The file names carry the test. Those with ".alt_port" are edited, also one folder down and
    // without a .conf ending, while b.conf holds the same directive and must stay as it is. Two
    // directives in one file check that each gets its own option line.
    sb.WriteFile("/usr/vexo/etc/sites-available/a.alt_port.conf", "RewriteEngine on\nRewriteRule ^ /x\nRewriteEngine on\n");
    sb.WriteFile("/usr/vexo/etc/sites-available/plain.alt_port.conf", "ServerName x\n");
    sb.WriteFile("/usr/vexo/etc/sites-available/b.conf", "RewriteEngine on\n");
    sb.WriteFile("/usr/vexo/etc/sites-available/sub/c.alt_port", "  RewriteEngine on  \n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateApacheAltPortConf(), 0);
    EXPECT_EQ(ReadText("/usr/vexo/etc/sites-available/a.alt_port.conf"),
              "RewriteEngine on\nRewriteOptions Inherit\nRewriteRule ^ /x\nRewriteEngine on\nRewriteOptions Inherit\n");
    EXPECT_EQ(ReadText("/usr/vexo/etc/sites-available/plain.alt_port.conf"), "ServerName x\n");
    EXPECT_EQ(ReadText("/usr/vexo/etc/sites-available/b.conf"), "RewriteEngine on\n");
    // The new text goes in right behind the words "RewriteEngine on", not at the end of the line,
    // so the two trailing blanks end up after "Inherit".
    EXPECT_EQ(ReadText("/usr/vexo/etc/sites-available/sub/c.alt_port"),
              "  RewriteEngine on\nRewriteOptions Inherit  \n");
    // sites-enabled is missing: find says so, the row still succeeds.
    EXPECT_TRUE(sb.SyslogHas("Fail to UpdateApacheAltPortConf"));
}

TEST(CleanupHandlers, ObsoleteFilesAndMoves) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.WriteFile("/usr/vexo/etc/manutil.conf", "x\n");
    sb.WriteFile("/usr/vexo/apache/conf/server-ca.crt", "cert\n");
    sb.WriteFile("/usr/vexo/maildepot/etc/aliases", "a\n");
    sb.WriteFile("/usr/vexo/maildepot/etc/main.cf", "m\n");
    sb.WriteFile("/etc.defaults/profile", "new\n");
    sb.WriteFile("/etc/ld.so.preload", "");
    sb.WriteFile("/var/services/homes/admin/.profile", "x\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateUnlinkManUtil(), 0);
    EXPECT_FALSE(Exists("/usr/vexo/etc/manutil.conf"));
    EXPECT_EQ(UpdateUnlinkManUtil(), 0);
    EXPECT_TRUE(sb.SyslogHas("UpdateUnlinkManUtil, err: 0"));
    EXPECT_EQ(UpdateUnlinkOldPHPConf(), 0);
    EXPECT_TRUE(sb.SyslogHas("UpdateUnlinkOldPHPConf, err: 0"));
    // A folder in its place cannot be unlinked.
    ASSERT_EQ(mkdir("/usr/vexo/etc/php.ini", 0755), 0);
    EXPECT_EQ(UpdateUnlinkOldPHPConf(), -1);
    EXPECT_TRUE(sb.SyslogHas("UpdateUnlinkOldPHPConf, err: -1"));

    EXPECT_EQ(UpdateServerCACert(), 0);
    EXPECT_EQ(ReadText("/usr/vexo/etc/ssl/ssl.intercrt/server-ca.crt"), "cert\n");
    EXPECT_FALSE(Exists("/usr/vexo/apache/conf/server-ca.crt"));
    EXPECT_EQ(UpdateServerCACert(), 0) << "nothing left to move";
    // The folder cannot be made: the old certificate stays.
    WriteText("/usr/vexo/apache/conf/server-ca.crt", "cert2\n");
    ASSERT_EQ(system("rm -rf /usr/vexo/etc/ssl/ssl.intercrt"), 0);
    // A plain file now stands where the folder was, so the folder cannot be made again. The source
    // must not be removed before its copy exists, or the certificate would be lost.
    WriteText("/usr/vexo/etc/ssl/ssl.intercrt", "");
    EXPECT_EQ(UpdateServerCACert(), -1);
    EXPECT_TRUE(Exists("/usr/vexo/apache/conf/server-ca.crt"));

    // Only two of the four mail files exist at this point; the absent ones do not turn the result
    // into a failure.
    EXPECT_EQ(UpdateMailOldConf(), 0);
    EXPECT_EQ(ReadText("/usr/vexo/etc/packages/PostDepot/OldConf/aliases"), "a\n");
    EXPECT_EQ(ReadText("/usr/vexo/etc/packages/PostDepot/OldConf/main.cf"), "m\n");
    // Copies that cannot run to their end (each is killed by a file size
    // limit, which this process only notes) log one message each and the
    // handlers go on.
    for (const char *f : {"aliases", "main.cf", "master.cf", "dovecot.conf"}) {
        WriteText(std::string("/usr/vexo/maildepot/etc/") + f, "longer than a byte\n");
    }
    {
        struct sigaction note {}, old {};
        // An empty handler is used rather than SIG_IGN because exec resets caught signals to their
        // default but keeps ignored ones ignored. The copying child is therefore killed by SIGXFSZ
        // while this process lives on.
        note.sa_handler = [](int) {};
        ASSERT_EQ(sigaction(SIGXFSZ, &note, &old), 0);
        struct rlimit limit {}, was {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
        limit = was;
        // Lowers the soft limit only. The hard limit stays, so the old value can be set again
        // below without special rights.
        limit.rlim_cur = 1;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(UpdateMailOldConf(), 0);
        EXPECT_EQ(UpdateProfileConf(), 0);
        // The limit goes back up before the signal action is restored, so this process is never
        // under the one-byte limit with the deadly default action in force.
        setrlimit(RLIMIT_FSIZE, &was);
        sigaction(SIGXFSZ, &old, nullptr);
    }
    for (const char *m : {"backup aliases failed.", "backup main.cf failed.", "backup master.cf failed.",
                          "backup dovecot.conf failed.", "Fail to cp [/etc.defaults/profile] to [/etc/profile]"}) {
        EXPECT_TRUE(sb.SyslogHas(m)) << m;
    }

    WriteText("/etc/profile", "old\n");
    EXPECT_EQ(UpdateProfileConf(), 0);
    EXPECT_EQ(ReadText("/etc/profile"), "new\n");
    EXPECT_FALSE(Exists("/etc/ld.so.preload"));
    EXPECT_FALSE(Exists("/var/services/homes/admin/.profile"));
    EXPECT_EQ(UpdateProfileConf(), 0);
    // The admin's home made a link to a folder of root's: its profile stays.
    ASSERT_EQ(rmdir("/var/services/homes/admin"), 0);
    mkdir("/srv", 0755);
    ASSERT_EQ(mkdir("/srv/rootsown", 0755), 0);
    WriteText("/srv/rootsown/.profile", "root's\n");
    ASSERT_EQ(symlink("/srv/rootsown", "/var/services/homes/admin"), 0);
    EXPECT_EQ(UpdateProfileConf(), 0);
    EXPECT_EQ(ReadText("/srv/rootsown/.profile"), "root's\n");
    EXPECT_TRUE(sb.SyslogHas("Fail to remove [/var/services/homes/admin/.profile]"));
}

}  // namespace
