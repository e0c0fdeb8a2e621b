// Every fixed path that the libraries and the updater read or rewrite as root, with a FIFO,
// links to files elsewhere or to /dev/zero, a directory or another user's file planted there:
// each call comes back in its normal time (with its failure or the entry replaced) and no file
// the entry leads to changes.  Rows that check their result also see the clear failure.
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../libconfigupdate/config_handlers.h"
#include "sandbox/sandbox.h"
#include "tools/planted_entry.h"
#include "vexo/backup.h"
#include "vexo/file_service.h"
#include "vexo/sata.h"
#include "vexo/usb.h"
#include "vlibc/err.h"
#include "vlibc/proc.h"
#include "vexo/ddns.h"
#include "vexo/firewall.h"
#include "vexo/ldap.h"
#include "vexo/net.h"
#include "vexo/service.h"
#include "vexo/service_conf.h"
#include "vexo/timezone.h"
#include "vexo/vspace.h"
#include "vexo/wins.h"
#include "vlibc/szhash.h"

namespace {

struct FixedPath {
    const char *path;
    const char *content;        // what a sound file there holds
    std::function<int()> call;  // a reader or writer of the path
    // With checked, the call gives 0 for its success and 1 for its clear failure (anything
    // else is unclear), and the row names what a planted entry gives: refused, always 1;
    // otherwise 0 or 1 (read through a link in a folder only root writes, or replaced).
    bool checked = false;
    bool refused = false;
};

// 0 for a success, 1 for a failure with code (or code2), 2 for another failure.
int Outcome(int rc, int code, int code2 = -1) {
    if (rc >= 0) {
        return 0;
    }
    return VLIBCErrGet() == code || VLIBCErrGet() == code2 ? 1 : 2;
}

int UsbEnum() {
    int need = 0;
    VLIBCErrCodeSet(0);
    // A folder there is a table that cannot be read (0x0A00), anything else is refused.
    return Outcome(VEXOUSBDevEnum(USBDEV_DISK | USBDEV_PRINTER, nullptr, 0, &need), VLIBC_E_OPEN, VLIBC_E_READ);
}

// A share file whose archive bit a backup clears; the links lead out of the share.
constexpr char kShareFile[] = "/volume1/share/doc.txt";
constexpr char kShareFolder[] = "/volume1/share/folder";

int PppoeGet() {
    VEXO_PPPOE_CONF conf;
    return VEXOPPPoEConfGet(&conf) + 1;
}

int VSpaceGet() {
    VSPACE_LAYER_QUERY q = {"u1", nullptr};
    VLIBC_SZHASH *hash = nullptr;
    return VEXOVSpaceLayerGet(VSPACE_LAYER_STATUS_FILE, &q, &hash, nullptr) + 1;
}

int VSpaceSet() {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4);
    VLIBCSzHashSetValue(&hash, "SPACE", "/dev/vg1/lv");
    return VEXOVSpaceLayerSet("u1", hash) + 1;
}

const std::vector<FixedPath> &Paths() {
    static const std::vector<FixedPath> paths = {
        {"/etc/ntp.conf", "server pool.example\n", [] { return VEXOTimeUpdateConf("server", "server 192.0.2.1") + 1; }},
        {"/etc/sysconfig/clock", "ZONE=Timezone/UTC\nUTC=true\n", [] {
             int dst = 0;
             return VEXOZoneIsDayLightSaving(&dst) + 1;
         }},
        {"/etc/ddns.conf", "[Example]\n\tuser=u\n", [] {
             VEXO_DDNS_SECTION *head = nullptr;
             return VEXODDNSEnumSection(VEXO_DDNS_CONF_PATH, &head) + 1;
         }},
        {"/etc/ppp/pppoe.conf", "ETH=eth0\nUSER='alice'\n", PppoeGet},
        {"/etc/ppp/pap-secrets", "\"alice\" * \"secret\"\n", PppoeGet},
        {"/etc/firewall/eth0.conf", "[ADAPTER]\npolicy=\"allow\"\n", [] {
             VEXO_FW_ADAPTER *a = nullptr;
             return VEXOFirewallRuleGetByAdapter(VEXO_FIREWALL_DIR, "eth0", &a) + 1;
         }},
        {"/usr/vexo/etc/services.d/a.sc", "[svc]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"1\"\n", [] {
             VEXO_SERVICE_CONF *list = nullptr;
             return VEXOServiceConfGet("/usr/vexo/etc/services.d/a.sc", &list) + 1;
         }},
        {VEXO_VHOST_USER_CONF, "Listen 8080\n", [] {
             int ports[8];
             return VEXOVHostPortGet(VEXO_VHOST_USER_CONF, ports, 8) + 1;
         }},
        {VEXO_IFCFG_PREFIX "eth0", "DEVICE=eth0\nBOOTPROTO=dhcp\n", [] { return BlVEXOLnxIsDHCP("eth0") + 1; }},
        {VEXO_NSSWITCH_CONF, "passwd: files\n", [] { return VEXOLdapNssSet("passwd", "ldap", 1) + 1; }},
        {VEXO_KRB5_CONF, "[libdefaults]\n", [] {
             VEXO_WIN_JOIN_INFO info = {};
             snprintf(info.szRealm, sizeof info.szRealm, "EXAMPLE.TEST");
             return WINICreateKrb5Conf(&info, 0, 1) + 1;
         }},
        {VEXO_WINLOCK_STATE, "winstate_func=x\n", [] { return WINIState1Set("WINIJoin", "started") + 1; }},
        {VSPACE_LAYER_STATUS_FILE, "u1=\"SPACE:/dev/vg1/lv,\"\n", VSpaceGet},
        {VSPACE_LAYER_STATUS_FILE, "u1=\"SPACE:/dev/vg1/lv,\"\n", VSpaceSet},
        // The hot-plug tables: absent on a unit without removable disks, so anyone may put
        // something there first.
        {VEXO_USB_TABLE, "sdq=/sys/bus/usb/devices/usb1/1/2\nlp0=/sys/x/1/3\n", UsbEnum, true, true},
        {VEXO_SATA_TABLE, "sdm\n", [] { return VEXOSataDevEnum() == 1 ? 0 : 1; }, true, true},
        // Pid files: read, never waited on.
        {VEXO_AFPD_PID, "1\n", [] { return VEXOAfpIsRunning() == 1 ? 0 : 1; }, true},
        {"/var/run/planted.pid", "1\n", [] { return VLIBCProcAliveByPidFile("/var/run/planted.pid") == 1 ? 0 : 1; },
         true},
        // A share's entries are its users': no link followed, nothing but a file or folder opened.
        {kShareFile, "text\n", [] {
             VLIBCErrCodeSet(0);
             return Outcome(VEXOBackupCleanFileArchiveBit(kShareFile), VLIBC_E_OPEN);
         }, true},
        {kShareFolder, nullptr, [] {
             VLIBCErrCodeSet(0);
             return Outcome(VEXOBackupCleanDirArchiveBit(kShareFolder), VLIBC_E_OPEN);
         }, true},
        // Files the updater and the libraries rewrite whole.
        {"/var/log/vexoupdate.log", "earlier\n", [] { return VLIBCErrLogSet("/var/log/vexoupdate.log", "x") + 1; }},
        {"/etc/hostname", "old\n", [] { return UpdateHostname() + 1; }},
        {"/usr/vexo/etc/snmpd.conf", "rocommunity x\n", [] { return UpdateSnmpdCommunity() + 1; }},
        {"/var/lib/dpkg/status", "Package: x\n", [] { return MigrateTruncateDpkgStatus() + 1; }},
        {"/etc/profile", "old\n", [] { return UpdateProfileConf() + 1; }},
        {VSPACE_LAYER_CONF_FILE, "u1=\"SPACE:/dev/vg1/lv,\"\n", [] { return VEXOVSpaceLayerArchive() + 1; }},
    };
    return paths;
}

TEST(FixedPaths, PlantedEntriesNeitherHangNorLeadElsewhere) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    for (const char *d : {"/etc/sysconfig/network-scripts", "/etc/ppp", "/etc/firewall", "/etc.defaults",
                          "/usr/vexo/etc/services.d", "/var/log", "/var/run", "/var/lib/dpkg", "/etc/space",
                          "/volume1/share"}) {
        sb.MakeDir(d);
    }
    sb.WriteFile(VEXO_NSSWITCH_DEFAULTS, "passwd: files\ngroup: files\n");
    sb.WriteFile("/etc/vexoinfo.conf", "runafp=\"yes\"\n");
    sb.WriteFile("/etc/sysconfig/network", "HOSTNAME=unit\n");
    sb.PlaceProgram("/usr/bin/hostname", "#!/bin/sh\nexit 0\n");
    sb.WriteFile("/etc.defaults/profile", "new\n");
    sb.WriteFile(VSPACE_LAYER_STATUS_FILE, "u1=\"SPACE:/dev/vg1/lv,\"\n");
    VEXO_SANDBOX_BODY(sb);

    for (const FixedPath &f : Paths()) {
        // The companion files of the PPPoE pair are sound while the other one is planted.
        std::ofstream("/etc/ppp/pppoe.conf") << "ETH=eth0\nUSER='alice'\n";
        std::ofstream("/etc/ppp/pap-secrets") << "\"alice\" * \"secret\"\n";
        for (vexotest::Planted p : vexotest::AllPlanted()) {
            SCOPED_TRACE(std::string(f.path) + " over a " + vexotest::PlantedName(p));
            vexotest::Plant(f.path, p, f.content ? f.content : "");
            const std::string before = vexotest::TargetsDigest();
            const int rc = vexotest::CallBounded(f.call);
            EXPECT_NE(-1, rc) << "did not come back";
            if (f.checked) {
                EXPECT_TRUE(f.refused ? rc == 1 : rc == 0 || rc == 1) << "result " << rc;
            }
            vexotest::ExpectSafe(f.path, p, before);
            vexotest::ClearEntry(f.path);
        }
        // The sound file still works (the call neither hangs nor crashes).
        if (f.content) {
            std::ofstream(f.path) << f.content;
        } else {
            mkdir(f.path, 0755);
        }
        const int rc = vexotest::CallBounded(f.call);
        EXPECT_NE(-1, rc) << f.path;
        if (f.checked) {
            EXPECT_EQ(0, rc) << f.path;
        }
        vexotest::ClearEntry(f.path);
    }
}

}  // namespace
