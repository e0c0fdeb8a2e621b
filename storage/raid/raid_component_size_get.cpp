// The member size of an array from sysfs.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "raid_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_component_size_get");

namespace {

// At most this many bytes of component_size are read; a file that fills them is not a number.
constexpr size_t kSizeText = 50;
// Minors of a partitionable array: 64 per array.
constexpr int kMdpMinors = 64;

// The major number of partitionable md devices: the number in front of "mdp"
// in the block-device section of /proc/devices; -1 when it has none.
int ReadMdpMajor() {
    vlibc::UniqueFile fp(fopen("/proc/devices", "re"));  // path-ok: /proc
    if (!fp) {
        return -1;
    }
    vexoraid::WordReader words(fp.get());
    std::string word, previous;
    bool block = false;
    int number = -1, mdp = -1;
    while (words.Next(&word)) {
        if (word[0] >= '0' && word[0] <= '9') {
            number = atoi(word.c_str());
        } else if (previous == "Block" && word == "devices:") {
            block = true;
        } else if (block && word == "mdp") {
            mdp = number;
        }
        previous = word;
    }
    return mdp;
}

// Read at the first lookup of the process and kept.
int MdpMajor() {
    static const int major = ReadMdpMajor();
    return major;
}

}  // namespace

namespace vexoraid {

uint64_t RaidComponentSizeGet(int fd) {
    int maj = 0, min = 0;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        maj = static_cast<int>(major(st.st_rdev));
        min = static_cast<int>(minor(st.st_rdev));
    }
    const int mdp = MdpMajor();
    char path[64];
    if (mdp >= 0 && maj == mdp) {
        snprintf(path, sizeof path, "/sys/block/md_d%d/md/component_size", min / kMdpMinors);
    } else {
        snprintf(path, sizeof path, "/sys/block/md%d/md/component_size", min);
    }
    vlibc::UniqueFd in(open(path, O_RDONLY | O_CLOEXEC));  // path-ok: /sys
    if (!in) {
        return 0;
    }
    char text[kSizeText + 1];
    ssize_t n = read(in.get(), text, kSizeText);
    if (n < 0 || static_cast<size_t>(n) == kSizeText) {
        return 0;
    }
    text[n] = '\0';
    return strtoull(text, nullptr, 10) * 2;
}

}  // namespace vexoraid
