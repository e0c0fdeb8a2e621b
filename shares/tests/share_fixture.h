// A sandbox with the account files of a small appliance and an smb.conf of
// shares, and the test's handles on records and databases.
#ifndef SHARES_TESTS_SHARE_FIXTURE_H
#define SHARES_TESTS_SHARE_FIXTURE_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "account_fixture.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vlibc/szlist.h"

namespace sharetest {

inline constexpr char kSmbConf[] = "/usr/vexo/etc/smb.conf";
inline constexpr char kShareDb[] = "/tmp/.db.vexoshare.3827";
inline constexpr char kGlobal[] = "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A share section as the writer lays it out: a header and tab-indented pairs.
inline std::string Section(const std::string &name, const Pairs &pairs) {
    std::string s = "[" + name + "]\n";
    for (const auto &[k, v] : pairs) {
        s += "\t" + k + "=" + v + "\n";
    }
    return s;
}

// A plain share section with the keys every written share has.
inline std::string PlainShare(const std::string &name, const std::string &path, const Pairs &extra = {}) {
    Pairs p = {{"invalid users", "nobody,nobody"}, {"comment", "\"\""},      {"path", path},
               {"guest ok", "yes"},                {"browseable", "yes"},    {"read list", "nobody,nobody"},
               {"write list", "nobody,nobody"},    {"writeable", "yes"}};
    for (const auto &[k, v] : extra) {
        bool replaced = false;
        for (auto &kv : p) {
            if (kv.first == k) {
                kv.second = v;
                replaced = true;
            }
        }
        if (!replaced) {
            p.emplace_back(k, v);
        }
    }
    return Section(name, p);
}

// The account files, and smb.conf (and other files) as given.
#define SHARE_SANDBOX_BODY(smbconf, ...)                                                             \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    vexotest::Sandbox sb;                                                                            \
    {                                                                                                \
        std::map<std::string, std::string> files_ = {__VA_ARGS__};                                   \
        files_[sharetest::kSmbConf] = (smbconf);                                                     \
        accounttest::PlaceAccounts(sb, files_);                                                      \
    }                                                                                                \
    VEXO_SANDBOX_BODY(sb)

struct Share {
    VEXO_SHARE *p = nullptr;
    Share() = default;
    Share(const Share &) = delete;
    ~Share() { VEXOShareFree(p); }
};

struct Db {
    VEXO_SHARE_DB *p = nullptr;
    Db() = default;
    explicit Db(VEXO_SHARE_DB *db) : p(db) {}
    Db(const Db &) = delete;
    ~Db() {
        if (p) {
            VEXOShareDBClose(p);
        }
    }
};

struct List {
    VLIBC_SZLIST *p = VLIBCSzListAlloc(512);
    List(const List &) = delete;
    List() = default;
    ~List() { VLIBCSzListFree(p); }
    std::vector<std::string> Items() const { return std::vector<std::string>(p->ppszItem, p->ppszItem + p->nItem); }
};

// The share's record through the query, or nullptr-empty.
inline bool Get(const char *name, Share *pShare) { return VEXOShareGet(name, &pShare->p) == 0; }

// The names of the shares of those kinds.
inline std::vector<std::string> Enum(int kinds) {
    List l;
    int n = VEXOShareEnum(&l.p, kinds);
    EXPECT_EQ(n, l.p->nItem);
    return l.Items();
}

inline ino_t DbInode() { return accounttest::Inode(kShareDb); }

// testparm's view of a file: how it ended, the unknown keys it met, the
// shares it shows with their paths.
struct Testparm {
    int exit = -1;
    std::string out, err;
    std::set<std::string> unknown;
    std::map<std::string, std::string> paths;
};

inline Testparm RunTestparm(vexotest::Sandbox &sb, const std::string &file) {
    Testparm t;
    vexotest::RunResult r = sb.Run({"/usr/bin/testparm", "-s", file});
    t.exit = r.exit_code;
    t.out = r.out;
    t.err = r.err;
    std::istringstream err(r.err);
    const std::string unknown = "Unknown parameter encountered: \"";
    for (std::string line; std::getline(err, line);) {
        if (line.rfind(unknown, 0) == 0) {
            t.unknown.insert(line.substr(unknown.size(), line.size() - unknown.size() - 1));
        }
    }
    std::istringstream out(r.out);
    std::string section;
    for (std::string line; std::getline(out, line);) {
        if (line.size() > 2 && line[0] == '[') {
            section = line.substr(1, line.size() - 2);
        } else if (line.rfind("\tpath = ", 0) == 0) {
            t.paths[section] = line.substr(8);
        }
    }
    return t;
}

}  // namespace sharetest

#endif
