// The main job: a full update of a simulated appliance from a generated patch,
// run by the real `updater` in the test sandbox, with its waits as they are.
// The appliance runs an older release (build 2100) with that release's
// configuration, so the run's configuration upgrade takes every row of the
// update table.
//
//     vexo_main_job [archive MiB]        (default 200)
//
// Prints the progress texts as the updater writes them, then its update log and
// exit status, the configuration rows run and the files they converted, what
// is left on the data volume and the boot partition, and the time of the run
// beside the time the same tools take alone for the work the run cannot avoid
// (decompressing the archive, copying the images, checking their sums); the
// hand-over and the configuration upgrade, which the tools do not do, are
// shown apart, and the decompression step beside xz alone.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/sandbox.h"
#include "tools/appliance.h"
#include "tools/old_config.h"
#include "tools/service_standins.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The specified waits of a run, from its progress record: 5 s before every
// verification ("P:60:" of a verified install) and 5 s after a staged BIOS
// ("P:90:").  The copy stage's progress texts are no waits: each poll ends
// when the decompressor does, whose time the tools alone count.
int WaitSeconds(const std::vector<std::string> &record) {
    int waits = 0;
    for (const std::string &p : record) {
        if (p == "P:60:" || p == "P:90:") {
            waits += 5;
        }
    }
    return waits;
}

// The seconds from the first text `from` of the record to the first text `to`
// after it, or a negative value when either is missing.
double Between(const std::vector<std::string> &record, const std::vector<double> &times, const std::string &from,
               const std::string &to) {
    for (size_t i = 0; i < record.size() && i < times.size(); ++i) {
        if (record[i] == from) {
            for (size_t j = i + 1; j < record.size() && j < times.size(); ++j) {
                if (record[j] == to) {
                    return times[j] - times[i];
                }
            }
            return -1;
        }
    }
    return -1;
}

// Below every row's build: the full run converts the configuration through
// the whole update table.
constexpr int kOldReleaseBuild = 2100;

// The files the configuration upgrade of the old release converts or makes.
const char *const kConvertedFiles[] = {
    "/etc/vexoinfo.conf",
    "/etc/crontab",
    "/etc/ntp.conf",
    "/usr/vexo/etc/smb.conf",
    "/etc/vexolocalbkp.conf",
    "/etc/vexonetbkp.conf",
    "/etc/vexonetbkps3.conf",
    "/usr/vexo/etc/lunbkp/lunbkptask.conf",
    "/usr/vexo/etc/scheduled_tasks",
    "/usr/vexo/etc/private/smbpasswd",
    "/usr/vexo/etc/sites-available/web.alt_port.conf",
    "/usr/vexo/etc/ssl/ssl.intercrt/server-ca.crt",
    "/etc/nfs/vexo_nfs_conf",
    "/etc/profile",
    "/var/log/vexolog/vexosys.log",
    "/var/log/vexolog/vexoconn.log",
    "/volume1/public/nasbkp/photo/2012/trip/.MetaUpdate",
};

// The rows the run's configuration upgrade took, from its log; false when a
// handler is missing or the upgrade failed.
bool ShowConfigUpgrade(const vexotest::Sandbox &sb) {
    printf("=== configuration upgrade from build %d: rows run, by their build (rows of build 0 run at every "
           "upgrade and are not logged)\n ",
           kOldReleaseBuild);
    std::vector<std::string> problems;
    int rows = 0;
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.rfind("update config for version: ", 0) == 0) {
            printf("%s %s", rows % 16 == 0 && rows > 0 ? "\n " : "", t.substr(27).c_str());
            ++rows;
        } else if (t.find("not available yet") != std::string::npos || t == "faile to do config update" ||
                   t.rfind("failed to exec ", 0) == 0 || t.rfind("failed to update config", 0) == 0) {
            problems.push_back(t);
        }
    }
    printf("\n  %d rows, %zu problems\n", rows, problems.size());
    for (const std::string &p : problems) {
        printf("  ! %s\n", p.c_str());
    }
    printf("=== converted files\n");
    for (const char *path : kConvertedFiles) {
        std::optional<std::string> text = sb.ReadFile(path);
        printf("  %s%s\n", path, text ? ":" : " (none)");
        for (const std::string &line : Lines(text.value_or(""))) {
            printf("    %s\n", line.c_str());
        }
    }
    return problems.empty();
}

void ListTree(const std::string &host_root, const std::string &shown) {
    std::error_code ec;
    std::vector<std::pair<std::string, uintmax_t>> entries;
    for (auto it = fs::recursive_directory_iterator(host_root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = it->path().string().substr(host_root.size());
        entries.emplace_back(rel + (it->is_directory() ? "/" : ""), it->is_regular_file() ? it->file_size() : 0);
    }
    std::sort(entries.begin(), entries.end());
    printf("%s:\n", shown.c_str());
    for (const auto &[name, size] : entries) {
        printf("  %-40s %12ju\n", (shown + name).c_str(), size);
    }
}

}  // namespace

int main(int argc, char **argv) {
    int archive_mib = argc > 1 ? atoi(argv[1]) : 200;
    if (archive_mib <= 0) {
        fprintf(stderr, "usage: %s [archive MiB]\n", argv[0]);
        return 2;
    }
    if (std::string why = vexotest::LoopUnavailable(); !why.empty()) {
        fprintf(stderr, "the main job needs the test sandbox: %s\n", why.c_str());
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        vexotest::Sandbox sb;
        printf("=== building the simulated appliance and a patch with a %d MiB system archive\n", archive_mib);
        vexotest::ApplianceOptions unit;
        unit.bootMiB = archive_mib + 32;  // the archive is one of the boot partition's images
        unit.build = kOldReleaseBuild;
        vexotest::BuildAppliance(sb, unit);
        // The older release's configuration on it, the appliance's settings first.
        vexotest::WriteOldConfig(sb, sb.ReadFile("/etc.defaults/vexoinfo.conf").value_or(""),
                                 sb.ReadFile("/etc/vexoinfo.conf").value_or(""));
        vexotest::PlaceRecordingStandins(sb, {"/usr/sbin/initctl", "/usr/sbin/syslog-ng"});
        vexotest::PatchOptions patch;
        patch.archiveKb = int64_t(archive_mib) * 1024;
        vexotest::BuildPatch(sb, patch);
        const std::string dir = sb.HostPath(vexotest::kPatchDir);
        std::map<std::string, std::string> before = vexotest::ImageFiles(sb.BootImage(2));

        sync();  // what building the fixture wrote is not the run's to flush

        // The updater with its real waits; only the progress texts are recorded.
        printf("=== the update run (%s/updater)\n", vexotest::kPatchDir);
        // The kernel's time zone, which the upgrade sets, is the stand-in's.
        sb.SetEnv("LD_PRELOAD", std::string(VEXO_PROGRESSREC) + ":" + VEXO_TZSHIM);
        sb.SetEnv("VEXO_TZSHIM_LOG", "/tmp/tz.log");
        sb.SetEnv("TZ", "UTC0");
        sb.SetEnv("VEXO_PROGRESS_RECORD", "/tmp/progress.record");
        sb.SetEnv("ASAN_OPTIONS", "verify_asan_link_order=0");  // a sanitizer build beside the preload
        std::atomic<bool> done{false};
        auto t0 = Clock::now();
        std::vector<double> seen;  // when each progress text was seen, from t0
        std::thread watch([&] {
            while (true) {
                bool last = done.load();
                std::vector<std::string> record = vexotest::ProgressRecord(sb);
                for (size_t i = seen.size(); i < record.size(); ++i) {
                    seen.push_back(Seconds(Clock::now() - t0));
                    printf("  %6.2f s  progress %s\n", seen.back(), record[i].c_str());
                }
                if (last) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        vexotest::RunResult r = sb.Run({"/bin/bash", "-c", vexotest::UpdaterCommand(VEXO_UPDATER_BIN_PATH, {})},
                                       std::nullopt, std::chrono::seconds(900));
        done = true;
        watch.join();
        // From the first progress text to the last: the run itself, without the sandbox's start.
        double t_run = seen.empty() ? 0.0 : seen.back() - seen.front();

        if (!r.err.empty()) {
            printf("=== standard error of the run\n%s", r.err.c_str());
        }
        printf("=== update log\n");
        for (const std::string &line : Lines(sb.ReadFile("/var/log/vexoupdate.log").value_or(""))) {
            printf("  %s\n", line.c_str());
        }
        printf("=== exit status %d (progress file: %s)\n", r.exit_code, vexotest::ProgressText(sb).c_str());
        const bool configClean = ShowConfigUpgrade(sb);
        ListTree(sb.HostPath("/volume1"), "/volume1");
        std::map<std::string, std::string> after = vexotest::ImageFiles(sb.BootImage(2));
        printf("boot partition /dev/vexoboot2:\n");
        for (const auto &[name, content] : after) {
            auto old = before.find(name);
            const char *what = old == before.end() ? "new" : old->second == content ? "unchanged" : "replaced";
            printf("  %-40s %12zu  %s\n", name.c_str(), content.size(), what);
        }
        for (const auto &[name, content] : before) {
            if (!after.count(name)) {
                printf("  %-40s %12s  removed\n", name.c_str(), "");
            }
        }

        // The same work by the same tools alone, in the same sandbox on the same devices:
        // the archive decompressed onto the volume, the images copied onto the boot
        // partition and flushed, their checksums computed there once it is mounted
        // again (the run verifies a partition it has closed and opened again).
        static const char kTools[] =
            "t() { s=$(date +%s%N); \"$@\" || exit 1; e=$(date +%s%N); echo $(( (e - s) / 1000 )); }\n"
            "cd /volume1/upd@te && mkdir -p /tmp/toolsmnt && mount /dev/vexoboot2 /tmp/toolsmnt || exit 1\n"
            "t sh -c '/usr/bin/xz -cd hda1.tgz > /volume1/tools.tar'\n"
            "t sh -c '/bin/cp -f zImage rd.gz vender grub_cksum.vexo hda1.tgz updater VERSION /tmp/toolsmnt && "
            "/bin/sync'\n"
            "t sh -c 'umount /tmp/toolsmnt && mount /dev/vexoboot2 /tmp/toolsmnt && "
            "for f in zImage rd.gz vender grub_cksum.vexo hda1.tgz updater VERSION; do "
            "/usr/bin/cksum -o 3 /tmp/toolsmnt/$f > /tmp/toolscksum || exit 1; done'\n"
            "umount /tmp/toolsmnt; rm -f /volume1/tools.tar /tmp/toolscksum\n";
        vexotest::RunResult tr = sb.Run({"/bin/sh", "-c", kTools}, std::nullopt, std::chrono::seconds(600));
        std::vector<std::string> us = Lines(tr.out);
        if (!tr.ok() || us.size() != 3) {
            fprintf(stderr, "the tools alone failed: %s%s\n", tr.out.c_str(), tr.err.c_str());
            return 2;
        }
        double t_xz = atof(us[0].c_str()) / 1e6, t_cp = atof(us[1].c_str()) / 1e6, t_sum = atof(us[2].c_str()) / 1e6;
        printf("=== the same tools alone: xz -cd of the archive %.2f s, copying the images %.2f s, their "
               "checksums on the partition mounted again %.2f s\n",
               t_xz, t_cp, t_sum);

        const std::vector<std::string> record = vexotest::ProgressRecord(sb);
        const int waits = WaitSeconds(record);
        // Handing the archive over and upgrading the configuration are work
        // the tools alone do not do: they are shown, not compared.
        const double t_tail = std::max(0.0, Between(record, seen, "C:70:", "C:100:"));
        const double t_unzip = Between(record, seen, "C:0:", "C:70:");
        double tools = t_xz + t_cp + t_sum;
        double beyond = t_run - waits - t_tail;
        printf("=== time: run %.2f s from its first progress text to its last, of it %d s of specified waits and "
               "%.2f s handing over and upgrading the configuration (C:70 to C:100)\n",
               t_run, waits, t_tail);
        printf("    the rest %.2f s against %.2f s for the same tools alone: %.2fx (1.30x is the aim: shown, not "
               "enforced)\n",
               beyond, tools, tools > 0 ? beyond / tools : 0.0);
        if (t_unzip >= 0) {
            printf("    the decompression (C:0 to C:70) %.2f s against %.2f s for xz alone: %.2fx\n", t_unzip, t_xz,
                   t_xz > 0 ? t_unzip / t_xz : 0.0);
        }
        return r.exit_code == 0 && configClean ? 0 : 1;
    } catch (const std::exception &e) {
        fprintf(stderr, "main job: %s\n", e.what());
        return 2;
    }
}
