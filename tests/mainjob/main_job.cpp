// The main job: a full update of a simulated appliance from a generated patch,
// run by the real `updater` in the test sandbox, with its waits as they are.
//
//     vexo_main_job [archive MiB]        (default 200)
//
// Prints the progress texts as the updater writes them, then its update log and
// exit status, what is left on the data volume and the boot partition, and the
// time of the run beside the time the same tools take alone for the work the
// run cannot avoid (decompressing the archive, copying the images, checking
// their sums).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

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

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a host tool and returns its wall time; exits when it fails.
double Timed(const std::vector<std::string> &argv) {
    auto t0 = Clock::now();
    vexotest::RunResult r = vexotest::RunTool(argv, std::nullopt, std::chrono::seconds(600));
    if (!r.ok()) {
        fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.err.c_str());
        exit(2);
    }
    return Seconds(Clock::now() - t0);
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The specified waits of a run, from its progress record: 5 s before every
// verification ("P:60:" of a verified install), 5 s after a staged BIOS
// ("P:90:"), 1 s after every progress text of the decompression.
int WaitSeconds(const std::vector<std::string> &record) {
    int waits = 0;
    bool copying = false;
    for (const std::string &p : record) {
        if (p == "P:60:" || p == "P:90:") {
            waits += 5;
        } else if (p == "C:70:") {
            copying = false;
        } else if (p.rfind("C:", 0) == 0) {
            waits += copying ? 1 : 0;
            copying = true;  // the first "C:0:" opens the stage; the polls follow
        }
    }
    return waits;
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
        vexotest::BuildAppliance(sb);
        vexotest::PatchOptions patch;
        patch.archiveKb = int64_t(archive_mib) * 1024;
        vexotest::BuildPatch(sb, patch);
        const std::string dir = sb.HostPath(vexotest::kPatchDir);
        std::map<std::string, std::string> before = vexotest::ImageFiles(sb.BootImage(2));

        // The same work done by the same tools alone, on copies beside the fixture.
        std::string scratch = sb.HostPath("/") + "/../mainjob-scratch";
        fs::create_directories(scratch);
        printf("=== the same tools alone\n");
        double t_xz = Timed({"sh", "-c", "exec /usr/bin/xz -cd \"$0\" > \"$1\"", dir + "/hda1.tgz",
                             scratch + "/VexoUpgrade.tar"});
        // The images the run installs on the boot partition and verifies there.
        std::vector<std::string> images = {"zImage", "rd.gz", "vender", "grub_cksum.vexo", "hda1.tgz", "updater",
                                           "VERSION"};
        std::vector<std::string> cp = {"cp", "-f"};
        for (const std::string &i : images) {
            cp.push_back(dir + "/" + i);
        }
        cp.push_back(scratch);
        double t_cp = Timed(cp);
        double t_sum = 0;
        for (const std::string &i : images) {
            t_sum += Timed({VEXO_CKSUM_STANDIN, "-o", "3", scratch + "/" + i});
        }
        fs::remove_all(scratch);
        printf("  xz -cd of the archive %.2f s, copying the images %.3f s, their checksums %.3f s\n", t_xz, t_cp,
               t_sum);

        // The updater with its real waits; only the progress texts are recorded.
        printf("=== the update run (%s/updater)\n", vexotest::kPatchDir);
        sb.SetEnv("LD_PRELOAD", VEXO_PROGRESSREC);
        sb.SetEnv("VEXO_PROGRESS_RECORD", "/tmp/progress.record");
        sb.SetEnv("ASAN_OPTIONS", "verify_asan_link_order=0");  // a sanitizer build beside the preload
        std::atomic<bool> done{false};
        auto t0 = Clock::now();
        std::thread watch([&] {
            size_t shown = 0;
            while (true) {
                bool last = done.load();
                std::vector<std::string> record = vexotest::ProgressRecord(sb);
                for (; shown < record.size(); ++shown) {
                    printf("  %6.1f s  progress %s\n", Seconds(Clock::now() - t0), record[shown].c_str());
                }
                if (last) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        vexotest::RunResult r = sb.Run({"/bin/bash", "-c", vexotest::UpdaterCommand(VEXO_UPDATER_BIN_PATH, {})},
                                       std::nullopt, std::chrono::seconds(900));
        double t_run = Seconds(Clock::now() - t0);
        done = true;
        watch.join();

        if (!r.err.empty()) {
            printf("=== standard error of the run\n%s", r.err.c_str());
        }
        printf("=== update log\n");
        for (const std::string &line : Lines(sb.ReadFile("/var/log/vexoupdate.log").value_or(""))) {
            printf("  %s\n", line.c_str());
        }
        printf("=== exit status %d (progress file: %s)\n", r.exit_code, vexotest::ProgressText(sb).c_str());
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

        int waits = WaitSeconds(vexotest::ProgressRecord(sb));
        double tools = t_xz + t_cp + t_sum;
        double beyond = t_run - waits;
        printf("=== time: run %.2f s, of it %d s of specified waits (the decompressor runs during its 1 s polls)\n",
               t_run, waits);
        printf("    beyond the waits %.2f s against %.2f s for the same tools alone: %.2fx (limit 1.30x)\n", beyond,
               tools, tools > 0 ? beyond / tools : 0.0);
        return r.exit_code == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        fprintf(stderr, "main job: %s\n", e.what());
        return 2;
    }
}
