// A simulated appliance for black-box runs of the updater, and a generator of
// unpacked update patches.
//
//     vexotest::Sandbox sb;
//     vexotest::BuildAppliance(sb);            // system files, partitions, stand-ins
//     vexotest::BuildPatch(sb);                // /volume1/upd@te
//     auto before = vexotest::ImageFiles(sb.BootImage(2));
//     vexotest::RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
//
// The appliance: /etc.defaults/VERSION and vexoinfo.conf, /etc/vexoinfo.conf,
// /initrd (unless it is the installer environment), the kernel entries of
// /proc/sys/kernel (install flag, model, revision), the factory partition
// /dev/vexoboot1 (empty), the boot partition /dev/vexoboot2 holding the old
// images and their checksum list, the system partition /dev/sda1 (empty), the
// data volume folder /volume1, the sfdisk stand-in (/dev/hda partitions 1 and
// 3) and the "cksum -o 3" stand-in at /usr/bin/cksum.
//
// The set-up functions act on the fixture before the run (outside the
// sandbox; inside they do nothing) and throw std::runtime_error when something
// cannot be made.
#ifndef VEXOTEST_APPLIANCE_H
#define VEXOTEST_APPLIANCE_H

#include <stdint.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

inline constexpr char kPatchDir[] = "/volume1/upd@te";
inline constexpr char kApplianceModel[] = "vexo_x86_km412+";  // "unique" of system and patch
inline constexpr int kApplianceBuild = 4000;
inline constexpr int kPatchBuild = 4100;

struct ApplianceOptions {
    int build = kApplianceBuild;        // buildnumber of /etc.defaults/VERSION
    std::string revision;               // hardware revision: "" the first, "r2" the second
    std::string enableRCPower = "yes";  // /etc/vexoinfo.conf
    bool installer = false;             // true: no /initrd (the installer environment)
    int bootMiB = 16;                   // size of the boot partition (it receives hda1.tgz too)
};

void BuildAppliance(Sandbox &sb, const ApplianceOptions &opt = {});

// The old images on the boot partition (checksum.vexo among them): name, content.
const std::map<std::string, std::string> &OldBootFiles();
// Every file of the boot partition as BuildAppliance made it (the old images
// and their checksum.vexo), as ImageFiles gives them: the running system's set.
std::map<std::string, std::string> BuiltBootFiles(const Sandbox &sb);

struct PatchOptions {
    std::string dir = kPatchDir;  // the update directory
    int build = kPatchBuild;
    int64_t archiveKb = 256;      // bytes of the files inside hda1.tgz's tar, in KB
    // The sizes of the patch's VERSION; extractsize -1 is the tar's size in KB.
    int64_t extractsize = -1;
    int64_t packageextractsize = 0;
    int64_t indexdbextractsize = 0;
    std::set<std::string> leaveOut;  // files of the plain patch not written ("hda1.tgz", "rd.gz" ...)
    std::set<std::string> unlisted;  // files written but left out of checksum.vexo
    std::set<std::string> corrupt;   // files changed after checksum.vexo was written
    std::map<std::string, size_t> cut;  // files cut to this many bytes (before checksum.vexo is written)
    // More files, listed in checksum.vexo too ("uboot_do_upd.sh", "startup.nsh", "bios.ROM" ...).
    std::map<std::string, std::string> extra;
};

// The plain patch: zImage, rd.gz, grub_cksum.vexo, vender, updater (any
// bytes), VERSION (newer build, model, sizes), hda1.tgz (an xz-compressed tar
// of a few files of archiveKb KB), packages/ (one file), indexdb.tgz and
// checksum.vexo listing every file.
void BuildPatch(Sandbox &sb, const PatchOptions &opt = {});
// The tar inside the hda1.tgz that BuildPatch made (host path).
std::string PatchTar(const Sandbox &sb);

struct UpdaterOptions {
    std::string dir = kPatchDir;        // the command is started as <dir>/updater
    std::vector<std::string> preload;   // more preload shims (VEXO_BIOSSHIM ...)
    std::chrono::seconds limit{120};
};

// Runs the updater binary in the sandbox, started by a path inside the update
// directory, with sleep() cut short and every progress text recorded.  Set any
// other environment (VEXOBIOS_SHIM_LOG ...) with sb.SetEnv before.
RunResult RunUpdater(Sandbox &sb, const std::string &binary, const std::vector<std::string> &args,
                     const UpdaterOptions &opt = {});

// The shell line that RunUpdater runs (for a test that wraps it in set-up of its own):
// "exec -a <dir>/updater <binary> <args...>" with every word quoted for the shell.
std::string UpdaterCommand(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir = kPatchDir);

// The environment RunUpdater sets: LD_PRELOAD, ASAN_OPTIONS and the progress record.
void UseUpdaterEnv(Sandbox &sb, const std::vector<std::string> &preload = {});

// The progress texts written during the run, in order, each up to its second
// colon ("P:60:").
std::vector<std::string> ProgressRecord(const Sandbox &sb);
// The progress file's text up to its second colon, "" when there is none.
std::string ProgressText(const Sandbox &sb);
// The texts of the update log, without their time stamps.
std::vector<std::string> UpdateLogTexts(const Sandbox &sb);

// Every file of an ext2 image (lost+found left out): path below the root, content.
std::map<std::string, std::string> ImageFiles(const std::string &image);

// Deterministic filler bytes.
std::string FillerBytes(size_t cb, uint32_t seed);

}  // namespace vexotest

#endif
