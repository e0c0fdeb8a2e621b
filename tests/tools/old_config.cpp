#include "tools/old_config.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexotest {

namespace {

std::string HostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string OldFactorySettings() {
    return "maxlanport=\"2\"\n"
           "supportdomain=\"yes\"\n"
           "support_pci_wifi=\"yes\"\n"
           "scramblekey=\"OldReleaseKey\"\n"
           "scramblesalt=\"oR\"\n";
}

std::string OldCrontab() {
    return "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
           "0\t3\t*\t*\t*\troot\t/usr/bin/vacuumdb -a -q\n"
           "5\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n"
           "10\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/xhtml\n"
           "0\t*/2\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool.ntp.org\n"
           "30\t3\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/vexo/bin/smartctl -t short /dev/sda\n"
           "0\t22\t*\t*\t1,2\troot\t/sbin/poweroff\n"
           "15\t23\t*\t*\t6\troot\t/sbin/poweroff\n"
           "40\t4\t*\t*\t3\troot\t/usr/vexo/bin/autoupdate.php\n";
}

void WriteOldConfig(Sandbox &sb) {
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var/log");
    sb.MakeDir("/var/run");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", OldFactorySettings());
    sb.WriteFile("/etc/vexoinfo.conf",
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
                 "satadeepsleeptimer=\"30\"\n");
    // The zone folder with the old release's zone.
    sb.WriteFile("/usr/share/zoneinfo/Timezone/" + std::string(kOldZone),
                 HostFile("/usr/share/zoneinfo/" + std::string(kOldZone)));
    sb.WriteFile("/usr/share/zoneinfo/Timezone/tzlist", std::string(kOldZone) + "=CST-8\n");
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
    sb.WriteFile("/etc/ntp.conf.pool", "server 0.pool.ntp.org\n");
    sb.WriteFile("/usr/vexo/etc/smarttasks.info", "sda\tquick\t7f\t3:30\nsdb\textend\t41\t22:05\n");
    const std::string smb =
        "[global]\n"
        "\tworkgroup=WORKGROUP\n"
        "\tmax protocol=smb2\n"
        "\tsecurity=user\n"
        "[public]\n"
        "\tpath=/volume1/public\n";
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
}

void WriteOldVersion(Sandbox &sb, int build) {
    sb.WriteFile(kOldVersionFile, "majorversion=\"5\"\nbuildnumber=\"" + std::to_string(build) + "\"\n");
}

}  // namespace vexotest
