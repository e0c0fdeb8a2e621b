// The section names of a dynamic-DNS settings file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "vexo/ddns.h"
#include "vlibc/err.h"

namespace {

// Checks the reader that turns the section headers of a settings file into a linked list. Names
// flattens such a list into a vector, so one comparison covers order, length and text. One test
// runs a table of file texts, the other the bad arguments and a missing file.
std::vector<std::string> Names(const VEXO_DDNS_SECTION *head) {
    std::vector<std::string> names;
    for (; head; head = head->pNext) {
        names.emplace_back(head->szName);
    }
    return names;
}

TEST(DDNSEnumSection, NewestFirst) {
    coretest::TempDir dir;
    struct Case {
        const char *text;
        int count;
        std::vector<std::string> names;
    } cases[] = {
        {"[one]\nuser=a\npassword=b\n[two]\n[three]\nx=1\n", 3, {"three", "two", "one"}},
        {"[abcdefghijklmnopqrst]\n[short]\n", 2, {"short", "abcdefghijklmno"}},  // cut to 15
        {"[100%s%n]\n", 1, {"100%s%n"}},                                        // copied literally
        {"# [commented]\nuser=a\n", 0, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = dir.Write("ddns.conf", c.text);
        VEXO_DDNS_SECTION sentinel = {};
        // Starting from a sentinel instead of null lets the empty cases tell an untouched pointer
        // from one that was set to null; those cases skip the free, as head still points at this
        // stack record.
        VEXO_DDNS_SECTION *head = &sentinel;
        EXPECT_EQ(VEXODDNSEnumSection(path.c_str(), &head), c.count);
        if (c.count == 0) {
            EXPECT_EQ(head, &sentinel);  // left as it was
            continue;
        }
        EXPECT_EQ(Names(head), c.names);
        VEXODDNSSectionListFree(head);
    }
}

TEST(DDNSEnumSection, Failures) {
    coretest::TempDir dir;
    VEXO_DDNS_SECTION *head = nullptr;
    // Plants an older error with a file and line, so the checks below show that the failure
    // replaces the code and clears the place too.
    VLIBCErrSet(0x0B00, "caller", 7);
    EXPECT_EQ(VEXODDNSEnumSection(nullptr, &head), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCErrFileGet(), nullptr);  // the code alone
    EXPECT_EQ(VLIBCErrLineGet(), 0);
    EXPECT_EQ(VEXODDNSEnumSection((dir / "ddns.conf").c_str(), nullptr), -1);
    EXPECT_EQ(VEXODDNSEnumSection((dir / "missing").c_str(), &head), -1);
    EXPECT_EQ(head, nullptr);
    VEXODDNSSectionListFree(nullptr);
}

}  // namespace
