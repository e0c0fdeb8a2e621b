// Shared by the units of the LVM layer.
#ifndef VEXO_LVM_INTERNAL_H
#define VEXO_LVM_INTERNAL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vexo/lvm.h"

namespace vexolvm {

// The buffer the tools' command lines are built in: a line that would not fit is not run.
inline constexpr size_t kCmdBuf = 512;

inline constexpr char kVgs[] = "/sbin/vgs";
inline constexpr char kPvs[] = "/sbin/pvs";
inline constexpr char kLvremove[] = "/sbin/lvremove";
inline constexpr char kVgremove[] = "/sbin/vgremove";
inline constexpr char kPvremove[] = "/sbin/pvremove";
inline constexpr char kRm[] = "/bin/rm";  // path-ok: run on root's own /dev names only

// Group paths that the removals act on begin so.
inline bool IsVgPath(const char *path) { return path && strncmp(path, "/dev/vg", 7) == 0; }

// Runs the words and hands each line of their standard output to fn (its line
// feed cut; a last line without one is taken whole); fn returns false to stop
// reading.  Standard error goes to /dev/null.  false when nothing could be started.
template <typename Fn>
bool ForEachOutputLine(const std::vector<std::string> &words, Fn &&fn) {
    vlibc::ProcArgv argv(words[0].c_str());
    for (size_t i = 1; i < words.size(); ++i) {
        argv.Push(words[i].c_str());
    }
    vlibc::ProcReader tool;
    if (!tool.Open(words[0].c_str(), argv.get()) || !tool.get()) {
        return false;
    }
    char *line = nullptr;
    size_t cb = 0;
    vlibc::ScopeExit freeLine([&] { free(line); });
    ssize_t n;
    while ((n = getline(&line, &cb, tool.get())) > 0) {
        if (line[n - 1] == '\n') {
            line[n - 1] = '\0';
        }
        if (!fn(std::string_view(line))) {
            break;
        }
    }
    return true;
}

// The fields of text between any of the separators; empty fields are dropped.
inline std::vector<std::string> SplitAny(std::string_view text, std::string_view seps) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < text.size()) {
        const size_t b = text.find_first_not_of(seps, i);
        if (b == std::string_view::npos) {
            break;
        }
        const size_t e = text.find_first_of(seps, b);
        fields.emplace_back(text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
        i = e == std::string_view::npos ? text.size() : e;
    }
    return fields;
}

// Copies text into a fixed field, cut to its size.
template <size_t N>
inline void SetField(char (&field)[N], std::string_view text) {
    snprintf(field, N, "%.*s", int(text.size() < N ? text.size() : N - 1), text.data());
}

}  // namespace vexolvm

#endif
