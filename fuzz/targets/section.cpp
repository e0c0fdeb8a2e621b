// [section] files: the listing, the reader, and every writer checked against
// the reader.  Whatever the reader takes as the pairs of a section must read
// back the same after a writer reported success; a refused write changes
// nothing.
#include <map>
#include <string>
#include <vector>

#include "../fuzz_target.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

using vexofuzz::Pairs;
using vexofuzz::PairsOf;
constexpr const char *kFormats[] = {"%s=%s\n", "%s=\"%s\"\n", "%s = %s\n"};

struct Hash {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
    ~Hash() { VLIBCSzHashFree(h); }
};

// The pairs of a section as the reader gives them; rc its result.
Pairs Read(const std::string &file, const char *section, int *rc = nullptr) {
    Hash g;
    int n = VLIBCFileGetSection(file.c_str(), section, &g.h);
    VEXO_FUZZ_CHECK(n < 0 || n == g.h->nItem);
    if (rc) {
        *rc = n;
    }
    return PairsOf(g.h);
}

std::vector<std::string> Names(const std::string &file) {
    std::vector<std::string> names;
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    int n = VLIBCFileEnumSection(file.c_str(), &list);
    for (int i = 0; n > 0 && i < list->nItem; ++i) {
        names.push_back(list->ppszItem[i]);
    }
    VLIBCSzListFree(list);
    return names;
}

// Every listed section's pairs, first occurrence of each name.
std::map<std::string, Pairs> All(const std::string &file, const std::vector<std::string> &names) {
    std::map<std::string, Pairs> all;
    for (const std::string &n : names) {
        if (!all.count(n)) {
            all[n] = Read(file, n.c_str());
        }
    }
    return all;
}

// After a change of section `changed` (now holding `expect`), every other
// section reads as before.
void ExpectOthersKept(const std::string &file, const std::map<std::string, Pairs> &before,
                      const std::string &changed) {
    for (const auto &[name, pairs] : before) {
        if (name != changed) {
            VEXO_FUZZ_CHECK(Read(file, name.c_str()) == pairs);
        }
    }
}

// The pairs as a writer of `format` leaves them: a value that is itself
// enclosed in double quotes is written as it stands and read without them,
// unless the format puts quotes of its own around it.
Pairs AsWritten(Pairs pairs, const char *format) {
    if (std::string_view(format).find("\"%s\"") != std::string_view::npos) {
        return pairs;
    }
    for (auto &[key, value] : pairs) {
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
    }
    return pairs;
}

}  // namespace

extern "C" int FuzzSection(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string file = vexofuzz::WriteScratch("s.conf", input);
    const char *format = kFormats[size % 3];

    const std::vector<std::string> allNames = Names(file);
    std::vector<std::string> names = allNames;
    if (names.size() > 16) {
        names.resize(16);
    }
    const std::map<std::string, Pairs> before = All(file, names);
    for (const auto &[name, pairs] : before) {
        for (const auto &[key, value] : pairs) {
            char buf[64];
            int rc = VLIBCFileGetSectionValue(file.c_str(), name.c_str(), key.c_str(), buf, sizeof buf);
            VEXO_FUZZ_CHECK(rc == 0 && value.compare(0, sizeof buf - 1, buf) == 0);
            break;
        }
    }

    // The pair to set comes from the input's last line: raw key and value
    // around its first '='.
    std::string_view last = input.substr(input.rfind('\n') == std::string_view::npos ? 0 : input.rfind('\n') + 1);
    last = last.substr(0, last.find('\0'));
    const size_t eq = last.find('=');
    const std::string key(last.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? "v" : last.substr(eq + 1));

    for (const auto &[name, pairs] : before) {
        std::string old;
        VEXO_FUZZ_CHECK(vexofuzz::ReadFile(file, old));
        if (VLIBCFileSetSectionValue(file.c_str(), name.c_str(), key.c_str(), value.c_str(), format) == 0) {
            Pairs expect = pairs;
            expect[key] = value;
            VEXO_FUZZ_CHECK(Read(file, name.c_str()) == AsWritten(expect, format));
            ExpectOthersKept(file, before, name);
            VEXO_FUZZ_CHECK(Names(file) == allNames);
        } else {
            std::string now;
            VEXO_FUZZ_CHECK(vexofuzz::ReadFile(file, now) && now == old);
        }
        break;  // one section is enough: the rest is the same code
    }

    // The whole section written back from its own pairs, and renamed.
    const std::map<std::string, Pairs> now = All(file, names);
    auto present = [&](const char *n) {
        for (const std::string &name : allNames) {
            if (name == n) {
                return true;
            }
        }
        return false;
    };
    for (const auto &[name, pairs] : now) {
        Hash g;
        VLIBCFileGetSection(file.c_str(), name.c_str(), &g.h);
        VEXO_FUZZ_CHECK(VLIBCFileSetSection(file.c_str(), name.c_str(), nullptr, g.h, format) == 1);
        VEXO_FUZZ_CHECK(Read(file, name.c_str()) == AsWritten(pairs, format));
        ExpectOthersKept(file, now, name);
        if (!present("fuzz-renamed") && name.find('\n') == std::string::npos) {
            VEXO_FUZZ_CHECK(VLIBCFileSetSection(file.c_str(), name.c_str(), "fuzz-renamed", g.h, format) == 1);
            VEXO_FUZZ_CHECK(Read(file, "fuzz-renamed") == AsWritten(pairs, format));
            int rc = 0;
            Read(file, name.c_str(), &rc);
            VEXO_FUZZ_CHECK(rc == 0);
        }
        if (!present("fuzz-added")) {
            VEXO_FUZZ_CHECK(VLIBCFileAddSection(file.c_str(), "fuzz-added", g.h, format) == 1);
            VEXO_FUZZ_CHECK(Read(file, "fuzz-added") == AsWritten(pairs, format));
            VEXO_FUZZ_CHECK(VLIBCFileRemoveSection(file.c_str(), "fuzz-added") == 1);
            int rc = 0;
            Read(file, "fuzz-added", &rc);
            VEXO_FUZZ_CHECK(rc == 0);
        }
        break;
    }
    for (const std::string &n : names) {
        VLIBCFileRemoveSection(file.c_str(), n.c_str());
    }
    return 0;
}
