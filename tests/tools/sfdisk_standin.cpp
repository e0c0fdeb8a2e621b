#include "tools/sfdisk_standin.h"

#include <stdio.h>

#include <string_view>

namespace vexotest {

namespace {

// A word the shell reads back as exactly this text.
std::string ShellQuote(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string DiskName(std::string_view disk) {
    constexpr std::string_view dev = "/dev/";
    return std::string(disk.substr(0, dev.size()) == dev ? disk.substr(dev.size()) : disk);
}

}  // namespace

std::string SfdiskStandin(const std::vector<SfdiskPartition> &parts) {
    std::string s = "#!/bin/sh\n"
                    "# Stand-in for the platform's sfdisk: one line per known partition.\n"
                    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> " +
                    std::string(kSfdiskArgsLog) +
                    "\n"
                    "printf '\\n' >> " +
                    std::string(kSfdiskArgsLog) +
                    "\n"
                    "[ \"$#\" -eq 4 ] && [ \"$1\" = -l ] && [ \"$2\" = -uS ] || exit 1\n";
    for (const SfdiskPartition &p : parts) {
        std::string disk = DiskName(p.disk);
        uint64_t end = p.start + uint64_t(p.size) - 1;
        char type[16];
        snprintf(type, sizeof type, "%x", p.type);
        std::string line = "/dev/" + disk + std::to_string(p.number) + " " + std::to_string(p.start) + " " +
                           std::to_string(end) + " " + std::to_string(p.size) + " " + type + " Linux";
        s += "if [ \"$3\" = " + ShellQuote("-N" + std::to_string(p.number)) + " ] && [ \"$4\" = " +
             ShellQuote("/dev/" + disk) + " ]; then\n"
             "    printf '%s\\n' " + ShellQuote(line) + "\n"
             "    exit 0\n"
             "fi\n";
    }
    return s + "exit 1\n";
}

std::string SfdiskArgsRecord(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r + "\n";
}

}  // namespace vexotest
