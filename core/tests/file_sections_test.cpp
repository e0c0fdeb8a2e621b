// The one-pass section reader and writer against the one-section functions
// called section by section on the same files.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "tools/hash_pairs.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

using coretest::TempDir;
using vexotest::PairsOf;

namespace {

struct Hash {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(512);
    Hash() = default;
    Hash(const Hash &) = delete;
    ~Hash() { VLIBCSzHashFree(h); }
};

// A few dozen sections with what trips a reader: a name met twice, comments,
// a line that begins with '[' but is no header, blanks after a header, a NUL,
// an empty name, pairs before the first header, a last line without its end.
std::string Fixture() {
    std::string text = "lead=before any header\n# comment\n";
    for (int i = 1; i <= 30; ++i) {
        const std::string n = std::to_string(i);
        text += "[" + n + "]" + (i % 7 == 0 ? " \t\v" : "") + "\n";
        text += "\tid=\"" + n + "\"\n";
        if (i % 5 == 0) {
            text += "; a comment inside\n\tname = Task " + n + "\n";
        }
        if (i % 9 == 0) {
            text += "[not a header\n\tafter=bracket\n";
        }
        if (i % 11 == 0) {
            text += std::string("\tnul=a\0b\n", 9);
        }
        text += "\tcmd=run " + n + "\n";
    }
    text += "[5]\n\tid=\"again\"\n[]\n\tempty=name\n[a]b]\n\tinner=bracket\n[last]\n\tend=no newline";
    return text;
}

TEST(FileSections, ReadsWhatTheOneSectionReadersRead) {
    TempDir dir;
    const std::string path = dir.Write("tasks", Fixture());
    std::string data;
    std::vector<vlibc::SectionSpan> spans;
    ASSERT_TRUE(vlibc::ReadSections(path.c_str(), data, spans));

    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    ASSERT_EQ(VLIBCFileEnumSection(path.c_str(), &names), static_cast<int>(spans.size()));
    ASSERT_EQ(spans.size(), 34u);
    for (size_t i = 0; i < spans.size(); ++i) {
        const std::string name(spans[i].name);
        EXPECT_EQ(name, VLIBCSzListGet(names, static_cast<int>(i)));
        Hash one, batch;
        const int n = VLIBCFileGetSection(path.c_str(), name.c_str(), &one.h);
        EXPECT_EQ(vlibc::GetSectionPairs(spans[i].body, &batch.h), n) << name;
        EXPECT_EQ(PairsOf(batch.h), PairsOf(one.h)) << name;
        std::string_view body;
        ASSERT_TRUE(vlibc::FindSectionBody(data, name, body));
        EXPECT_EQ(body, spans[i].body);
    }
    VLIBCSzListFree(names);
    std::string_view body;
    EXPECT_FALSE(vlibc::FindSectionBody(data, "31", body));

    // A header too long for the listing fails both ways with its code.
    const std::string longer = dir.Write("long", "[a]\n[" + std::string(1100, 'x') + "]\nk=v\n");
    EXPECT_FALSE(vlibc::ReadSections(longer.c_str(), data, spans));
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_BUFFER);
    EXPECT_FALSE(vlibc::ReadSections((dir / "missing").c_str(), data, spans));
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN);
}

// Writes of present names, absent names, a name written twice and a name the
// file holds twice, one rewrite against the calls one after another.
TEST(FileSections, SetSectionsLeavesWhatTheWritesInTurnLeave) {
    TempDir dir;
    std::vector<std::unique_ptr<Hash>> hashes;
    std::vector<std::pair<std::string, const VLIBC_SZHASH *>> writes;
    auto write = [&](const std::string &name, std::vector<std::pair<std::string, std::string>> pairs) {
        hashes.push_back(std::make_unique<Hash>());
        for (const auto &[k, v] : pairs) {
            VLIBCSzHashSetValue(&hashes.back()->h, k.c_str(), v.c_str());
        }
        writes.emplace_back(name, hashes.back()->h);
    };
    for (int i = 30; i >= 1; i -= 3) {
        write(std::to_string(i), {{"id", std::to_string(i)}, {"cmd", "new " + std::to_string(i)}});
    }
    write("5", {{"id", "5"}, {"twice", "first"}});
    write("new one", {{"k", "v"}});
    write("5", {{"id", "5"}, {"twice", "second"}});
    write("new two", {{"k", "w"}});
    write("new one", {{"k", "again"}});
    write("", {{"empty", "written"}});

    auto inTurn = [&](const std::string &path, const decltype(writes) &list) {
        for (const auto &[name, hash] : list) {
            auto *h = const_cast<VLIBC_SZHASH *>(hash);
            int rc = VLIBCFileSetSection(path.c_str(), name.c_str(), nullptr, h, nullptr);
            if (rc == 0) {
                rc = VLIBCFileAddSection(path.c_str(), name.c_str(), h, nullptr);
            }
            ASSERT_EQ(rc, 1) << name;
        }
    };
    // The same writes as texts made once (SectionTextFor, SetSectionTexts).
    std::vector<std::string> texts(writes.size());
    std::vector<std::pair<std::string_view, std::string_view>> textWrites;
    for (size_t i = 0; i < writes.size(); ++i) {
        ASSERT_TRUE(vlibc::SectionTextFor(texts[i], writes[i].first.c_str(), writes[i].second, nullptr));
        textWrites.emplace_back(writes[i].first, texts[i]);
    }
    for (const std::string &start : {Fixture(), Fixture() + "\n", std::string(), std::string("[1]\nk=v")}) {
        const std::string one = dir.Write("one", start), batch = dir.Write("batch", start),
                          byText = dir.Write("text", start), own = dir.Write("own", start);
        inTurn(one, writes);
        ASSERT_EQ(vlibc::SetSections(batch.c_str(), writes, nullptr), 1);
        EXPECT_EQ(TempDir::Read(batch), TempDir::Read(one)) << start.size();
        ASSERT_EQ(vlibc::SetSectionTexts(byText.c_str(), textWrites), 1);
        EXPECT_EQ(TempDir::Read(byText), TempDir::Read(one)) << start.size();
        // The file read mapped, as the caller's own.
        ASSERT_EQ(vlibc::SetSectionTexts(own.c_str(), textWrites, true), 1);
        EXPECT_EQ(TempDir::Read(own), TempDir::Read(one)) << start.size();
    }
    EXPECT_EQ(vlibc::SetSectionTexts((dir / "missing").c_str(), textWrites), -1);

    // A pair line that would read back as a comment: the writes are made in
    // turn, with the same result.
    write("7", {{"#looks", "like a comment"}});
    const std::string one = dir.Write("one", Fixture()), batch = dir.Write("batch", Fixture());
    inTurn(one, writes);
    ASSERT_EQ(vlibc::SetSections(batch.c_str(), writes, "%s=%s\n"), 1);
    EXPECT_EQ(TempDir::Read(batch), TempDir::Read(one));

    // Refused: a value that would add a line, a file that is not there; the
    // file is left as it was.
    Hash bad;
    VLIBCSzHashSetValue(&bad.h, "k", "two\nlines");
    EXPECT_EQ(vlibc::SetSections(batch.c_str(), {{"1", hashes[0]->h}, {"2", bad.h}}, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(TempDir::Read(batch), TempDir::Read(one));
    EXPECT_EQ(vlibc::SetSections((dir / "missing").c_str(), writes, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN);
    // No text is made of what cannot be written: pairs or a name that would
    // add a line.
    std::string text;
    for (const auto &[name, hash] : std::vector<std::pair<const char *, VLIBC_SZHASH *>>{{"1", bad.h}, {"a\nb", hashes[0]->h}}) {
        VLIBCErrCodeSet(0);
        EXPECT_FALSE(vlibc::SectionTextFor(text, name, hash, nullptr)) << name;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    }
    EXPECT_TRUE(vlibc::SectionTextFor(text, "7", hashes[0]->h, nullptr));
}

// The pair visitor gives what the hash reader sets, line by line.
TEST(FileSections, PairVisitorSeesWhatTheHashReaderSets) {
    const std::string bodies[] = {
        "\tid=\"1\"\n; comment\n#x=y\n\tname = Task 1\nplain line\n=no key\n \t=blank key\n",
        "k=1\nk=2\n\" q \" = \"\"w\"\"\n\t\"\"=\n",  // a later key wins; quotes go once
        std::string("nul=a\0b\nafter=c\0=d\nend=no newline", 33),
        "a=\r\nb = spaced  \t\n",
    };
    for (const std::string &body : bodies) {
        SCOPED_TRACE(body);
        Hash hash;
        const int n = vlibc::GetSectionPairs(body, &hash.h);
        std::map<std::string, std::string> seen;
        const bool ok = vlibc::ForEachSectionPair(
            body, [&](std::string_view k, std::string_view v) { seen[std::string(k)] = v; });
        ASSERT_TRUE(ok);
        EXPECT_EQ(n, static_cast<int>(seen.size()));
        EXPECT_EQ(seen, PairsOf(hash.h));
    }
}

// Removals of neighbours, of a name the file holds twice, of sections with
// comments inside, of names the file lacks: one rewrite against the removals
// one after another.
TEST(FileSections, RemoveSectionsLeavesWhatTheRemovalsInTurnLeave) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"5", "9", "10", "11", "a]b", "last"},
        {"7", "missing", "5", "5", "30", "", "1"},
        {"20", "19", "21", "lead"},
    };
    for (const std::vector<std::string> &names : cases) {
        const std::string one = dir.Write("one", Fixture()), batch = dir.Write("batch", Fixture());
        for (const std::string &name : names) {
            ASSERT_GE(VLIBCFileRemoveSection(one.c_str(), name.c_str()), 0) << name;
        }
        ASSERT_EQ(vlibc::RemoveSections(batch.c_str(), names), 1);
        EXPECT_EQ(TempDir::Read(batch), TempDir::Read(one)) << names.front();
        EXPECT_NE(TempDir::Read(batch), Fixture());
    }

    // None there: the file is left as it is; no names: it is not read.
    const std::string path = dir.Write("none", Fixture());
    EXPECT_EQ(vlibc::RemoveSections(path.c_str(), {"31", "missing"}), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_NOTFOUND);
    EXPECT_EQ(TempDir::Read(path), Fixture());
    EXPECT_EQ(vlibc::RemoveSections((dir / "missing").c_str(), {}), 0);
    EXPECT_EQ(vlibc::RemoveSections((dir / "missing").c_str(), {"1"}), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN);
}

}  // namespace
