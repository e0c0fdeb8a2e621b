// NFS rules in /etc/exports and /etc/exports_map, read through the exports
// parser library placed at /lib/libexportent.so, and what they write read back
// by Debian's exportfs.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "nfs_fixture.h"
#include "nfs_internal.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/hostile_texts.h"
#include "vexo/nfs.h"
#include "vlibc/err.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using nfstest::Exportfs;
using nfstest::HasLine;

constexpr char kExports[] = "/etc/exports";
constexpr char kMap[] = "/etc/exports_map";

// The client entries of the rules below as this system writes them.
constexpr char kNet[] = "\t192.168.1.0/24(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";
constexpr char kWorld[] =
    "\t*(ro,async,no_wdelay,insecure,root_squash,insecure_locks,sec=sys:krb5,anonuid=1025,anongid=100)";
constexpr char kHost[] = "\t10.0.0.1(rw,sync,no_wdelay,root_squash,insecure_locks,sec=krb5i:krb5p,anonuid=1024,anongid=100)";

// The library at its path, the state folder exportfs writes, and the folders exported.
void PlaceNfs(vexotest::Sandbox &sb) {
    nfstest::PlaceExportsTools(sb);
    for (const char *d : {"/volume1/share", "/volume1/my share", "/volume1/Share", "/volume1/new", "/volume2/pub"}) {
        sb.MakeDir(d);
    }
}

struct ExtList {
    VEXO_NFS_EXT_RULE_LIST *p = nullptr;
    ExtList() = default;
    ExtList(const ExtList &) = delete;
    ~ExtList() { VEXONFSExtRuleListFree(p); }
};

struct List {
    VEXO_NFS_RULE_LIST *p = nullptr;
    List() = default;
    List(const List &) = delete;
    ~List() { VEXONFSRuleListFree(p); }
};

struct ExtRule {
    const char *host;
    int rw, squash, sync, insecure, krb5, krb5i, krb5p, sys;
};

// A heap list as the library's callers build them.
VEXO_NFS_EXT_RULE_LIST *MakeExt(const char *path, const std::vector<ExtRule> &rules) {
    auto *l = static_cast<VEXO_NFS_EXT_RULE_LIST *>(calloc(1, sizeof(VEXO_NFS_EXT_RULE_LIST)));
    snprintf(l->szPath, sizeof l->szPath, "%s", path);
    VEXO_NFS_EXT_RULE **tail = &l->pRule;
    for (const ExtRule &r : rules) {
        auto *e = static_cast<VEXO_NFS_EXT_RULE *>(calloc(1, sizeof(VEXO_NFS_EXT_RULE)));
        snprintf(e->szHost, sizeof e->szHost, "%s", r.host);
        e->rw = r.rw, e->squash = r.squash, e->sync = r.sync, e->insecure = r.insecure;
        e->krb5 = r.krb5, e->krb5i = r.krb5i, e->krb5p = r.krb5p, e->sys = r.sys;
        *tail = e;
        tail = &e->pNext;
    }
    return l;
}

VEXO_NFS_RULE_LIST *MakeRules(const char *path, const std::vector<const char *> &hosts) {
    auto *l = static_cast<VEXO_NFS_RULE_LIST *>(calloc(1, sizeof(VEXO_NFS_RULE_LIST)));
    snprintf(l->szPath, sizeof l->szPath, "%s", path);
    VEXO_NFS_RULE **tail = &l->pRule;
    for (const char *h : hosts) {
        auto *r = static_cast<VEXO_NFS_RULE *>(calloc(1, sizeof(VEXO_NFS_RULE)));
        snprintf(r->szHost, sizeof r->szHost, "%s", h);
        r->rw = 1, r->sync = 1;
        *tail = r;
        tail = &r->pNext;
    }
    return l;
}

std::vector<ExtRule> Read(const VEXO_NFS_EXT_RULE_LIST *l) {
    std::vector<ExtRule> out;
    for (const VEXO_NFS_EXT_RULE *r = l ? l->pRule : nullptr; r; r = r->pNext) {
        out.push_back({r->szHost, r->rw, r->squash, r->sync, r->insecure, r->krb5, r->krb5i, r->krb5p, r->sys});
    }
    return out;
}

std::string Show(const std::vector<ExtRule> &rules) {
    std::string s;
    for (const ExtRule &r : rules) {
        s += std::string(r.host) + " rw=" + std::to_string(r.rw) + " squash=" + std::to_string(r.squash) +
             " sync=" + std::to_string(r.sync) + " insecure=" + std::to_string(r.insecure) +
             " krb5=" + std::to_string(r.krb5) + std::to_string(r.krb5i) + std::to_string(r.krb5p) +
             " sys=" + std::to_string(r.sys) + "\n";
    }
    return s;
}

const std::vector<ExtRule> kThree = {
    {"192.168.1.0/24", 1, 0, 1, 0, 0, 0, 0, 1},
    {"*", 0, 2, 0, 1, 1, 0, 0, 1},
    {"10.0.0.1", 1, 1, 1, 0, 0, 1, 1, 0},
};

// Written rules: the exact lines, exportfs reads them as written, and they read back.
TEST(NfsRules, WrittenLinesReadByExportfsAndBack) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    VEXO_SANDBOX_BODY(sb);

    ExtList three, one;
    three.p = MakeExt("/volume1/share", kThree);
    one.p = MakeExt("/volume1/my share", {kThree[0]});
    ASSERT_EQ(0, NFSExtRuleSet(kExports, "/volume1/share", three.p));  // no file yet: created
    ASSERT_EQ(0, NFSExtRuleSet(kExports, "/volume1/my share", one.p));
    EXPECT_EQ(std::string("\n/volume1/share") + kNet + kWorld + kHost + "\n/volume1/my\\040share" + kNet,
              ReadText(kExports));
    struct stat st;
    ASSERT_EQ(0, stat(kExports, &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);

    std::string etab = Exportfs(sb);
    EXPECT_TRUE(HasLine(etab, "/volume1/share\t192.168.1.0/24(",
                        {"rw", "sync", "no_wdelay", "no_root_squash", "insecure_locks", "sec=sys", "anonuid=1025",
                         "anongid=100"}))
        << etab;
    EXPECT_TRUE(HasLine(etab, "/volume1/share\t*(",
                        {"ro", "async", "insecure", "root_squash", "sec=sys:krb5", "anonuid=1025", "anongid=100"}))
        << etab;
    EXPECT_TRUE(HasLine(etab, "/volume1/share\t10.0.0.1(",
                        {"rw", "root_squash", "sec=krb5i:krb5p", "anonuid=1024", "anongid=100"}))
        << etab;
    EXPECT_TRUE(HasLine(etab, "/volume1/my\\040share\t192.168.1.0/24(", {"rw", "no_root_squash"})) << etab;

    ExtList back;
    ASSERT_EQ(1, VEXONFSExtRuleGet(kExports, "/volume1/share", &back.p));
    EXPECT_STREQ("/volume1/share", back.p->szPath);
    EXPECT_EQ(Show(kThree), Show(Read(back.p)));
    ExtList blank;
    ASSERT_EQ(1, VEXONFSExtRuleGet(kExports, "/volume1/my share", &blank.p));
    EXPECT_EQ(Show({kThree[0]}), Show(Read(blank.p)));

    // The plain rules: insecure 0 and sys only on the way in, the extended fields dropped on the way out.
    List rules;
    ASSERT_EQ(1, VEXONFSRuleGet(kExports, "/volume1/share", &rules.p));
    std::string got;
    for (VEXO_NFS_RULE *r = rules.p->pRule; r; r = r->pNext) {
        got += std::string(r->szHost) + ":" + std::to_string(r->rw) + std::to_string(r->squash) +
               std::to_string(r->sync) + " ";
    }
    EXPECT_EQ("192.168.1.0/24:101 *:020 10.0.0.1:111 ", got);
    ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", rules.p));
    EXPECT_EQ(std::string("\n/volume1/my\\040share") + kNet + "\n/volume1/share" + kNet +
                  "\t*(ro,async,no_wdelay,root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)"
                  "\t10.0.0.1(rw,sync,no_wdelay,root_squash,insecure_locks,sec=sys,anonuid=1024,anongid=100)",
              ReadText(kExports));
    (void)Exportfs(sb);

    ASSERT_EQ(0, VEXONFSRuleDelete(kExports, "/volume1/share"));
    ASSERT_EQ(0, VEXONFSRuleDelete(kExports, "/volume1/my share"));
    EXPECT_EQ("", ReadText(kExports));
    EXPECT_EQ(0, VEXONFSRuleGet(kExports, "/volume1/share", &rules.p));
}

// Reads match the path exactly, replaces drop it in any case; squash from the anonymous uid.
TEST(NfsRules, CaseSensitiveReadsCaselessReplacesAndSquash) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    sb.WriteFile(kExports,
                 "/volume1/Share a(rw,root_squash,anonuid=1024) b(root_squash,anonuid=1025) c(root_squash)\n"
                 "/volume1/share d(no_root_squash,anonuid=1024) e(rw,async,insecure,sec=krb5:krb5i)\n"
                 "/volume1/SHARE f(rw)\n");
    VEXO_SANDBOX_BODY(sb);

    ExtList upper, lower;
    ASSERT_EQ(1, VEXONFSExtRuleGet(kExports, "/volume1/Share", &upper.p));
    EXPECT_EQ(Show({{"a", 1, 1, 1, 0, 0, 0, 0, 1}, {"b", 0, 2, 1, 0, 0, 0, 0, 1}, {"c", 0, 2, 1, 0, 0, 0, 0, 1}}),
              Show(Read(upper.p)));
    ASSERT_EQ(1, VEXONFSExtRuleGet(kExports, "/volume1/share", &lower.p));
    EXPECT_EQ(Show({{"d", 0, 0, 1, 0, 0, 0, 0, 1}, {"e", 1, 2, 0, 1, 1, 1, 0, 0}}), Show(Read(lower.p)));
    ExtList none;
    EXPECT_EQ(0, VEXONFSExtRuleGet(kExports, "/volume1/sharE", &none.p));
    EXPECT_EQ(nullptr, none.p);

    List rules;
    rules.p = MakeRules("/volume1/share", {"10.0.0.9"});
    ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", rules.p));
    EXPECT_EQ("\n/volume1/share\t10.0.0.9(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,"
              "anongid=100)",
              ReadText(kExports));
    (void)Exportfs(sb);
}

// Entries written by others are kept byte for byte when another path is
// rewritten: comments, line joins, quotes, defaults and every option as
// written; only the target's lines go, in any case of the path.
TEST(NfsRules, ForeignEntriesKeptByteForByte) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    const std::string others =
        "# written by hand\n"
        "\n"
        "/volume2/pub  -async  10.1.0.0/16(rw,no_root_squash) \\\n"
        "   host1(ro,all_squash,anonuid=500,anongid=600,fsid=7,crossmnt,nohide,subtree_check,noacl)  # c\n"
        "\"/volume2/a b\"\t@grp(rw,sec=krb5p,mountpoint,fsid=1c2d3e4f-0000-1111-2222-333344445555)\n"
        "/volume2/ref (rw,refer=/x@srv,mp=/volume2,squash_uids=0-15,20,squash_gids=7)\r\n"
        "/volume2/world\n"
        "/volume2/bad host9(rw,bogus) host10(rw,secure_locks,no_subtree_check)\n";
    sb.WriteFile(kExports, "/volume1/Target 1.2.3.4(rw)\n" + others.substr(0, 18) +
                               "\"/volume1/TARGET\" \\\n 1.2.3.5(ro)\n/volume1/tar\\147et\n" + others.substr(18) +
                               "/volume1/target 1.2.3.6(rw)");
    VEXO_SANDBOX_BODY(sb);

    // The newline before the last line went with it.
    const std::string kept = others.substr(0, others.size() - 1);
    ASSERT_EQ(0, VEXONFSRuleDelete(kExports, "/volume1/target"));
    EXPECT_EQ(kept, ReadText(kExports));
    // Rewritten once more, the file stays as it is.
    ASSERT_EQ(0, VEXONFSRuleDelete(kExports, "/volume1/target"));
    EXPECT_EQ(kept, ReadText(kExports));
    // New rules follow the kept lines.
    VEXO_NFS_EXT_RULE_LIST *one = MakeExt("/volume1/share", {kThree[0]});
    ASSERT_EQ(0, NFSExtRuleSet(kExports, "/volume1/share", one));
    VEXONFSExtRuleListFree(one);
    EXPECT_EQ(kept + "\n/volume1/share" + kNet, ReadText(kExports));
}

// A file that ends in a backslash, with or without a newline after it: the
// entries written after it stay entries of their own, for this reader and for
// exportfs, and the kept entry reads as it did.
TEST(NfsRules, AFileEndingInAContinuationKeepsNewEntriesApart) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    VEXO_SANDBOX_BODY(sb);

    for (const std::string last : {"/volume2/pub 10.1.0.1(ro) \\", "/volume2/pub 10.1.0.1(ro) \\\n",
                                   "/volume2/pub 10.1.0.1(ro) \\\r"}) {
        SCOPED_TRACE(last);
        WriteText(kExports, "/volume1/share old(rw)\n" + last);
        List rules;
        rules.p = MakeRules("/volume1/share", {"10.0.0.9", "10.0.0.8"});
        ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", rules.p));
        List back, pub;
        ASSERT_EQ(1, VEXONFSRuleGet(kExports, "/volume1/share", &back.p)) << ReadText(kExports);
        std::string hosts;
        for (VEXO_NFS_RULE *r = back.p->pRule; r; r = r->pNext) {
            hosts += std::string(r->szHost) + " ";
        }
        EXPECT_EQ("10.0.0.9 10.0.0.8 ", hosts);
        ASSERT_EQ(1, VEXONFSRuleGet(kExports, "/volume2/pub", &pub.p));
        ASSERT_NE(nullptr, pub.p->pRule);
        EXPECT_STREQ("10.1.0.1", pub.p->pRule->szHost);
        EXPECT_EQ(nullptr, pub.p->pRule->pNext);
        const std::string etab = Exportfs(sb);
        EXPECT_TRUE(HasLine(etab, "/volume1/share\t10.0.0.8(", {"rw"})) << etab;
        EXPECT_TRUE(HasLine(etab, "/volume2/pub\t10.1.0.1(", {"ro"})) << etab;
    }
}

// exportfs reads the file after a change beside a hand-written "no_acl" entry:
// the entry keeps its options as written; the writer's own no-ACL word is the
// one exportfs knows.
TEST(NfsRules, ExportfsReadsAChangeBesideANoAclEntry) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    const std::string hand = "/volume2/pub\t10.1.0.0/16(rw,no_acl,wdelay,no_subtree_check)\n";
    sb.WriteFile(kExports, hand);
    VEXO_SANDBOX_BODY(sb);

    List rules;
    rules.p = MakeRules("/volume1/share", {"10.0.0.9"});
    ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", rules.p));
    EXPECT_EQ(hand + "\n/volume1/share\t10.0.0.9(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,"
                     "anonuid=1025,anongid=100)",
              ReadText(kExports));
    std::string etab = Exportfs(sb);
    EXPECT_TRUE(HasLine(etab, "/volume2/pub\t10.1.0.0/16(", {"rw", "no_acl", "wdelay"})) << etab;
    EXPECT_TRUE(HasLine(etab, "/volume1/share\t10.0.0.9(", {"rw", "no_root_squash"})) << etab;

    struct exportent e = {};
    e.e_hostname = const_cast<char *>("10.2.0.0/16");
    snprintf(e.e_path, sizeof e.e_path, "/volume2/pub");
    e.e_flags = NFSEXP_NOACL | NFSEXP_NOSUBTREECHECK;
    FILE *fp = fopen(kExports, "w");
    ASSERT_NE(nullptr, fp);
    ASSERT_EQ(0, NFSExportPathWrite(fp, e.e_path));
    ASSERT_EQ(0, NFSExportEntWrite(fp, &e));
    ASSERT_EQ(0, fclose(fp));
    EXPECT_NE(std::string::npos, ReadText(kExports).find(",no_acl,")) << ReadText(kExports);
    etab = Exportfs(sb);
    EXPECT_TRUE(HasLine(etab, "/volume2/pub\t10.2.0.0/16(", {"no_acl"})) << etab;
}

// exportfs reads a client entry, "host(options)", of at most 511 bytes: a
// longer one is a syntax error that drops every client of the path, so a rule
// whose entry would be longer fails with the argument failure and changes
// nothing.  A host starting with '-' would be the path's default options: it
// is no client name.
TEST(NfsRules, HostsExportfsCannotTake) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    VEXO_SANDBOX_BODY(sb);
    const std::string options = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";
    const std::string longest = std::string(511 - options.size() - 1, 'h') + "*";  // 429 bytes
    List rules;
    rules.p = MakeRules("/volume1/share", {longest.c_str(), "10.0.0.9"});
    ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", rules.p));
    const std::string written = ReadText(kExports);
    EXPECT_NE(std::string::npos, written.find("\t" + longest + options + "\t")) << written;
    const std::string etab = Exportfs(sb);
    EXPECT_TRUE(HasLine(etab, "/volume1/share\t" + longest + "(", {"rw"})) << etab;
    EXPECT_TRUE(HasLine(etab, "/volume1/share\t10.0.0.9(", {"rw"})) << etab;

    for (const std::string &host : {"h" + longest, std::string(1023, 'h')}) {
        List l;
        l.p = MakeRules("/volume1/share", {"10.0.0.8", host.c_str()});
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXONFSRuleSet(kExports, "/volume1/share", l.p)) << host.size();
        EXPECT_EQ(0x0D00, VLIBCErrGet());
        EXPECT_EQ(written, ReadText(kExports));
    }
    // The table of hostile texts: each is refused, changing nothing, or
    // written as one client that reads back as given.
    for (const vexotest::HostileText &h : vexotest::HostileTexts()) {
        SCOPED_TRACE(h.what);
        const std::string before = ReadText(kExports);
        List l;
        l.p = MakeRules("/volume1/share", {h.text.c_str(), "10.0.0.9"});
        VLIBCErrCodeSet(0);
        const int rc = VEXONFSRuleSet(kExports, "/volume1/share", l.p);
        if (rc != 0) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(0x0D00, VLIBCErrGet());
            EXPECT_EQ(before, ReadText(kExports));
            continue;
        }
        EXPECT_LE(h.text.size() + options.size(), 511u);
        const std::string text = ReadText(kExports);
        EXPECT_EQ(std::string::npos, text.find("\t-")) << text;
        List back;
        ASSERT_EQ(1, VEXONFSRuleGet(kExports, "/volume1/share", &back.p));
        ASSERT_TRUE(back.p->pRule && back.p->pRule->pNext);
        EXPECT_EQ(h.text, back.p->pRule->szHost);
        EXPECT_STREQ("10.0.0.9", back.p->pRule->pNext->szHost);
        (void)Exportfs(sb);
    }
}

// Bad arguments, the library missing, a file that cannot be replaced, a client name that would add options.
TEST(NfsRules, Failures) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceNfs(sb);
    sb.MakeDir("/etc/dir_exports");
    VEXO_SANDBOX_BODY(sb);

    List rules;
    rules.p = MakeRules("/volume1/share", {"10.0.0.9"});
    ExtList ext;
    const int results[] = {
        VEXONFSRuleSet(kExports, "/tmp/x", rules.p),
        VEXONFSRuleSet("", "/volume1/share", rules.p),
        VEXONFSRuleGet(kExports, "/tmp/x", &rules.p),
        VEXONFSExtRuleGet(kExports, "relative", &ext.p),
        VEXONFSRuleChangePath(kExports, "/volume1/share", "/tmp/x"),
        VEXONFSMapRuleToExtRule(nullptr, &ext.p),
    };
    for (int rc : results) {
        EXPECT_EQ(-1, rc);
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXONFSRuleSet(kExports, "/tmp/x", rules.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Bad paramters: szTarget=/tmp/x"));

    // A target of the map may be any key.
    ASSERT_EQ(0, VEXONFSRuleSet(kMap, "GUID-X|", rules.p));
    EXPECT_EQ("\nGUID-X|\t10.0.0.9(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)",
              ReadText(kMap));

    // A directory in the file's place: it cannot be read, nothing is replaced and no temporary file stays.
    EXPECT_EQ(-1, VEXONFSRuleSet("/etc/dir_exports", "/volume1/share", rules.p));
    EXPECT_TRUE(sb.SyslogHas("/etc/dir_exports NOT found, errno=Is a directory"));
    EXPECT_EQ(-1, VEXONFSRuleGet("/etc/dir_exports", "/volume1/share", &rules.p));
    for (const auto &e : std::filesystem::directory_iterator("/etc")) {
        const std::string name = e.path().filename();
        EXPECT_FALSE(name.rfind("dir_exports", 0) == 0 && name != "dir_exports") << name;
    }

    // A host that cannot stand as one client name fails the whole write and
    // changes nothing: left out, its client would be lost from the file.
    List kept;
    kept.p = MakeRules("/volume1/share", {"10.0.0.7"});
    ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", kept.p));
    const std::string keptText = ReadText(kExports);
    const std::string bytes = std::string(96, '\xdc') + std::string(74, '\x06') + "\xdc\xdc\xdchost";
    for (const std::string &host : {std::string("a(rw,no_root_squash)\t*"), std::string("b c"), bytes,
                                    std::string("a\\b"), std::string("a)b"), std::string("a,b"),
                                    std::string("-ro"), std::string("a\x7f")}) {
        SCOPED_TRACE(host);
        List l;
        l.p = MakeRules("/volume1/share", {"10.0.0.9", host.c_str()});
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXONFSRuleSet(kExports, "/volume1/share", l.p));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
        EXPECT_EQ(keptText, ReadText(kExports));
    }
    EXPECT_TRUE(sb.SyslogHas("NFS client [b c] of /volume1/share: not a client name"));

    // Without the library nothing is read or rewritten.
    List h;
    h.p = MakeRules("/volume1/share", {"h"});
    ASSERT_EQ(0, VEXONFSRuleSet(kExports, "/volume1/share", h.p));
    const std::string before = ReadText(kExports);
    ASSERT_EQ(0, unlink("/usr/lib/libexportent.so"));
    EXPECT_EQ(-1, VEXONFSRuleGet(kExports, "/volume1/share", &rules.p));
    EXPECT_EQ(-1, VEXONFSRuleDelete(kExports, "/volume1/share"));
    EXPECT_EQ(before, ReadText(kExports));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged = logged || t.rfind("dlopen failed. error = (", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

// Moving rules; the exports map by device key on removable disks and on models with expansion units.
void PlaceRemovable(vexotest::Sandbox &sb) {
    PlaceNfs(sb);
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "usbportcfg=0x10000\nesataportcfg=0x10\ninternalportcfg=0xf\n");
    sb.WriteFile("/tmp/usbguidtab", "sdq=GUID-Q\n");
    sb.WriteFile("/tmp/esataguidtab", "sde=GUID-E\n");
    for (const char *d : {"/volumeUSB1/usbshare", "/volumeUSB1/usbshare1-2", "/volumeSATA1/satashare", "/volume1/old"}) {
        sb.MakeDir(d);
    }
}

void MountAs(const char *dev, const char *dir) {
    ASSERT_EQ(0, mount(dev, dir, "tmpfs", 0, "size=1m")) << dir << ": " << strerror(errno);
}

TEST(NfsRules, MoveAndTheExportsMapOfRemovableDisks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceRemovable(sb);
    VEXO_SANDBOX_BODY(sb);
    MountAs("/dev/sdq1", "/volumeUSB1/usbshare");
    MountAs("/dev/sdq2", "/volumeUSB1/usbshare1-2");
    MountAs("/dev/sde", "/volumeSATA1/satashare");

    const std::string entry = "\t10.0.0.9(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";
    // An internal volume on a model without expansion units: /etc/exports only.
    List rules;
    rules.p = MakeRules("/volume1/old", {"10.0.0.9"});
    ASSERT_EQ(0, VEXONFSRuleSetAll("/volume1/old", rules.p));
    EXPECT_EQ("\n/volume1/old" + entry, ReadText(kExports));
    ASSERT_EQ(0, VEXONFSRuleChangePath(kExports, "/volume1/old", "/volume1/new"));
    EXPECT_EQ("\n/volume1/new" + entry, ReadText(kExports));
    EXPECT_FALSE(std::filesystem::exists(kMap));
    ASSERT_EQ(0, VEXONFSRuleChangePath(kExports, "/volume1/old", "/volume1/other"));  // no rules: nothing
    EXPECT_EQ("\n/volume1/new" + entry, ReadText(kExports));

    // Removable disks: keys "GUID|" for partition 1 or a whole disk, "GUID|N" above.
    for (const char *p : {"/volumeUSB1/usbshare", "/volumeUSB1/usbshare1-2", "/volumeSATA1/satashare"}) {
        List l;
        l.p = MakeRules(p, {"10.0.0.9"});
        ASSERT_EQ(0, VEXONFSRuleSetAll(p, l.p)) << p;
    }
    EXPECT_EQ("\nGUID-Q|" + entry + "\nGUID-Q|2" + entry + "\nGUID-E|" + entry, ReadText(kMap));
    ExtList key;
    ASSERT_EQ(1, VEXONFSExtRuleGet(kMap, "GUID-Q|2", &key.p));
    EXPECT_EQ("10.0.0.9 rw=1 squash=0 sync=1 insecure=0 krb5=000 sys=1\n", Show(Read(key.p)));

    // A move rewrites the device key's entries with the new path's rules.
    VEXO_NFS_EXT_RULE_LIST *two = MakeExt("/volumeUSB1/usbshare1-2", {kThree[1]});
    ASSERT_EQ(0, NFSExtRuleSet(kExports, "/volumeUSB1/usbshare1-2", two));
    VEXONFSExtRuleListFree(two);
    ASSERT_EQ(0, VEXONFSRuleChangePath(kExports, "/volumeUSB1/usbshare1-2", "/volumeUSB1/usbshare"));
    EXPECT_EQ("\nGUID-Q|" + entry + "\nGUID-E|" + entry + "\nGUID-Q|2" + kWorld, ReadText(kMap));
    const std::string exports = ReadText(kExports);
    EXPECT_EQ(std::string::npos, exports.find("usbshare1-2")) << exports;
    EXPECT_NE(std::string::npos, exports.find("\n/volumeUSB1/usbshare" + std::string(kWorld))) << exports;

    // A USB path whose disk is not known fails and leaves the map alone.
    const std::string map = ReadText(kMap);
    ASSERT_EQ(0, unlink("/tmp/usbguidtab"));
    EXPECT_EQ(-1, VEXONFSRuleSetAll("/volumeUSB1/usbshare", rules.p));
    EXPECT_EQ(map, ReadText(kMap));
    EXPECT_TRUE(sb.SyslogHas("Failed to get GUID of sdq from /tmp/usbguidtab"));

    for (const char *d : {"/volumeUSB1/usbshare", "/volumeUSB1/usbshare1-2", "/volumeSATA1/satashare"}) {
        EXPECT_EQ(0, umount(d));
    }
}

TEST(NfsRules, ModelWithExpansionUnitsKeysInternalPathsByPath) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceRemovable(sb);
    sb.WriteFile("/tmp/bios.answers", "0x80044b29 0 2\n");
    vexotest::PreloadShim(sb, VEXO_BIOSSHIM);
    sb.SetEnv("VEXOBIOS_SHIM_LOG", "/tmp/bios.log");
    sb.SetEnv("VEXOBIOS_SHIM_ANSWERS", "/tmp/bios.answers");
    VEXO_SANDBOX_BODY(sb);

    const std::string entry = "\t10.0.0.9(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";
    List rules;
    rules.p = MakeRules("/volume1/old", {"10.0.0.9"});
    ASSERT_EQ(0, VEXONFSRuleSetAll("/volume1/old", rules.p));
    EXPECT_EQ("\n/volume1/old" + entry, ReadText(kMap));
    ASSERT_EQ(0, VEXONFSRuleChangePath(kExports, "/volume1/old", "/volume1/new"));
    EXPECT_EQ("\n/volume1/new" + entry, ReadText(kMap));
    EXPECT_EQ("\n/volume1/new" + entry, ReadText(kExports));
    ASSERT_EQ(0, VEXONFSRuleSetAll("/volume1/new", nullptr));
    EXPECT_EQ("", ReadText(kMap));
    EXPECT_EQ("", ReadText(kExports));
}

}  // namespace
