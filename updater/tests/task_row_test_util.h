// What the tests of the upgrade rows that move backup tasks into the
// scheduler share: the task files, and a plug-in that records every run.
#ifndef UPDATER_TESTS_TASK_ROW_TEST_UTIL_H
#define UPDATER_TESTS_TASK_ROW_TEST_UTIL_H

#include <algorithm>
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
// that answers its version and, for every run, adds to kPluginLog a line
// "@ <stage>" and the variables it was given, as the shell's own `export -p`
// prints them: the shell alone, for a row starts it some hundred times and
// every program more it started would cost as much again.
inline void PlaceRecordingPlugin(vexotest::Sandbox &sb, const std::string &event) {
    sb.PlaceProgram("/usr/libexec/" + event + "/rec",
                    "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n"
                    "{ echo \"@ $1\"; export -p; } >> /tmp/plugin.log\n");
}

// One line for every run, in order: its stage, then its ORG_, NEW_ and
// RESULT variables sorted, each followed by a space.
inline std::vector<std::string> PluginLines() {
    std::vector<std::string> lines;
    std::vector<std::string> vars;
    std::string stage;
    bool open = false;
    auto close = [&] {
        if (!open) {
            return;
        }
        std::sort(vars.begin(), vars.end());
        std::string line = stage + " ";
        for (const std::string &v : vars) {
            const bool kept = v.rfind("ORG_", 0) == 0 || v.rfind("NEW_", 0) == 0 || v.rfind("RESULT=", 0) == 0;
            if (kept) {
                line += v + " ";
            }
        }
        lines.push_back(line);
        vars.clear();
    };
    std::istringstream in(coretest::ReadText(kPluginLog));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("@ ", 0) == 0) {
            close();
            stage = line.substr(2);
            open = true;
        } else if (line.rfind("export ", 0) == 0) {
            vars.push_back(line.substr(7));
        } else if (!vars.empty()) {
            vars.back() += "\n" + line;  // a value that holds a line break
        }
    }
    close();
    return lines;
}

// The syslog texts after the first `logged` of them.
inline std::vector<std::string> SyslogSince(vexotest::Sandbox &sb, size_t logged) {
    const std::vector<std::string> texts = sb.SyslogTexts();
    return {texts.begin() + static_cast<long>(logged), texts.end()};
}

}  // namespace rowtest

#endif
