// Every fixed path that the libraries read or rewrite as root, with a FIFO, links to files
// elsewhere, a directory or another user's file planted there: each call comes back in its
// normal time (with its failure or the entry replaced) and no file the entry leads to changes.
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/planted_entry.h"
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
};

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
    };
    return paths;
}

TEST(FixedPaths, PlantedEntriesNeitherHangNorLeadElsewhere) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    for (const char *d : {"/etc/sysconfig/network-scripts", "/etc/ppp", "/etc/firewall", "/etc.defaults",
                          "/usr/vexo/etc/services.d", "/var/log"}) {
        sb.MakeDir(d);
    }
    sb.WriteFile(VEXO_NSSWITCH_DEFAULTS, "passwd: files\ngroup: files\n");
    VEXO_SANDBOX_BODY(sb);

    for (const FixedPath &f : Paths()) {
        // The companion files of the PPPoE pair are sound while the other one is planted.
        std::ofstream("/etc/ppp/pppoe.conf") << "ETH=eth0\nUSER='alice'\n";
        std::ofstream("/etc/ppp/pap-secrets") << "\"alice\" * \"secret\"\n";
        for (vexotest::Planted p : vexotest::AllPlanted()) {
            SCOPED_TRACE(std::string(f.path) + " over a " + vexotest::PlantedName(p));
            vexotest::Plant(f.path, p, f.content);
            const std::string before = vexotest::TargetsDigest();
            EXPECT_NE(-1, vexotest::CallBounded(f.call)) << "did not come back";
            vexotest::ExpectSafe(f.path, p, before);
            vexotest::ClearEntry(f.path);
        }
        // The sound file still works (the call neither hangs nor crashes).
        std::ofstream(f.path) << f.content;
        EXPECT_NE(-1, vexotest::CallBounded(f.call)) << f.path;
        vexotest::ClearEntry(f.path);
    }
}

}  // namespace
