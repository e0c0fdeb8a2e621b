// What the copy tests build and read back: AppleDouble files of two entries,
// companions with attributes, and the metadata of a file in each volume form.
#ifndef SHARES_TESTS_COPY_FIXTURE_H
#define SHARES_TESTS_COPY_FIXTURE_H

#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "ea_fixture.h"
#include "vexo/eas.h"

namespace copytest {

using Attrs = std::vector<std::pair<std::string, std::string>>;

inline void Put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + i] = char(v >> (24 - 8 * i));
    }
}
inline uint32_t Get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = v << 8 | uint8_t(s[at + i]);
    }
    return v;
}

// An AppleDouble 2 file of two entries: the Finder information (32 bytes at
// 50) and the fork at 82.
inline std::string Ad2(const std::string &filler, const std::string &finder, const std::string &fork) {
    std::string s(82, '\0');
    Put32(s, 0, 0x00051607);
    Put32(s, 4, 0x00020000);
    std::string fill = filler.substr(0, 16);
    fill.resize(16, '\0');
    s.replace(8, 16, fill);
    s[25] = 2;
    Put32(s, 26, 9);
    Put32(s, 30, 50);
    Put32(s, 34, 32);
    Put32(s, 38, 2);
    Put32(s, 42, 82);
    Put32(s, 46, uint32_t(fork.size()));
    std::string info = finder.substr(0, 32);
    info.resize(32, '\0');
    s.replace(50, 32, info);
    return s + fork;
}

// Writes an AppleDouble file and adds the attributes to it (the attribute
// block grows inside the Finder-information entry, the fork moves behind it).
inline void WriteAdWithAttrs(const std::string &path, const std::string &ad, const Attrs &attrs) {
    coretest::WriteText(path, ad);
    if (attrs.empty()) {
        return;
    }
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    VEXO_EAS *h = VEXOEASOpen(fd, VEXO_EAS_LOCK_WRITE);
    ASSERT_NE(nullptr, h) << path;
    for (const auto &[name, value] : attrs) {
        EXPECT_GE(VEXOEASWrite(h, name.c_str(), value.data(), int(value.size()), 0, VEXO_EAS_REPLACE), 0) << name;
    }
    VEXOEASClose(h);
    close(fd);
}

// The Finder information (first 32 bytes of entry 9) and the fork (entry 2)
// of an AppleDouble file; both empty when it cannot be read.
struct AdParts {
    std::string finder;
    std::string fork;
    bool operator==(const AdParts &o) const { return finder == o.finder && fork == o.fork; }
};
inline AdParts ReadAd(const std::string &path) {
    const std::string s = coretest::ReadText(path);
    AdParts p;
    if (s.size() < 26) {
        return p;
    }
    const unsigned count = uint8_t(s[24]) << 8 | uint8_t(s[25]);
    for (unsigned i = 0; i < count && 26 + 12 * (i + 1) <= s.size(); ++i) {
        const uint32_t id = Get32(s, 26 + 12 * i);
        const uint32_t off = Get32(s, 30 + 12 * i);
        const uint32_t len = Get32(s, 34 + 12 * i);
        if (id == 9 && off + 32 <= s.size()) {
            p.finder = s.substr(off, 32);
        } else if (id == 2 && off + len <= s.size()) {
            p.fork = s.substr(off, len);
        }
    }
    return p;
}

}  // namespace copytest

#endif
