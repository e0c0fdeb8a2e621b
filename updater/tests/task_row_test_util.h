// What the tests of the upgrade rows that move backup tasks into the
// scheduler share: the task files, and a plug-in that records every run.
#ifndef UPDATER_TESTS_TASK_ROW_TEST_UTIL_H
#define UPDATER_TESTS_TASK_ROW_TEST_UTIL_H

#include <sstream>
#include <string>
#include <vector>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"

namespace rowtest {

constexpr char kWork[] = "/tmp/scheduled_tasks";
constexpr char kMaster[] = "/usr/vexo/etc/scheduled_tasks";
constexpr char kPluginLog[] = "/tmp/plugin.log";

// A plug-in of the task scheduler's event (its folder under /usr/libexec)
// that answers its version and writes a line to kPluginLog for every run:
// its stage, then its ORG_, NEW_ and RESULT variables in order.
inline void PlaceRecordingPlugin(vexotest::Sandbox &sb, const std::string &event) {
    sb.PlaceProgram("/usr/libexec/" + event + "/rec",
                    "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n"
                    "echo \"$1 $(env | grep -E '^(ORG_|NEW_|RESULT=)' | sort | tr '\\n' ' ')\" >> /tmp/plugin.log\n");
}

// The lines the plug-in wrote, in order.
inline std::vector<std::string> PluginLines() {
    std::vector<std::string> lines;
    std::istringstream in(coretest::ReadText(kPluginLog));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The syslog texts after the first `logged` of them.
inline std::vector<std::string> SyslogSince(vexotest::Sandbox &sb, size_t logged) {
    const std::vector<std::string> texts = sb.SyslogTexts();
    return {texts.begin() + static_cast<long>(logged), texts.end()};
}

}  // namespace rowtest

#endif
