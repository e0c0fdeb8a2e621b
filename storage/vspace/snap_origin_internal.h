// Shared by the snapshot-origin units: the dmsetup commands.
#ifndef VEXO_SNAP_ORIGIN_INTERNAL_H
#define VEXO_SNAP_ORIGIN_INTERNAL_H

#include <string>
#include <vector>

namespace vexosnap {

// The room of a command line as the logs show it; a longer one is not run.
inline constexpr size_t kCmdBuf = 512;

// One dmsetup run: the shell line it stands for, its arguments after the
// program and the table line it reads on its standard input (empty: none).
struct DmCommand {
    std::string line;
    bool fit = false;
    std::vector<std::string> args;
    std::string input;
};

// A command that loads a table, "echo 0 <sectors> snapshot-origin <device> |
// dmsetup <verb> <name> ...": fmt takes the sectors, the device below, the
// name and "/dev/null", in that order.
DmCommand DmTableCommand(const char *fmt, const char *verb, long long sectors, const char *szDevBelow,
                         const char *szName);
// A command on the device alone, "dmsetup <verb> <name> ...": fmt takes the
// name and "/dev/null".
DmCommand DmNameCommand(const char *fmt, const char *verb, const char *szName);
// Runs "dmsetup", found on PATH, with the arguments and the table line, its
// standard error on this process's standard output and its own output on
// /dev/null ("2>&1 > /dev/null").  True when it exited with 0; a line that did
// not fit is not run.
bool DmRun(const DmCommand &cmd);

}  // namespace vexosnap

#endif
