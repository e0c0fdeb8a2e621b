// What the metadata tests look at: entries, modes, DOS bits, access times, the
// attributes of a stream file, and old resource streams to upgrade.
#ifndef SHARES_TESTS_EA_FIXTURE_H
#define SHARES_TESTS_EA_FIXTURE_H

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "vexo/eas.h"
#include "vlibc/xstat.h"

namespace eatest {

// A valid AppleDouble companion: the magic, version 2, no entries.
inline std::string Companion() {
    return std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(74, '\0');
}

inline bool Exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

inline uint32_t DosBits(const std::string &path) {
    VEXOSTAT st {};
    EXPECT_EQ(0, VLIBCFileStat(path.c_str(), VEXOST_BASIC | VEXOST_EXTRA, &st)) << path;
    return st.attr[VEXOST_ATTR_DOS];
}

inline mode_t Mode(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

inline void SetAtime(const std::string &path, time_t sec) {
    struct timespec ts[2] = {{sec, 0}, {UTIME_OMIT, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW)) << path;
}

// The attributes of a stream file as (name, value), in table order.
inline std::vector<std::pair<std::string, std::string>> StreamAttrs(const std::string &stream) {
    std::vector<std::pair<std::string, std::string>> out;
    int fd = open(stream.c_str(), O_RDONLY);
    VEXO_EAS *h = fd >= 0 ? VEXOEASOpen(fd, VEXO_EAS_LOCK_READ) : nullptr;
    if (h) {
        const std::string bytes = coretest::ReadText(stream);
        for (int i = 0; i < h->header.attrCount; ++i) {
            out.emplace_back(h->pEntries[i].szName, bytes.substr(h->pEntries[i].offset, h->pEntries[i].length));
        }
        VEXOEASClose(h);
    }
    if (fd >= 0) {
        close(fd);
    }
    return out;
}

// An old resource stream with a Finder entry and, when afpBits >= 0, an AFP entry.
inline std::string OldResource(uint16_t finderFlags, int afpBits) {
    std::string s(26 + 24, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            s[at + i] = char(v >> (24 - 8 * i));
        }
    };
    put32(0, 0x00051607);
    put32(4, 0x00020000);
    s[25] = afpBits >= 0 ? 2 : 1;
    put32(26, 9);
    put32(30, 100);
    put32(34, 32);
    if (afpBits >= 0) {
        put32(38, 14);
        put32(42, 140);
        put32(46, 16);
    }
    s.resize(160, '\0');
    s[108] = char(finderFlags >> 8);
    s[109] = char(finderFlags);
    if (afpBits >= 0) {
        s[142] = char(afpBits >> 8);
        s[143] = char(afpBits);
    }
    return s;
}

}  // namespace eatest

#endif
