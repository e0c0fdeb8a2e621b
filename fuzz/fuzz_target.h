// The fuzz targets of the system's readers and writers: one entry per file
// format, each taking one input as a fuzzer hands it over.  The same entries
// are run by the fuzzers (fuzz_main.cpp, clang only) and by the replay test
// over the seed corpus (tests/replay_test.cpp), so a regression shows in
// either.
//
// An entry returns 0.  A reader or writer that breaks its promise on an input
// (a pair that does not read back, a round trip that changes a value) aborts
// through VEXO_FUZZ_CHECK, which the fuzzer reports as a crash; memory errors
// and undefined behaviour are the sanitizers'.
#ifndef VEXO_FUZZ_TARGET_H
#define VEXO_FUZZ_TARGET_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>

#include "tools/hash_pairs.h"
#include "vlibc/szhash.h"

extern "C" {
int FuzzKeyValue(const uint8_t *data, size_t size);
int FuzzSection(const uint8_t *data, size_t size);
int FuzzSettings(const uint8_t *data, size_t size);
int FuzzStrList(const uint8_t *data, size_t size);
int FuzzSpaceMap(const uint8_t *data, size_t size);
int FuzzSuperBlock(const uint8_t *data, size_t size);
int FuzzPoolMeta(const uint8_t *data, size_t size);
int FuzzToolOutput(const uint8_t *data, size_t size);
int FuzzVSpaceLayer(const uint8_t *data, size_t size);
int FuzzMacStream(const uint8_t *data, size_t size);
int FuzzVersionFile(const uint8_t *data, size_t size);
int FuzzSmbConf(const uint8_t *data, size_t size);
int FuzzExports(const uint8_t *data, size_t size);
int FuzzUsbDevices(const uint8_t *data, size_t size);
int FuzzSchedule(const uint8_t *data, size_t size);
int FuzzServiceConf(const uint8_t *data, size_t size);
int FuzzTaskRecord(const uint8_t *data, size_t size);
}

// What the stand-ins of the md and LVM tools print.
#define VEXO_FUZZ_TOOL_OUTPUT "/tmp/vexofuzz-tool-output"
// The stand-in path under which the exports parser library is placed.
#define VEXO_FUZZ_EXPORTENT "/usr/lib/libexportent.so"

namespace vexofuzz {

using Entry = int (*)(const uint8_t *data, size_t size);

// A folder at a fixed path that a target writes its input to.  kKeep: the
// folder's present content stays visible (a private overlay over it); kEmpty:
// it starts empty (a private tmpfs over it).
struct FixedDir {
    const char *path;
    enum Kind { kKeep, kEmpty } kind;
};

// A program at a fixed path that the code under test runs, played by a
// script, or with a null script a library of the build that it loads.
struct Standin {
    const char *path;
    const char *script;
};

struct Target {
    const char *name;          // the fuzzer's name and its corpus folder: fuzz/corpus/<name>/
    Entry entry;
    const FixedDir *dirs;      // null, or ends with a null path: the fixed folders it writes
    const Standin *standins;   // null, or ends with a null path: placed once its folders are private
};

// Every target, ended by a row with a null name.
extern const Target kTargets[];
const Target *FindTarget(std::string_view name);

// Gives the process a mount namespace of its own (where /dev/log leads nowhere,
// unless emptyOnly) in which each fixed folder of
// the target is private and writable (kEmpty folders only with emptyOnly), so
// that nothing it writes there reaches the host.  false with a message on
// stderr when that cannot be had.
bool EnterPrivateDirs(const Target &target, bool emptyOnly = false);
// Writes the target's stand-ins (in its private folders), a null script as a
// copy of the file at library; false with a message on stderr when one cannot
// be written.
bool PlaceStandins(const Target &target, const char *library);

// --- helpers for the entries

// The pairs of a string hash, by key.
using Pairs = std::map<std::string, std::string>;
using vexotest::PairsOf;

// The input as text (it may hold NUL bytes).
inline std::string_view Text(const uint8_t *data, size_t size) {
    return std::string_view(reinterpret_cast<const char *>(data), size);
}
// The input up to its first NUL, as a C string takes it.
inline std::string CText(const uint8_t *data, size_t size) {
    std::string_view t = Text(data, size);
    return std::string(t.substr(0, t.find('\0')));
}

// A private folder of this process below $TMPDIR (or /tmp), made once.
const std::string &ScratchDir();
// ScratchDir()/name, written with content (replaced whole); its path.
std::string WriteScratch(const char *name, std::string_view content);
// Writes content to a fixed path (creating, replacing whole); false on failure.
bool WriteFile(const std::string &path, std::string_view content, int mode = 0644);
// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string &path, std::string &out);

[[noreturn]] void CheckFailed(const char *file, int line, const char *what);

}  // namespace vexofuzz

#define VEXO_FUZZ_CHECK(cond)                                     \
    do {                                                          \
        if (!(cond)) {                                            \
            ::vexofuzz::CheckFailed(__FILE__, __LINE__, #cond);   \
        }                                                         \
    } while (0)

#endif
