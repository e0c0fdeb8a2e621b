// Shared by the tests of expansion units: chips in a fixture
// /sys/class/scsi_host, the BIOS device's expansion-unit answer and the chip
// model behind the GPIO files (tests/pmgpioshim), which logs every word with
// its pid; the sleep shim logs its waits into the same log.
#ifndef STORAGE_TESTS_EBOX_TEST_UTIL_H
#define STORAGE_TESTS_EBOX_TEST_UTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"

namespace eboxtest {

constexpr char kGpioDir[] = "/tmp/pmgpio";
constexpr char kGpioLog[] = "/tmp/pmgpio.log";
constexpr char kBiosLog[] = "/tmp/bios.log";
constexpr char kBiosAnswers[] = "/tmp/bios.answers";
constexpr char kHostDir[] = "/sys/class/scsi_host/";

// One chip: its info file and, when table is set, its GPIO register table.
struct Chip {
    std::string host{};  // "host0"
    std::string deviceid = "3726";
    std::string emid = "0";
    std::string unique = "KE206";
    std::string list{};  // vexo_device_list
    std::string sataHost = "ata1";
    std::string portNo = "1";
    std::string errorHandle = "no";
    std::string extra{};  // further lines of the info file
    std::string table{};  // "" for no chip model behind the GPIO file
};

inline std::string HostDir(const std::string &host) { return kHostDir + host + "/"; }

inline void AddChip(vexotest::Sandbox &sb, const Chip &c) {
    sb.WriteFile(HostDir(c.host) + "vexo_pm_info",
                 "vendorid=\"1095\"\ndeviceid=\"" + c.deviceid + "\"\nEMID=\"" + c.emid + "\"\nUnique=\"" + c.unique +
                     "\"\nport_no=\"" + c.portNo + "\"\nsata_host=\"" + c.sataHost + "\"\nvexo_device_list=\"" +
                     c.list + "\"\nerror_handle=\"" + c.errorHandle + "\"\n" + c.extra);
    if (!c.table.empty()) {
        sb.WriteFile(std::string(kGpioDir) + "/" + c.host, c.table);
    }
}

// Port maps, a fixture /sys, the BIOS device answering the expansion-unit
// question with 2 (support) or 3 (no support), the chip model and the sleep
// shim preloaded.
inline void EboxFixture(vexotest::Sandbox &sb, bool support = true) {
    sb.UseFixtureSys();
    sb.MakeDir("/sys/class/scsi_host");
    sb.MakeDir(kGpioDir);
    sb.WriteFile(disktest::kFactory, disktest::kPortMaps);
    sb.WriteFile(kBiosAnswers, support ? "0x80044b29 0 2\n" : "0x80044b29 0 3\n");
    vexotest::PreloadShim(sb, std::string(VEXO_BIOSSHIM) + " " + VEXO_PMGPIOSHIM + " " + VEXO_SLEEPSHIM);
    sb.SetEnv("VEXOBIOS_SHIM_LOG", kBiosLog);
    sb.SetEnv("VEXOBIOS_SHIM_ANSWERS", kBiosAnswers);
    sb.SetEnv("VEXO_PMGPIO_DIR", kGpioDir);
    sb.SetEnv("VEXO_PMGPIO_LOG", kGpioLog);
    sb.SetEnv("VEXO_SLEEPSHIM_LOG", kGpioLog);
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "0");
    sb.SetEnv("VEXO_SLEEPSHIM_SEM", "real");  // the GPIO semaphore's waits are real ones
}

// One line of the chip log: who, and what without the pid ("host0 w 0x200", "sleep 7").
struct Event {
    int pid;
    std::string what;
};

// The chip log since the last call; the log starts afresh.
inline std::vector<Event> TakeEvents() {
    std::vector<Event> events;
    for (const std::string &line : vexotest::TakeShimLog(kGpioLog)) {
        size_t blank = line.find(' ');
        events.push_back({atoi(line.c_str()), blank == std::string::npos ? line : line.substr(blank + 1)});
    }
    return events;
}

inline std::vector<std::string> TakeLog() {
    std::vector<std::string> what;
    for (const Event &e : TakeEvents()) {
        what.push_back(e.what);
    }
    return what;
}

}  // namespace eboxtest

#endif
