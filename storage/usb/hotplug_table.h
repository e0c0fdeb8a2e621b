// Reading the hot-plug tables /tmp/usbtab and /tmp/satatab.
#ifndef VEXO_HOTPLUG_TABLE_H
#define VEXO_HOTPLUG_TABLE_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string_view>

#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexousb {

// How reading a table ended.
enum class TableRead {
    kDone,        // read to its end, or the caller stopped
    kMissing,     // there is no table: no device of its kinds
    kOpenFailed,  // errno tells why
    kReadFailed,  // a read stopped before the end (errno), or the table is too large
};

// The most a table is read: the hot-plug handling writes a line per device, and
// anything longer is not one of its tables.
inline constexpr size_t kTableMaxBytes = 64 * 1024;

// The device name of a table line: its first token, up to a blank, '=', tab
// or line end; empty when the line has none.
inline std::string_view TableLineName(std::string_view line) {
    constexpr std::string_view kSeparators = " =\t\n";
    const size_t from = line.find_first_not_of(kSeparators);
    if (from == std::string_view::npos) {
        return {};
    }
    line.remove_prefix(from);
    return line.substr(0, line.find_first_of(kSeparators));
}

// Calls fn(name) for the name of every line of the table that has one, until
// fn returns false.  The tables lie in /tmp, where anyone may put something at
// their names first: only a regular file of root's is read (OpenRegular), and no
// more than kTableMaxBytes of it.
template <typename Fn>
TableRead ForEachTableName(const char *szTable, Fn fn) {
    // path-ok: root's own hot-plug tables (fixed names its callers give)
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(szTable);
    if (!fp) {
        // A folder at the name is a table that cannot be read, as it always was.
        return errno == ENOENT   ? TableRead::kMissing
               : errno == EISDIR ? TableRead::kReadFailed
                                 : TableRead::kOpenFailed;
    }
    char *line = nullptr;
    size_t cap = 0;
    size_t total = 0;
    vlibc::ScopeExit freeLine([&line] { free(line); });
    ssize_t n;
    while ((n = getline(&line, &cap, fp.get())) >= 0) {
        total += static_cast<size_t>(n);
        if (total > kTableMaxBytes) {
            errno = EFBIG;
            return TableRead::kReadFailed;
        }
        const std::string_view name = TableLineName(line);
        if (!name.empty() && !fn(name)) {
            return TableRead::kDone;
        }
    }
    return ferror(fp.get()) ? TableRead::kReadFailed : TableRead::kDone;
}

}  // namespace vexousb

#endif
