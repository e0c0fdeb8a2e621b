// The process listing: what the appliance's "ps -I" (narrow) and "ps -Iwww"
// (wide) give the library, read from /proc instead of from a ps program.
//
// One entry per process, in ascending pid order: its pid and its command text,
// the command line with its arguments separated by blanks, or the process name
// in square brackets ("[kthreadd]") for a process without a command line
// (kernel threads, zombies).  The narrow listing cuts every command text to
// kProcListNarrowWidth bytes; the wide listing keeps it whole.  A process that
// ends while the listing is made is left out.
#ifndef PLATFORM_PROC_LIST_H
#define PLATFORM_PROC_LIST_H

#include <stddef.h>

#include <string>
#include <vector>

namespace platform {

inline constexpr size_t kProcListNarrowWidth = 80;

enum class ProcListWidth { kNarrow, kWide };

struct ProcListEntry {
    int pid = 0;
    std::string command;
};

// Lists the processes of the proc file system mounted at procRoot.  false (with
// errno set) when the folder cannot be read; *entries is then empty.
bool ProcList(ProcListWidth width, std::vector<ProcListEntry> *entries, const char *procRoot = "/proc");

}  // namespace platform

#endif
