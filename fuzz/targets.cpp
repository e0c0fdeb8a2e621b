// The table of the fuzz targets: name, entry, the fixed folders each writes
// and the programs it needs played.
#include "fuzz_target.h"

namespace vexofuzz {
namespace {

// Describes each fuzz target as a table row: its entry function, the fixed folders to make private
// and the programs or library to place in them. FindTarget walks the rows by name, and
// EnterPrivateDirs and PlaceStandins walk the lists, each stopping at a null first field, so the
// closing rows are required.
constexpr FixedDir kTmp[] = {{"/tmp", FixedDir::kEmpty}, {nullptr, FixedDir::kEmpty}};
// "/tmp" stands before "/tmp/lock" so that a single mount covers both.
constexpr FixedDir kSettingsDirs[] = {
    {"/etc", FixedDir::kKeep}, {"/tmp", FixedDir::kEmpty}, {"/tmp/lock", FixedDir::kEmpty}, {nullptr, FixedDir::kEmpty}};
constexpr FixedDir kToolDirs[] = {
    {"/usr/sbin", FixedDir::kKeep}, {"/tmp", FixedDir::kEmpty}, {nullptr, FixedDir::kEmpty}};
constexpr FixedDir kSmbDirs[] = {{"/usr/vexo/etc", FixedDir::kKeep}, {"/tmp", FixedDir::kEmpty},
                                 {"/tmp/lock", FixedDir::kEmpty}, {nullptr, FixedDir::kEmpty}};
constexpr FixedDir kExportsDirs[] = {{"/usr/lib", FixedDir::kKeep}, {nullptr, FixedDir::kEmpty}};
constexpr FixedDir kUsbDirs[] = {{"/sys/kernel/debug/usb", FixedDir::kEmpty},
                                 {"/usr/vexo/etc.defaults", FixedDir::kKeep},
                                 {"/tmp", FixedDir::kEmpty},
                                 {nullptr, FixedDir::kEmpty}};
constexpr FixedDir kScheduleDirs[] = {
    {"/etc", FixedDir::kKeep}, {"/tmp", FixedDir::kEmpty}, {"/tmp/lock", FixedDir::kEmpty}, {nullptr, FixedDir::kEmpty}};

// The script ignores its arguments, so all four tools print the same file, which has to be written
// before they run.
constexpr const char kPrintOutput[] = "#!/bin/sh\nexec cat " VEXO_FUZZ_TOOL_OUTPUT "\n";
constexpr Standin kTools[] = {{"/usr/sbin/mdadm", kPrintOutput}, {"/usr/sbin/pvs", kPrintOutput},
                              {"/usr/sbin/vgs", kPrintOutput},   {"/usr/sbin/lvs", kPrintOutput},
                              {nullptr, nullptr}};
// A null script: the exports parser library of the build.
constexpr Standin kExportent[] = {{VEXO_FUZZ_EXPORTENT, nullptr}, {nullptr, nullptr}};

}  // namespace

const Target kTargets[] = {
    {"keyvalue", FuzzKeyValue, nullptr, nullptr},
    {"section", FuzzSection, nullptr, nullptr},
    {"settings", FuzzSettings, kSettingsDirs, nullptr},
    {"strlist", FuzzStrList, nullptr, nullptr},
    {"spacemap", FuzzSpaceMap, nullptr, nullptr},
    {"superblock", FuzzSuperBlock, nullptr, nullptr},
    {"poolmeta", FuzzPoolMeta, nullptr, nullptr},
    {"tooloutput", FuzzToolOutput, kToolDirs, kTools},
    {"vspace", FuzzVSpaceLayer, kTmp, nullptr},
    {"macstream", FuzzMacStream, nullptr, nullptr},
    {"versionfile", FuzzVersionFile, kTmp, nullptr},
    {"smbconf", FuzzSmbConf, kSmbDirs, nullptr},
    {"exports", FuzzExports, kExportsDirs, kExportent},
    {"usbdevices", FuzzUsbDevices, kUsbDirs, nullptr},
    {"schedule", FuzzSchedule, kScheduleDirs, nullptr},
    {"servconf", FuzzServiceConf, nullptr, nullptr},
    {"taskrecord", FuzzTaskRecord, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace vexofuzz
