// The service registry: port texts, the protocol table, the composers, the
// description files of both registry folders, the section writer and the
// backup transaction around a registry change.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "servconf_test_util.h"
#include "tools/service_standins.h"
#include "vexo/service_conf.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

using coretest::ReadText;
using coretest::WriteText;
using servconftest::Items;
using servconftest::LogHasPrefix;
using Strings = std::vector<std::string>;

namespace {

constexpr int kTcp = VEXO_SERVICE_PROTO_TCP;
constexpr int kUdp = VEXO_SERVICE_PROTO_UDP;

// Each text is parsed, compared as a list, then written back from that list. The writer walks the
// list from its head, so "21,30000:30100/tcp" comes back as "30000:30100,21".
TEST(ServiceConfPorts, TextsReadAndWrittenBack) {
    struct Case {
        const char *text;
        Strings items;  // list order; empty: the text is refused
        const char *ports;
        const char *protocols;
    };
    // A missing protocol, with or without the slash, stands for both: 1 | 2 = 3, written back as
    // "tcp,udp". Port 0 is accepted, 65535 is the top of the range, and an empty item or an open
    // range refuses the whole text.
    const Case cases[] = {
        {"21,30000:30100/tcp", {"30000:30100/1", "21/1"}, "30000:30100,21", "tcp"},
        {"69/", {"69/3"}, "69", "tcp,udp"},
        {"69", {"69/3"}, "69", "tcp,udp"},
        {"69/TCP", {"69/1"}, "69", "tcp"},
        {" 21 , 22 / udp , Tcp ", {"22/3", "21/3"}, "22,21", "tcp,udp"},
        {"0/udp", {"0/2"}, "0", "udp"},
        {"100:50/udp", {"100:50/2"}, "50:100", "udp"},  // kept as written, written smaller first
        {"69/sctp", {}, nullptr, nullptr},
        {"65536/udp", {}, nullptr, nullptr},
        {"6a/udp", {}, nullptr, nullptr},
        {"21,,22/tcp", {}, nullptr, nullptr},
        {"/tcp", {}, nullptr, nullptr},
        {"1:/tcp", {}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        VEXO_SERVICE_CONF_PORT *list = nullptr;
        // The error code is cleared first, so that a code left by an earlier case cannot satisfy
        // the check below.
        VLIBCErrCodeSet(0);
        const int rc = VEXOServiceConfPortsGet(c.text, VEXO_SERVICE_PORT_DST, &list);
        // A refused text must leave the list pointer null even when some of its items were good,
        // as in "21,,22/tcp", so this path has nothing to free.
        if (c.items.empty()) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(nullptr, list);
            EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
            continue;
        }
        ASSERT_EQ(0, rc);
        EXPECT_EQ(c.items, Items(list));
        EXPECT_EQ(VEXO_SERVICE_PORT_DST, list->direction);
        char ports[64];
        char protocols[16];
        ASSERT_EQ(0, VEXOServiceConfPortsToStr(list, ports, sizeof ports, protocols, sizeof protocols));
        EXPECT_STREQ(c.ports, ports);
        EXPECT_STREQ(c.protocols, protocols);
        VEXOServiceConfPortFree(list);
    }
    VEXO_SERVICE_CONF_PORT *list = nullptr;
    ASSERT_EQ(0, VEXOServiceConfPortsGet("1", VEXO_SERVICE_PORT_SRC, &list));
    // The parser does not append to a list that already has items. The first list stays with the
    // caller, who still frees it.
    EXPECT_EQ(-1, VEXOServiceConfPortsGet("2", VEXO_SERVICE_PORT_SRC, &list)) << "the list must be empty";
    VEXOServiceConfPortFree(list);
    list = nullptr;
    // The list is null again, so this refusal can only come from the direction value 2.
    EXPECT_EQ(-1, VEXOServiceConfPortsGet("2", 2, &list));
    // A null or blank protocol text means both protocols, 3, while a trailing comma is an error
    // and not an empty item.
    EXPECT_EQ(3, VEXOServiceConfProtocolParse(nullptr));
    EXPECT_EQ(3, VEXOServiceConfProtocolParse("  "));
    EXPECT_EQ(2, VEXOServiceConfProtocolParse("UDP"));
    EXPECT_EQ(-1, VEXOServiceConfProtocolParse("tcp,"));
}

TEST(ServiceConfPorts, WriterRefusesMixedProtocolsAndShortBuffers) {
    VEXO_SERVICE_CONF_PORT *list = nullptr;
    ASSERT_EQ(0, VEXOServiceConfPortsGet("1000:2000,3/udp", VEXO_SERVICE_PORT_DST, &list));
    char ports[16];
    char protocols[8];
    VLIBCErrCodeSet(0);
    // The text "3,1000:2000" has 11 characters, so 11 bytes lack room for the NUL and 12 are just
    // enough. In the same way "udp" needs 4 bytes and fails with 3.
    EXPECT_EQ(-1, VEXOServiceConfPortsToStr(list, ports, 11, protocols, sizeof protocols));
    EXPECT_EQ(0xBF00, VLIBCErrGet());
    EXPECT_EQ(0, VEXOServiceConfPortsToStr(list, ports, 12, protocols, 4)) << "room for the text and its NUL";
    EXPECT_STREQ("3,1000:2000", ports);
    EXPECT_EQ(-1, VEXOServiceConfPortsToStr(list, ports, sizeof ports, protocols, 3));
    // The written form has one protocol text for the whole list, so a list with one tcp and one
    // udp item cannot be expressed and is refused.
    list->next->protocols = kTcp;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOServiceConfPortsToStr(list, ports, sizeof ports, protocols, sizeof protocols));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    // Both items now agree, which rules out the mixed-protocol refusal; the value 4 has neither
    // the tcp nor the udp bit and is refused for that.
    list->protocols = 4;
    list->next->protocols = 4;
    EXPECT_EQ(-1, VEXOServiceConfPortsToStr(list, ports, sizeof ports, protocols, sizeof protocols));
    VEXOServiceConfPortFree(list);
}

// Covers the protocol table, which is addressed by index, and the two composers that build port
// and section lists from caller-owned structs.
TEST(ServiceConfPorts, ProtocolTableAndComposers) {
    EXPECT_EQ(2, VEXOServiceProtocolCount());
    int bit = 0;
    char name[4];
    // The argument is a table index and not a protocol bit: index 1 is udp, whose bit is 2.
    ASSERT_EQ(0, VEXOServiceProtocolBitGet(1, &bit));
    EXPECT_EQ(kUdp, bit);
    ASSERT_EQ(0, VEXOServiceProtocolNameGet(0, name, sizeof name));
    EXPECT_STREQ("tcp", name);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOServiceProtocolBitGet(2, &bit));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOServiceProtocolNameGet(-1, name, sizeof name));
    // Three bytes hold "udp" but not its NUL. This gives the short-buffer code, unlike the bad
    // index above, which is an argument error.
    EXPECT_EQ(-1, VEXOServiceProtocolNameGet(1, name, 3));
    EXPECT_EQ(0xBF00, VLIBCErrGet());

    VEXO_SERVICE_CONF_PORT *list = nullptr;
    // The fields are direction, is_range, protocols, port, port_end and next. Each entry breaks a
    // single rule, so a refusal points to that rule.
    const VEXO_SERVICE_CONF_PORT bad[] = {
        {2, 0, kTcp, 1, 0, nullptr},  // direction
        {1, 2, kTcp, 1, 0, nullptr},  // is_range
        {1, 0, 4, 1, 0, nullptr},     // no tcp or udp
        {1, 1, kUdp, 9, 8, nullptr},  // a range ending below its start
    };
    for (const VEXO_SERVICE_CONF_PORT &item : bad) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOServiceComposePortInfo(&item, &list));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    VEXO_SERVICE_CONF_PORT a{1, 0, kUdp, 69, 0, nullptr};
    VEXO_SERVICE_CONF_PORT b{1, 1, kUdp, 70, 80, nullptr};
    // The composer adds a copy in front of the list. The items a and b live on the stack, so a
    // list holding them directly could not be given to the free call at the end.
    ASSERT_EQ(0, VEXOServiceComposePortInfo(&a, &list));
    ASSERT_EQ(0, VEXOServiceComposePortInfo(&b, &list));
    EXPECT_EQ((Strings{"70:80/2", "69/2"}), Items(list));

    VEXO_SERVICE_CONF_SECTION sec{};
    strcpy(sec.name, "TFTP");
    // The section only borrows the port list here. The composed sections get their own copies,
    // which is why the sections and this list are freed separately.
    sec.dst_ports = list;
    VEXO_SERVICE_CONF_SECTION *sections = nullptr;
    ASSERT_EQ(0, VEXOServiceComposeSectionInfo(&sec, &sections));
    // Reusing the struct under a new name also shows that the first composed section does not
    // follow later changes: it must still read "TFTP".
    strcpy(sec.name, "SECOND");
    ASSERT_EQ(0, VEXOServiceComposeSectionInfo(&sec, &sections));
    EXPECT_STREQ("SECOND", sections->name);
    EXPECT_STREQ("TFTP", sections->next->name);
    EXPECT_NE(list, sections->next->dst_ports) << "a deep copy";
    // Inserting each copied port in front would reverse the list, so the order is checked as well
    // as the content.
    EXPECT_EQ(Items(list), Items(sections->next->dst_ports)) << "in their order";
    VEXOServiceConfSectionFree(sections);
    VEXOServiceConfPortFree(list);
}

// Two good services around a bad one. The first has blanks and capitals in port_forward and no
// translation keys; the last has a dot, a hyphen and a capital in its name, and blanks around the
// colon in both keys.
constexpr char kGood[] =
    "[global]\n"
    "version=\"2\"\n"
    "support_key=\"supportfoo\"\n"
    "run_key=\"runfoo\"\n"
    "[svc_one]\n"
    "title=\"One\"\n"
    "desc=\"The first\"\n"
    "port_forward=\" YES \"\n"
    "dst.ports=\"8000/tcp\"\n"
    "[bad name]\n"
    "title=\"x\"\n"
    "desc=\"x\"\n"
    "dst.ports=\"1\"\n"
    "[svc.two-X]\n"
    "title=\"Two\"\n"
    "title_key=\" strings : key1 \"\n"
    "desc=\"The second\"\n"
    "desc_key=\"s2 : k2\"\n"
    "port_forward=\"no\"\n"
    "src.ports=\"137/udp\"\n"
    "dst.ports=\"9000:9010,9020/udp\"\n";

// Fills both registry folders so that three of five files count: a.sc has no service and d.sc has
// only a badly named one, which leaves b.sc, c.sc and the local z.sc. Bytewise sorting fixes the
// order in which they are read, and with it the list order the test relies on.
void RegistryFixture(vexotest::Sandbox &sb) {
    servconftest::CollateC(sb);
    sb.WriteFile("/usr/vexo/etc/services.d/b.sc", kGood);
    sb.WriteFile("/usr/vexo/etc/services.d/a.sc", "[global]\nversion=1\n");
    // Each of the first four services fails for one reason: no title, an unknown protocol, a bad
    // source port, no destination port. The source ports are optional, so s4 is complete without
    // them.
    sb.WriteFile("/usr/vexo/etc/services.d/c.sc",
                 "[notitle]\ndesc=\"d\"\ndst.ports=\"1\"\n"
                 "[badport]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"1/sctp\"\n"
                 "[badsrc]\ntitle=\"t\"\ndesc=\"d\"\nsrc.ports=\"x\"\ndst.ports=\"1\"\n"
                 "[nodst]\ntitle=\"t\"\ndesc=\"d\"\n"
                 "[s4]\ntitle=\"Four\"\ndesc=\"d\"\ndst.ports=\"4/udp\"\n");
    sb.WriteFile("/usr/vexo/etc/services.d/d.sc", "[only bad]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"1\"\n");
    sb.WriteFile("/usr/local/etc/services.d/z.sc", "[local1]\ntitle=\"L\"\ndesc=\"d\"\ndst.ports=\"5\"\n");
}

TEST(ServiceConfFiles, BothRegistriesInNameOrder) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    RegistryFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    VEXO_SERVICE_CONF *files = nullptr;
    // Location 3 joins the system folder, 1, and the local folder, 2. The result is the number of
    // files that gave at least one good service, not the number of files found.
    ASSERT_EQ(3, VEXOServiceConfEnum(&files, 3));
    ASSERT_NE(nullptr, files);
    // Read a, b, c, d, then z; every file goes in front.
    const VEXO_SERVICE_CONF *z = files;
    const VEXO_SERVICE_CONF *c = z->next;
    const VEXO_SERVICE_CONF *b = c->next;
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, b->next);
    EXPECT_STREQ("local1", z->sections->name);
    EXPECT_STREQ("s4", c->sections->name);
    EXPECT_EQ(nullptr, c->sections->next) << "the bad services of c.sc are left out";
    EXPECT_EQ(2, b->version);
    EXPECT_STREQ("supportfoo", b->support_key);
    EXPECT_STREQ("runfoo", b->run_key);
    // Sections are put in front as well, so the last good section of the file comes first.
    const VEXO_SERVICE_CONF_SECTION *two = b->sections;
    ASSERT_NE(nullptr, two);
    const VEXO_SERVICE_CONF_SECTION *one = two->next;
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(nullptr, one->next) << "[bad name] is skipped";
    EXPECT_STREQ("svc.two-X", two->name);
    EXPECT_STREQ("strings", two->title_key_section);
    EXPECT_STREQ("key1", two->title_key);
    EXPECT_STREQ("s2 ", two->desc_key_section) << "the description key is not trimmed";
    EXPECT_STREQ(" k2", two->desc_key);
    EXPECT_STREQ("Two", two->title);
    EXPECT_STREQ("The second", two->desc);
    EXPECT_EQ(0, two->port_forward);
    EXPECT_EQ(Strings{"137/2"}, Items(two->src_ports));
    EXPECT_EQ(VEXO_SERVICE_PORT_SRC, two->src_ports->direction);
    EXPECT_EQ((Strings{"9020/2", "9000:9010/2"}), Items(two->dst_ports));
    EXPECT_STREQ("svc_one", one->name);
    EXPECT_EQ(1, one->port_forward);
    EXPECT_STREQ("", one->title_key_section);
    EXPECT_EQ(nullptr, one->src_ports);
    EXPECT_EQ(Strings{"8000/1"}, Items(one->dst_ports));
    VEXOServiceConfFree(files);

    // Only the beginnings of the messages are compared. Some stop at the opening bracket and leave
    // the error code open, while others include the code and so pin it too.
    EXPECT_TRUE(LogHasPrefix(sb, "Configure file format error! (file: /usr/vexo/etc/services.d/a.sc) Only [global] "
                                 "section, you should add at least one service section in the file. vexoerr=["));
    EXPECT_TRUE(LogHasPrefix(sb, "Section name format error (File: /usr/vexo/etc/services.d/b.sc, Section Name: "
                                 "[bad name])! It can not be empty, and just can composed of a~z, 0~9, `-`, '_', "
                                 "vexoerr=["));
    EXPECT_TRUE(LogHasPrefix(sb, "Get key \"title\" fail! (file: /usr/vexo/etc/services.d/c.sc, section name: "
                                 "notitle), vexoerr=[0x2000 "));
    EXPECT_TRUE(LogHasPrefix(sb, "protocol format error (sctp)! It should be \"tcp\" or \"udp\" or \"tcp,udp\", "
                                 "vexoerr=[0x0D00 "));
    EXPECT_TRUE(LogHasPrefix(sb, "Service get port error, filepath: /usr/vexo/etc/services.d/c.sc, section name: "
                                 "badsrc, target: srcPort, vexoerr=[0x0D00 "));
    EXPECT_TRUE(LogHasPrefix(sb, "Service get port error, filepath: /usr/vexo/etc/services.d/c.sc, section name: "
                                 "nodst, target: dstPort, vexoerr=["));
    EXPECT_TRUE(LogHasPrefix(sb, "Get service section fail. (file: /usr/vexo/etc/services.d/d.sc), vexoerr=["));
    EXPECT_TRUE(LogHasPrefix(sb, "illegal ports number, port=x, vexoerr=[0x0D00 "));

    // The freed pointer is cleared before it is passed in again, so the next call does not receive
    // a list that no longer exists.
    files = nullptr;
    EXPECT_EQ(1, VEXOServiceConfEnum(&files, VEXO_SERVICE_CONF_LOC_LOCAL));
    VEXOServiceConfFree(files);
    files = nullptr;
    VLIBCErrCodeSet(0);
    // Valid locations are 1 to 3, and 4 has neither folder's bit. It is an argument error, unlike
    // a folder that is merely absent, which the end of this test expects to count as 0.
    EXPECT_EQ(-1, VEXOServiceConfEnum(&files, 4));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOServiceConfEnum(nullptr, 3));
    EXPECT_EQ(-1, VEXOServiceConfGet("/usr/vexo/etc/services.d/missing", &files));
    VEXO_SERVICE_CONF_SECTION *sections = nullptr;
    // A section that is not in the file is an error for the single-section reader, even though the
    // file itself can be read.
    EXPECT_EQ(-1, VEXOServiceConfSectionGet("/usr/vexo/etc/services.d/b.sc", "absent", &sections));
    EXPECT_EQ(0, VEXOServiceConfSectionGet("/usr/vexo/etc/services.d/b.sc", "svc_one", &sections));
    VEXOServiceConfSectionFree(sections);
    std::filesystem::remove_all("/usr/vexo/etc/services.d");
    std::filesystem::remove_all("/usr/local/etc/services.d");
    EXPECT_EQ(0, VEXOServiceConfEnum(&files, 3)) << "a folder that cannot be read counts 0";
    EXPECT_EQ(nullptr, files);
}

// The services of a section list, one text each, in list order.
Strings SectionTexts(const VEXO_SERVICE_CONF_SECTION *s) {
    Strings out;
    for (; s; s = s->next) {
        std::string t = std::string(s->name) + "|" + s->title + "|" + s->title_key_section + ":" + s->title_key + "|" +
                        s->desc + "|" + s->desc_key_section + ":" + s->desc_key + "|" + std::to_string(s->port_forward);
        // The letters s and d keep source and destination ports apart, so a port that lands in the
        // wrong list changes the text.
        for (const std::string &p : Items(s->src_ports)) {
            t += "|s" + p;
        }
        for (const std::string &p : Items(s->dst_ports)) {
            t += "|d" + p;
        }
        out.push_back(t);
    }
    return out;
}

// A description file of a few dozen services with what trips a reader: names
// met twice, a [global] after the services, a line that begins with '[' but
// is no header, blanks after a header, bad names and bad services.
std::string ManyServices() {
    // This version stands before any header and so belongs to no section. The reader must not take
    // it for the version of [global].
    std::string text = "version=\"7\"\n";
    for (int i = 1; i <= 36; ++i) {
        const std::string n = std::to_string(i);
        text += "[svc" + n + "]" + (i % 7 == 0 ? " \t" : "") + "\n# service " + n + "\n";
        // Services 10, 20 and 30 have no title and must be left out.
        if (i % 10 != 0) {
            text += "title=\"Service " + n + "\"\n";
        }
        text += "desc=\"d" + n + "\"\ntitle_key=\"s" + n + ":k\"\nport_forward=\"" + (i % 2 ? "yes" : "no") + "\"\n";
        // For i = 3 this gives "1003,2003:2013/udp": a single port and a range in each service,
        // with udp for every third one.
        text += "dst.ports=\"" + std::to_string(1000 + i) + "," + std::to_string(2000 + i) + ":" +
                std::to_string(2010 + i) + (i % 3 ? "/tcp" : "/udp") + "\"\n";
        // The unclosed bracket must not end the service, and the bad port line after it must not
        // spoil the ports already given. Services 8, 16, 24 and 32 still count as good.
        if (i % 8 == 0) {
            text += "[not a header\ndst.ports=\"1/sctp\"\n";
        }
        if (i == 12) {
            text += "[global]\nversion=\"3\"\nsupport_key=\"sup\"\n";
        }
    }
    // The tail adds a second svc4, a second [global] with another version, and a section with no
    // keys at all.
    return text + "[bad name]\ntitle=\"x\"\ndesc=\"x\"\ndst.ports=\"1\"\n[svc4]\ntitle=\"again\"\ndesc=\"x\"\n"
                  "dst.ports=\"2\"\n[global]\nversion=\"5\"\n[empty]\n";
}

// Compares the whole-file reader with a reference list built by asking for each section by name.
// Both must keep the same services in the same order.
TEST(ServiceConfFiles, FileReadOnceAsSectionBySection) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    RegistryFixture(sb);
    sb.WriteFile("/usr/vexo/etc/services.d/many.sc", ManyServices());
    VEXO_SANDBOX_BODY(sb);
    constexpr char kFile[] = "/usr/vexo/etc/services.d/many.sc";
    VEXO_SERVICE_CONF *files = nullptr;
    ASSERT_EQ(0, VEXOServiceConfGet(kFile, &files));
    ASSERT_NE(nullptr, files);

    // Each service read alone, in file order, into one list.
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    // Repeated names are listed each time they occur: 36 numbered services, two [global], [bad
    // name], the second svc4 and [empty] make 41.
    ASSERT_EQ(41, VLIBCFileEnumSection(kFile, &names));
    VEXO_SERVICE_CONF_SECTION *reference = nullptr;
    for (int i = 0; i < names->nItem; ++i) {
        const std::string name = VLIBCSzListGet(names, i);
        if (name != "global" && name != "bad name") {
            // The result is ignored on purpose, since services without a title and [empty] fail
            // here and simply add nothing. Unlike the port parser, this call accepts a list that
            // already has items and puts the new section in front.
            VEXOServiceConfSectionGet(kFile, name.c_str(), &reference);
        }
    }
    VLIBCSzListFree(names);
    EXPECT_EQ(SectionTexts(reference), SectionTexts(files->sections));
    // Of the 36 numbered services three have no title, which leaves 33; the repeated svc4 adds
    // one, and [empty] adds none. The fixed count also catches both readers dropping the same
    // service.
    EXPECT_EQ(34u, SectionTexts(reference).size());
    VEXOServiceConfSectionFree(reference);
    EXPECT_EQ(3, files->version) << "the first [global] is read";
    EXPECT_STREQ("sup", files->support_key);
    VEXOServiceConfFree(files);
    EXPECT_TRUE(LogHasPrefix(sb, "Get key \"title\" fail! (file: /usr/vexo/etc/services.d/many.sc, section name: "
                                 "svc10), vexoerr=[0x2000 "));
}

// The title key is split at its first ':' and trimmed, the description key
// only split; either side may be empty.
TEST(ServiceConfFiles, KeysSplitAtTheColonWithEitherSideEmpty) {
    coretest::TempDir dir;
    struct {
        const char *titleKey, *titleSection, *titleName;
        const char *descKey, *descSection, *descName;
    } cases[] = {
        {":ssh_title", "", "ssh_title", ":ssh_desc", "", "ssh_desc"},
        {"ssh:", "ssh", "", "ssh:", "ssh", ""},
        {":", "", "", ":", "", ""},
        {" : ", "", "", " : ", " ", " "},
        {"nocolon", "", "", "nocolon", "", ""},
    };
    // The " : " case shows the difference between the keys: both title parts are trimmed to
    // nothing, while the description parts keep one blank each. Without a colon both parts stay
    // empty and the service is still accepted.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.titleKey);
        const std::string f = dir.Write("a.sc", std::string("[svc]\ntitle=\"t\"\ndesc=\"d\"\ntitle_key=\"") +
                                                     c.titleKey + "\"\ndesc_key=\"" + c.descKey +
                                                     "\"\ndst.ports=\"22\"\n");
        VEXO_SERVICE_CONF_SECTION *sections = nullptr;
        ASSERT_EQ(0, VEXOServiceConfSectionGet(f.c_str(), "svc", &sections));
        ASSERT_NE(nullptr, sections);
        EXPECT_STREQ(c.titleSection, sections->title_key_section);
        EXPECT_STREQ(c.titleName, sections->title_key);
        EXPECT_STREQ(c.descSection, sections->desc_key_section);
        EXPECT_STREQ(c.descName, sections->desc_key);
        VEXOServiceConfSectionFree(sections);
    }
}

// The TFTP service as the configuration upgrade stores it.
struct TftpRequest {
    VEXO_SERVICE_CONF_PORT port{VEXO_SERVICE_PORT_DST, 0, kUdp, 69, 0, nullptr};
    VEXO_SERVICE_CONF_SECTION sec{};
    VEXO_SERVICE_CONF_SET set{};
    TftpRequest() {
        strcpy(sec.name, "TFTP");
        strcpy(sec.title, "TFTP");
        strcpy(sec.desc, "TFTP");
        strcpy(sec.title_key_section, "firewall");
        strcpy(sec.title_key, "firewall_service_opt_tftp");
        strcpy(sec.desc_key_section, "firewall");
        strcpy(sec.desc_key, "firewall_service_desc_tftp");
        sec.port_forward = 1;
        // Points at the port member of this same object, so a copy of the request would still
        // refer to the original's port. The tests therefore change a request in place or make a
        // new one.
        sec.dst_ports = &port;
        // These defaults pass all argument checks, so a test can spoil one field and know what was
        // refused. Action 1 stores without restarting, which leaves the restart flag without
        // effect until a test sets action 2.
        set.action = 1;
        set.restart_flags = 1;
        set.operation = 1;
        set.steps = 4;
        strcpy(set.file_name, "vexo_tftpsys.sc");
        strcpy(set.section_name, "TFTP");
        set.location = 1;
    }
};

constexpr char kTftpFile[] = "/usr/vexo/etc/services.d/vexo_tftpsys.sc";
constexpr char kRouterTool[] = "/usr/vexo/sbin/vexoroutertool";

void WriterFixture(vexotest::Sandbox &sb) {
    servconftest::CollateC(sb);
    vexotest::PlaceRecordingStandins(sb, {kRouterTool, "/usr/vexo/etc/rc.d/S01iptables.sh",
                                          "/usr/vexo/etc/rc.d/S13vexorelayd.sh"});
    sb.WriteFile("/etc/vexoinfo.conf", "");
    sb.MakeDir("/usr/vexo/etc");
    sb.MakeDir("/usr/local/etc/services.d");  // the host's /usr is read-only: the local folder is the fixture's
    sb.MakeDir("/tmp/lock");
}

Strings Lines(const std::string &text) {
    Strings out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // When no newline is left, nl is npos and the length is larger than the rest of the text,
        // which substr cuts to the end. A final newline adds no empty line: "a\n" gives one entry.
        out.push_back(text.substr(pos, nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

TEST(ServiceConfWriter, StoresTheTftpService) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    WriterFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    TftpRequest req;
    ASSERT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));
    Strings lines = Lines(ReadText(kTftpFile));
    // One blank line, the header and six pairs. The pairs are sorted before they are compared, so
    // the order in which they are written is left open.
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ("", lines[0]) << "a new section starts after a blank line";
    EXPECT_EQ("[TFTP]", lines[1]);
    Strings pairs(lines.begin() + 2, lines.end());
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ((Strings{"desc=\"TFTP\"", "desc_key=\"firewall:firewall_service_desc_tftp\"", "dst.ports=\"69/udp\"",
                       "port_forward=\"yes\"", "title=\"TFTP\"", "title_key=\"firewall:firewall_service_opt_tftp\""}),
              pairs);
    EXPECT_TRUE(vexotest::TakeStandinCalls().empty()) << "steps 4 with action 1 runs nothing";

    // Stored again with other ports: the section is replaced, not repeated.
    req.port.port = 6969;
    ASSERT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));
    const std::string text = ReadText(kTftpFile);
    // One opening bracket in the whole file means one header, so the old section was replaced and
    // no second one was added.
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '['));
    EXPECT_NE(std::string::npos, text.find("dst.ports=\"6969/udp\""));
    VEXO_SERVICE_CONF *files = nullptr;
    ASSERT_EQ(1, VEXOServiceConfEnum(&files, 1)) << "the firewall's list reads what was written";
    EXPECT_STREQ("firewall_service_opt_tftp", files->sections->title_key);
    VEXOServiceConfFree(files);

    // A service of another file on udp 69: the store fails before any write.
    WriteText("/usr/vexo/etc/services.d/other.sc", "[OTHER]\ntitle=\"o\"\ndesc=\"o\"\ndst.ports=\"69/udp\"\n");
    req.port.port = 69;
    // The request now goes to the local folder while the clashing file is in the system folder, so
    // the port check has to cover both. The stored TFTP section is on 6969 by now and does not
    // clash itself.
    req.set.location = 2;
    EXPECT_EQ(-1, VEXOServiceConfSectionSet(&req.set, &req.sec));
    EXPECT_TRUE(LogHasPrefix(sb, "Port conflict with existing ports! (port: 69)["));
    EXPECT_FALSE(sb.Exists("/usr/local/etc/services.d/vexo_tftpsys.sc")) << "nothing written";
    // Under the clashing service's own name it passes.
    strcpy(req.set.section_name, "OTHER");
    // The name is held in both the request and the section, and both are changed so that they
    // agree.
    strcpy(req.sec.name, "OTHER");
    strcpy(req.set.file_name, "other2.sc");
    EXPECT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));
    EXPECT_TRUE(sb.Exists("/usr/local/etc/services.d/other2.sc"));

    struct Bad {
        const char *what;
        void (*spoil)(TftpRequest &);
    };
    const Bad bad[] = {
        {"action", [](TftpRequest &r) { r.set.action = 3; }},
        {"restart flags", [](TftpRequest &r) { r.set.restart_flags = 32; }},
        {"operation", [](TftpRequest &r) { r.set.operation = 0; }},
        {"steps", [](TftpRequest &r) { r.set.steps = 0; }},
        {"location", [](TftpRequest &r) { r.set.location = 4; }},
        {"file name", [](TftpRequest &r) { r.set.file_name[0] = '\0'; }},
        {"file name with a folder", [](TftpRequest &r) { strcpy(r.set.file_name, "../escape.sc"); }},
        {"section name", [](TftpRequest &r) { r.set.section_name[0] = '\0'; }},
        {"destination", [](TftpRequest &r) { r.sec.dst_ports = nullptr; }},
        {"title", [](TftpRequest &r) { r.sec.title[0] = '\0'; }},
        {"description", [](TftpRequest &r) { r.sec.desc[0] = '\0'; }},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        // A new request for each case keeps one spoiled field from carrying over into the next.
        TftpRequest r;
        b.spoil(r);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOServiceConfSectionSet(&r.set, &r.sec));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    // From services.d the name "../escape.sc" would land one folder up, in /usr/vexo/etc, so that
    // is where a wrongly accepted name would show.
    EXPECT_FALSE(sb.Exists("/usr/vexo/etc/escape.sc"));
}

TEST(ServiceConfWriter, RouterRuleFirewallCheckAndRestart) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    WriterFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    TftpRequest req;
    VEXO_SERVICE_CONF_PORT range{VEXO_SERVICE_PORT_DST, 1, kUdp, 30000, 30010, nullptr};
    req.port.next = &range;
    // Steps 6 is 4 | 2: store the section and then set the router rule. The tool's first output
    // line decides whether the second step worked.
    req.set.steps = 6;
    vexotest::SetStandinOutput("vexoroutertool", "Exceed max router rule\n");
    EXPECT_EQ(-1, VEXOServiceConfSectionSet(&req.set, &req.sec));
    // The tool gets a range with a hyphen, 30000-30010, where the registry text uses a colon.
    EXPECT_EQ(Strings{"vexoroutertool --set TFTP 69,30000-30010 udp no"}, vexotest::TakeStandinCalls());
    EXPECT_TRUE(LogHasPrefix(sb, "Exceed max router rules!["));
    EXPECT_FALSE(sb.Exists(kTftpFile)) << "the file this call created is removed";
    EXPECT_TRUE(sb.Exists("/usr/vexo/etc/services.d")) << "the folder stays";

    vexotest::SetStandinOutput("vexoroutertool", "");
    // A tool that prints nothing counts as failed, just like one that reports the limit.
    EXPECT_EQ(-1, VEXOServiceConfSectionSet(&req.set, &req.sec)) << "no answer line";
    EXPECT_TRUE(LogHasPrefix(sb, "get line failed: "));
    // Taking the calls also empties the record, so the next comparison sees only calls made after
    // this point.
    vexotest::TakeStandinCalls();

    // An existing file keeps a section already written when a later step fails.
    WriteText(kTftpFile, "[KEEP]\ntitle=\"k\"\ndesc=\"k\"\ndst.ports=\"7\"\n");
    // The router step still fails, but the file was there before the call, so it is not removed.
    // The new section stays in it beside [KEEP].
    EXPECT_EQ(-1, VEXOServiceConfSectionSet(&req.set, &req.sec));
    EXPECT_NE(std::string::npos, ReadText(kTftpFile).find("[TFTP]"));
    EXPECT_NE(std::string::npos, ReadText(kTftpFile).find("[KEEP]"));
    vexotest::TakeStandinCalls();

    vexotest::SetStandinOutput("vexoroutertool", "OK\n");
    req.set.restart_flags = 3;
    EXPECT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));
    // The last word is now "yes": this request has restart flags 3, where the first one had 1.
    EXPECT_EQ(Strings{"vexoroutertool --set TFTP 69,30000-30010 udp yes"}, vexotest::TakeStandinCalls());

    // Steps bit 0: the firewall rule check must not fail.
    req.set.steps = 1;
    EXPECT_EQ(-1, VEXOServiceConfSectionSet(&req.set, &req.sec)) << "no /etc/firewall";
    mkdir("/etc/firewall", 0755);
    // The rule refers to the stored service by its name, as SYS:TFTP. With the folder and this
    // file in place the check passes.
    WriteText("/etc/firewall/eth0.conf", "[RULE_1]\nports=\"SYS:TFTP\"\nenabled=1\nsource=\"\"\nprotocol=1\nallow=1\n");
    EXPECT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));

    // Action 2 restarts; a failed restart is only logged.
    req.set.action = 2;
    req.set.restart_flags = 1;
    vexotest::TakeStandinCalls();
    EXPECT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));
    Strings calls = vexotest::TakeStandinCalls();
    ASSERT_FALSE(calls.empty());
    // The firewall reload must come first. The relay daemon's call is only searched for, so its
    // place among the later calls is left open.
    EXPECT_EQ("S01iptables.sh force-reload 0 /etc/firewall", calls[0]);
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "S13vexorelayd.sh hup")) << "the relay daemon";
    req.set.restart_flags = 2;
    vexotest::SetStandinStatus("vexoroutertool", "1");
    EXPECT_EQ(0, VEXOServiceConfSectionSet(&req.set, &req.sec));
    EXPECT_TRUE(LogHasPrefix(sb, "/usr/vexo/sbin/vexoroutertool --hup failed!["));
    EXPECT_TRUE(LogHasPrefix(sb, "Restart service fail["));
}

TEST(ServiceConfWriter, ServRestart) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    WriterFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOServiceConfServRestart(0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOServiceConfServRestart(32));
    // 28 is 4 + 8 + 16: valid flags without an action behind them. 0 and 32 are refused, as no
    // flag is set or the value lies above the five bits.
    EXPECT_EQ(0, VEXOServiceConfServRestart(28)) << "bits 2 to 4 do nothing";
    EXPECT_TRUE(vexotest::TakeStandinCalls().empty());
    EXPECT_EQ(0, VEXOServiceConfServRestart(2));
    Strings calls = vexotest::TakeStandinCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("vexoroutertool --hup", calls[0]);
    vexotest::SetStandinStatus("S01iptables.sh", "kill");
    // Flags 3 ask for the firewall and then the router. The failed firewall reload ends the call,
    // so the record holds no router call.
    EXPECT_EQ(-1, VEXOServiceConfServRestart(3)) << "a firewall reload without a status fails";
    EXPECT_EQ(Strings{"S01iptables.sh force-reload 0 /etc/firewall"}, vexotest::TakeStandinCalls());
}

// --- the transaction

constexpr char kSysDir[] = "/usr/vexo/etc/services.d";
constexpr char kFwDir[] = "/etc/firewall";
constexpr char kRuleFile[] = "/etc/portforward/rule.conf";

// Each target gets a different text, so a backup restored to the wrong place would be noticed.
void TransFixture(vexotest::Sandbox &sb) {
    sb.WriteFile("/usr/vexo/etc/services.d/a.sc", "system\n");
    sb.WriteFile("/etc/firewall/eth0.conf", "firewall\n");
    sb.WriteFile(kRuleFile, "rules\n");
}

// The steps bits choose what a transaction covers: 1 the firewall folder, 2 the port forward rule
// file, 4 the registry named by the location. Request(7, 1) covers all three with the system
// registry.
VEXO_SERVICE_CONF_SET Request(int steps, int location) {
    VEXO_SERVICE_CONF_SET set{};
    set.steps = steps;
    set.location = location;
    return set;
}

// A backup lies beside its target under the target's name, ".tmp." and the process id. The name
// matches only when this runs in the same process as the transaction.
std::string Backup(const char *target) { return std::string(target) + ".tmp." + std::to_string(getpid()); }

// Lists what a transaction left directly in a folder: ".tmp." marks a backup, ".old." a live
// target moved aside during rollback. Both lie beside the target, so callers pass the target's
// parent folder.
Strings Leftovers(const char *dir) {
    Strings names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".tmp.") != std::string::npos || n.find(".old.") != std::string::npos) {
            names.push_back(n);
        }
    }
    return names;
}

TEST(ServiceConfTrans, BeginRollbackCommit) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    TransFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    const VEXO_SERVICE_CONF_SET all = Request(7, 1);
    ASSERT_EQ(0, VEXOServiceConfTransBegin(&all));
    EXPECT_EQ("system\n", ReadText(Backup(kSysDir) + "/a.sc"));
    EXPECT_EQ("firewall\n", ReadText(Backup(kFwDir) + "/eth0.conf"));
    EXPECT_EQ("rules\n", ReadText(Backup(kRuleFile)));
    WriteText("/usr/vexo/etc/services.d/a.sc", "changed\n");
    // A file added after Begin must be gone after rollback, so the folder has to be replaced as a
    // whole; copying the backup over it would leave this file behind.
    WriteText("/usr/vexo/etc/services.d/new.sc", "new\n");
    WriteText("/etc/firewall/eth0.conf", "changed\n");
    WriteText(kRuleFile, "changed\n");
    ASSERT_EQ(0, VEXOServiceConfTransRollback(&all));
    EXPECT_EQ("system\n", ReadText("/usr/vexo/etc/services.d/a.sc"));
    EXPECT_FALSE(sb.Exists("/usr/vexo/etc/services.d/new.sc"));
    EXPECT_EQ("firewall\n", ReadText("/etc/firewall/eth0.conf"));
    EXPECT_EQ("rules\n", ReadText(kRuleFile));
    EXPECT_TRUE(Leftovers("/usr/vexo/etc").empty());
    EXPECT_TRUE(Leftovers("/etc").empty());
    EXPECT_TRUE(Leftovers("/etc/portforward").empty());
    // The first rollback used up the backups, so a second one has no source and fails. Commit
    // differs: it succeeds even when there is nothing to remove.
    EXPECT_EQ(-1, VEXOServiceConfTransRollback(&all)) << "no backups left";
    EXPECT_TRUE(LogHasPrefix(sb, "Source path is not valid (src path: " + Backup(kSysDir) + ")[0x0600 "));

    ASSERT_EQ(0, VEXOServiceConfTransBegin(&all));
    ASSERT_EQ(0, VEXOServiceConfTransCommit(&all));
    EXPECT_TRUE(Leftovers("/usr/vexo/etc").empty());
    EXPECT_TRUE(Leftovers("/etc").empty());
    EXPECT_TRUE(Leftovers("/etc/portforward").empty());
    EXPECT_EQ(0, VEXOServiceConfTransCommit(&all)) << "nothing to remove is fine";

    // Location 3 chooses no registry; the local one is its own target.
    const VEXO_SERVICE_CONF_SET loc3 = Request(4, 3);
    // With location 3 the call succeeds but makes no backup, so a caller gets no registry
    // protection from it.
    EXPECT_EQ(0, VEXOServiceConfTransBegin(&loc3));
    EXPECT_TRUE(Leftovers("/usr/vexo/etc").empty());
    const VEXO_SERVICE_CONF_SET local = Request(4, 2);
    // The fixture makes no local folder, and a chosen target that does not exist is an error here,
    // unlike in the registry reader.
    EXPECT_EQ(-1, VEXOServiceConfTransBegin(&local)) << "no local registry to copy";

    // One bad value in each request: steps 16 is out of range, location 4 is unknown, and steps 0
    // chooses nothing. All three calls apply the same checks.
    for (const VEXO_SERVICE_CONF_SET &bad : {Request(16, 1), Request(4, 4), Request(0, 1)}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOServiceConfTransBegin(&bad));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
        EXPECT_EQ(-1, VEXOServiceConfTransRollback(&bad));
        EXPECT_EQ(-1, VEXOServiceConfTransCommit(&bad));
    }

    // A missing target fails Begin and takes back the backups made before it.
    unlink(kRuleFile);
    EXPECT_EQ(-1, VEXOServiceConfTransBegin(&all));
    EXPECT_TRUE(Leftovers("/usr/vexo/etc").empty());
    EXPECT_TRUE(Leftovers("/etc").empty());
}

TEST(ServiceConfTrans, FailedCopyLeavesNoBackup) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    TransFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // /etc on a tmpfs with room for the firewall folder but not for its copy.
    ASSERT_EQ(0, mount("tmpfs", "/etc", "tmpfs", 0, "size=96k"));
    // The mount hides the fixture's /etc, so the folder and its file have to be made again.
    mkdir("/etc/firewall", 0755);
    WriteText("/etc/firewall/eth0.conf", std::string(56 * 1024, 'x'));
    // Steps 5 is 4 | 1: the registry and the firewall folder. The rule file is left out because
    // the mount hides it.
    const VEXO_SERVICE_CONF_SET set = Request(5, 1);
    EXPECT_EQ(-1, VEXOServiceConfTransBegin(&set));
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to cp -rf /etc/firewall " + Backup(kFwDir) + "[0x2A00 "));
    EXPECT_TRUE(Leftovers("/etc").empty());
    EXPECT_TRUE(Leftovers("/usr/vexo/etc").empty()) << "the registry's backup made before is removed";
    EXPECT_EQ(56u * 1024, ReadText("/etc/firewall/eth0.conf").size());
    umount("/etc");
}

TEST(ServiceConfTrans, BusyTargetKeepsItsContent) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    TransFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The live firewall folder is a mount point: it can be neither renamed nor removed.
    ASSERT_EQ(0, mount("tmpfs", "/etc/firewall", "tmpfs", 0, "size=1m"));
    // Written after the mount, which covers the fixture's own eth0.conf.
    WriteText("/etc/firewall/eth0.conf", "live\n");
    const VEXO_SERVICE_CONF_SET set = Request(1, 1);
    // The backup goes to /etc, outside the mount, so Begin works as usual and only the rollback
    // meets the busy folder.
    ASSERT_EQ(0, VEXOServiceConfTransBegin(&set));
    WriteText("/etc/firewall/eth0.conf", "live, changed\n");
    EXPECT_EQ(-1, VEXOServiceConfTransRollback(&set));
    // Rollback moves the live folder aside before putting the backup in its place. When that move
    // fails it must stop there, with the live content untouched and the backup still present.
    EXPECT_EQ("live, changed\n", ReadText("/etc/firewall/eth0.conf"));
    EXPECT_EQ("live\n", ReadText(Backup(kFwDir) + "/eth0.conf")) << "the backup stays for another try";
    // The check stops after ".old." and leaves the rest of the name open.
    EXPECT_TRUE(LogHasPrefix(sb, "Failed to mv -f /etc/firewall /etc/firewall.old."));
    umount("/etc/firewall");
}

}  // namespace
