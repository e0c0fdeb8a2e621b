// A sandbox with the account files of a small appliance: every source of the
// user and group databases, a name service of "files" (so domain and LDAP
// users come through the real C library), the database key material and a
// stand-in for the system log tool.
#ifndef SHARES_TESTS_ACCOUNT_FIXTURE_H
#define SHARES_TESTS_ACCOUNT_FIXTURE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "vlibc/bdb.h"

namespace accounttest {

inline constexpr char kFactory[] = "dbscramblekey=\"table set key\"\ndbscramblesalt=\"Db\"\n";

inline constexpr char kPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "Admin:x:1024:100:System default user;, admin;;:/var/services/homes/admin:/bin/sh\n"
    "alice:x:1025:100:Alice:/var/services/homes/alice:/bin/sh\n"
    "guest:x:1026:100:Guest:/nonexist:/sbin/nologin\n"
    "nobody:x:65534:65534:nobody:/nonexist:/sbin/nologin\n"
    "DOM\\alice:x:1500:1500:Domain Alice:/var/services/homes/@DH-DOM/alice:/bin/sh\n"
    "bob@corp:x:1600:1600:LDAP Bob:/var/services/homes/@LH-CORP/bob:/bin/sh\n";
inline constexpr char kShadow[] =
    "root:$1$r$rootroot:19000:0:99999:7:::\n"
    "Admin:$1$a$adminadmin:19000:0:99999:7:::\n"
    "alice:$1$b$alicealice:19000:5:3:7::20000:\n"
    "guest:*:19000:::::0:\n"
    "nobody:*:19000:::::0:\n"
    "DOM\\alice:$1$d$domalice:19000:0:99999:7::21000:\n"
    "bob@corp:$1$e$bobbob:19000:10:99999:7:::\n";
inline constexpr char kUserConf[] = "#$_@UID__INDEX@_$1030$\nAdmin:7\nalice:7:abc\n";
inline constexpr char kSmbPasswd[] =
    "Admin:1024:0123456789ABCDEF0123456789ABCDEF:FEDCBA9876543210FEDCBA9876543210:[U          ]:LCT-5F000000:\n"
    "alice:1025:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:AAAABBBBCCCCDDDDEEEEFFFF00001111:[U          ]:LCT-5F000001:\n"
    "guest:1026:broken\n";
inline constexpr char kAppPrivilege[] = "alice:zeta:VEXO.App;,1:alpha\n#comment:x\nAdmin:\n\xc5\x89" "ame:x\n";
inline constexpr char kGroup[] =
    "administrators:x:101:Admin,alice\n"
    "users:x:100:alice,nobody,ghost\n";
inline constexpr char kGroupDesc[] = "administrators:System default admin group\nusers:Everyone\n";

// The sources of both databases.
inline const std::vector<std::string> &Sources() {
    static const std::vector<std::string> s = {
        "/etc/passwd", "/etc/shadow", "/etc/vexouser.conf", "/usr/vexo/etc/private/smbpasswd",
        "/etc/vexoappprivilege.conf", "/etc/group", "/etc/group_desc",
    };
    return s;
}

inline const std::vector<std::string> &UserTables() {
    static const std::vector<std::string> t = {".name.3827", ".misc.3827", ".shadow.3827",
                                               ".smb.3827",  ".uid.3827",  ".appprivilege.3827"};
    return t;
}
inline const std::vector<std::string> &GroupTables() {
    static const std::vector<std::string> t = {".name.3827", ".id.3827", ".desc.3827"};
    return t;
}

inline constexpr char kLogsetLog[] = "/tmp/vexologset1.log";

// The appliance's account files, placed before the body runs.
inline void PlaceAccounts(vexotest::Sandbox &sb, const std::map<std::string, std::string> &changes = {}) {
    std::map<std::string, std::string> files = {
        {"/etc.defaults/vexoinfo.conf", kFactory},
        {"/etc/vexoinfo.conf", "runsamba=\"yes\"\n"},
        {"/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n"},
        {"/etc/passwd", kPasswd},
        {"/etc/shadow", kShadow},
        {"/etc/vexouser.conf", kUserConf},
        {"/usr/vexo/etc/private/smbpasswd", kSmbPasswd},
        {"/etc/vexoappprivilege.conf", kAppPrivilege},
        {"/etc/group", kGroup},
        {"/etc/group_desc", kGroupDesc},
        {"/usr/vexo/etc/smb.conf", "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n"},
        {"/etc/TZ", "UTC\n"},
    };
    for (const auto &[path, content] : changes) {
        files[path] = content;
    }
    for (const auto &[path, content] : files) {
        sb.WriteFile(path, content, path == "/etc/shadow" ? 0600 : 0644);
    }
    sb.PlaceProgram("/usr/vexo/bin/vexologset1", std::string("#!/bin/sh\necho \"$@\" >> ") + kLogsetLog + "\n");
}

// The body runs in a sandbox with the account files, changed where asked.
#define ACCOUNT_SANDBOX_BODY(...)                                                                    \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    vexotest::Sandbox sb;                                                                            \
    accounttest::PlaceAccounts(sb __VA_OPT__(, ) __VA_ARGS__);                                       \
    VEXO_SANDBOX_BODY(sb)

// Gives a file a modification time of its own, a whole number of seconds
// away from every earlier one, so that a sync time stored in seconds differs.
inline void Touch(const std::string &path, time_t mtime) {
    struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), tv)) << path;
}

inline ino_t Inode(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The inodes of a database's live files: a rebuild replaces them all.
inline std::vector<ino_t> Inodes(const std::string &prefix, const std::vector<std::string> &suffixes) {
    std::vector<ino_t> v;
    for (const std::string &s : suffixes) {
        v.push_back(Inode(prefix + s));
    }
    return v;
}

// A table read past the account layer, without changing its mode.
struct Table {
    VLIBC_BDB *h;
    Table(const std::string &path, int fDup) : h(VLIBCBdbOpenMode(path.c_str(), O_RDONLY, fDup, 0)) {}
    ~Table() {
        if (h) {
            VLIBCBdbClose(h);
        }
    }
    // The raw value of a key given with its NUL (or of cbKey bytes).
    std::optional<std::string> Get(const std::string &key, size_t cbKey = 0) const {
        void *buf = nullptr;
        size_t cb = 0;
        if (!h || VLIBCBdbGet(h, key.c_str(), cbKey ? cbKey : key.size() + 1, &buf, &cb) != 0) {
            return std::nullopt;
        }
        std::string v(static_cast<char *>(buf), cb);
        VLIBCBdbDataFree(buf);
        return v;
    }
};

// The last lines the log tool stand-in got.
inline std::string LogsetCalls() { return coretest::ReadText(kLogsetLog); }

}  // namespace accounttest

#endif
