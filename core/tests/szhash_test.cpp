#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "szhash_internal.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

// Owns a hash; Set() passes the address as the setter wants it.
class Hash {
public:
    explicit Hash(int cbPool = 0) : p_(VLIBCSzHashAlloc(cbPool)) {}
    ~Hash() { VLIBCSzHashFree(p_); }
    VLIBC_SZHASH *get() const { return p_; }
    VLIBC_SZHASH *operator->() const { return p_; }
    int Set(const char *k, const char *v) { return VLIBCSzHashSetValue(&p_, k, v); }
    const char *Get(const char *k) const { return VLIBCSzHashGetValue(p_, k); }

private:
    VLIBC_SZHASH *p_;
};

// A stream in memory; Text() closes it and returns what was written.
class MemStream {
public:
    MemStream() : fp_(open_memstream(&buf_, &len_)) {}
    ~MemStream() {
        if (fp_) fclose(fp_);
        free(buf_);
    }
    FILE *get() const { return fp_; }
    std::string Text() {
        fclose(fp_);
        fp_ = nullptr;
        return std::string(buf_, len_);
    }

private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    FILE *fp_;
};

std::string Key(int i) { return "key" + std::to_string(i); }

}  // namespace

TEST(SzHash, NewHashShape) {
    Hash h;
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(31, h->nSlot);
    EXPECT_EQ(512, h->cbPool);
    EXPECT_EQ(512, h->cbPoolFree);
    EXPECT_EQ(0, h->nItem);
    EXPECT_EQ(reinterpret_cast<char *>(h->slots + 31), h->pszPoolTop);
    Hash big(4096);
    EXPECT_EQ(4096, big->cbPool);
}

TEST(SzHash, HomeSlotsOfTheHashFunction) {
    struct {
        const char *key;
        int home;
    } cases[] = {{"a", 4}, {"ab", 13}, {"abcd", 13}, {"abcde", 21}, {"", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.home, vlibc::szhash::Home(c.key, 31)) << c.key;
        Hash h;
        EXPECT_EQ(c.home, h.Set(c.key, "v")) << c.key;  // the set reports the slot used
        EXPECT_STREQ("v", h.Get(c.key));
    }
    // Bytes are unsigned and the sum wraps modulo 2^32.
    EXPECT_EQ(static_cast<int>((0xFFFFFFFFu + 0xFFFFFFFFu) % 119u), vlibc::szhash::Home("\xff\xff\xff\xff\xff\xff\xff\xff", 119));
}

TEST(SzHash, SharedHomeSlotAndDeletedMarkers) {
    Hash h;
    EXPECT_EQ(13, h.Set("ab", "1"));
    EXPECT_EQ(14, h.Set("abcd", "2"));  // probes on from the shared home
    EXPECT_STREQ("1", h.Get("ab"));
    EXPECT_STREQ("2", h.Get("abcd"));

    EXPECT_STREQ("1", VLIBCSzHashRemoveKey(h.get(), "ab"));
    EXPECT_EQ(1, h->nItem);
    EXPECT_EQ(nullptr, h.Get("ab"));
    EXPECT_STREQ("2", h.Get("abcd"));  // the deleted home does not end the probe
    EXPECT_EQ(nullptr, VLIBCSzHashRemoveKey(h.get(), "ab"));

    // A deleted home slot is not reused: the key goes to the first free slot after it.
    EXPECT_EQ(15, h.Set("ab", "3"));
    EXPECT_STREQ("3", h.Get("ab"));
    EXPECT_STREQ("2", VLIBCSzHashRemoveKey(h.get(), "abcd"));
    EXPECT_STREQ("3", h.Get("ab"));
    EXPECT_EQ(nullptr, h.Get("abcd"));
}

TEST(SzHash, TwentyFifthKeyGrowsTo119Slots) {
    Hash h;
    for (int i = 0; i < 24; ++i) {
        ASSERT_GE(h.Set(Key(i).c_str(), Key(i + 100).c_str()), 0);
    }
    EXPECT_EQ(31, h->nSlot);
    EXPECT_EQ(24, h->nItem);
    ASSERT_GE(h.Set(Key(24).c_str(), Key(124).c_str()), 0);
    EXPECT_EQ(119, h->nSlot);
    EXPECT_EQ(25, h->nItem);
    for (int i = 0; i < 25; ++i) {
        EXPECT_STREQ(Key(i + 100).c_str(), h.Get(Key(i).c_str())) << i;
    }
    EXPECT_EQ(25, VLIBCSzHashEnumKey(h.get(), nullptr));
}

TEST(SzHash, ReplacingValues) {
    Hash h;
    int slot = h.Set("k", "long value");
    int cbFree = h->cbPoolFree;
    EXPECT_EQ(slot, h.Set("k", "short"));
    EXPECT_EQ(cbFree, h->cbPoolFree);
    EXPECT_STREQ("short", h.Get("k"));
    // "short" is stored; a six-byte value is longer and takes new pool bytes.
    EXPECT_EQ(slot, h.Set("k", "longer"));
    EXPECT_EQ(cbFree - 7, h->cbPoolFree);
    EXPECT_STREQ("longer", h.Get("k"));
    EXPECT_EQ(1, h->nItem);
}

TEST(SzHash, PoolGrowthFollowsTheAverageRule) {
    Hash h;
    // Empty hash: average = need; 512 + 603 + 31 * 603.
    std::string big(600, 'x');
    ASSERT_GE(h.Set("k", big.c_str()), 0);
    EXPECT_EQ(512 + 603 + 31 * 603, h->cbPool);
    EXPECT_EQ(h->cbPool - 603, h->cbPoolFree);
    EXPECT_EQ(31, h->nSlot);
    // One pair present: average = cbPool / 1, times 30 free slots.
    const int cbPool = h->cbPool;
    std::string huge(cbPool, 'y');
    ASSERT_GE(h.Set("j", huge.c_str()), 0);
    EXPECT_EQ(cbPool + (cbPool + 3) + 30 * cbPool, h->cbPool);
    EXPECT_EQ(big, h.Get("k"));
    EXPECT_EQ(huge, h.Get("j"));
}

TEST(SzHash, PlanArithmeticStaysInRange) {
    using vlibc::szhash::PlanRoom;
    // Nothing to do.
    auto p = PlanRoom(31, 10, 512, 400, 10);
    EXPECT_FALSE(p.rebuild);
    // Free bytes must exceed the need strictly.
    p = PlanRoom(31, 10, 512, 10, 10);
    EXPECT_TRUE(p.rebuild);
    EXPECT_EQ(512 + 10 + 21 * (512 / 10), p.cbPool);
    // The slot count saturates instead of wrapping.
    p = PlanRoom(1968526679, 1968526679, 1000, 900, 10);
    EXPECT_EQ(INT_MAX, p.nSlot);
    p = PlanRoom(INT_MAX, INT_MAX - 1, 1000, 900, 10);
    EXPECT_EQ(INT_MAX, p.nSlot);
    EXPECT_FALSE(p.rebuild);
    // Pool growth past INT_MAX is capped; a full pool that cannot grow is still
    // rebuilt, which drops its dead bytes.
    p = PlanRoom(1879, 1, INT_MAX / 2, 0, 100);
    EXPECT_EQ(INT_MAX, p.cbPool);
    EXPECT_TRUE(p.rebuild);
    p = PlanRoom(31, 1, INT_MAX, 5, 100);
    EXPECT_EQ(INT_MAX, p.cbPool);
    EXPECT_TRUE(p.rebuild);
}

TEST(SzHash, KeyOrValueFromTheOwnPoolSurvivesARebuild) {
    Hash h;
    for (int i = 0; i < 23; ++i) {
        ASSERT_GE(h.Set(Key(i).c_str(), Key(i + 100).c_str()), 0);
    }
    // Key and value both point into the block that the rebuild replaces.
    const char *key = h->slots[h.Set("a", "the value")].szKey;  // 24th key
    const char *value = h.Get(Key(3).c_str());
    ASSERT_EQ(31, h->nSlot);
    VLIBC_SZHASH *before = h.get();
    ASSERT_GE(h.Set(value, key), 0);  // 25th key: grows
    EXPECT_NE(before, h.get());
    EXPECT_EQ(119, h->nSlot);
    EXPECT_STREQ("a", h.Get("key103"));

    // A longer value taken from the pool when the pool itself must grow.
    Hash g;
    std::string v(300, 'v');
    g.Set("x", v.c_str());
    g.Set("y", "short");
    const char *x = g.Get("x");
    ASSERT_GE(g.Set("y", x), 0);
    EXPECT_EQ(v, g.Get("y"));
    // A shorter value that overlaps the stored one.
    ASSERT_GE(g.Set("x", g.Get("x") + 1), 0);
    EXPECT_EQ(std::string(299, 'v'), g.Get("x"));
}

TEST(SzHash, ChurnWithoutEmptySlotsStillEnds) {
    Hash h(1 << 16);  // large enough that no rebuild clears the deleted markers
    for (int i = 0; i < 400; ++i) {
        ASSERT_GE(h.Set(Key(i).c_str(), "v"), 0);
        ASSERT_STREQ("v", VLIBCSzHashRemoveKey(h.get(), Key(i).c_str()));
    }
    int empty = 0;
    for (int i = 0; i < h->nSlot; ++i) {
        empty += !h->slots[i].szKey && !h->slots[i].szValue;
    }
    ASSERT_EQ(0, empty) << "the table should hold deleted markers only";
    EXPECT_EQ(nullptr, h.Get("absent"));
    EXPECT_EQ(nullptr, VLIBCSzHashRemoveKey(h.get(), "absent"));
    ASSERT_GE(h.Set("absent", "now"), 0);
    EXPECT_STREQ("now", h.Get("absent"));
}

TEST(SzHash, GrowthIsAmortised) {
    Hash h;
    int rebuilds = 0;
    for (int i = 0; i < 100000; ++i) {
        VLIBC_SZHASH *before = h.get();
        ASSERT_GE(h.Set(Key(i).c_str(), "some value"), 0);
        rebuilds += before != h.get();
    }
    EXPECT_EQ(100000, h->nItem);
    EXPECT_LE(rebuilds, 40);
    EXPECT_GE(4 * (h->nSlot - h->nItem), h->nSlot - 4);  // about a quarter stays free
    for (int i = 0; i < 100000; i += 997) {
        EXPECT_STREQ("some value", h.Get(Key(i).c_str()));
    }
}

TEST(SzHash, ClearKeepsTheBlock) {
    Hash h;
    for (int i = 0; i < 10; ++i) {
        h.Set(Key(i).c_str(), "v");
    }
    VLIBC_SZHASH *before = h.get();
    VLIBCSzHashClear(h.get());
    VLIBCSzHashClear(nullptr);
    EXPECT_EQ(before, h.get());
    EXPECT_EQ(31, h->nSlot);
    EXPECT_EQ(0, h->nItem);
    EXPECT_EQ(h->cbPool, h->cbPoolFree);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(nullptr, h.Get(Key(i).c_str()));
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(0);
    EXPECT_EQ(0, VLIBCSzHashEnumKey(h.get(), &list));
    EXPECT_EQ(0, list->nItem);
    VLIBCSzListFree(list);
    EXPECT_GE(h.Set(Key(3).c_str(), "again"), 0);
    EXPECT_STREQ("again", h.Get(Key(3).c_str()));
}

TEST(SzHash, NullArguments) {
    Hash h;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VLIBCSzHashGetValue(nullptr, "k"));
    EXPECT_EQ(nullptr, h.Get(nullptr));
    EXPECT_EQ(nullptr, VLIBCSzHashRemoveKey(nullptr, "k"));
    EXPECT_EQ(-1, VLIBCSzHashSetValue(nullptr, "k", "v"));
    VLIBC_SZHASH *none = nullptr;
    EXPECT_EQ(-1, VLIBCSzHashSetValue(&none, "k", "v"));
    EXPECT_EQ(-1, h.Set(nullptr, "v"));
    EXPECT_EQ(-1, h.Set("k", nullptr));
    EXPECT_EQ(0, VLIBCErrGet());
    VLIBCSzHashFree(nullptr);
    EXPECT_EQ(-1, VLIBCSzHashEnumKey(nullptr, nullptr));
}

TEST(SzHash, EnumKeyInSlotOrder) {
    Hash h;
    h.Set("abcde", "1");  // slot 21
    h.Set("a", "2");      // slot 4
    h.Set("ab", "3");     // slot 13
    VLIBC_SZLIST *list = VLIBCSzListAlloc(0);
    ASSERT_EQ(3, VLIBCSzHashEnumKey(h.get(), &list));
    ASSERT_EQ(3, list->nItem);
    EXPECT_STREQ("a", list->ppszItem[0]);
    EXPECT_STREQ("ab", list->ppszItem[1]);
    EXPECT_STREQ("abcde", list->ppszItem[2]);
    VLIBCSzListFree(list);
    VLIBC_SZLIST *none = nullptr;
    EXPECT_EQ(-1, VLIBCSzHashEnumKey(h.get(), &none));  // the list must exist
}

TEST(SzHash, WritesASection) {
    Hash h;
    h.Set("abcde", "2");  // slot 21
    h.Set("a", "1");      // slot 4: written first
    {
        MemStream out;
        ASSERT_EQ(0, VLIBCSzHash2File(out.get(), "share", h.get(), nullptr));
        EXPECT_EQ("[share]\na=1\nabcde=2\n", out.Text());
    }
    {
        MemStream out;
        ASSERT_EQ(0, VLIBCSzHash2File(out.get(), nullptr, h.get(), "%s = \"%s\"\n"));
        EXPECT_EQ("a = \"1\"\nabcde = \"2\"\n", out.Text());
    }
    {
        MemStream out;
        ASSERT_EQ(0, VLIBCSzHash2File(out.get(), "empty", nullptr, nullptr));
        EXPECT_EQ("[empty]\n", out.Text());
    }
    // A refused format writes nothing, not even the header.
    for (const char *bad : {"%s:%s\n", "%s=%s", "%s=%s %s\n", "%s=%d\n", "%d%s=%s\n"}) {
        MemStream out;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VLIBCSzHash2File(out.get(), "s", h.get(), bad)) << bad;
        EXPECT_EQ(0x0D00, VLIBCErrGet()) << bad;
        EXPECT_EQ("", out.Text()) << bad;
    }
}

TEST(SzHash, FailedWriteIsReported) {
    Hash h;
    h.Set("k", "v");
    FILE *fp = fopen("/dev/full", "w");
    ASSERT_NE(nullptr, fp);
    setvbuf(fp, nullptr, _IONBF, 0);  // unbuffered: the write fails at once
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCSzHash2File(fp, "s", h.get(), nullptr));
    EXPECT_EQ(0x0B00, VLIBCErrGet());
    fclose(fp);
}

// The hash as plainly as it can be written: the word-sum home slot, linear
// probing over every slot, the growth rule, the pool counted in bytes.  The
// library must put every key in the very slot this puts it.  (Each slot keeps
// its key's word sum beside the state, so that walking a run of used slots
// compares strings only where the sums agree.)
class PlainHash {
public:
    enum State : uint8_t { kEmpty, kUsed, kDeleted };
    struct Slot {
        State state = kEmpty;
        uint32_t sum = 0;
    };

    int Set(const std::string &key, const std::string &value) {
        const uint32_t sum = Sum(key);
        int slot = SlotForSet(key, sum);
        const bool present = slot >= 0 && slots_[slot].state == kUsed;
        if (present && value.size() <= values_[slot].size()) {
            values_[slot] = value;
            return slot;
        }
        const int need = present ? int(value.size()) + 1 : int(key.size() + value.size()) + 2;
        const int nFree = nSlot() - nItem_;
        int nSlot = this->nSlot();
        if (nFree * 4 < nSlot) {
            nSlot = nSlot * 4 - 5;
        }
        int cbPool = cbPool_;
        const bool poolFull = cbPoolFree_ <= need;
        if (poolFull) {
            cbPool = cbPool_ + need + nFree * (nItem_ ? cbPool_ / nItem_ : need);
        }
        if (nSlot != this->nSlot() || poolFull) {
            std::vector<Slot> oldSlots(nSlot);
            std::vector<std::string> oldKeys(nSlot), oldValues(nSlot);
            oldSlots.swap(slots_);
            oldKeys.swap(keys_);
            oldValues.swap(values_);
            cbPool_ = cbPoolFree_ = cbPool;
            nItem_ = 0;
            for (size_t i = 0; i < oldSlots.size(); ++i) {
                if (oldSlots[i].state == kUsed) {
                    Put(SlotForSet(oldKeys[i], oldSlots[i].sum), oldKeys[i], oldSlots[i].sum, oldValues[i]);
                }
            }
            slot = SlotForSet(key, sum);
        }
        if (present) {
            values_[slot] = value;
            cbPoolFree_ -= need;
        } else {
            Put(slot, key, sum, value);
        }
        return slot;
    }

    bool Remove(const std::string &key) {
        int slot = Find(key);
        if (slot < 0) {
            return false;
        }
        slots_[slot].state = kDeleted;
        nItem_--;
        return true;
    }

    int Find(const std::string &key) const {
        const uint32_t sum = Sum(key);
        const int n = nSlot();
        const int h = int(sum % uint32_t(n));
        const Slot *s = slots_.data();  // the tests are built unoptimised: no operator[] in the walk
        for (int i = h, first = 1; first || i != h; i = (i + 1) % n, first = 0) {
            if (s[i].state == kEmpty) {
                return -1;
            }
            if (s[i].state == kUsed && s[i].sum == sum && keys_[i] == key) {
                return i;
            }
        }
        return -1;
    }

    void Clear() {
        for (Slot &s : slots_) {
            if (s.state == kUsed) {
                s.state = kDeleted;
            }
        }
        nItem_ = 0;
        cbPoolFree_ = cbPool_;
    }

    int nSlot() const { return int(slots_.size()); }
    State state(int i) const { return slots_[i].state; }
    const std::string &key(int i) const { return keys_[i]; }
    const std::string &value(int i) const { return values_[i]; }
    int nItem() const { return nItem_; }
    int cbPool() const { return cbPool_; }
    int cbPoolFree() const { return cbPoolFree_; }

private:
    // The key's bytes as little-endian 32-bit words, summed modulo 2^32.
    static uint32_t Sum(const std::string &key) {
        uint32_t sum = 0;
        for (size_t i = 0; i < key.size(); i += 4) {
            uint32_t word = 0;
            for (size_t b = 0; b < 4 && i + b < key.size(); ++b) {
                word |= uint32_t(uint8_t(key[i + b])) << (8 * b);
            }
            sum += word;
        }
        return sum;
    }

    bool Holds(int i, const std::string &key, uint32_t sum) const {
        return slots_[i].state == kUsed && slots_[i].sum == sum && keys_[i] == key;
    }

    int SlotForSet(const std::string &key, uint32_t sum) const {
        const int n = nSlot();
        const int h = int(sum % uint32_t(n));
        if (slots_[h].state == kEmpty || Holds(h, key, sum)) {
            return h;
        }
        int free = -1;
        const Slot *s = slots_.data();
        for (int i = (h + 1) % n; i != h; i = (i + 1) % n) {
            if (s[i].state == kUsed) {
                if (s[i].sum == sum && keys_[i] == key) {
                    return i;
                }
                continue;
            }
            if (free < 0) {
                free = i;
            }
            if (s[i].state == kEmpty) {
                break;
            }
        }
        return free;
    }

    void Put(int slot, const std::string &key, uint32_t sum, const std::string &value) {
        slots_[slot] = {kUsed, sum};
        keys_[slot] = key;
        values_[slot] = value;
        cbPoolFree_ -= int(key.size() + value.size()) + 2;
        nItem_++;
    }

    std::vector<Slot> slots_ = std::vector<Slot>(31);
    std::vector<std::string> keys_ = std::vector<std::string>(31), values_ = std::vector<std::string>(31);
    int nItem_ = 0;
    int cbPool_ = 512;
    int cbPoolFree_ = 512;
};

std::string WrittenSection(const VLIBC_SZHASH *h) {
    MemStream out;
    EXPECT_EQ(0, VLIBCSzHash2File(out.get(), "s", h, nullptr));
    return out.Text();
}

std::string WrittenSection(const PlainHash &ref) {
    std::string s = "[s]\n";
    for (int i = 0; i < ref.nSlot(); ++i) {
        if (ref.state(i) == PlainHash::kUsed) {
            s += ref.key(i) + "=" + ref.value(i) + "\n";
        }
    }
    return s;
}

// Every slot in the same state with the same pair, and the same counts.
void ExpectSameSlots(const Hash &h, const PlainHash &ref, const std::string &when) {
    ASSERT_EQ(ref.nSlot(), h->nSlot) << when;
    ASSERT_EQ(ref.nItem(), h->nItem) << when;
    ASSERT_EQ(ref.cbPool(), h->cbPool) << when;
    ASSERT_EQ(ref.cbPoolFree(), h->cbPoolFree) << when;
    for (int i = 0; i < h->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &s = h->slots[i];
        const PlainHash::State state = s.szKey ? PlainHash::kUsed : s.szValue ? PlainHash::kDeleted : PlainHash::kEmpty;
        ASSERT_EQ(ref.state(i), state) << when << ", slot " << i;
        if (state == PlainHash::kUsed) {
            ASSERT_EQ(ref.key(i), s.szKey) << when << ", slot " << i;
            ASSERT_EQ(ref.value(i), s.szValue) << when << ", slot " << i;
        }
    }
    ASSERT_EQ(WrittenSection(ref), WrittenSection(h.get())) << when;
}

// Keys of one shape share few word sums, so long runs of used slots form: the
// library reaches its slots without walking them, and must still reach the
// ones the plain probe reaches, through growth, removals, replaced values and
// a clear.
TEST(SzHash, SlotsMatchThePlainProbeOnManyKeysOfOneShape) {
    Hash h;
    PlainHash ref;
    std::mt19937 rng(59);
    auto key = [](int i) { return "share_" + std::to_string(i) + "_path"; };
    std::vector<int> present;
    int next = 0;
    auto check = [&](int op) { ExpectSameSlots(h, ref, "after operation " + std::to_string(op)); };
    for (int op = 0; op < 160000; ++op) {
        const unsigned pick = rng() % 16;
        if (pick < 10 || present.empty()) {  // a new key
            const std::string k = key(next), v = "/volume1/folder" + std::to_string(next % 977);
            ASSERT_EQ(ref.Set(k, v), h.Set(k.c_str(), v.c_str())) << k;
            present.push_back(next++);
        } else if (pick < 13) {  // a removal
            const size_t at = rng() % present.size();
            const std::string k = key(present[at]);
            ASSERT_TRUE(ref.Remove(k));
            ASSERT_NE(nullptr, VLIBCSzHashRemoveKey(h.get(), k.c_str())) << k;
            ASSERT_EQ(nullptr, h.Get(k.c_str())) << k;
            present[at] = present.back();
            present.pop_back();
        } else if (pick < 15) {  // a value replaced, longer or shorter
            const std::string k = key(present[rng() % present.size()]);
            const std::string v(rng() % 40, 'v');
            ASSERT_EQ(ref.Set(k, v), h.Set(k.c_str(), v.c_str())) << k;
            ASSERT_STREQ(v.c_str(), h.Get(k.c_str()));
        } else {  // a lookup of a key that is there and of one that is not
            const std::string k = key(present[rng() % present.size()]);
            const int slot = ref.Find(k);
            ASSERT_GE(slot, 0) << k;
            ASSERT_EQ(h->slots[slot].szValue, h.Get(k.c_str())) << k;
            ASSERT_EQ(nullptr, h.Get(key(next + 1).c_str()));
        }
        if (op % 20000 == 0) {
            check(op);
        }
        if (op == 120000) {
            VLIBCSzHashClear(h.get());
            ref.Clear();
            present.clear();
            check(op);
        }
    }
    check(160000);
    // Every key left reads back; every removed one is gone.
    for (int i = 0; i < next; ++i) {
        const int slot = ref.Find(key(i));
        const char *v = h.Get(key(i).c_str());
        ASSERT_EQ(slot >= 0, v != nullptr) << key(i);
        if (v) {
            ASSERT_EQ(ref.value(slot), v) << key(i);
        }
    }
}

TEST(FileCheckFormat, AcceptsPairFormatsOnly) {
    EXPECT_EQ(1, VLIBCFileCheckFormat(nullptr));
    EXPECT_EQ(1, VLIBCFileCheckFormat("%s=%s\n"));
    EXPECT_EQ(1, VLIBCFileCheckFormat("%s=\"%s\"\n"));
    EXPECT_EQ(1, VLIBCFileCheckFormat("%s = %s\r\n"));
    EXPECT_EQ(1, VLIBCFileCheckFormat("%s=%s%%\n"));
    for (const char *bad : {"", "%s %s\n", "%s=%s", "=%s\n", "%s=\n", "%s\n=%s", "%s=%s\n%s", "%s=%d\n",
                            "%s=%s\n%", "%n%s=%s\n"}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(0, VLIBCFileCheckFormat(bad)) << bad;
        EXPECT_EQ(0x4000, VLIBCErrGet()) << bad;
    }
}
