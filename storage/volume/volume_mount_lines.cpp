// The lines of the kernel's mount table as the removable-disk records read them.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "../fs/fs_internal.h"
#include "volume_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Walks the mount table, splits each line into fields in place and hands the accepted ones to a
// callback, which can match the source against a disk with SourceOfDisk. The fields are views into
// the line buffer, which the next read overwrites, so a callback must copy what it keeps.
VLIBC_UNIT("volume_mount_lines");

namespace vexovol {

bool ForEachMountLine(const std::function<bool(const MountLine &)> &fn) {
    vlibc::UniqueFile fp(fopen(vexofs::kMountTable, "re"));  // path-ok: /proc
    if (!fp) {
        return false;
    }
    // Whole lines, however long: a piece of a line is never taken for a line of its own.
    char *line = nullptr;
    size_t cap = 0;
    // Captured by reference because getline may move the buffer as it grows.
    vlibc::ScopeExit freeLine([&line] { free(line); });
    ssize_t len;
    while ((len = getline(&line, &cap, fp.get())) >= 0) {
        std::string_view rest(line, static_cast<size_t>(len));
        if (!rest.empty() && rest.back() == '\n') {
            rest.remove_suffix(1);
        }
        // The seventh slot serves to notice surplus fields: a longer line ends with n at 7 and is
        // skipped.
        std::string_view fields[7];
        size_t n = 0;
        while (n < 7) {
            const size_t start = rest.find_first_not_of(" \t");
            if (start == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(start);
            const size_t end = rest.find_first_of(" \t");
            fields[n++] = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        }
        if (n != 6 || fields[2] == vexofs::kUnionFsType) {
            continue;
        }
        if (!fn(MountLine{fields[0], fields[1], fields[2], fields[3]})) {
            break;
        }
    }
    // Also reached when fn stopped the walk, so true tells only that the table was opened.
    return true;
}

bool SourceOfDisk(std::string_view source, std::string_view dev, int *pPartition) {
    constexpr std::string_view kDev = "/dev/";
    if (dev.empty() || source.substr(0, kDev.size()) != kDev) {
        return false;
    }
    source.remove_prefix(kDev.size());
    if (source.substr(0, dev.size()) != dev) {
        return false;
    }
    const std::string_view rest = source.substr(dev.size());
    if (rest.empty()) {
        *pPartition = -1;
        return true;
    }
    // For dev sdq, the source /dev/sdq12 leaves "12" here and gives partition 12.
    if (rest.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    *pPartition = atoi(std::string(rest).c_str());
    return true;
}

}  // namespace vexovol
