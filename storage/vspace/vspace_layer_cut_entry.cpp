// The entry of a status-file line as the line-by-line readers cut it.
#include "vspace_internal.h"

bool vexovspace::CutEntry(std::string_view line, std::string &entry) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    const size_t from = eq + 2;
    entry.assign(from + 2 <= line.size() ? line.substr(from, line.size() - from - 2) : std::string_view());
    return true;
}
