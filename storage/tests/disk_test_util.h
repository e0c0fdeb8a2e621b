// Shared by the tests of disk names, disk facts and port kinds.
#ifndef STORAGE_TESTS_DISK_TEST_UTIL_H
#define STORAGE_TESTS_DISK_TEST_UTIL_H

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "../../core/tests/test_util.h"

#include "sandbox/sandbox.h"
#include "tools/get_key_value_standin.h"
#include "vexo/disk.h"

// Found by argument-dependent lookup: in the namespace of the record.
inline bool operator==(const DISK_PATH_INFO &a, const DISK_PATH_INFO &b) {
    return a.diskIndex == b.diskIndex && a.diskType == b.diskType && a.unitIndex == b.unitIndex &&
           a.partition == b.partition;
}
inline std::ostream &operator<<(std::ostream &os, const DISK_PATH_INFO &i) {
    return os << "{" << i.diskIndex << "," << i.diskType << "," << i.unitIndex << "," << i.partition << "}";
}

namespace disktest {

constexpr char kFactory[] = "/etc.defaults/vexoinfo.conf";

// The port maps of the tests: sda-sdf internal, sde and sdm-sdo eSATA (sde in
// both maps), sdq-sdx USB, sdy the cache port; sdz is in none.
constexpr char kPortMaps[] =
    "maxdisks=6\n"
    "internalportcfg=\"0x3f\"\n"
    "esataportcfg=\"0x7010\"\n"
    "usbportcfg=\"0xff0000\"\n"
    "cacheportcfg=\"0x1000000\"\n";

// The factory settings, read by the settings reader's stand-in where the capability questions run it.
inline void FactorySettings(vexotest::Sandbox &sb, const std::string &conf) {
    sb.PlaceProgram(vexotest::kGetKeyValuePath, vexotest::kGetKeyValueStandin);
    sb.WriteFile(kFactory, conf);
}

// An expansion-unit host that lists disks in its vexo_pm_info.
inline void EunitHost(vexotest::Sandbox &sb, const std::string &host, const std::string &list) {
    sb.WriteFile("/sys/class/scsi_host/" + host + "/vexo_pm_info",
                 "deviceid=\"3726\"\nEMID=\"0\"\nvexo_device_list=\"" + list + "\"\n");
}

// The port maps above, a fixture /sys and a unit of one host that lists sdm and sdn.
inline void PortFixture(vexotest::Sandbox &sb) {
    sb.UseFixtureSys();
    sb.WriteFile(kFactory, kPortMaps);
    sb.MakeDir("/sys/class/scsi_host/host0");  // a plain SCSI host
    EunitHost(sb, "host1", "/dev/sdm,/dev/sdn");
}

// The severity of the first log line whose text (after "unit:line ") is text; -1 when none is.
inline int SeverityOf(const vexotest::Sandbox &sb, std::string_view text) {
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        if (vexotest::StripUnitPrefix(l.text) == text) {
            return l.severity();
        }
    }
    return -1;
}

// Shows table as this process's own mount table, which /proc/mounts names (in the sandbox
// body): a fixture file is bound over it on the first call and rewritten on the next ones.
inline void UseFixtureMounts(const std::string &table) {
    static const std::string fixture = "/tmp/mounts.fixture";
    static bool bound = false;
    coretest::WriteText(fixture, table);
    if (!bound) {
        const std::string own = "/proc/" + std::to_string(getpid()) + "/mounts";
        ASSERT_EQ(0, mount(fixture.c_str(), own.c_str(), nullptr, MS_BIND, nullptr)) << strerror(errno);
        bound = true;
    }
}

// fn's result as seen from a fresh fork (the process-wide caches as they are now).
inline int InChild(std::function<int()> fn) {
    coretest::Child c([&fn](coretest::Child &) { return fn(); });
    return c.Join();
}

}  // namespace disktest

#endif
