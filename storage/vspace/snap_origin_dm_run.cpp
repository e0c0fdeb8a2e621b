// The dmsetup commands of the snapshot-origin layer, run without a shell.
#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "snap_origin_internal.h"

namespace vexosnap {

namespace {
// Fills the last %s of the logged line; the real redirection is set in DmRun.
constexpr char kDevNull[] = "/dev/null";
}  // namespace

// Verb create, 2048 sectors, device /dev/sdb1 and name vol1-origin give the arguments create and
// vol1-origin and the input line "0 2048 snapshot-origin /dev/sdb1".
DmCommand DmTableCommand(const char *fmt, const char *verb, long long sectors, const char *szDevBelow,
                         const char *szName) {
    DmCommand cmd;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Nothing executes this text, but its fit decides in DmRun whether the command runs at all.
    cmd.fit = vlibc::FormatFit(cmd.line, kCmdBuf, fmt, sectors, szDevBelow, szName, kDevNull);
#pragma GCC diagnostic pop
    cmd.args = {verb, szName};
    // What echo writes into the pipe.
    cmd.input = "0 " + std::to_string(sectors) + " snapshot-origin " + szDevBelow + "\n";
    return cmd;
}

// input stays empty here, which makes DmRun spawn dmsetup without a table line.
DmCommand DmNameCommand(const char *fmt, const char *verb, const char *szName) {
    DmCommand cmd;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    cmd.fit = vlibc::FormatFit(cmd.line, kCmdBuf, fmt, szName, kDevNull);
#pragma GCC diagnostic pop
    cmd.args = {verb, szName};
    return cmd;
}

bool DmRun(const DmCommand &cmd) {
    if (!cmd.fit) {
        return false;
    }
    // argv borrows the strings of cmd.args, so cmd must stay unchanged until the spawn returns;
    // the null entry ends the list.
    std::vector<const char *> argv{"dmsetup"};
    for (const std::string &arg : cmd.args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    vlibc::ProcRedirect redirect;
    redirect.errToCallerOut = true;
    redirect.quiet = true;
    // path-ok: device-mapper names and device nodes
    const int wait = cmd.input.empty() ? vlibc::ProcSpawn(argv.data(), redirect)
                                       // path-ok: device-mapper names and device nodes
                                       : vlibc::ProcSpawnInput(argv.data(), cmd.input, redirect);
    return vlibc::ProcExitStatus(wait) == 0;
}

}  // namespace vexosnap
