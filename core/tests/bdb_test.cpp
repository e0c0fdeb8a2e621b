// Key/value database files.  Values are scrambled with the database table set,
// whose key material lives in the factory settings, so the bodies run in the
// sandbox with a /etc.defaults/vexoinfo.conf of their own.
#include <db_185.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/bdb.h"
#include "vlibc/crypt.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

using coretest::TempDir;

namespace {

constexpr char kFactory[] = "dbscramblekey=\"table set key\"\ndbscramblesalt=\"Db\"\n";

// The body from here on runs in the sandbox, with the database key material.
#define BDB_SANDBOX_BODY()                                                                           \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    vexotest::Sandbox sb;                                                                            \
    sb.WriteFile("/etc.defaults/vexoinfo.conf", kFactory);                                           \
    VEXO_SANDBOX_BODY(sb)

using Record = std::pair<std::string, std::string>;
using Records = std::vector<Record>;

// Keys are passed with their NUL, as the library's own keys are.
size_t KeyLen(const std::string &k) { return k.size() + 1; }

struct Handle {
    VLIBC_BDB *h;
    explicit Handle(VLIBC_BDB *p) : h(p) {}
    ~Handle() {
        if (h) {
            VLIBCBdbClose(h);
        }
    }
    int Close() { return VLIBCBdbClose(std::exchange(h, nullptr)); }
};

int Set(VLIBC_BDB *h, const std::string &key, const std::string &value) {
    return VLIBCBdbSet(h, key.c_str(), KeyLen(key), value.data(), value.size());
}

std::optional<std::string> Get(VLIBC_BDB *h, const std::string &key) {
    void *buf = nullptr;
    size_t cb = 0;
    if (VLIBCBdbGet(h, key.c_str(), KeyLen(key), &buf, &cb) != 0) {
        return std::nullopt;
    }
    std::string v(static_cast<char *>(buf), cb);
    VLIBCBdbDataFree(buf);
    return v;
}

// Cursor reads from the handle's current step until one fails; keys without
// their NUL.  *err gets the code of the failure that ended the walk.
Records Walk(VLIBC_BDB *h, int fSkip, int *err = nullptr) {
    Records out;
    void *key = nullptr, *value = nullptr;
    size_t cbKey = 0, cbValue = 0;
    while (VLIBCBdbCursorGet(h, fSkip, &key, &cbKey, &value, &cbValue) == 0) {
        out.emplace_back(std::string(static_cast<char *>(key), cbKey ? cbKey - 1 : 0),
                         std::string(static_cast<char *>(value), cbValue));
        // A first, last or current step that delivered goes on as next/previous.
        if (h->cursorType == VLIBC_BDB_CURSOR_FIRST || h->cursorType == VLIBC_BDB_CURSOR_CURRENT) {
            h->cursorType = VLIBC_BDB_CURSOR_NEXT;
        } else if (h->cursorType == VLIBC_BDB_CURSOR_LAST) {
            h->cursorType = VLIBC_BDB_CURSOR_PREV;
        }
    }
    if (err) {
        *err = VLIBCErrGet();
    }
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(value);
    return out;
}

// The raw value bytes under a key, read past the wrapper.
std::optional<std::string> RawValue(const std::string &path, const std::string &key) {
    DB *db = dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
    if (!db) {
        return std::nullopt;
    }
    DBT k{const_cast<char *>(key.c_str()), KeyLen(key)}, v{};
    std::optional<std::string> out;
    if (db->get(db, &k, &v, 0) == 0) {
        out.emplace(static_cast<char *>(v.data), v.size);
    }
    db->close(db);
    return out;
}

std::string Value(int i) { return "value of record " + std::to_string(i) + std::string(i % 40, '.'); }

TEST(BdbTest, FilesAreCreatedReopenedAndWalkedInKeyOrder) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = dir / "table.db";

    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpen(path.c_str(), O_RDWR, 0));
    EXPECT_EQ(VLIBC_E_MISSING, VLIBCErrGet());

    // Stored in a shuffled order, with the library's own "#" records among them.
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        char k[16];
        snprintf(k, sizeof k, "user%03d", i);
        keys.push_back(k);
    }
    std::vector<std::string> shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    {
        Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0));
        ASSERT_NE(nullptr, db.h);
        EXPECT_EQ(VLIBC_BDB_CURSOR_NEXT, db.h->cursorType);
        for (const auto &k : shuffled) {
            ASSERT_EQ(0, Set(db.h, k, Value(std::stoi(k.substr(4)))));
        }
        ASSERT_EQ(0, VLIBCBdbConfSyncTimeSet(db.h, 1000));
        ASSERT_EQ(0, VLIBCBdbDeprecatedSet(db.h, 1));
        EXPECT_EQ(0, db.Close());
    }
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0666u, st.st_mode & 0777);  // the tests run as root

    Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR, 0));
    ASSERT_NE(nullptr, db.h);
    // Values come back byte for byte, though the file holds other bytes.
    EXPECT_EQ(Value(42), Get(db.h, "user042"));
    std::optional<std::string> raw = RawValue(path, "user042");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(Value(42).size(), raw->size());
    EXPECT_NE(Value(42), *raw);

    // The first step with the skip flag passes the "#" records and goes on as next.
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    void *key = nullptr, *value = nullptr;
    size_t cbKey = 0, cbValue = 0;
    ASSERT_EQ(0, VLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue));
    EXPECT_EQ(std::string("user000", 8), std::string(static_cast<char *>(key), cbKey));
    EXPECT_EQ(Value(0), std::string(static_cast<char *>(value), cbValue));
    EXPECT_EQ(VLIBC_BDB_CURSOR_NEXT, db.h->cursorType);
    VLIBCBdbDataFree(std::exchange(key, nullptr));
    VLIBCBdbDataFree(std::exchange(value, nullptr));
    cbValue = 0;

    // A whole walk: key order, the end reported with its own code.
    int err = 0;
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    Records all = Walk(db.h, 1, &err);
    EXPECT_EQ(VLIBC_E_BDB_END, err);
    ASSERT_EQ(keys.size(), all.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], all[i].first);
        EXPECT_EQ(Value(static_cast<int>(i)), all[i].second);
    }
    // Without the skip flag the library's records come first ('#' sorts low).
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    Records withSpecial = Walk(db.h, 0);
    ASSERT_EQ(keys.size() + 2, withSpecial.size());
    EXPECT_EQ("#VEXO@DEPRECATED", withSpecial[0].first);
    EXPECT_EQ("#VEXO@SYNC@TIM", withSpecial[1].first);  // stored without a NUL
    // Backwards from the last record.
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_LAST));
    Records back = Walk(db.h, 1);
    ASSERT_EQ(keys.size(), back.size());
    EXPECT_EQ("user299", back.front().first);
    EXPECT_EQ("user000", back.back().first);
    // A current step starts at the first key at or after the one in the key buffer.
    key = strdup("user1");
    cbKey = 5;
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_CURRENT));
    ASSERT_EQ(0, VLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue));
    EXPECT_STREQ("user100", static_cast<char *>(key));
    EXPECT_EQ(VLIBC_BDB_CURSOR_CURRENT, db.h->cursorType);  // delivered: unchanged
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(value);

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbCursorSetType(db.h, 6));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCBdbCursorSetType(db.h, 0));
    EXPECT_EQ(0, db.Close());
}

TEST(BdbTest, RecordDeletedDuringAWalk) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = dir / "walk.db";
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(nullptr, db.h);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(0, Set(db.h, "k" + std::to_string(1000 + i), Value(i)));
    }
    // Every third record is deleted as soon as the walk delivers it.
    std::vector<std::string> seen, kept;
    void *key = nullptr, *value = nullptr;
    size_t cbKey = 0, cbValue = 0;
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    while (VLIBCBdbCursorGet(db.h, 1, &key, &cbKey, &value, &cbValue) == 0) {
        db.h->cursorType = VLIBC_BDB_CURSOR_NEXT;
        std::string k(static_cast<char *>(key));
        seen.push_back(k);
        if (seen.size() % 3 == 1) {
            ASSERT_EQ(0, VLIBCBdbDelete(db.h, key, cbKey));
        } else {
            kept.push_back(k);
        }
    }
    EXPECT_EQ(VLIBC_E_BDB_END, VLIBCErrGet());
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(value);
    ASSERT_EQ(200u, seen.size());  // each record once, none lost after a delete
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    ASSERT_EQ(0, db.Close());

    Handle again(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
    ASSERT_NE(nullptr, again.h);
    Records left = Walk(again.h, 1);
    std::vector<std::string> leftKeys;
    for (const auto &r : left) {
        leftKeys.push_back(r.first);
    }
    EXPECT_EQ(kept, leftKeys);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(std::nullopt, Get(again.h, "k1000"));
    EXPECT_EQ(VLIBC_E_NOTFOUND, VLIBCErrGet());
}

TEST(BdbTest, DuplicatesAndTheLibrarysOwnKeys) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    Handle db(VLIBCBdbOpen((dir / "dup.db").c_str(), O_RDWR | O_CREAT, 1));
    ASSERT_NE(nullptr, db.h);
    ASSERT_EQ(0, Set(db.h, "name", "first"));
    ASSERT_EQ(0, Set(db.h, "name", "second"));
    ASSERT_EQ(0, Set(db.h, "#LIST", "old"));
    ASSERT_EQ(0, Set(db.h, "#LIST", "new"));
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    EXPECT_EQ((Records{{"#LIST", "new"}, {"name", "first"}, {"name", "second"}}), Walk(db.h, 0));
    EXPECT_EQ("first", Get(db.h, "name"));
    // A delete takes every record of the key.
    ASSERT_EQ(0, VLIBCBdbDelete(db.h, "name", 5));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbDelete(db.h, "name", 5));
    EXPECT_EQ(VLIBC_E_NOTFOUND, VLIBCErrGet());

    // Without duplicates a normal key is replaced.
    Handle single(VLIBCBdbOpen((dir / "single.db").c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(nullptr, single.h);
    ASSERT_EQ(0, Set(single.h, "name", "first"));
    ASSERT_EQ(0, Set(single.h, "name", "second"));
    ASSERT_EQ(0, VLIBCBdbCursorSetType(single.h, VLIBC_BDB_CURSOR_FIRST));
    EXPECT_EQ((Records{{"name", "second"}}), Walk(single.h, 0));
}

TEST(BdbTest, ReadsGrowTheCallersBufferAndFailuresLeaveItAlone) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    Handle db(VLIBCBdbOpen((dir / "buf.db").c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(nullptr, db.h);
    const std::string big(5000, 'b');
    std::string binary("a\0b\0c", 5);
    ASSERT_EQ(0, Set(db.h, "big", big));
    ASSERT_EQ(0, Set(db.h, "bin", binary));

    void *buf = malloc(16);
    size_t cb = 16;
    ASSERT_EQ(0, VLIBCBdbGet(db.h, "big", 4, &buf, &cb));
    EXPECT_EQ(big.size(), cb);
    EXPECT_EQ(big, std::string(static_cast<char *>(buf), cb));
    ASSERT_EQ(0, VLIBCBdbGet(db.h, "bin", 4, &buf, &cb));
    EXPECT_EQ(binary, std::string(static_cast<char *>(buf), cb));

    void *const before = buf;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbGet(db.h, "absent", 7, &buf, &cb));
    EXPECT_EQ(VLIBC_E_NOTFOUND, VLIBCErrGet());
    EXPECT_EQ(before, buf);
    EXPECT_EQ(binary.size(), cb);
    VLIBCBdbDataFree(buf);
    VLIBCBdbDataFree(nullptr);

    // Bad arguments, each with the argument code.
    void *p = nullptr;
    size_t n = 0;
    struct Case {
        const char *what;
        int rc;
    } cases[] = {
        {"get, no handle", VLIBCBdbGet(nullptr, "k", 2, &p, &n)},
        {"get, no key", VLIBCBdbGet(db.h, nullptr, 2, &p, &n)},
        {"get, zero key length", VLIBCBdbGet(db.h, "k", 0, &p, &n)},
        {"get, no buffer address", VLIBCBdbGet(db.h, "k", 2, nullptr, &n)},
        {"get, no size address", VLIBCBdbGet(db.h, "k", 2, &p, nullptr)},
        {"set, zero value length", VLIBCBdbSet(db.h, "k", 2, "v", 0)},
        {"set, no value", VLIBCBdbSet(db.h, "k", 2, nullptr, 1)},
        {"set, zero key length", VLIBCBdbSet(db.h, "k", 0, "v", 1)},
        {"delete, no key", VLIBCBdbDelete(db.h, nullptr, 2)},
        {"cursor, no handle", VLIBCBdbCursorGet(nullptr, 0, &p, &n, &p, &n)},
        {"close, no handle", VLIBCBdbClose(nullptr)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(-1, c.rc) << c.what;
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbSet(db.h, "k", 2, nullptr, 1));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpen("", O_RDWR | O_CREAT, 0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(nullptr, p);
}

// Another program may store an empty value or an empty key, which the wrapper
// itself never writes: reading one does not spoil the buffer for the next read.
TEST(BdbTest, EmptyFieldsWrittenElsewhereDoNotSpoilTheNextRead) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = dir / "foreign.db";
    {
        DB *raw = dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, nullptr);
        ASSERT_NE(nullptr, raw);
        unsigned char xyz[3];
        int cb = sizeof xyz;
        ASSERT_EQ(0, VEXOBdbBufCrypt("xyz", 3, xyz, &cb));
        struct {
            std::string key;
            void *value;
            size_t cb;
        } records[] = {{"", xyz, 3}, {std::string("a\0", 2), xyz, 0}, {std::string("b\0", 2), xyz, 3}};
        for (auto &r : records) {
            DBT k{r.key.data(), r.key.size()}, v{r.value, r.cb};
            ASSERT_EQ(0, raw->put(raw, &k, &v, 0)) << r.key;
        }
        ASSERT_EQ(0, raw->close(raw));
    }
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
    ASSERT_NE(nullptr, db.h);
    void *buf = nullptr;
    size_t cb = 0;
    ASSERT_EQ(0, VLIBCBdbGet(db.h, "a", 2, &buf, &cb));
    EXPECT_EQ(0u, cb);
    ASSERT_EQ(0, VLIBCBdbGet(db.h, "b", 2, &buf, &cb));
    EXPECT_EQ("xyz", std::string(static_cast<char *>(buf), cb));
    ASSERT_EQ(0, VLIBCBdbGet(db.h, "a", 2, &buf, &cb));
    ASSERT_EQ(0, VLIBCBdbGet(db.h, "a", 2, &buf, &cb));
    EXPECT_EQ(0u, cb);
    VLIBCBdbDataFree(buf);
    // A walk reuses its buffers: the empty key first, then the empty value.
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    int err = 0;
    EXPECT_EQ((Records{{"", "xyz"}, {"a", ""}, {"b", "xyz"}}), Walk(db.h, 0, &err));
    EXPECT_EQ(VLIBC_E_BDB_END, err);
}

// A database of a few pages, for the damage cases.
std::string MakeTable(const TempDir &dir, const std::string &name) {
    const std::string path = dir / name;
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0));
    for (int i = 0; i < 300; ++i) {
        Set(db.h, "key" + std::to_string(1000 + i), Value(i));
    }
    EXPECT_EQ(0, db.Close());
    return path;
}

void Overwrite(const std::string &path, long off, const std::string &bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(off);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(BdbTest, DamagedFilesAreRefused) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    // The page size is the 32-bit word at byte 20 of the file's first page.
    const std::string probe = MakeTable(dir, "probe.db");
    const std::string head = TempDir::Read(probe).substr(0, 24);
    uint32_t pageSize;
    memcpy(&pageSize, head.data() + 20, 4);
    ASSERT_GE(pageSize, 512u);
    ASSERT_GE(std::filesystem::file_size(probe), 4u * pageSize);

    // Files the db library refuses itself are removed; damage that only the
    // page check finds is left in place (a writer may be flushing the file).
    struct Case {
        const char *what;
        void (*damage)(const std::string &path, uint32_t pageSize);
        bool removed;
    } cases[] = {
        {"text", [](const std::string &p, uint32_t) { std::ofstream(p, std::ios::trunc) << "not a database\n"; }, true},
        {"empty", [](const std::string &p, uint32_t) { std::ofstream(p, std::ios::trunc); }, true},
        {"truncated", [](const std::string &p, uint32_t ps) { std::filesystem::resize_file(p, ps + ps / 2); }, true},
        {"bad magic", [](const std::string &p, uint32_t) { Overwrite(p, 12, "\xff\xff\xff\xff"); }, true},
        // The item offsets of a page point outside it: read unchecked, they
        // take the reader out of bounds.
        {"page index", [](const std::string &p, uint32_t ps) { Overwrite(p, 2L * ps + 26, std::string(40, '\xff')); },
         false},
        {"root page", [](const std::string &p, uint32_t ps) { Overwrite(p, 1L * ps + 26, std::string(20, '\xff')); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakeTable(dir, std::string(c.what) + ".db");
        // Found sound once, then damaged: the damage is still seen.
        ASSERT_EQ(0, VLIBCBdbClose(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0)));
        c.damage(path, pageSize);
        for (int flags : {O_RDWR, O_RDONLY, O_RDWR | O_CREAT}) {
            if (c.removed && (flags & O_CREAT)) {
                break;  // that makes the fresh file below
            }
            VLIBCErrCodeSet(0);
            EXPECT_EQ(nullptr, VLIBCBdbOpen(path.c_str(), flags, 0));
            // Once removed, the file is missing for the next open.
            EXPECT_EQ(c.removed && flags == O_RDONLY ? int{VLIBC_E_MISSING} : int{VLIBC_E_BDB_FORMAT}, VLIBCErrGet());
        }
        EXPECT_EQ(c.removed, sb.SyslogHas("[" + path + "] format error, remove it."));
        EXPECT_EQ(!c.removed, sb.SyslogHas("[" + path + "] format error, left in place."));
        EXPECT_NE(c.removed, std::filesystem::exists(path));
        // The caller builds the table again in a fresh file.
        Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT | (c.removed ? 0 : O_TRUNC), 0));
        ASSERT_NE(nullptr, db.h);
        EXPECT_EQ(std::nullopt, Get(db.h, "key1000"));
        EXPECT_EQ(0, Set(db.h, "key1000", "again"));
        EXPECT_EQ(0, db.Close());
    }
}

// Another process opens a table while its writer's cache reaches the file page
// by page: the open may be refused, but the table is never removed, and the
// writer's close keeps every record.
TEST(BdbTest, OpenBesideAWriterNeverRemovesItsFile) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = dir / "growing.db";
    constexpr int kRecords = 1200, kStep = 100;
    coretest::Child writer([&](coretest::Child &c) {
        VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        if (!h) {
            return 2;
        }
        for (int i = 0; i < kRecords; ++i) {
            if (Set(h, "key" + std::to_string(i), std::string(200, static_cast<char>('a' + i % 26))) != 0) {
                return 3;
            }
            if ((i + 1) % kStep == 0) {
                c.Tell('w');
                if (c.Hear() != 'g') {
                    return 4;
                }
            }
        }
        return VLIBCBdbClose(h) == 0 ? 0 : 5;
    });
    int refused = 0;
    for (int step = 0; step < kRecords / kStep; ++step) {
        ASSERT_EQ('w', writer.Hear());
        for (int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT}) {
            VLIBCErrCodeSet(0);
            if (VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), flags, 0)) {
                VLIBCBdbClose(h);
            } else {
                ++refused;
                EXPECT_EQ(VLIBC_E_BDB_FORMAT, VLIBCErrGet()) << step;
            }
            ASSERT_TRUE(std::filesystem::exists(path)) << "removed at step " << step << ", flags " << flags;
        }
        writer.Tell('g');
    }
    EXPECT_EQ(0, writer.Join());
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
    ASSERT_NE(nullptr, db.h);
    EXPECT_EQ(static_cast<size_t>(kRecords), Walk(db.h, 1).size());
    EXPECT_EQ(std::string(200, 'a' + 7 % 26), Get(db.h, "key7"));
    RecordProperty("refused", refused);
}

TEST(BdbTest, DamageAfterASoundOpenIsSeen) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = MakeTable(dir, "settled.db");
    const std::string head = TempDir::Read(path).substr(0, 24);
    uint32_t pageSize;
    memcpy(&pageSize, head.data() + 20, 4);
    // A file left alone for a few seconds is found sound once for the process.
    sleep(3);
    ASSERT_EQ(0, VLIBCBdbClose(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0)));
    ASSERT_EQ(0, VLIBCBdbClose(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0)));
    Overwrite(path, 2L * pageSize + 26, std::string(40, '\xff'));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
    EXPECT_EQ(VLIBC_E_BDB_FORMAT, VLIBCErrGet());
}

// What a new process makes of the file: 0 opened, 1 refused as damaged.
int OpenInANewProcess(const std::string &path) {
    coretest::Child child([&](coretest::Child &) {
        VLIBCErrCodeSet(0);
        VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
        if (h) {
            return VLIBCBdbClose(h) == 0 ? 0 : 3;
        }
        return VLIBCErrGet() == VLIBC_E_BDB_FORMAT ? 1 : 2;
    });
    return child.Join();
}

std::vector<std::string> CheckRecords(const std::string &dir) {
    std::vector<std::string> texts;
    if (std::filesystem::exists(dir)) {
        for (const auto &e : std::filesystem::directory_iterator(dir)) {
            texts.push_back(TempDir::Read(e.path().string()));
        }
    }
    return texts;
}

// A file found sound is recorded for the processes after the one that checked
// it; each of them still finds damage made since, even in a page that an open
// and a first read never reach, and a record is trusted only in root's own
// folder, as root's own file.
TEST(BdbTest, RecordsOfSoundFilesServeLaterProcessesOnly) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string sound = MakeTable(dir, "sound.db"), damaged = MakeTable(dir, "damaged.db");
    const std::string head = TempDir::Read(sound).substr(0, 24);
    uint32_t pageSize;
    memcpy(&pageSize, head.data() + 20, 4);
    const long lastPage = static_cast<long>(std::filesystem::file_size(damaged) / pageSize) - 1;
    ASSERT_GE(lastPage, 3);
    // The item offsets of the last leaf: no open and no read of "key1000" reaches it.
    Overwrite(damaged, lastPage * pageSize + 26, std::string(40, '\xff'));
    sleep(3);  // only files left alone for a while are recorded

    const std::string folder = "/var/run/bdb_checked";
    EXPECT_EQ(1, OpenInANewProcess(damaged));
    EXPECT_EQ(0, OpenInANewProcess(sound));
    const std::vector<std::string> records = CheckRecords(folder);
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(records[0].ends_with(" " + sound + "\n")) << records[0];
    EXPECT_EQ(0, OpenInANewProcess(sound));

    // Damaged after it was recorded.
    Overwrite(sound, lastPage * pageSize + 26, std::string(40, '\xff'));
    EXPECT_EQ(1, OpenInANewProcess(sound));

    // A record of the damaged file as it is now: taken from root's folder only.
    struct stat st;
    ASSERT_EQ(0, stat(damaged.c_str(), &st));
    char identity[160];
    snprintf(identity, sizeof identity, " %ju %ju %jd %jd.%09ld %jd.%09ld ", uintmax_t(st.st_dev),
             uintmax_t(st.st_ino), intmax_t(st.st_size), intmax_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
             intmax_t(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    const std::string boot = records[0].substr(0, records[0].find(' '));
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : damaged) {
        h = (h ^ c) * 0x100000001B3ull;
    }
    char name[24];
    snprintf(name, sizeof name, "%016" PRIx64, h);
    const std::string forged = folder + "/" + name;
    std::ofstream(forged) << boot << identity << damaged << "\n";
    ASSERT_EQ(0, chmod(forged.c_str(), 0644));
    EXPECT_EQ(0, OpenInANewProcess(damaged)) << "the record is not what spares the check";
    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
    EXPECT_EQ(1, OpenInANewProcess(damaged));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    ASSERT_EQ(0, chown(forged.c_str(), 65534, 65534));
    EXPECT_EQ(1, OpenInANewProcess(damaged));
}

// A file this process has just written is taken as sound at its next open
// while it stays as it is; once it changes, the page check runs again.
TEST(BdbTest, AFileJustWrittenIsTrustedOnceAsItIs) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = MakeTable(dir, "written.db");
    const std::string head = TempDir::Read(path).substr(0, 24);
    uint32_t pageSize;
    memcpy(&pageSize, head.data() + 20, 4);
    ASSERT_EQ(0, VLIBCBdbTrustOnce(path.c_str()));
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
    ASSERT_NE(nullptr, db.h);
    EXPECT_EQ(Value(7), Get(db.h, "key1007"));
    ASSERT_EQ(0, db.Close());

    // Cut short after the trust: not the file that was trusted.
    ASSERT_EQ(0, VLIBCBdbTrustOnce(path.c_str()));
    std::filesystem::resize_file(path, pageSize + pageSize / 2);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpen(path.c_str(), O_RDONLY, 0));
    EXPECT_EQ(VLIBC_E_BDB_FORMAT, VLIBCErrGet());

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbTrustOnce(path.c_str()));  // removed as no database
    EXPECT_EQ(VLIBC_E_STAT, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCBdbTrustOnce(nullptr));
    EXPECT_EQ(-1, VLIBCBdbTrustOnce(""));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // Several files at once (the tables of one rebuild), each on its own.
    const std::string a = MakeTable(dir, "a.db"), b = MakeTable(dir, "b.db");
    ASSERT_EQ(0, VLIBCBdbTrustOnce(a.c_str()));
    ASSERT_EQ(0, VLIBCBdbTrustOnce(b.c_str()));
    std::filesystem::resize_file(b, pageSize + pageSize / 2);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpen(b.c_str(), O_RDONLY, 0));
    EXPECT_EQ(VLIBC_E_BDB_FORMAT, VLIBCErrGet());
    Handle first(VLIBCBdbOpen(a.c_str(), O_RDONLY, 0));
    ASSERT_NE(nullptr, first.h);
    EXPECT_EQ(Value(7), Get(first.h, "key1007"));
}

// The start of a value alone: unscrambled as far as the caller asks, with the
// whole value's length.
TEST(BdbTest, HeadsOfValues) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    Handle db(VLIBCBdbOpen((dir / "head.db").c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(nullptr, db.h);
    const std::string line = "alice:x:1025:100:Alice:/var/services/homes/alice:/bin/sh";
    ASSERT_EQ(0, Set(db.h, "line", line + '\0'));
    ASSERT_EQ(0, Set(db.h, "big", std::string(3000, 'b') + "end"));
    struct Case {
        const char *key;
        size_t cbBuf;
        std::string head;  // what lands in the buffer
        size_t cbValue;
    } cases[] = {
        {"line", 6, "alice:", line.size() + 1},
        {"line", 0, "", line.size() + 1},  // presence alone
        {"line", 100, line + '\0', line.size() + 1},
        {"big", 3003, std::string(3000, 'b') + "end", 3003},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.cbBuf));
        std::vector<char> buf(4000, 'Z');
        size_t cb = 0;
        ASSERT_EQ(0, VLIBCBdbGetHead(db.h, c.key, KeyLen(c.key), buf.data(), c.cbBuf, &cb));
        EXPECT_EQ(c.cbValue, cb);
        EXPECT_EQ(c.head, std::string(buf.data(), c.head.size()));
        EXPECT_EQ('Z', buf[c.head.size()]);  // nothing written past it
    }
    char buf[4] = {'Z', 'Z', 'Z', 'Z'};
    size_t cb = 99;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbGetHead(db.h, "absent", 7, buf, sizeof buf, &cb));
    EXPECT_EQ(VLIBC_E_NOTFOUND, VLIBCErrGet());
    EXPECT_EQ(99u, cb);
    EXPECT_EQ(0, memcmp(buf, "ZZZZ", 4));
    EXPECT_EQ(0, VLIBCBdbGetHead(db.h, "line", 5, nullptr, 0, &cb));
    struct Bad {
        const char *what;
        int rc;
    } bad[] = {
        {"no handle", VLIBCBdbGetHead(nullptr, "line", 5, buf, 4, &cb)},
        {"no key", VLIBCBdbGetHead(db.h, nullptr, 5, buf, 4, &cb)},
        {"zero key length", VLIBCBdbGetHead(db.h, "line", 0, buf, 4, &cb)},
        {"no buffer for a head", VLIBCBdbGetHead(db.h, "line", 5, nullptr, 4, &cb)},
        {"no size address", VLIBCBdbGetHead(db.h, "line", 5, buf, 4, nullptr)},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(-1, b.rc) << b.what;
    }
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

TEST(BdbTest, OpenFailuresAreMapped) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = MakeTable(dir, "private.db");
    ASSERT_EQ(0, chmod(path.c_str(), 0600));
    coretest::Outcome o = coretest::AsNobody([&] { return VLIBCBdbOpen(path.c_str(), O_RDONLY, 0) ? 0 : -1; });
    EXPECT_EQ(-1, o.rc);
    EXPECT_EQ(VLIBC_E_ACCESS, o.err);
    EXPECT_TRUE(std::filesystem::exists(path));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpen(dir.path().c_str(), O_RDWR, 0));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("errno=21/Is a directory, dbopen failed."));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

TEST(BdbTest, CloseReportsAFailedFlush) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", kFactory);
    sb.MakeDir("/tmp/small");
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=8k")) << strerror(errno);
    {
        Handle db(VLIBCBdbOpen("/tmp/small/full.db", O_RDWR | O_CREAT, 0));
        ASSERT_NE(nullptr, db.h);
        // More than the file system holds, kept in the library's cache until the close.
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(0, Set(db.h, "key" + std::to_string(i), std::string(1000, 'x'))) << i;
        }
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, db.Close());
        EXPECT_EQ(VLIBC_E_BDB_NOSPACE, VLIBCErrGet());
        EXPECT_TRUE(sb.SyslogHas("errno=28/No space left on device, db->sync failed."));
    }
    umount("/tmp/small");
}

TEST(BdbTest, SyncTimesAndTheDeprecationFlag) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    Handle db(VLIBCBdbOpen((dir / "sync.db").c_str(), O_RDWR | O_CREAT, 1));
    ASSERT_NE(nullptr, db.h);

    EXPECT_EQ(-1, VLIBCBdbIsNeedToRebuild(db.h, 1700000000));
    EXPECT_EQ(-1, VLIBCBdbDeprecatedGet(db.h));
    ASSERT_EQ(0, VLIBCBdbConfSyncTimeSet(db.h, 1700000000));
    ASSERT_EQ(0, VLIBCBdbConfSyncTimeSet(db.h, 1700000001));  // replaces, even with duplicates
    EXPECT_EQ(0, VLIBCBdbIsNeedToRebuild(db.h, 1700000001));
    EXPECT_EQ(1, VLIBCBdbIsNeedToRebuild(db.h, 1700000002));
    void *t = nullptr;
    ASSERT_EQ(0, VLIBCBdbConfSyncTimeGet(db.h, &t));
    EXPECT_EQ(0, memcmp(t, "\x01\xf1\x53\x65", 4));  // 32-bit little-endian
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbConfSyncTimeGet(db.h, &t));  // the buffer must be NULL on entry
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCBdbDataFree(t);

    ASSERT_EQ(0, VLIBCBdbDeprecatedSet(db.h, 3));
    EXPECT_EQ(3, VLIBCBdbDeprecatedGet(db.h));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbDeprecatedGet(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // A file's modification time, under the prefix and its path with the NUL.
    const std::string conf = dir.Write("smb.conf", "[global]\n");
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, conf.c_str(), times, 0));
    ASSERT_EQ(0, VLIBCBdbFileSyncTimeSet(db.h, conf.c_str()));
    EXPECT_EQ(std::string("\x00\x10\x5e\x5f", 4), Get(db.h, "#VEXO@SYNC@TIME@" + conf));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbFileSyncTimeSet(db.h, (dir / "absent").c_str()));
    EXPECT_EQ(VLIBC_E_STAT, VLIBCErrGet());
    // The key and its NUL fit in 256 bytes: a 239-byte path does, 240 bytes do not.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbFileSyncTimeSet(db.h, ("/" + std::string(239, 'p')).c_str()));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbFileSyncTimeSet(db.h, ("/" + std::string(238, 'p')).c_str()));
    EXPECT_EQ(VLIBC_E_STAT, VLIBCErrGet());  // fits; the file is not there
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCBdbFileSyncTimeSet(db.h, nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

struct ListFree {
    void operator()(VLIBC_SZLIST *l) const { VLIBCSzListFree(l); }
};
using ListPtr = std::unique_ptr<VLIBC_SZLIST, ListFree>;

ListPtr ReadList(VLIBC_BDB *h, const std::string &key) {
    void *buf = nullptr;
    size_t cb = 0;
    if (VLIBCBdbGet(h, key.c_str(), KeyLen(key), &buf, &cb) != 0) {
        return nullptr;
    }
    ListPtr l(VLIBCListDBUnpack(buf, static_cast<int>(cb)));
    VLIBCBdbDataFree(buf);
    return l;
}

std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->nItem; ++i) {
        out.emplace_back(VLIBCSzListGet(l, i));
    }
    return out;
}

TEST(BdbTest, ListsAreStoredUnderTheirUpperCasedNames) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = dir / "lists.db";
    ListPtr list(VLIBCSzListAlloc(0));
    {
        VLIBC_SZLIST *l = list.release();
        for (int i = 0; i < 100; ++i) {
            ASSERT_GE(VLIBCSzListPush(&l, ("member " + std::to_string(i)).c_str()), 0);
        }
        ASSERT_EQ(102, VLIBCSzListInsert(&l, 102, "after two holes"));
        list.reset(l);
    }
    ListPtr other(VLIBCSzListAlloc(0));
    {
        VLIBC_SZLIST *l = other.release();
        VLIBCSzListPush(&l, "only");
        other.reset(l);
    }
    {
        Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 1));
        ASSERT_NE(nullptr, db.h);
        ASSERT_EQ(0, VLIBCListDBSet(db.h, "Admins", other.get()));
        ASSERT_EQ(0, VLIBCListDBSet(db.h, "admins", list.get()));  // the same key: replaced
        ASSERT_EQ(0, VLIBCListDBSetEx(db.h, "Straße", other.get(), 0));
        ASSERT_EQ(0, db.Close());
    }
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR, 1));
    ASSERT_NE(nullptr, db.h);
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    Records all = Walk(db.h, 0);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("#ADMINS", all[0].first);
    EXPECT_EQ(static_cast<size_t>(list->cbAlloc), all[0].second.size());
    EXPECT_EQ("STRASSE", all[1].first);

    ListPtr back = ReadList(db.h, "#ADMINS");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(Items(list.get()), Items(back.get()));
    EXPECT_EQ(list->cbAlloc, back->cbAlloc);
    EXPECT_EQ(list->cbFree, back->cbFree);
    ListPtr plain = ReadList(db.h, "STRASSE");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(std::vector<std::string>{"only"}, Items(plain.get()));

    // A stored list that is damaged is unreadable.
    std::string packed = all[0].second;
    packed[4] = '\x7f';  // an item count beyond the record
    ASSERT_EQ(0, Set(db.h, "#BROKEN", packed));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, ReadList(db.h, "#BROKEN"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // The upper-case form may not outgrow the name ("ŉ" becomes "ʼN").
    EXPECT_EQ(-1, VLIBCListDBSet(db.h, "\xc5\x89", other.get()));
    EXPECT_EQ(std::nullopt, Get(db.h, "#\xca\xbcN"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCListDBSet(db.h, nullptr, other.get()));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCListDBSet(db.h, "x", nullptr));
    EXPECT_EQ(-1, VLIBCListDBSetEx(nullptr, "x", other.get(), 1));
}

TEST(BdbTest, NothingIsStoredWithoutTheKeyMaterial) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    TempDir dir;
    Handle db(VLIBCBdbOpen((dir / "nokey.db").c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(nullptr, db.h);
    EXPECT_EQ(-1, Set(db.h, "key", "value"));
    ASSERT_EQ(0, VLIBCBdbCursorSetType(db.h, VLIBC_BDB_CURSOR_FIRST));
    int err = 0;
    EXPECT_TRUE(Walk(db.h, 0, &err).empty());
    EXPECT_EQ(VLIBC_E_BDB_END, err);
}

// A key stored only where it is not there yet: the test and the store in one step.
TEST(BdbTest, AddStoresANewKeyOnly) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    Handle db(VLIBCBdbOpen((dir / "add.db").c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(nullptr, db.h);
    EXPECT_EQ(0, VLIBCBdbAdd(db.h, "k", 2, "first", 6));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(1, VLIBCBdbAdd(db.h, "k", 2, "second", 7));
    EXPECT_EQ(0, VLIBCErrGet());
    EXPECT_EQ(std::string("first", 6), Get(db.h, "k"));
    EXPECT_EQ(-1, VLIBCBdbAdd(db.h, "k", 0, "x", 1));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}


// A read-only second handle of an open file, and none once the path names
// another file.
TEST(BdbTest, AReaderOfTheFileAHandleHasOpen) {
    BDB_SANDBOX_BODY();
    TempDir dir;
    const std::string path = MakeTable(dir, "read.db"), other = MakeTable(dir, "other.db");
    Handle db(VLIBCBdbOpen(path.c_str(), O_RDWR, 0));
    ASSERT_NE(nullptr, db.h);
    Handle reader(VLIBCBdbOpenReader(db.h, path.c_str(), 0));
    ASSERT_NE(nullptr, reader.h);
    EXPECT_EQ(Value(7), Get(reader.h, "key1007"));
    EXPECT_EQ(-1, VLIBCBdbSet(reader.h, "new", 4, "v", 1));  // read-only
    ASSERT_EQ(0, rename(other.c_str(), path.c_str()));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCBdbOpenReader(db.h, path.c_str(), 0));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_EQ(nullptr, VLIBCBdbOpenReader(nullptr, path.c_str(), 0));
}

}  // namespace
