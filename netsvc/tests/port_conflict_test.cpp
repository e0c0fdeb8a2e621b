// Port-range sets, the virtual-host readers and the port-conflict test:
// port-forward rules, firewall services, built-in ports and ports in use from
// sockets of the sandbox's own network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "servconf_test_util.h"
#include "vexo/service_conf.h"
#include "vlibc/err.h"

using coretest::WriteText;
using servconftest::Items;
using servconftest::LogHasPrefix;
using Strings = std::vector<std::string>;

namespace {

// Writes each item as "low-high" and adds a dot when its range flag is not set. Port 5 alone reads
// "5-5.", so a wrong flag shows up as well as a wrong bound.
Strings Ranges(const VLIB_PORT_RANGE *set) {
    Strings out;
    for (const VEXO_SERVICE_CONF_PORT *p = set->list; p; p = p->next) {
        out.push_back(std::to_string(p->port) + "-" + std::to_string(p->port_end) + (p->is_range ? "" : "."));
    }
    return out;
}

// The flag is set whenever the two ends differ, so Span(30, 20) is a range with its ends the wrong
// way round.
VEXO_SERVICE_CONF_PORT Span(int lo, int hi) { return {0, lo != hi, 3, lo, hi, nullptr}; }

TEST(PortRange, AddMergesTouchingRanges) {
    struct Case {
        std::vector<std::pair<int, int>> adds;
        Strings want;
    };
    // Ranges merge when they overlap or when one starts right after the other ends: 10-20 and
    // 21-30 become 10-30. 1-3, 5 and 7-9 stay apart because 4 and 6 are missing, until 2-8 joins
    // all three into 1-9. The list stays sorted whatever the order of the adds, and swapped ends
    // are put right.
    const Case cases[] = {
        {{{10, 20}, {21, 30}}, {"10-30"}},
        {{{1, 3}, {7, 9}, {5, 5}}, {"1-3", "5-5.", "7-9"}},
        {{{1, 3}, {7, 9}, {5, 5}, {2, 8}}, {"1-9"}},
        {{{50, 60}, {10, 20}, {30, 40}}, {"10-20", "30-40", "50-60"}},
        {{{10, 20}, {12, 15}}, {"10-20"}},
        {{{10, 20}, {5, 9}}, {"5-20"}},
        {{{10, 20}, {30, 40}, {15, 35}}, {"10-40"}},
        {{{30, 20}}, {"20-30"}},
        {{{0, 0}, {65535, 65535}}, {"0-0.", "65535-65535."}},
    };
    for (const Case &c : cases) {
        // Each case starts from a new set, since the result depends on everything added before.
        VLIB_PORT_RANGE *set = VLIBPortRangeCreate();
        ASSERT_NE(nullptr, set);
        for (auto [lo, hi] : c.adds) {
            VEXO_SERVICE_CONF_PORT item = Span(lo, hi);
            ASSERT_EQ(0, VLIBPortRangeAdd(set, &item));
        }
        EXPECT_EQ(c.want, Ranges(set));
        // The set keeps its count apart from the list, so a merge that drops items has to lower it
        // too.
        EXPECT_EQ(static_cast<int>(c.want.size()), set->count);
        VLIBPortRangeFree(set);
    }
    VLIB_PORT_RANGE *set = VLIBPortRangeCreate();
    VEXO_SERVICE_CONF_PORT one{0, 0, 1, 42, 0, nullptr};  // one port: its end is its start
    // The range flag is off, so the end of 0 is not looked at. Read as a range, 42 to 0 would be
    // turned round into 0-42.
    ASSERT_EQ(0, VLIBPortRangeAdd(set, &one));
    EXPECT_EQ(Strings{"42-42."}, Ranges(set));
    EXPECT_EQ(-1, VLIBPortRangeAdd(set, nullptr));
    EXPECT_EQ(-1, VLIBPortRangeAdd(nullptr, &one));
    VLIBPortRangeFree(set);
}

TEST(PortRange, ImportJoinOverlap) {
    VLIB_PORT_RANGE *a = VLIBPortRangeCreate();
    VLIB_PORT_RANGE *b = VLIBPortRangeCreate();
    VLIB_PORT_RANGE *r = VLIBPortRangeCreate();
    // Blanks around an item and a comma after the last one are accepted; a colon separates the two
    // ends of a range.
    ASSERT_EQ(0, VLIBPortRangeImport(a, " 10:20 , 30, 40:50,"));
    EXPECT_EQ((Strings{"10-20", "30-30.", "40-50"}), Ranges(a));
    ASSERT_EQ(0, VLIBPortRangeImport(b, "15:45,60"));
    // The result holds the ports found in both sets: 10-20 and 15-45 share 15-20, port 30 lies
    // inside 15-45, 40-50 is cut to 40-45, and 60 is in b only.
    ASSERT_EQ(0, VLIBPortRangeOverlap(a, b, r));
    EXPECT_EQ((Strings{"15-20", "30-30.", "40-45"}), Ranges(r));
    // A new result set is taken so that the items of the first overlap cannot pass for those of
    // the second.
    VLIBPortRangeFree(r);
    r = VLIBPortRangeCreate();
    ASSERT_EQ(0, VLIBPortRangeOverlap(b, a, r));
    EXPECT_EQ((Strings{"15-20", "30-30.", "40-45"}), Ranges(r)) << "either way round";
    // The join changes its first set: 15-45 closes the gaps between 10-20, 30 and 40-50, giving
    // 10-50, and 60 stays apart. The second set is still the test's to free.
    ASSERT_EQ(0, VLIBPortRangeJoin(a, b));
    EXPECT_EQ((Strings{"10-50", "60-60."}), Ranges(a));
    EXPECT_EQ(2, a->count);
    EXPECT_EQ(-1, VLIBPortRangeImport(a, nullptr));
    EXPECT_EQ(-1, VLIBPortRangeJoin(nullptr, b));
    EXPECT_EQ(-1, VLIBPortRangeOverlap(a, b, nullptr));
    VLIBPortRangeFree(a);
    VLIBPortRangeFree(b);
    VLIBPortRangeFree(r);
}

TEST(VirtualHosts, ListenPortsAndHosts) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(VEXO_VHOST_USER_CONF,
                 "# user hosts\n"
                 "NameVirtualHost *:8080\n"
                 "  Listen 8080\n"
                 "Listen\t8081\n"
                 "Listen\n"
                 "<VirtualHost *:8080>\n"
                 "  ServerName www.example.com:8080\n"
                 "  DocumentRoot \"/volume1/web/www\"\n"
                 "  Other x\n"
                 "</VirtualHost>\n"
                 "<VirtualHost *:8081>\n"
                 "  ServerName *.example.com\n"
                 "  DocumentRoot /volume1/web/any\n"
                 "</VirtualHost>\n"
                 "<VirtualHost *:8082>\n"
                 "  DocumentRoot /volume1/web/noname\n"
                 "</VirtualHost>\n");
    sb.WriteFile(VEXO_VHOST_SSL_USER_CONF,
                 "Listen 8443\n"
                 "<VirtualHost *:8443>\n"
                 "ServerName\tsecure.example.com\n"
                 "DocumentRoot /volume1/web/secure\n"
                 "</VirtualHost>\n");
    VEXO_SANDBOX_BODY(sb);
    int ports[4] = {};
    // Indentation and a tab after the keyword are accepted, and NameVirtualHost is not taken for a
    // Listen line. The Listen line without a number is logged and passed over, so two ports
    // remain.
    EXPECT_EQ(2, VEXOVHostPortGet(VEXO_VHOST_USER_CONF, ports, 4));
    EXPECT_EQ(8080, ports[0]);
    EXPECT_EQ(8081, ports[1]);
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to parse value in the virtual host file [" VEXO_VHOST_USER_CONF
                                 "], szBuf=[Listen]"));
    // With room for fewer ports than the file has, the call fails instead of returning the first
    // ones.
    EXPECT_EQ(-1, VEXOVHostPortGet(VEXO_VHOST_USER_CONF, ports, 1));
    EXPECT_TRUE(sb.SyslogHas("The number of virtual host port is greater than 1!!"));
    // A file that cannot be opened counts as one without ports here, while VEXOVHostInfoGet fails
    // for it at the end of this test.
    EXPECT_EQ(0, VEXOVHostPortGet("/nonexistent", ports, 4));

    VEXO_VHOST_INFO *hosts = nullptr;
    // Two of the four sections are returned. The one with a wildcard name and the one without a
    // ServerName are left out. The hosts of the user file come before those of the SSL file, and
    // type tells them apart, 0 and 1.
    ASSERT_EQ(2, VEXOVHostInfoGet(&hosts));
    ASSERT_NE(nullptr, hosts);
    EXPECT_EQ(0, hosts->type);
    EXPECT_EQ(8080, hosts->port);
    // The port after the server name is cut off; the port member comes from the VirtualHost line.
    EXPECT_STREQ("www.example.com", hosts->server_name);
    EXPECT_STREQ("/volume1/web/www\"", hosts->document_root) << "from its first \"/\"";
    ASSERT_NE(nullptr, hosts->next);
    EXPECT_EQ(1, hosts->next->type);
    EXPECT_EQ(8443, hosts->next->port);
    EXPECT_STREQ("secure.example.com", hosts->next->server_name);
    EXPECT_EQ(nullptr, hosts->next->next);
    VEXOVHostInfoFree(hosts);

    struct Bad {
        const char *text;
        const char *log;
    };
    // The four faults are a section opened inside another, an end without a start, a key outside
    // any section, and a document root without a slash.
    const Bad bad[] = {
        {"<VirtualHost *:1>\n<VirtualHost *:2>\n", "VHost wrong format!["},
        {"</VirtualHost>\n", "VHost wrong format!["},
        {"ServerName a\n", "VHost wrong format: section not start with \"<VirtualHost\""},
        {"<VirtualHost *:1>\nDocumentRoot none\n</VirtualHost>\n",
         "The format of virtual host configure file[" VEXO_VHOST_SSL_USER_CONF "] is wrong!! szBuf=DocumentRoot none"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        // Only the SSL file is replaced. The user file still holds a usable host, yet a fault in
        // the second file fails the whole call and no list is returned.
        WriteText(VEXO_VHOST_SSL_USER_CONF, b.text);
        hosts = nullptr;
        EXPECT_EQ(-1, VEXOVHostInfoGet(&hosts));
        EXPECT_EQ(nullptr, hosts);
        EXPECT_TRUE(LogHasPrefix(sb, b.log));
    }
    unlink(VEXO_VHOST_SSL_USER_CONF);
    EXPECT_EQ(-1, VEXOVHostInfoGet(&hosts)) << "a file that cannot be opened";
}

// The rule is for udp, while most cases below ask about tcp: a rule clashes by its ports alone.
// Its r_port mixes a single port with a range.
constexpr char kRules[] =
    "[r1]\n"
    "service_id=\"svcA\"\n"
    "protocol name=\"udp\"\n"
    "s_port=\"8000-8100\"\n"
    "r_port=\"9000,9100-9110\"\n";

// Places all the configuration the checks read. Tests call it ahead of the sandbox body and
// replace single files later with WriteText.
void ConflictFixture(vexotest::Sandbox &sb) {
    servconftest::CollateC(sb);
    sb.WriteFile("/etc/portforward/rule.conf", kRules);
    // The low and high FTP ports together make one range, 6000 to 6010, beside the single port
    // 2121.
    sb.WriteFile("/etc/vexoinfo.conf", "httpport=\"8080\"\nftpport=\"2121\"\nftplowport=\"6000\"\nftphighport=\"6010\"\n");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "");
    // A service is skipped by its section name, tftpx, and not by the name of its file.
    sb.WriteFile("/usr/vexo/etc/services.d/tftp.sc", "[tftpx]\ntitle=\"t\"\ndesc=\"t\"\ndst.ports=\"69/udp\"\n");
}

TEST(PortConflict, ChecksOneByOne) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ConflictFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *skip;
        const char *ports;
        const char *protocols;
        int mask;
        int want;
        Strings conflict;
    };
    // The mask selects the checks: 2 for port-forward rules, 4 for firewall services, 8 for
    // built-in ports, and 10 for the rules and the built-in ports together. A clash is reported as
    // the shared part only: 7990:8010 against 8000-8100 gives 8000:8010. In the last case 8080 and
    // 8081 are neighbours and merge, while 8050 stays on its own.
    const Case cases[] = {
        // port-forward rules: s_port and r_port, whatever the rule's protocol
        {"", "8050", "tcp", 2, 1, {"8050/3"}},
        {"svcA", "8050", "tcp", 2, 0, {}},
        {"other,svcA", "8050", "udp", 2, 0, {}},
        {"", "7990:8010", "tcp", 2, 1, {"8000:8010/3"}},
        {"", "9105", "udp", 2, 1, {"9105/3"}},
        {"", "7999 8101", "tcp", 2, 0, {}},
        // firewall services: by protocol
        {"", "69", "tcp", 4, 0, {}},
        {"", "69", "udp", 4, 1, {"69/3"}},
        {"", "69", "TCP UDP", 4, 1, {"69/3"}},
        {"tftpx", "69", "udp", 4, 0, {}},
        {"", "22", "tcp", 4, 1, {"22/3"}},
        // built-in ports: protocols do not count
        {"", "8080", "udp", 8, 1, {"8080/3"}},
        {"http", "8080", "tcp", 8, 0, {}},
        {"http_extra", "8080", "tcp", 8, 0, {}},
        {"", "6005:6020", "tcp", 8, 1, {"6005:6010/3"}},
        {"ftp", "6005:6020,2121", "tcp", 8, 0, {}},
        {"", "2121", "tcp", 1, 0, {}},
        // every check runs after a clash; the list becomes a range set
        {"", "8050,8080,8081", "tcp", 10, 1, {"8050/3", "8080:8081/3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.skip) + "|" + c.ports + "|" + c.protocols + "|" + std::to_string(c.mask));
        // Starts as null for each case, because the call adds to the list it is given; the caller
        // frees the list afterwards.
        VEXO_SERVICE_CONF_PORT *conflict = nullptr;
        EXPECT_EQ(c.want, VEXOServiceIsPortConflict(c.skip, c.ports, c.protocols, c.mask, &conflict));
        EXPECT_EQ(c.conflict, Items(conflict));
        VEXOServiceConfPortFree(conflict);
    }

    VEXO_SERVICE_CONF_PORT *conflict = nullptr;
    // A mask that selects no check and one with a bit beyond those used here are both refused.
    // Clearing the error code first proves that each call sets it.
    for (int mask : {0, 32}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1", "tcp", mask, &conflict));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    EXPECT_TRUE(sb.SyslogHas("Invalid Argument!!"));
    // To skip nothing, a caller passes an empty text; a null skip list is an error.
    EXPECT_EQ(-1, VEXOServiceIsPortConflict(nullptr, "1", "tcp", 2, &conflict));
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1", "tcp", 2, nullptr));
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1x", "tcp", 2, &conflict)) << "an invalid port item";

    // Port 1 is nowhere near the rule. The test fails because the rule cannot be read in full, not
    // because of a clash.
    WriteText("/etc/portforward/rule.conf", "[r1]\nprotocol name=\"udp\"\ns_port=\"8000-8100\"\n");
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1", "tcp", 2, &conflict)) << "a rule missing r_port";
    unlink("/etc/portforward/rule.conf");
    // A missing rule file means that there are no rules, so a port that clashed before is now
    // free.
    EXPECT_EQ(0, VEXOServiceIsPortConflict("", "8050", "tcp", 2, &conflict)) << "no rule file";

    WriteText("/etc/vexoinfo.conf", "ftphighport=\"6010\"\n");
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1", "tcp", 8, &conflict)) << "a high port without its low port";
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to GetServicePort(), service = [ftplowport]"));
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to GetAllNonSkipServicePort()"));
    WriteText("/etc/vexoinfo.conf", "syslogport=\"port\"\n");
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1", "tcp", 8, &conflict)) << "a value that is not a port";
    // Skipping the service also skips reading its port, so the bad value that failed the call
    // before does no harm.
    EXPECT_EQ(0, VEXOServiceIsPortConflict("syslog_server", "1", "tcp", 8, &conflict));
    // None of the refused, failed or clash-free calls above has left a list behind.
    EXPECT_EQ(nullptr, conflict);
}

// A rule file of a few dozen sections with what trips a reader: a name met
// twice, a line that begins with '[' but is no header (a pair after it is not
// the rule's), blanks after a header, comments, a pair before any header.
std::string ManyRules(int broken) {
    // The pair ahead of the first header covers every port. A reader that gave it to a rule would
    // report clashes everywhere.
    std::string text = "s_port=\"1-65535\"\n# rules\n";
    // Rule i takes the ports 8000+10i to 8004+10i and 9000+i. Rule 3, for instance, has 8030-8034
    // and 9003. The gaps between the ranges keep the clashes of different rules apart in the
    // result.
    for (int i = 1; i <= 40; ++i) {
        const std::string n = std::to_string(i);
        text += "[rule" + n + "]" + (i % 7 == 0 ? " \t" : "") + "\n";
        // Every fifth rule belongs to svcA, so skipping that one name passes over eight rules
        // spread through the file.
        text += "service_id=\"" + std::string(i % 5 == 0 ? "svcA" : "svc" + n) + "\"\n";
        if (i != broken) {
            text += "protocol name=\"tcp\"\n";
        }
        text += "s_port=\"" + std::to_string(8000 + 10 * i) + "-" + std::to_string(8004 + 10 * i) + "\"\n";
        text += "; a comment\nr_port=\"" + std::to_string(9000 + i) + ",\"\n";
        // After rules 9, 18, 27 and 36 comes a line that only looks like a header, followed by a
        // pair covering every port. Taken for part of a rule, it would make any query clash.
        if (i % 9 == 0) {
            text += "[not a header\ns_port=\"1-65535\"\n";
        }
    }
    // The second rule3 has ports of its own, 100 and 200, and no service_id. It makes 41 sections
    // in all, so a reader that merges or drops repeated names is found out.
    return text + "[rule3]\ns_port=\"100\"\nr_port=\"200\"\nprotocol name=\"udp\"\n";
}

TEST(PortConflict, RulesReadOnceAsSectionBySection) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ConflictFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    constexpr char kFile[] = "/etc/portforward/rule.conf";
    struct Case {
        int broken;  // the rule without its protocol name (0: none)
        const char *skip;
        const char *ports;
        int want;
    };
    // Ports 1 and 7000 belong to no rule and would clash only through the stray pairs. Rule 23
    // without its protocol name fails the test, but when svc23 is skipped the gap no longer
    // matters and the other rules decide.
    const Case cases[] = {
        {0, "svcA", "8000:8200 9005 9010:9020 100 200", 1},
        {0, "", "8000:9100", 1},
        {0, "svc1 svc2", "1:65535", 1},
        {0, "", "1 7000", 0},
        {23, "", "8000:8400,9001:9040", -1},  // the rules before it have added their clashes
        {23, "svc23", "8000:8400,9001:9040", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.broken) + "|" + c.skip + "|" + c.ports);
        WriteText(kFile, ManyRules(c.broken));
        // The sections are taken from the file before the loop below overwrites it with one
        // section at a time.
        const std::vector<servconftest::OneSection> sections = servconftest::SectionsOneByOne(kFile);
        ASSERT_EQ(41u, sections.size());
        VEXO_SERVICE_CONF_PORT *conflict = nullptr;
        const int rc = VEXOServiceIsPortConflict(c.skip, c.ports, "tcp", 2, &conflict);
        EXPECT_EQ(c.want, rc);

        // The same test run on each section alone, in file order, into one list.
        VEXO_SERVICE_CONF_PORT *reference = nullptr;
        // Combines the single results as the whole-file call should: 1 once any section clashes,
        // and -1 as soon as one fails.
        int want = 0;
        for (const servconftest::OneSection &one : sections) {
            WriteText(kFile, one.text);
            const int r = VEXOServiceIsPortConflict(c.skip, c.ports, "tcp", 2, &reference);
            if (r < 0) {
                want = -1;
                // Sections after the failing one are not run, so the reference list holds just the
                // clashes found before it, which is what the single call has to return too.
                break;
            }
            want |= r;
        }
        EXPECT_EQ(want, rc);
        // The lists are compared after a failure as well, so a result of -1 can come with items,
        // and the caller still has to free them.
        EXPECT_EQ(Items(reference), Items(conflict));
        VEXOServiceConfPortFree(conflict);
        VEXOServiceConfPortFree(reference);
    }

    // A section without pairs fails the test as a section that cannot be read.
    WriteText(kFile, ManyRules(0) + "[empty]\n");
    // Port 1 clashes with no rule, so the failure comes from the empty section alone.
    VEXO_SERVICE_CONF_PORT *conflict = nullptr;
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "1", "tcp", 2, &conflict));
    EXPECT_TRUE(LogHasPrefix(sb, "Section not found or failed to get section(empty) from /etc/portforward/rule.conf"));
    VEXOServiceConfPortFree(conflict);
}

// A socket of the family and type bound to a port chosen by the kernel (or the one given).
struct Bound {
    // The socket stays open as long as the object lives, so the port remains in use until the end
    // of the scope that declares it.
    int fd = -1;
    int port = 0;
    // The checks in this constructor are EXPECT ones, because the ASSERT macros return from the
    // function and cannot be used in a constructor.
    Bound(int family, int type, int want = 0) {
        fd = socket(family, type | SOCK_CLOEXEC, 0);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
            sin->sin_family = AF_INET;
            sin->sin_port = htons(static_cast<uint16_t>(want));
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *sin;
        } else {
            auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_port = htons(static_cast<uint16_t>(want));
            sin6->sin6_addr = in6addr_loopback;
            len = sizeof *sin6;
        }
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&ss), len)) << strerror(errno);
        // A TCP socket has to listen before it acts as a server on its port; a UDP socket is ready
        // once it is bound.
        if (type == SOCK_STREAM) {
            EXPECT_EQ(0, listen(fd, 4));
        }
        // When want is 0 the kernel picks the port during bind, so the number is known only by
        // asking for the socket's address afterwards.
        EXPECT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len));
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&ss)->sin_port
                                       : reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
    }
    ~Bound() { close(fd); }
};

std::string N(int port) { return std::to_string(port); }

TEST(PortConflict, PortsInUse) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ConflictFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // A new network namespace starts with lo down, and the sockets below bind to its addresses.
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c", "ip link set lo up"}).ok());
    Bound tcp4(AF_INET, SOCK_STREAM);
    Bound tcp6(AF_INET6, SOCK_STREAM);
    Bound udp4(AF_INET, SOCK_DGRAM);
    Bound udp6(AF_INET6, SOCK_DGRAM);
    // This file can be written only now, after the kernel has chosen the ports. Section mine
    // covers the two TCP ports and mineudp the two UDP ports, one of them written as a range with
    // equal ends.
    WriteText("/usr/vexo/etc/services.d/mine.sc",
              "[mine]\ntitle=\"m\"\ndesc=\"m\"\ndst.ports=\"" + N(tcp4.port) + "," + N(tcp6.port) + "/tcp\"\n"
              "[mineudp]\ntitle=\"m\"\ndesc=\"m\"\ndst.ports=\"" + N(udp4.port) + ":" + N(udp4.port) + "," +
                  N(udp6.port) + "/udp\"\n");
    struct Case {
        std::string skip;
        std::string ports;
        const char *protocols;
        int want;
    };
    // TCP and UDP number their ports separately, so the kernel may give a UDP socket the number of
    // tcp4. The case asking for both protocols therefore works out its result: mine covers the TCP
    // use, and a clash remains only if a UDP socket has the same number.
    const Case cases[] = {
        {"", N(tcp4.port), "tcp", 1},
        {"", N(tcp6.port), "tcp", 1},
        {"", N(udp4.port), "udp", 1},
        {"", N(udp6.port), "udp", 1},
        {"", N(udp6.port) + ":" + N(udp6.port), "tcp,udp", 1},
        {"mine", N(tcp4.port) + "," + N(tcp6.port), "tcp", 0},
        {"mine", N(tcp4.port), "udp tcp", udp4.port == tcp4.port || udp6.port == tcp4.port},
        {"mineudp", N(udp4.port) + " " + N(udp6.port), "udp", 0},
        {"mineudp", N(tcp4.port), "tcp", 1},  // the skipped service does not cover it
        {"mine", N(udp4.port), "udp", 1},     // its entry is for tcp only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.skip + "|" + c.ports + "|" + c.protocols);
        VEXO_SERVICE_CONF_PORT *conflict = nullptr;
        EXPECT_EQ(c.want, VEXOServiceIsPortConflict(c.skip.c_str(), c.ports.c_str(), c.protocols, 16, &conflict));
        // A list comes back exactly when there is a clash.
        EXPECT_EQ(c.want == 1, conflict != nullptr);
        VEXOServiceConfPortFree(conflict);
    }
    VEXO_SERVICE_CONF_PORT *conflict = nullptr;
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("", "0", "tcp", 16, &conflict)) << "two zeros";

    // The user web server's Listen ports: its own service strikes them, any other skipped name clashes.
    WriteText(VEXO_VHOST_USER_CONF, "Listen " + N(tcp4.port) + "\n");
    // The port is both a Listen port and held by tcp4, yet skipping http clears it completely.
    EXPECT_EQ(0, VEXOServiceIsPortConflict("http", N(tcp4.port).c_str(), "tcp", 16, &conflict));
    // The query is for udp while the socket is TCP, so the clash comes from the Listen line alone,
    // whatever the protocol. Its item ends in "/2" where those of the other checks end in "/3".
    EXPECT_EQ(1, VEXOServiceIsPortConflict("other", N(tcp4.port).c_str(), "udp", 16, &conflict))
        << "a Listen port inside the query ends the test";
    EXPECT_EQ(Strings{N(tcp4.port) + "/2"}, Items(conflict));
    VEXOServiceConfPortFree(conflict);
    // The list has just been freed. Without the reset the later calls would be handed a dangling
    // pointer, and the last check for null would fail.
    conflict = nullptr;
    unlink(VEXO_VHOST_USER_CONF);
    std::string many;
    // The ports 20000 to 20030 lie below the range from which Linux picks ports by default, so
    // they do not meet the port of tcp4.
    for (int i = 0; i < 31; ++i) {
        many += "Listen " + N(20000 + i) + "\n";
    }
    WriteText(VEXO_VHOST_SSL_USER_CONF, many);
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("mine", N(tcp4.port).c_str(), "tcp", 16, &conflict))
        << "31 Listen lines with maxvhost unset";
    EXPECT_TRUE(LogHasPrefix(sb, "VEXOVHostPortGet() failed!! file[" VEXO_VHOST_SSL_USER_CONF "]"));
    EXPECT_EQ(0x2A00, VLIBCErrGet());
    // The same 31 lines are accepted once the configured limit is 31, so the limit is inclusive. A
    // setting of 101 is refused outright and fails the call, although the file has far fewer
    // lines.
    WriteText("/etc/vexoinfo.conf", "maxvhost=\"31\"\n");
    EXPECT_EQ(0, VEXOServiceIsPortConflict("mine", N(tcp4.port).c_str(), "tcp", 16, &conflict));
    WriteText("/etc/vexoinfo.conf", "maxvhost=\"101\"\n");
    EXPECT_EQ(-1, VEXOServiceIsPortConflict("mine", N(tcp4.port).c_str(), "tcp", 16, &conflict));
    EXPECT_TRUE(sb.SyslogHas("wrong max vhost num: 101"));
    EXPECT_EQ(nullptr, conflict);
}

}  // namespace
