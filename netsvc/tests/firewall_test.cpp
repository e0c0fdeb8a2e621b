// The firewall's service list (built-in table, port readers, registry
// services), the adapter rule files with their "SYS:" lists, the service
// use check and the reload script.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "servconf_test_util.h"
#include "tools/service_standins.h"
#include "vexo/file_service.h"
#include "vexo/firewall.h"
#include "vlibc/err.h"

using coretest::WriteText;
using servconftest::LogHasPrefix;
using Strings = std::vector<std::string>;

namespace {

// Tests the firewall code inside a sandbox with made-up settings: the list of services, the reader
// of adapter rule files, the check whether a service is in use, and the reload script. The parts
// depend on each other, as a name after "SYS:" in a rule is kept only when the service list knows
// it, so the rule tests lay down service settings first. Files are placed through the sandbox
// object before VEXO_SANDBOX_BODY; after it the tests change them by their absolute paths. Small
// helpers turn lists into vectors of text, so order and content are compared together.
Strings Names(const VEXO_FIREWALL_SERVICE *s) {
    Strings out;
    for (; s; s = s->next) {
        out.push_back(s->name);
    }
    return out;
}

// A record whose port list is null gives an empty vector, so a service without source ports
// compares equal to the empty braces in the expected rows.
Strings PortTexts(const VEXO_FIREWALL_PORTS &p) {
    Strings out;
    for (int i = 0; p.ports && i < p.ports->nItem; ++i) {
        out.push_back(VLIBCSzListGet(p.ports, i));
    }
    return out;
}

// The list of the built-in services that every reader lists, as listed.
const Strings kAllBuiltIns{"ipp", "lpr", "qv60", "bonjour", "iscsitrg", "mfp", "cameradepot_ipcam", "snmp",
                           "ftp", "afp", "cifs", "nfs", "webdavs_https", "webdav_http", "http_extra", "https",
                           "http", "findhostd", "ups_server", "netbkp", "mysql", "kxs_https", "kxs", "ssh",
                           "telnet"};

// Works on its own copy of the names and keeps their order, so the shared constant stays whole and
// the result can be compared with an enumeration directly.
Strings Without(Strings names, const Strings &gone) {
    std::erase_if(names, [&](const std::string &n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
    return names;
}

// The settings under test vary, the defaults beside them do not. The supportmysql="no" in the
// defaults matters later: a registry file names that key as its support key, and its TFTP service
// is then expected as unsupported.
void ServiceFixture(vexotest::Sandbox &sb, const std::string &settings) {
    servconftest::CollateC(sb);
    sb.WriteFile("/etc/vexoinfo.conf", settings);
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportmysql=\"no\"\nsupportNFS=\"YES\"\nmaxservices=\"128\"\n");
}

TEST(FirewallServices, BuiltInTableWithoutRegistry) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb, "");
    VEXO_SANDBOX_BODY(sb);
    VEXO_FIREWALL_SERVICE *list = nullptr;
    // With empty settings three of the 25 built-in services have no port to show, so 22 names are
    // expected, in the order of the full list.
    const Strings want = Without(kAllBuiltIns, {"http_extra", "webdav_http", "webdavs_https"});
    ASSERT_EQ(static_cast<int>(want.size()), VEXOFirewallServiceEnum(&list));
    EXPECT_EQ(want, Names(list)) << "readers without a port leave their service out";

    // What the enumeration must give for one built-in service. Rows are looked up by name, so
    // their order is free; services without a row, such as ssh and http, are covered here by the
    // name list alone.
    struct Expect {
        const char *name;
        int supported, fwd;
        const char *titleSection, *titleKey, *descSection, *descKey;
        // 1 is TCP, 2 is UDP and 3 is both: the registry test below gets 1 from "/tcp", 2 from
        // "/udp" and 3 from a port written without a protocol.
        int dstProto;
        Strings dst;
        int srcProto;
        Strings src;
    };
    // These values hold for empty settings only. Here kxs_https is expected at 5000 like kxs; the
    // next test sets secure_admin_port to 5001 and sees kxs_https move while kxs stays.
    const Expect rows[] = {
        {"telnet", 1, 1, "firewall", "firewall_service_opt_telnet", "firewall", "firewall_service_desc_telnet", 1,
         {"23"}, 0, {}},
        {"kxs", 1, 1, "firewall", "firewall_service_opt_kxm_http", "firewall", "firewall_service_desc_kxm_http", 1,
         {"5000"}, 0, {}},
        {"kxs_https", 1, 1, "firewall", "firewall_service_opt_kxm_https", "firewall",
         "firewall_service_desc_kxm_https", 1, {"5000"}, 0, {}},
        {"mysql", 0, 0, "firewall", "firewall_service_opt_mysql", "firewall", "firewall_service_desc_mysql", 1,
         {"3306"}, 0, {}},
        {"ups_server", 1, 0, "tree", "leaf_ups", "firewall", "firewall_service_desc_ups", 1, {"3493"}, 0, {}},
        {"findhostd", 1, 0, "firewall", "firewall_service_opt_findhostd", "firewall",
         "firewall_service_desc_findhostd", 2, {"1234", "9997", "9998", "9999"}, 0, {}},
        {"nfs", 1, 1, "tree", "leaf_nfs", "firewall", "firewall_service_desc_nfs", 3, {"111", "2049", "892"}, 0, {}},
        {"cifs", 1, 1, "firewall", "firewall_service_opt_smb", "firewall", "firewall_service_desc_smb", 1,
         {"137", "138", "139", "445"}, 2, {"137"}},
        {"afp", 1, 1, "network", "apple_subject", "firewall", "firewall_service_desc_afp", 1, {"548"}, 0, {}},
        {"ftp", 1, 1, "tree", "leaf_ftp", "firewall", "firewall_service_desc_ftp", 1, {"21"}, 0, {}},
        {"cameradepot_ipcam", 1, 0, "firewall", "firewall_service_opt_upnp_msearch", "firewall",
         "firewall_service_desc_upnp_msearch", 2, {"55900-55910"}, 0, {}},
        {"mfp", 1, 0, "firewall", "firewall_service_opt_mfp", "firewall", "firewall_service_desc_mfp", 1,
         {"3240-3259"}, 0, {}},
        {"iscsitrg", 1, 1, "tree", "leaf_iscsitrg", "tree", "leaf_iscsitrg", 1, {"3260", "3261"}, 0, {}},
        {"bonjour", 1, 0, "firewall", "firewall_service_desc_bonjour", "firewall", "firewall_service_opt_bonjour", 2,
         {"5353"}, 0, {}},
        {"qv60", 1, 0, "firewall", "firewall_service_desc_qv60", "firewall", "firewall_service_opt_qv60", 2,
         {"19999"}, 0, {}},
    };
    for (const Expect &e : rows) {
        SCOPED_TRACE(e.name);
        const VEXO_FIREWALL_SERVICE *s = VEXOFirewallServiceFind(list, e.name);
        // Has to be an ASSERT: the checks after it read through the pointer, and a missing service
        // would crash the test instead of failing it.
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(e.supported, s->supported);
        EXPECT_EQ(e.fwd, s->port_forward);
        EXPECT_STREQ(e.titleSection, s->title_key_section);
        EXPECT_STREQ(e.titleKey, s->title_key);
        EXPECT_STREQ(e.descSection, s->desc_key_section);
        EXPECT_STREQ(e.descKey, s->desc_key);
        // Built-in services carry only section and key names for their texts; a literal title
        // comes from a registry file, as "TFTP" does in the next test.
        EXPECT_STREQ("", s->title);
        EXPECT_EQ(e.dstProto, s->dst.protocols);
        EXPECT_EQ(e.dst, PortTexts(s->dst));
        EXPECT_EQ(e.srcProto, s->src.protocols);
        EXPECT_EQ(e.src, PortTexts(s->src));
    }
    // "tel" is the beginning of "telnet", so this shows that the lookup compares whole names.
    EXPECT_EQ(nullptr, VEXOFirewallServiceFind(list, "tel"));
    VEXOFirewallServiceFree(list);
    EXPECT_EQ(-1, VEXOFirewallServiceEnum(nullptr));
}

TEST(FirewallServices, PortReadersAndRegistryServices) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb,
                   "secure_admin_port=\"5001\"\nhttpport=\"8080\"\naddport=\"no\"\nWebDavPort=\"5005\"\n"
                   "runWebDavHTTPS=\"no\"\nsecure_WebDavPort=\"5006\"\nftpport=\"2121\"\nftplowport=\"0\"\n"
                   "ftphighport=\"55600\"\n");
    // The support_key under [global] belongs to the file, not to one section. The second file has
    // no such key, which is why LATER is expected as supported while TFTP is not.
    sb.WriteFile("/usr/vexo/etc/services.d/a.sc",
                 "[global]\nsupport_key=\"supportmysql\"\n"
                 "[TFTP]\ntitle=\"TFTP\"\ntitle_key=\"firewall:firewall_service_opt_tftp\"\ndesc=\"Trivial\"\n"
                 "port_forward=\"yes\"\ndst.ports=\"69,7000:7010/udp\"\n"
                 "[PEER]\ntitle=\"Peer\"\ndesc=\"p\"\nsrc.ports=\"10/tcp\"\ndst.ports=\"11/tcp\"\n");
    sb.WriteFile("/usr/vexo/etc/services.d/b.sc", "[LATER]\ntitle=\"L\"\ndesc=\"l\"\ndst.ports=\"12\"\n");
    VEXO_SANDBOX_BODY(sb);
    VEXO_FIREWALL_SERVICE *list = nullptr;
    Strings want{"TFTP", "PEER", "LATER"};  // the walk of the reversed lists, reversed again
    // The registry services come first, then the built-in ones. webdav_http is back because
    // WebDavPort is set and nothing turns it off, while addport="no" and runWebDavHTTPS="no" keep
    // the other two out although their ports are set. That makes 3 + 23 = 26 names.
    for (const std::string &n : Without(kAllBuiltIns, {"http_extra", "webdavs_https"})) {
        want.push_back(n);
    }
    ASSERT_EQ(static_cast<int>(want.size()), VEXOFirewallServiceEnum(&list));
    EXPECT_EQ(want, Names(list));
    const VEXO_FIREWALL_SERVICE *tftp = VEXOFirewallServiceFind(list, "TFTP");
    ASSERT_NE(nullptr, tftp);
    EXPECT_EQ(0, tftp->supported) << "the file's support key reads no";
    EXPECT_EQ(1, tftp->port_forward);
    EXPECT_STREQ("TFTP", tftp->title);
    EXPECT_STREQ("Trivial", tftp->desc);
    // The one value "firewall:firewall_service_opt_tftp" is split at its colon into the section
    // and the key.
    EXPECT_STREQ("firewall", tftp->title_key_section);
    EXPECT_STREQ("firewall_service_opt_tftp", tftp->title_key);
    EXPECT_EQ(2, tftp->dst.protocols);
    // The text "69,7000:7010/udp" comes back with its items in reverse order and the range written
    // with a dash; the single "/udp" at the end holds for both items.
    EXPECT_EQ((Strings{"7000-7010", "69"}), PortTexts(tftp->dst));
    const VEXO_FIREWALL_SERVICE *peer = VEXOFirewallServiceFind(list, "PEER");
    EXPECT_EQ(Strings{"10"}, PortTexts(peer->src));
    EXPECT_EQ(1, peer->src.protocols);
    EXPECT_EQ(1, VEXOFirewallServiceFind(list, "LATER")->supported) << "no support key";
    EXPECT_EQ(3, VEXOFirewallServiceFind(list, "LATER")->dst.protocols);

    EXPECT_EQ(Strings{"5000"}, PortTexts(VEXOFirewallServiceFind(list, "kxs")->dst)) << "admin_port absent";
    EXPECT_EQ(Strings{"5001"}, PortTexts(VEXOFirewallServiceFind(list, "kxs_https")->dst));
    EXPECT_EQ(Strings{"5005"}, PortTexts(VEXOFirewallServiceFind(list, "webdav_http")->dst)) << "runWebDav absent";
    VEXO_FTP_PASV_RANGE pasv{};
    // The default range is asked for instead of written down, so the test follows a change of that
    // default. ftplowport="0" rules out the configured pair as a whole: the high port 55600 is not
    // used either.
    ASSERT_EQ(0, VEXOFtpDefaultPasvPortGet(&pasv));
    EXPECT_EQ((Strings{"2121", std::to_string(pasv.iLowPort) + "-" + std::to_string(pasv.iHighPort)}),
              PortTexts(VEXOFirewallServiceFind(list, "ftp")->dst))
        << "ftplowport 0: the default passive range";
    VEXOFirewallServiceFree(list);

    // The file changes within the same process, so the second enumeration must read the settings
    // again. It also shows that "YES" in capitals turns http_extra on, and that a missing ftpport
    // falls back to 21 while the passive range is still taken from the file.
    WriteText("/etc/vexoinfo.conf", "addport=\"YES\"\nhttpport=\"8080\"\nftplowport=\"6000\"\nftphighport=\"6010\"\n");
    list = nullptr;
    VEXOFirewallServiceEnum(&list);
    EXPECT_EQ(Strings{"8080"}, PortTexts(VEXOFirewallServiceFind(list, "http_extra")->dst));
    EXPECT_EQ((Strings{"21", "6000-6010"}), PortTexts(VEXOFirewallServiceFind(list, "ftp")->dst));
    VEXOFirewallServiceFree(list);

    // Settings that cannot be read leave the reader's services out.
    unlink("/etc/vexoinfo.conf");
    // A folder in the file's place makes the read itself fail, even for root, whom permission bits
    // would not stop. That differs from an absent key, which merely gives the default port.
    mkdir("/etc/vexoinfo.conf", 0755);
    list = nullptr;
    VEXOFirewallServiceEnum(&list);
    for (const char *gone : {"kxs", "kxs_https", "http_extra", "webdav_http", "webdavs_https", "ftp"}) {
        EXPECT_EQ(nullptr, VEXOFirewallServiceFind(list, gone)) << gone;
    }
    // telnet's port does not come from the settings, so the failed read takes out single services
    // and not the whole list.
    EXPECT_NE(nullptr, VEXOFirewallServiceFind(list, "telnet"));
    VEXOFirewallServiceFree(list);
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to get val of 'admin_port', errno=0x"));
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to get val of 'ftpport', errno=0x"));
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to enum dst ports in firewall services: ftp"));
}

// Seven rule sections of which three survive. RULE_1 keeps ssh and loses the unknown name, RULE_3
// has plain ports, and RULE_7 has a "SYS:" list with no names. RULE_2 goes because none of its
// names exist, RULE_4 because it has no enabled key, and RULE_x because its id is no number.
// [OTHER] is only logged.
constexpr char kEth0[] =
    "[ADAPTER]\n"
    "policy=\"2\"\n"
    "[RULE_1]\n"
    "ports=\"SYS:ssh,nosuch\"\nenabled=\"1\"\nsource=\"192.168.1.0/24\"\nprotocol=\"0\"\nallow=\"1\"\n"
    "[RULE_2]\n"
    "ports=\"SYS:nosuch,other\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"1\"\nallow=\"1\"\n"
    "[RULE_3]\n"
    "ports=\"22,80:90\"\nenabled=\"0\"\nsource=\"any\"\nprotocol=\"3\"\nallow=\"0\"\n"
    "[RULE_4]\n"
    "ports=\"23\"\nsource=\"\"\nprotocol=\"1\"\nallow=\"1\"\n"
    "[RULE_x]\n"
    "ports=\"24\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"1\"\nallow=\"1\"\n"
    "[RULE_7]\n"
    "ports=\"SYS:\"\nenabled=\"5\"\nsource=\"\"\nprotocol=\"2\"\nallow=\"1\"\n"
    "[OTHER]\n"
    "a=\"b\"\n";

// The service settings are needed because the names after "SYS:" are checked against the service
// list. eth1.conf is there for the use check, which goes through the files of the folder.
void RulesFixture(vexotest::Sandbox &sb) {
    ServiceFixture(sb, "");
    sb.WriteFile("/etc/firewall/eth0.conf", kEth0);
    sb.WriteFile("/etc/firewall/eth1.conf", "[RULE_1]\nports=\"SYS:telnet,ftp\"\nenabled=\"1\"\nsource=\"\"\n"
                                            "protocol=\"1\"\nallow=\"1\"\n");
}

TEST(FirewallRules, AdapterFileWithSysLists) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    RulesFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    VEXO_FW_ADAPTER *rec = nullptr;
    ASSERT_EQ(3, VEXOFirewallRuleGetByAdapter("/etc/firewall", "eth0", &rec));
    EXPECT_STREQ("eth0", rec->adapter);
    EXPECT_EQ(2, rec->policy);
    const VEXO_FW_RULES *r = rec->rules;
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, r->id);
    EXPECT_STREQ("SYS:ssh", r->ports) << "unknown names are left out";
    EXPECT_EQ(1, r->enabled);
    EXPECT_STREQ("192.168.1.0/24", r->source);
    EXPECT_EQ(1, r->protocol) << "below 1 counts as 1";
    EXPECT_EQ(1, r->allow);
    r = r->next;
    ASSERT_NE(nullptr, r) << "RULE_2 names no existing service and is dropped";
    EXPECT_EQ(3, r->id);
    EXPECT_STREQ("22,80:90", r->ports);
    EXPECT_EQ(0, r->enabled);
    EXPECT_EQ(3, r->protocol);
    EXPECT_EQ(0, r->allow);
    r = r->next;
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(7, r->id);
    EXPECT_STREQ("SYS:", r->ports) << "a list without names stays";
    // The file says "5": enabled comes back as 0 or 1, not as the number written.
    EXPECT_EQ(1, r->enabled);
    EXPECT_EQ(nullptr, r->next);
    VEXOFirewallAdapterRulesFree(rec);
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to get rule field"));
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to parse id from 'RULE_x', ret = 0"));
    EXPECT_TRUE(LogHasPrefix(sb, "unknown section name=[OTHER]"));
    EXPECT_TRUE(LogHasPrefix(sb, "failed to strtok [SYS:] errno="));

    rec = nullptr;
    // An adapter without a file is no error: the count is 0 and the record exists but is blank,
    // even its adapter name, and it still has to be freed.
    ASSERT_EQ(0, VEXOFirewallRuleGetByAdapter("/etc/firewall", "eth9", &rec));
    EXPECT_STREQ("", rec->adapter);
    EXPECT_EQ(0, rec->policy);
    EXPECT_EQ(nullptr, rec->rules);
    VEXOFirewallAdapterRulesFree(rec);

    rec = nullptr;
    mkdir("/etc/firewall/bad.conf", 0755);
    // Cleared first, so that the code checked below can only come from this call.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFirewallRuleGetByAdapter("/etc/firewall", "bad", &rec));
    EXPECT_EQ(VLIBC_E_SYSTEM, VLIBCErrGet());
    EXPECT_EQ(nullptr, rec);
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to enum firewall info of bad, errno=0x"));

    VEXO_FW_RULES *rule = nullptr;
    ASSERT_EQ(0, VEXOFirewallBufRuleInit(&rule));
    EXPECT_STREQ("", rule->ports);
    EXPECT_EQ(-1, VEXOFirewallBufRuleInit(&rule)) << "the pointer must be empty";
    VEXOFirewallRulesFree(rule);
}

// The rules of an adapter record, one text each, in list order.
Strings RuleTexts(const VEXO_FW_ADAPTER *rec) {
    Strings out;
    for (const VEXO_FW_RULES *r = rec ? rec->rules : nullptr; r; r = r->next) {
        out.push_back(std::to_string(r->id) + "|" + r->ports + "|" + std::to_string(r->enabled) + "|" +
                      std::to_string(r->allow) + "|" + std::to_string(r->protocol) + "|" + r->source);
    }
    return out;
}

// An adapter file of a few dozen sections with what trips a reader: names met
// twice (the later one reads the first's pairs), a line that begins with '['
// but is no header, blanks after a header, comments, pairs before any header.
std::string ManyAdapterSections() {
    // The policy="9" stands before the first header and so belongs to no section; it must not show
    // up in the result.
    std::string text = "policy=\"9\"\n[ADAPTER]\npolicy=\"2\"\n";
    // Picked by i % 5, so rules 1, 6, 11 and so on get "SYS:nosuch", a list without a known name,
    // and rule 5 gets the first entry.
    const char *ports[] = {"SYS:ssh,nosuch", "SYS:nosuch", "22,80:90", "SYS:", "SYS:ftp,ssh"};
    for (int i = 1; i <= 36; ++i) {
        const std::string n = std::to_string(i);
        text += "[RULE_" + n + "]" + (i % 7 == 0 ? " \t" : "") + "\n# rule " + n + "\n";
        text += "ports=\"" + std::string(ports[i % 5]) + "\"\nenabled=\"" + std::to_string(i % 3) + "\"\n";
        text += "source=\"10.0.0." + n + "\"\nprotocol=\"" + std::to_string(i % 4) + "\"\n";
        // Rules 11, 22 and 33 have no allow key, which gives the reader sections with a missing
        // field among the complete ones.
        if (i % 11 != 0) {
            text += "allow=\"" + std::to_string(i % 2) + "\"\n";
        }
        // After every eighth rule comes a line that opens a bracket and never closes it. It must
        // not start a section, so the pair behind it still belongs to the rule above.
        if (i % 8 == 0) {
            text += "[not a header\nenabled=\"7\"\n";
        }
    }
    return text + "[RULE_x]\nports=\"1\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"1\"\nallow=\"1\"\n[OTHER]\na=\"b\"\n"
                  "[RULE_5]\nports=\"99\"\nenabled=\"1\"\nsource=\"\"\nprotocol=\"1\"\nallow=\"1\"\n"
                  "[ADAPTER]\npolicy=\"1\"\n[ADAPTER_LAN]\npolicy=\"3\"\n";
}

TEST(FirewallRules, AdapterFileReadOnceAsSectionBySection) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    RulesFixture(sb);
    sb.WriteFile("/etc/firewall/many.conf", ManyAdapterSections());
    VEXO_SANDBOX_BODY(sb);
    VEXO_FW_ADAPTER *rec = nullptr;
    const int n = VEXOFirewallRuleGetByAdapter("/etc/firewall", "many", &rec);
    ASSERT_NE(nullptr, rec);
    EXPECT_STREQ("many", rec->adapter);

    // The same reader on each section alone, in file order, gives the rules;
    // the last ADAPTER section with a policy gives the policy.
    const std::vector<servconftest::OneSection> sections = servconftest::SectionsOneByOne("/etc/firewall/many.conf");
    // The first ADAPTER, 36 numbered rules, RULE_x, OTHER, the second RULE_5, the second ADAPTER
    // and ADAPTER_LAN make 42. The unclosed brackets and the leading policy line add none.
    ASSERT_EQ(42u, sections.size());
    Strings want;
    int policy = 0;
    for (const servconftest::OneSection &one : sections) {
        // The same file is overwritten for each section, so every read sees exactly one.
        // Collecting the rules in file order gives the list that the read of the whole file must
        // match.
        WriteText("/etc/firewall/one.conf", one.text);
        VEXO_FW_ADAPTER *part = nullptr;
        ASSERT_GE(VEXOFirewallRuleGetByAdapter("/etc/firewall", "one", &part), 0) << one.name;
        const Strings rules = RuleTexts(part);
        want.insert(want.end(), rules.begin(), rules.end());
        // Compares the first seven characters only, so ADAPTER_LAN counts as well. The check for
        // the key keeps a section without a policy from resetting the value found so far.
        if (one.name.compare(0, 7, "ADAPTER") == 0 && one.pairs.count("policy")) {
            policy = part->policy;
        }
        VEXOFirewallAdapterRulesFree(part);
    }
    EXPECT_EQ(want, RuleTexts(rec));
    EXPECT_EQ(static_cast<int>(want.size()), n);
    // Pins the number itself: both sides of the next comparison come from the same reader and
    // could be wrong together. ADAPTER_LAN is the last section with a policy, hence 3.
    EXPECT_EQ(3, policy);
    EXPECT_EQ(policy, rec->policy);
    VEXOFirewallAdapterRulesFree(rec);
}

TEST(FirewallRules, ServiceUseCheck) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    RulesFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    unlink("/etc/firewall/eth0.conf");  // its "SYS:" list without names is an error
    EXPECT_EQ(1, VEXOFirewallServCheckExist("ftp"));
    EXPECT_EQ(1, VEXOFirewallServCheckExist("telnet"));
    EXPECT_EQ(0, VEXOFirewallServCheckExist("ssh"));
    // A part of a name does not match here either, although eth1.conf lists telnet.
    EXPECT_EQ(0, VEXOFirewallServCheckExist("tel"));
    WriteText("/etc/firewall/eth0.conf", kEth0);
    EXPECT_EQ(1, VEXOFirewallServCheckExist("ssh")) << "found before the empty list";
    EXPECT_EQ(-1, VEXOFirewallServCheckExist("ftp")) << "eth0.conf comes first and holds \"SYS:\"";
    EXPECT_TRUE(LogHasPrefix(sb, "failed to strtok [SYS:][0x0D00 "));
    unlink("/etc/firewall/eth0.conf");
    // eth1.conf is still there and lists ftp, yet a file without the .conf suffix makes the whole
    // check fail instead of being passed over.
    WriteText("/etc/firewall/README", "stray\n");
    EXPECT_EQ(-1, VEXOFirewallServCheckExist("ftp"));
    EXPECT_TRUE(LogHasPrefix(sb, "Configure file should has suffix \".conf\"["));
    std::filesystem::remove_all("/etc/firewall");
    // An existing folder with no files gives -1, the same as the missing folder below, and not the
    // 0 that means no rule uses the service.
    mkdir("/etc/firewall", 0755);
    EXPECT_EQ(-1, VEXOFirewallServCheckExist("ftp")) << "an empty folder";
    rmdir("/etc/firewall");
    EXPECT_EQ(-1, VEXOFirewallServCheckExist("ftp"));
}

TEST(FirewallReload, ScriptLine) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    vexotest::PlaceRecordingStandins(sb, {VEXO_FIREWALL_SCRIPT});
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(0, VEXOFirewallReload());
    // Neither 0 nor 1 on purpose: the recorded line below shows the flag passed to the script as
    // 1.
    const int one = 7;
    vexotest::SetStandinStatus("S01iptables.sh", "3");  // any status counts
    EXPECT_EQ(0, VEXOFirewallRulesReload("/tmp/fw", &one));
    EXPECT_EQ((Strings{"S01iptables.sh force-reload 0 /etc/firewall", "S01iptables.sh force-reload 1 /tmp/fw"}),
              vexotest::TakeStandinCalls());
    // A script that is killed leaves no exit status, and only this counts as a failure; the exit
    // status 3 above still gave 0.
    vexotest::SetStandinStatus("S01iptables.sh", "kill");
    EXPECT_EQ(-1, VEXOFirewallReload());
    EXPECT_TRUE(sb.SyslogHas(
        "Failed to do command '/usr/vexo/etc/rc.d/S01iptables.sh force-reload 0 /etc/firewall'. ret=-1"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFirewallRulesReload(nullptr, &one));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    // The flag is passed by pointer and has no default: null is refused just like a null folder.
    EXPECT_EQ(-1, VEXOFirewallRulesReload("/etc/firewall", nullptr));
}

}  // namespace
