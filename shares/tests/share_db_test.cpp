// The share database: what a build from smb.conf stores, when the file is
// rebuilt or reopened, and who may make it.
#include <db_185.h>
#include <endian.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share_fixture.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/bdb.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

using accounttest::Table;
using accounttest::Touch;
using coretest::Child;
using sharetest::Db;
using sharetest::DbInode;
using sharetest::PlainShare;
using sharetest::Share;
using sharetest::kShareDb;
using sharetest::kSmbConf;

namespace {

// Lines before the first header, a reserved section in another case with a
// comment and a blank line, shares of names that differ only in case, a
// section spoiled by a line without "=", an invalid name, an empty section.
const std::string kConf = "; written by hand\n"
                          "stray=line\n"
                          "[Global]\n"
                          "\tsecurity = user\n"
                          "\t# a comment\n"
                          "\n"
                          "\tworkgroup=\"WORKGROUP\"\n" +
                          PlainShare("public", "/volume1/public", {{"comment", "\"Open to all\""}}) +
                          PlainShare("Public", "/volume1/Public2") +
                          "[broken]\n\tpath=/volume1/broken\nabc\n\tcomment=x\n" +
                          PlainShare("music", "/volume1/music") +
                          "[printers]\n\tprintable=yes\n" +
                          PlainShare("bad/name", "/volume1/bad") +
                          "[empty]\n" +
                          PlainShare("after", "/volume1/after");

std::vector<std::string> Glob(const std::string &pattern) {
    glob_t g{};
    std::vector<std::string> out;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        out.assign(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    }
    globfree(&g);
    return out;
}

std::optional<std::vector<std::string>> Reserved(const char *key) {
    std::optional<std::string> v = Table(kShareDb, 0).Get(key);
    if (!v) {
        return std::nullopt;
    }
    VLIBC_SZLIST *l = VLIBCListDBUnpack(v->data(), static_cast<int>(v->size()));
    if (!l) {
        return std::nullopt;
    }
    std::vector<std::string> items(l->ppszItem, l->ppszItem + l->nItem);
    VLIBCSzListFree(l);
    return items;
}

// Opens the default database once and says whether that replaced the file.
// The old file is held open meanwhile, so a new one cannot get its inode.
bool OpenRebuilds() {
    vlibc::UniqueFd held(open(kShareDb, O_RDONLY | O_CLOEXEC));
    const ino_t before = DbInode();
    Db db(VEXOShareDBOpenDefault());
    EXPECT_NE(nullptr, db.p);
    EXPECT_NE(0u, DbInode());
    return before != DbInode();
}

time_t Mtime(const char *path) {
    struct stat st {};
    stat(path, &st);
    return st.st_mtime;
}

TEST(ShareDbBuild, WhatAFileOfSharesGives) {
    SHARE_SANDBOX_BODY(kConf);
    Share s;
    ASSERT_TRUE(sharetest::Get("PUBLIC", &s));
    EXPECT_STREQ("public", s.p->szName);
    EXPECT_STREQ("/volume1/public", s.p->szPath);
    EXPECT_STREQ("Open to all", s.p->szComment);
    // Of two names that differ in case the first is kept.
    EXPECT_TRUE(sb.SyslogHas("VEXOShareDBSet failed. vexoerr=0x1300"));
    ASSERT_TRUE(sharetest::Get("Music", &s));
    EXPECT_STREQ("music", s.p->szName);
    EXPECT_EQ(0x20u, s.p->status);
    // A line without "=" spoils its section alone.
    EXPECT_FALSE(sharetest::Get("broken", &s));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to set section data. section[broken], vexoerr=0x4000"));
    EXPECT_TRUE(sharetest::Get("after", &s));
    EXPECT_FALSE(sharetest::Get("bad/name", &s));
    EXPECT_TRUE(sb.SyslogHas("ShareAllocFromConf [bad/name] failed. vexoerr=0x1200"));
    EXPECT_FALSE(sharetest::Get("empty", &s));
    EXPECT_FALSE(sharetest::Get("stray", &s));
    EXPECT_EQ((std::vector<std::string>{"after", "music", "public"}), sharetest::Enum(VEXO_SHARE_KIND_ALL));

    // Reserved sections: the name as read, then every line trimmed, in file order.
    EXPECT_EQ((std::vector<std::string>{"Global", "security = user", "# a comment", "", "workgroup=\"WORKGROUP\""}),
              Reserved("#GLOBAL"));
    EXPECT_EQ((std::vector<std::string>{"printers", "printable=yes"}), Reserved("#PRINTERS"));
    EXPECT_FALSE(Reserved("#HOME"));

    // The sync time is smb.conf's; the file is root's alone; no work file is left.
    Table t(kShareDb, 0);
    EXPECT_EQ(0, VLIBCBdbIsNeedToRebuild(t.h, Mtime(kSmbConf)));
    EXPECT_EQ(0, VLIBCBdbDeprecatedGet(t.h));
    struct stat st;
    ASSERT_EQ(0, stat(kShareDb, &st));
    EXPECT_EQ(0100644u, st.st_mode);
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_TRUE(Glob("/tmp/.db.vexoshare.tmp*").empty());
}

// A file read in many pieces: sections and lines across the pieces' ends, a
// line longer than a piece, a last line without its newline.
std::string LongConf() {
    std::string conf = "[global]\n\tsecurity=user\n";
    for (int i = 0; i < 3000; ++i) {
        conf += PlainShare("s" + std::to_string(i), "/volume1/s" + std::to_string(i));
    }
    conf += PlainShare("long", "/volume1/long", {{"comment", std::string(200000, 'c')}});
    return conf + "[last]\n\tpath=/volume1/last";
}

TEST(ShareDbBuild, AFileReadInManyPieces) {
    SHARE_SANDBOX_BODY(LongConf());
    std::vector<std::string> names = sharetest::Enum(VEXO_SHARE_KIND_ALL);
    EXPECT_EQ(3002u, names.size());
    Share s;
    for (int i : {0, 1234, 2999}) {
        ASSERT_TRUE(sharetest::Get(("s" + std::to_string(i)).c_str(), &s)) << i;
        EXPECT_EQ("/volume1/s" + std::to_string(i), s.p->szPath);
    }
    ASSERT_TRUE(sharetest::Get("long", &s));
    EXPECT_EQ(std::string(200000, 'c'), s.p->szComment);
    ASSERT_TRUE(sharetest::Get("last", &s));
    EXPECT_STREQ("/volume1/last", s.p->szPath);
}

// The stores of a file of many shares are made on a second thread while the
// file is read; each one that fails is reported on the building thread as
// the section's own store reports it: here every one, into a file opened
// read-only.
TEST(ShareDbBuild, EveryFailedStoreOfAManySharesFileIsReported) {
    constexpr int kShares = 2000;
    std::string conf = sharetest::kGlobal;
    for (int i = 0; i < kShares; ++i) {
        conf += PlainShare("s" + std::to_string(i), "/volume1/s" + std::to_string(i));
    }
    SHARE_SANDBOX_BODY(conf);
    VLIBC_BDB *created = VLIBCBdbOpen("/tmp/readonly.db", O_RDWR | O_CREAT, 0);
    ASSERT_NE(nullptr, created);
    ASSERT_EQ(0, VLIBCBdbClose(created));
    VEXO_SHARE_DB db{VLIBCBdbOpen("/tmp/readonly.db", O_RDONLY, 0)};
    ASSERT_NE(nullptr, db.pBdb);
    FILE *fp = fopen(sharetest::kSmbConf, "re");
    ASSERT_NE(nullptr, fp);
    EXPECT_EQ(-1, VEXOShareDBBuild(fp, &db));
    fclose(fp);
    VLIBCBdbClose(db.pBdb);
    const std::string code = [] {
        char sz[8];
        snprintf(sz, sizeof sz, "0x%04X", VLIBC_E_BDB_PUT);
        return std::string(sz);
    }();
    int stores = 0, puts = 0;
    for (const std::string &text : sb.SyslogTexts()) {
        stores += text == "VEXOShareDBSet failed. vexoerr=" + code;
        puts += text.find("db->put failed.") != std::string::npos;
    }
    EXPECT_EQ(kShares, stores);
    EXPECT_GE(puts, kShares);
}

// The section lines of the pairs, laid out one of three ways: as the writer
// writes them, with blanks and a CR around key and value, or with the value
// quoted and the whole line quoted.
std::string Laid(const sharetest::Pairs &pairs, int way) {
    std::string s;
    for (const auto &[k, v] : pairs) {
        s += way == 0   ? "\t" + k + "=" + v + "\n"
             : way == 1 ? "  " + k + " \t= " + v + " \r\n"
                        : "\"" + k + "=\"" + v + "\"\"\n";
    }
    return s;
}

// What every share section stores is the packed record of its pairs as the
// record reader makes it from them: across the pieces the file is read in,
// for keys in changing orders, repeated keys, keys no record reads, empty
// values, every way of laying a line out.
TEST(ShareDbBuild, StoredValuesAreThoseOfTheSectionsRecords) {
    struct Section {
        std::string name;
        sharetest::Pairs pairs;  // as the record reader gets them
        std::string text;
    };
    std::vector<Section> sections;
    const char *lists[] = {"nobody,alice,admin,nobody", "alice", "@users,guest", "admin,@administrators,nobody"};
    for (int i = 0; i < 1500; ++i) {
        Section sec;
        // Names of default status bits among them.
        sec.name = i == 7 ? "photo" : i == 8 ? "Music" : i == 9 ? "HOMES" : "s" + std::to_string(i);
        sharetest::Pairs p = {{"invalid users", lists[i % 4]},
                              {"valid users", "nobody"},
                              {"comment", i % 3 ? "Folder " + std::to_string(i) : ""},
                              {"path", "/volume1/" + sec.name},
                              {"guest ok", i % 2 ? "yes" : "no"},
                              {"browseable", i % 6 ? "yes" : "no"},
                              {"write list", lists[(i + 1) % 4]},
                              {"read list", lists[(i + 2) % 4]},
                              {"writeable", i % 4 ? "no" : "yes"}};
        if (i % 5 == 0) {
            const char *enc[] = {"yes", "hide", "show", "no", "maybe"};
            p.insert(p.begin() + 6, {{"encryption", enc[i / 5 % 5]}, {"lenEncKey", i % 10 ? "32" : "16"},
                                     {"autodecrypt", "yes"}});
        }
        for (const char *k : {"fileindex", "mediaindex", "edit vexoacl", "enable recycle bin", "recycle bin admin only",
                              "hide unreadable", "ftp disable list", "ftp disable modify", "ftp disable download"}) {
            p.emplace_back(k, (i + k[1]) % 3 ? "yes" : "no");
        }
        if (i % 7 == 0) {
            p.emplace_back("forbidden", "alice");
            p.emplace_back("comment", "");  // a later line wins, even an empty one
        }
        sec.text = "[" + sec.name + "]" + (i % 2 ? "\n" : " \r\n") + Laid(p, i % 3);
        if (i % 11 == 0) {
            sec.text += "\n\t\n";
        }
        sec.pairs = std::move(p);
        sections.push_back(std::move(sec));
    }
    std::string conf = sharetest::kGlobal;
    for (const Section &sec : sections) {
        conf += sec.text;
    }
    SHARE_SANDBOX_BODY(conf);
    Db db(VEXOShareDBOpenDefault());
    ASSERT_NE(nullptr, db.p);
    Table t(kShareDb, 0);
    for (const Section &sec : sections) {
        VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
        for (const auto &[k, v] : sec.pairs) {
            ASSERT_LE(0, VLIBCSzHashSetValue(&h, k.c_str(), v.c_str()));
        }
        vlibc::UniqueMalloc<VEXO_SHARE> record(ShareAllocFromConf(sec.name.c_str(), h));
        VLIBCSzHashFree(h);
        ASSERT_NE(nullptr, record.get()) << sec.name;
        vlibc::UniqueMalloc<void> packed(VEXOShareDBPack(record.get()));
        ASSERT_NE(nullptr, packed.get());
        std::string key = sec.name;
        for (char &c : key) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        std::optional<std::string> value = t.Get(key);
        ASSERT_TRUE(value) << sec.name;
        uint32_t cb;
        memcpy(&cb, static_cast<const char *>(packed.get()) + 44, 4);
        EXPECT_EQ(std::string(static_cast<const char *>(packed.get()), le32toh(cb)), *value) << sec.name;
    }
}

// One pair line after a section's path, near the writer's layout and just
// off it: what the record's comment becomes (NULL: the section is spoiled).
TEST(ShareDbBuild, PairLinesNearTheWritersLayout) {
    struct Case {
        std::string line;
        const char *comment;
    };
    const Case cases[] = {
        {"\tcomment=abc\n", "abc"},
        {"\tcomment=abc \n", "abc"},
        {"\tcomment= abc\n", "abc"},
        {"\tcomment=abc\r\n", "abc"},
        {"\tcomment=\"a b\"\n", "a b"},
        {"\tcomment=\"\"\n", ""},
        {"\tcomment=\"\n", "\""},
        {"\tcomment=\"a\" \n", "a"},
        {"\tcomment==x\n", "=x"},
        {"\tcomment=\n", ""},
        {"\tcomment =x\n", "x"},
        {"\t\tcomment=x\n", "x"},
        {"\t\"comment=x\"\n", "x"},
        {"\tcomments=x\n", "first"},  // a key no record reads
        {"\tcommen=x\n", "first"},
        {"\tcomment\n", nullptr},
        {"\tcomment=x", "x"},  // the file's last line, without its newline
    };
    std::string conf = sharetest::kGlobal;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A first comment, then the case's line where the path's line guesses the comment as the next key.
        conf += "[c" + std::to_string(i) + "]\n\tcomment=first\n\tpath=/volume1/c" + std::to_string(i) + "\n" +
                cases[i].line;
    }
    SHARE_SANDBOX_BODY(conf);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "c" + std::to_string(i);
        Share s;
        const bool found = sharetest::Get(name.c_str(), &s);
        ASSERT_EQ(cases[i].comment != nullptr, found) << cases[i].line;
        if (found) {
            EXPECT_STREQ(cases[i].comment, s.p->szComment ? s.p->szComment : "") << cases[i].line;
            EXPECT_EQ("/volume1/" + name, std::string(s.p->szPath ? s.p->szPath : ""));
        }
    }
}

// Lists of one length in one place of their sections: each share keeps its own.
TEST(ShareDbBuild, EachSectionsListsAreItsOwn) {
    SHARE_SANDBOX_BODY(PlainShare("a1", "/volume1/a1", {{"write list", "alice"}}) +
                       PlainShare("a2", "/volume1/a2", {{"write list", "guest"}}) +
                       PlainShare("a3", "/volume1/a3", {{"write list", "alice"}}) +
                       PlainShare("a4", "/volume1/a4", {{"write list", "admin"}}));
    const char *want[][2] = {{"a1", "alice"}, {"a2", "guest"}, {"a3", "alice"}, {"a4", "Admin"}};
    for (const auto &w : want) {
        Share s;
        ASSERT_TRUE(sharetest::Get(w[0], &s)) << w[0];
        EXPECT_STREQ(w[1], s.p->szWriteList) << w[0];
    }
}

// A name met again after a larger one, right after itself, or only in
// another case is still refused, the first section kept; names out of order
// are all stored.
TEST(ShareDbBuild, ANameMetAgainKeepsItsFirstSection) {
    SHARE_SANDBOX_BODY(PlainShare("beta", "/volume1/beta") + PlainShare("gamma", "/volume1/gamma") +
                       PlainShare("Beta", "/volume1/beta2") + PlainShare("alpha", "/volume1/alpha") +
                       PlainShare("gamma", "/volume1/gamma2") + PlainShare("GAMMA", "/volume1/gamma3") +
                       PlainShare("delta", "/volume1/delta"));
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "delta", "gamma"}), sharetest::Enum(VEXO_SHARE_KIND_ALL));
    const char *want[][2] = {{"BETA", "/volume1/beta"}, {"gamma", "/volume1/gamma"}, {"alpha", "/volume1/alpha"},
                             {"delta", "/volume1/delta"}};
    for (const auto &w : want) {
        Share s;
        ASSERT_TRUE(sharetest::Get(w[0], &s)) << w[0];
        EXPECT_STREQ(w[1], s.p->szPath) << w[0];
    }
    EXPECT_TRUE(sb.SyslogHas("VEXOShareDBSet failed. vexoerr=0x1300"));
}

// A filter that counts its calls and accepts names beginning with its letter.
struct LetterFilter {
    VEXO_SHARE_ENUM_FILTER ops;
    char letter = 0;
    int begins = 0, ends = 0, beginResult = 0;
};
int Begin(VEXO_SHARE_ENUM_FILTER *f, void *arg) {
    auto *lf = reinterpret_cast<LetterFilter *>(f);
    ++lf->begins;
    lf->letter = *static_cast<const char *>(arg);
    return lf->beginResult;
}
int Match(VEXO_SHARE_ENUM_FILTER *f, const VEXO_SHARE *s, int flags) {
    auto *lf = reinterpret_cast<LetterFilter *>(f);
    return flags == 7 && s->szName[0] == lf->letter ? 0 : 1;
}
void End(VEXO_SHARE_ENUM_FILTER *f) { ++reinterpret_cast<LetterFilter *>(f)->ends; }

TEST(ShareDbRecords, StoreRenameDeleteAndWalk) {
    SHARE_SANDBOX_BODY(kConf);
    Db db(VEXOShareDBOpenDefault());
    ASSERT_NE(nullptr, db.p);
    VEXO_SHARE t{};
    t.szName = const_cast<char *>("Media");
    t.szPath = const_cast<char *>("/volume1/media");
    t.fType = 1;
    ASSERT_EQ(0, VEXOShareDBSet(db.p, nullptr, &t));
    // Another case of a stored name is the same key.
    t.szName = const_cast<char *>("MEDIA");
    EXPECT_EQ(-1, VEXOShareDBSet(db.p, nullptr, &t));
    EXPECT_EQ(0x1300, VLIBCErrGet());
    EXPECT_EQ(1, VEXOShareDBCheckExists(db.p, "MEDIA", 6));
    EXPECT_EQ(0, VEXOShareDBCheckExists(db.p, "MEDIA", 5));
    EXPECT_EQ(0x1400, VLIBCErrGet());

    // A rename moves the value to the new key.
    t.szName = const_cast<char *>("Movies");
    ASSERT_EQ(0, VEXOShareDBSet(db.p, "media", &t));
    Share s;
    EXPECT_EQ(-1, VEXOShareDBGet(db.p, "Media", &s.p));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    ASSERT_EQ(0, VEXOShareDBGet(db.p, "movies", &s.p));
    EXPECT_STREQ("Movies", s.p->szName);
    // A new record that cannot be stored costs the old one nothing.
    t.szName = const_cast<char *>("-bad");
    EXPECT_EQ(-1, VEXOShareDBSet(db.p, "Movies", &t));
    EXPECT_EQ(0x1200, VLIBCErrGet());
    t.szName = const_cast<char *>("Films");
    t.szPath = const_cast<char *>("relative");
    EXPECT_EQ(-1, VEXOShareDBSet(db.p, "Movies", &t));
    EXPECT_EQ(0x9A00, VLIBCErrGet());
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "Movies", &s.p));
    // An old name that is not there: the record is stored all the same.
    t.szPath = const_cast<char *>("/volume1/films");
    ASSERT_EQ(0, VEXOShareDBSet(db.p, "nothere", &t));
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "films", &s.p));
    EXPECT_EQ(0, VEXOShareDBDelete(db.p, "FILMS"));
    EXPECT_EQ(-1, VEXOShareDBDelete(db.p, "films"));
    EXPECT_EQ(0x2000, VLIBCErrGet());

    // The cursor walks the shares alone, in key order.
    std::vector<std::string> walked;
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.p->pBdb, VLIBC_BDB_CURSOR_FIRST));
    while (VEXOShareDBCursorGet(db.p, &s.p) == 0) {
        walked.push_back(s.p->szName);
    }
    EXPECT_EQ(0xB500, VLIBCErrGet());
    EXPECT_EQ((std::vector<std::string>{"after", "Movies", "music", "public"}), walked);

    // The enumeration through a filter with its own begin and end.
    sharetest::List l;
    LetterFilter f{{Begin, Match, End}};
    const char m = 'm';
    EXPECT_EQ(1, VEXOShareDBEnumInternal(db.p, &l.p, &f.ops, const_cast<char *>(&m), 7));
    EXPECT_EQ((std::vector<std::string>{"music"}), l.Items());
    EXPECT_EQ(1, f.begins);
    EXPECT_EQ(1, f.ends);
    EXPECT_EQ(0, VEXOShareDBEnumInternal(db.p, &l.p, &f.ops, const_cast<char *>(&m), 6));
    f.beginResult = 1;
    EXPECT_EQ(-1, VEXOShareDBEnumInternal(db.p, &l.p, &f.ops, const_cast<char *>(&m), 7));
    EXPECT_EQ(3, f.ends);
    VEXO_SHARE_ENUM_FILTER halves[] = {{Begin, Match, nullptr}, {nullptr, Match, End}, {nullptr, nullptr, nullptr}};
    for (VEXO_SHARE_ENUM_FILTER &h : halves) {
        EXPECT_EQ(-1, VEXOShareDBEnumInternal(db.p, &l.p, &h, nullptr, 7));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(1, l.p->nItem);
}

TEST(ShareDbBuild, OpeningOtherPathsAndFailures) {
    SHARE_SANDBOX_BODY(kConf);
    // Another path is created and filled; the default one only ever replaced.
    Db db;
    ASSERT_EQ(1, VEXOShareDBOpen(&db.p, "/tmp/mine.db"));
    Share s;
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "public", &s.p));
    ASSERT_EQ(0, VEXOShareDBOpen(&db.p, "/tmp/mine.db"));
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "after", &s.p));
    ASSERT_EQ(0, VEXOShareDBOpen(&db.p, kShareDb));
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "music", &s.p));
    unlink(kShareDb);
    ASSERT_EQ(0, VEXOShareDBOpen(&db.p, kShareDb));
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "music", &s.p));

    // Without smb.conf nothing opens.
    ASSERT_EQ(0, rename(kSmbConf, "/tmp/smb.conf.away"));
    Db other;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareDBOpen(&other.p, "/tmp/other.db"));
    EXPECT_EQ(nullptr, other.p);
    EXPECT_FALSE(Glob("/tmp/other.db*").size() > 1);
    unlink(kShareDb);
    EXPECT_EQ(nullptr, VEXOShareDBOpenDefault());
    EXPECT_TRUE(sb.SyslogHas("share db is still not ready after rebuild"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareGet("music", &s.p));
    EXPECT_EQ(0x0900, VLIBCErrGet());

    // A file that cannot be read to its end fails the build.
    {
        Db mine;
        ASSERT_EQ(0, rename("/tmp/smb.conf.away", kSmbConf));
        ASSERT_LE(0, VEXOShareDBOpen(&mine.p, "/tmp/mine.db"));
        FILE *dir = fopen("/tmp", "re");
        ASSERT_NE(nullptr, dir);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOShareDBBuild(dir, mine.p));
        EXPECT_EQ(VLIBC_E_READ, VLIBCErrGet());
        EXPECT_TRUE(sb.SyslogHas("Fail to read the end of the file. errno=21/Is a directory"));
        fclose(dir);
    }

    EXPECT_EQ(-1, VEXOShareDBOpen(nullptr, kShareDb));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareDBClose(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareDBCheckAndRebuild(nullptr));
}

// A database of exactly that many bytes, current but for its size.
void PlaceDbOfSize(off_t size) {
    unlink(kShareDb);
    BTREEINFO info{};
    info.psize = 512;
    DB *db = dbopen(kShareDb, O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
    ASSERT_NE(nullptr, db);
    db->close(db);
    VLIBC_BDB *h = VLIBCBdbOpenMode(kShareDb, O_RDWR, 0, 0644);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, VLIBCBdbConfSyncTimeSet(h, Mtime(kSmbConf)));
    EXPECT_EQ(0, VLIBCBdbDeprecatedSet(h, 0));
    struct stat st {};
    for (int i = 0; i < 1000 && stat(kShareDb, &st) == 0 && st.st_size < size; ++i) {
        const std::string key = "#PAD" + std::to_string(i);
        EXPECT_EQ(0, VLIBCBdbSet(h, key.c_str(), key.size() + 1, std::string(60, 'p').c_str(), 60));
        EXPECT_EQ(0, VLIBCBdbClose(h));
        h = VLIBCBdbOpenMode(kShareDb, O_RDWR, 0, 0644);
        ASSERT_NE(nullptr, h);
    }
    EXPECT_EQ(0, VLIBCBdbClose(h));
    ASSERT_EQ(0, stat(kShareDb, &st));
    if (st.st_size > size) {
        ASSERT_EQ(0, truncate(kShareDb, size));
    }
}

TEST(ShareDbCache, EachRebuildTriggerAlone) {
    SHARE_SANDBOX_BODY(kConf);
    ASSERT_TRUE(OpenRebuilds());  // none yet
    EXPECT_FALSE(OpenRebuilds());
    time_t t = time(nullptr) + 100;
    struct Trigger {
        const char *what;
        std::function<void()> act;
        bool rebuilds;
    } triggers[] = {
        {"the file missing", [] { unlink(kShareDb); }, true},
        {"a file of 8191 bytes", [] { PlaceDbOfSize(8191); }, true},
        {"a file of 7680 bytes", [] { PlaceDbOfSize(7680); }, true},
        {"a file of 8192 bytes", [] { PlaceDbOfSize(8192); }, false},
        {"smb.conf touched", [&] { Touch(kSmbConf, ++t); }, true},
        {"a file others may write", [] { chmod(kShareDb, 0666); }, true},
        {"a file of another owner", [] { ASSERT_EQ(0, chown(kShareDb, 1000, 0)); }, true},
        {"the account files touched", [&] { Touch("/etc/passwd", ++t); Touch("/etc/group", ++t); }, false},
    };
    for (const Trigger &tr : triggers) {
        SCOPED_TRACE(tr.what);
        tr.act();
        EXPECT_EQ(tr.rebuilds, OpenRebuilds());
        EXPECT_FALSE(OpenRebuilds());
    }
    EXPECT_TRUE(sb.SyslogHas("st_size(/tmp/.db.vexoshare.3827)=7680, so rebuild db."));
    Share s;
    EXPECT_TRUE(sharetest::Get("public", &s));

    // The live file flagged deprecated is only reopened.
    {
        VLIBC_BDB *h = VLIBCBdbOpenMode(kShareDb, O_RDWR, 0, 0644);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(0, VLIBCBdbDeprecatedSet(h, 1));
        EXPECT_EQ(0, VLIBCBdbClose(h));
    }
    Db db(VEXOShareDBOpenDefault());
    ASSERT_NE(nullptr, db.p);
    const ino_t flagged = DbInode();
    EXPECT_EQ(1, VEXOShareDBCheckAndRebuild(&db.p));
    EXPECT_EQ(flagged, DbInode());
    EXPECT_EQ(1, VLIBCBdbDeprecatedGet(db.p->pBdb));
    ASSERT_EQ(0, VLIBCBdbDeprecatedSet(db.p->pBdb, 0));
    ASSERT_EQ(0, VEXOShareDBOpen(&db.p, kShareDb));
    EXPECT_EQ(0, VEXOShareDBCheckAndRebuild(&db.p));

    // The file gone from under an open handle.
    unlink(kShareDb);
    EXPECT_EQ(1, VEXOShareDBCheckAndRebuild(&db.p));
    EXPECT_TRUE(sb.SyslogHas("stat(/tmp/.db.vexoshare.3827) failed, so rebuild db. (errno=No such file or directory)"));
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "public", &s.p));

    // smb.conf that cannot be examined: the database is used as it is.
    ASSERT_EQ(0, rename(kSmbConf, "/tmp/smb.conf.away"));
    EXPECT_EQ(-1, VEXOShareDBCheckAndRebuild(&db.p));
    EXPECT_EQ(0x0600, VLIBCErrGet());
    EXPECT_EQ(0, VEXOShareDBGet(db.p, "public", &s.p));
    EXPECT_TRUE(sharetest::Get("public", &s));
    ASSERT_EQ(0, rename("/tmp/smb.conf.away", kSmbConf));
    EXPECT_EQ(0, VEXOShareDBCheckAndRebuild(&db.p));
}

TEST(ShareDbCache, AHolderOfTheReplacedFileReopens) {
    SHARE_SANDBOX_BODY(kConf);
    ASSERT_TRUE(OpenRebuilds());
    Child holder([](Child &self) {
        VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
        if (!db) {
            return 1;
        }
        self.Tell('o');
        self.Hear();
        // The file still held was flagged when another process replaced it.
        VEXO_SHARE *s = nullptr;
        const std::string fd = "/proc/self/fd/" + std::to_string(db->pBdb->db->fd(db->pBdb->db));
        VLIBC_BDB *again = VLIBCBdbOpenMode(fd.c_str(), O_RDONLY, 0, 0);
        int rc = VEXOShareDBGet(db, "added", &s) == -1 && again && VLIBCBdbDeprecatedGet(again) == 1 ? 0 : 2;
        if (again) {
            VLIBCBdbClose(again);
        }
        if (rc == 0 && VEXOShareDBCheckAndRebuild(&db) != 1) {
            rc = 3;
        }
        if (rc == 0 && VEXOShareDBGet(db, "added", &s) != 0) {
            rc = 4;
        }
        if (rc == 0 && VEXOShareDBCheckAndRebuild(&db) != 0) {
            rc = 5;
        }
        VEXOShareFree(s);
        VEXOShareDBClose(db);
        return rc;
    });
    ASSERT_EQ('o', holder.Hear());
    coretest::WriteText(kSmbConf, kConf + PlainShare("added", "/volume1/added"));
    Touch(kSmbConf, time(nullptr) + 50);
    EXPECT_TRUE(OpenRebuilds());
    holder.Tell('c');
    EXPECT_EQ(0, holder.Join());
}

TEST(ShareDbCache, RebuildsNeverUseAFileFoundAtTheirWorkName) {
    SHARE_SANDBOX_BODY(kConf);
    const std::string work = "/tmp/.db.vexoshare.tmp." + std::to_string(getpid());
    // A link to a file of someone else's, and a database planted in advance.
    coretest::WriteText("/tmp/victim", "keep");
    ASSERT_EQ(0, symlink("/tmp/victim", work.c_str()));
    ASSERT_EQ(0, VEXOShareDBRebuild());
    EXPECT_EQ("keep", coretest::ReadText("/tmp/victim"));
    Share s;
    EXPECT_TRUE(sharetest::Get("public", &s));
    {
        VLIBC_BDB *planted = VLIBCBdbOpenMode(work.c_str(), O_RDWR | O_CREAT, 0, 0666);
        ASSERT_NE(nullptr, planted);
        const std::string key = "PLANTED";
        EXPECT_EQ(0, VLIBCBdbSet(planted, key.c_str(), key.size() + 1, "x", 1));
        EXPECT_EQ(0, VLIBCBdbClose(planted));
    }
    ASSERT_EQ(0, VEXOShareDBRebuild());
    EXPECT_FALSE(Table(kShareDb, 0).Get("PLANTED").has_value());
    EXPECT_TRUE(Glob("/tmp/.db.vexoshare.tmp*").empty());
    struct stat st;
    ASSERT_EQ(0, stat(kShareDb, &st));
    EXPECT_EQ(0100644u, st.st_mode);

    // Two rebuilders at once: each its own work file, the last rename wins.
    std::vector<std::unique_ptr<Child>> rebuilders;
    for (int i = 0; i < 2; ++i) {
        rebuilders.push_back(std::make_unique<Child>([](Child &self) {
            self.Hear();
            for (int n = 0; n < 10; ++n) {
                VEXO_SHARE *p = nullptr;
                int rc = VEXOShareDBRebuild() == 0 && VEXOShareGet("music", &p) == 0 ? 0 : 1;
                VEXOShareFree(p);
                if (rc) {
                    return rc;
                }
            }
            return 0;
        }));
    }
    for (auto &r : rebuilders) {
        r->Tell('g');
    }
    for (auto &r : rebuilders) {
        EXPECT_EQ(0, r->Join());
    }
    EXPECT_TRUE(Glob("/tmp/.db.vexoshare.tmp*").empty());
}

// Root's changes reach the live file as a changed copy renamed over it, so a
// reader that takes no lock (another user's: root's lock files are root's
// alone) reads either file whole: the one it holds stays as it was, flagged
// for its next check, which opens the new one.  A change that fails leaves
// the file alone, and no work file stays.
TEST(ShareDbCache, ChangesReplaceTheFileWhole) {
    SHARE_SANDBOX_BODY(kConf);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    ASSERT_TRUE(OpenRebuilds());
    constexpr uid_t kUser = 65534;
    auto asUser = [] { return setgroups(0, nullptr) == 0 && setresgid(kUser, kUser, kUser) == 0 &&
                              setresuid(kUser, kUser, kUser) == 0; };
    Child holder([&](Child &self) {
        alarm(30);
        if (!asUser()) {
            return 100;
        }
        VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
        if (!db) {
            return 1;
        }
        self.Tell('o');
        self.Hear();
        // It reads a copy of its own, which tells that the file was replaced.
        VEXO_SHARE *s = nullptr;
        int rc = VEXOShareDBGet(db, "media", &s) == -1 && VEXOShareDBGet(db, "music", &s) == 0 ? 0 : 2;
        if (rc == 0 && VLIBCBdbDeprecatedGet(db->pBdb) != 1) {
            rc = 3;
        }
        if (rc == 0 && VEXOShareDBCheckAndRebuild(&db) != 1) {
            rc = 4;
        }
        if (rc == 0 && VEXOShareDBGet(db, "media", &s) != 0) {
            rc = 5;
        }
        VEXOShareFree(s);
        VEXOShareDBClose(db);
        return rc;
    });
    ASSERT_EQ('o', holder.Hear());
    Db rootReader(VEXOShareDBOpenDefault());  // root's, on the file itself
    ASSERT_NE(nullptr, rootReader.p);
    Db writer(VEXOShareDBOpenDefault());
    ASSERT_NE(nullptr, writer.p);
    ino_t inode = DbInode();
    VEXO_SHARE t{};
    t.szName = const_cast<char *>("Media");
    t.szPath = const_cast<char *>("/volume1/media");
    t.fType = 1;
    ASSERT_EQ(0, VEXOShareDBSet(writer.p, nullptr, &t));
    EXPECT_NE(inode, DbInode());
    holder.Tell('c');
    EXPECT_EQ(0, holder.Join());
    {
        // The replaced file carries the flag, read through a handle of its own.
        Share old;
        EXPECT_EQ(-1, VEXOShareDBGet(rootReader.p, "media", &old.p));
        const std::string fd = "/proc/self/fd/" + std::to_string(rootReader.p->pBdb->db->fd(rootReader.p->pBdb->db));
        VLIBC_BDB *again = VLIBCBdbOpenMode(fd.c_str(), O_RDONLY, 0, 0);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(1, VLIBCBdbDeprecatedGet(again));
        EXPECT_EQ(0, VLIBCBdbClose(again));
    }
    Share s;
    EXPECT_EQ(0, VEXOShareDBGet(writer.p, "media", &s.p));  // the writer goes on with the new file

    // Failed changes, and a handle that may not write.
    inode = DbInode();
    EXPECT_EQ(-1, VEXOShareDBSet(writer.p, nullptr, &t));
    EXPECT_EQ(0x1300, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareDBDelete(writer.p, "nothere"));
    EXPECT_EQ(0x2000, VLIBCErrGet());
    {
        Db reader(static_cast<VEXO_SHARE_DB *>(calloc(1, sizeof(VEXO_SHARE_DB))));
        reader.p->pBdb = VLIBCBdbOpenMode(kShareDb, O_RDONLY, 0, 0);
        ASSERT_NE(nullptr, reader.p->pBdb);
        EXPECT_EQ(-1, VEXOShareDBDelete(reader.p, "Media"));
    }
    EXPECT_EQ(inode, DbInode());
    EXPECT_TRUE(Glob("/tmp/.db.vexoshare.tmp*").empty());

    // Another user's lock-less lookups while root changes shares again and
    // again (adding and removing records of some size, so pages split and join;
    // written to the file in place, the changes made two runs in three fail,
    // half of them by a bus error that ended the reader).
    Child looker([&](Child &self) {
        alarm(60);
        if (!asUser()) {
            return 100;
        }
        self.Tell('r');
        int failed = 0, n = 0;
        for (struct stat st; stat("/tmp/stop", &st) != 0 && failed < 100; ++n) {
            VEXO_SHARE *p = nullptr;
            failed += VEXOShareGet("music", &p) != 0 || strcmp(p->szPath, "/volume1/music") != 0;
            VEXOShareFree(p);
        }
        return failed ? failed : n > 0 ? 0 : 101;
    });
    const std::string comment(400, 'c');
    t.szComment = const_cast<char *>(comment.c_str());
    ASSERT_EQ('r', looker.Hear());
    for (int n = 0; n < 200; ++n) {
        const std::string name = "extra" + std::to_string(n % 50);
        t.szName = const_cast<char *>(name.c_str());
        const bool adding = (n / 50) % 2 == 0;
        Db each(VEXOShareDBOpenDefault());  // each change as a setter makes it: opened, changed, closed
        ASSERT_NE(nullptr, each.p);
        EXPECT_EQ(0, adding ? VEXOShareDBSet(each.p, nullptr, &t) : VEXOShareDBDelete(each.p, name.c_str())) << n;
    }
    coretest::WriteText("/tmp/stop", "");
    EXPECT_EQ(0, looker.Join());
    EXPECT_TRUE(Glob("/tmp/.db.vexoshare.tmp*").empty());
    struct stat st;
    ASSERT_EQ(0, stat(kShareDb, &st));
    EXPECT_EQ(0100644u, st.st_mode);
    EXPECT_EQ(0u, st.st_uid);
}

// A build that cannot open the account databases fails whole: a lookup
// meanwhile says why, and the next one, with the databases back, finds the
// share.  (A file built without them held none of the shares and answered
// "no such share" for each of them until smb.conf next changed.)
TEST(ShareDbCache, NoFileIsBuiltWithoutTheAccountDatabases) {
    SHARE_SANDBOX_BODY(kConf);
    ASSERT_EQ(0, rename("/etc/group", "/etc/group.away"));
    Share s;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareGet("music", &s.p));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(0u, DbInode());
    EXPECT_TRUE(sb.SyslogHas("The account databases did not open: the share database is not built."));
    ASSERT_EQ(0, rename("/etc/group.away", "/etc/group"));
    ASSERT_TRUE(sharetest::Get("music", &s));
    EXPECT_STREQ("/volume1/music", s.p->szPath);
}

TEST(ShareDbCache, OtherUsersReadButNeverRebuild) {
    SHARE_SANDBOX_BODY(kConf);
    ASSERT_TRUE(OpenRebuilds());
    const ino_t inode = DbInode();
    coretest::Outcome o = coretest::AsNobody([] {
        VEXO_SHARE *p = nullptr;
        int rc = VEXOShareGet("public", &p);
        VEXOShareFree(p);
        return rc;
    });
    EXPECT_EQ(0, o.rc);
    // A stale file is read as it is: only root rebuilds.
    Touch(kSmbConf, time(nullptr) + 60);
    o = coretest::AsNobody([] {
        VEXO_SHARE *p = nullptr;
        int rc = VEXOShareGet("public", &p);
        VEXOShareFree(p);
        return rc;
    });
    EXPECT_EQ(0, o.rc);
    EXPECT_EQ(inode, DbInode());
    unlink(kShareDb);
    o = coretest::AsNobody([] {
        VEXO_SHARE *p = nullptr;
        int rc = VEXOShareGet("public", &p);
        VEXOShareFree(p);
        return rc;
    });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(0x0900, o.err);
    EXPECT_EQ(0u, DbInode());
    EXPECT_TRUE(OpenRebuilds());
}

}  // namespace
