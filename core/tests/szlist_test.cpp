/*
 * Exercises a string list that lives in one block: a header and pointer slots grow up from the
 * front while string bytes grow down from the end. The tests build a list, run an operation, then
 * compare the items, the free-room counter and the error code with expected values. Calls that may
 * need more room take the address of the caller's pointer, because growing moves the block and
 * leaves old pointers stale. The error code is shared state that outlives a call, so tests plant a
 * known value before checking it. Later groups cover union and intersection under each pairing of
 * sort flags, and the packed record form with its 32-bit offsets.
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// Both sizes depend on the pointer width, so expected values are computed from them. With 8-byte
// pointers the header takes 32 bytes (512 - 480) and a slot takes 8.
constexpr int kHeader = VLIBC_SZLIST_HEADER;
constexpr int kSlot = static_cast<int>(sizeof(char *));
constexpr int S0 = 0;
constexpr int S1 = VLIBC_SZLIST_SORT_BYTE;
constexpr int SC = VLIBC_SZLIST_SORT_CASE;

using Items = std::vector<std::string>;

// Suits lists whose block stays put. To push through a ListPtr, release it first and hand the
// result back with reset, or the smart pointer would free a block that has already been replaced.
struct ListFree {
    void operator()(VLIBC_SZLIST *l) const { VLIBCSzListFree(l); }
};
using ListPtr = std::unique_ptr<VLIBC_SZLIST, ListFree>;

// A list holding items in this order (pushed unsorted), then labelled flags.
ListPtr Make(const Items &items, int flags = 0) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(0);
    for (const auto &s : items) {
        // Push goes through &l because a full block is replaced by a larger one; l must follow it.
        EXPECT_GE(VLIBCSzListPush(&l, s.c_str()), 0);
    }
    // The flag is only a label here, nothing gets sorted. Set before the pushes it would make them
    // place items by order, so a caller that needs searches to work must pass items already in
    // that order.
    l->sortFlags = flags;
    return ListPtr(l);
}

// Copies the items out, so the result outlives later growth of the list. A hole and a real empty
// string both come out as "", so tests that care compare the slot with pszEmpty.
Items Read(const VLIBC_SZLIST *l) {
    Items out;
    for (int i = 0; i < l->nItem; ++i) {
        out.emplace_back(VLIBCSzListGet(l, i));
    }
    return out;
}

// Free room as the layout defines it.
int LayoutFree(const VLIBC_SZLIST *l) {
    // The gap between the end of the slot array and the lowest string byte. cbFree is kept as a
    // running count, and comparing the two shows whether an operation forgot to charge or return
    // bytes.
    return static_cast<int>(l->pszTop - reinterpret_cast<const char *>(&l->ppszItem[l->nItem]));
}

// Every operation that replaces the caller's pointer goes through this.
struct Holder {
    // Public so that tests can pass &h.l. The list functions then write the new block address
    // straight into the member, and the destructor frees the current block rather than the one
    // first passed in.
    VLIBC_SZLIST *l;
    explicit Holder(VLIBC_SZLIST *p) : l(p) {}
    ~Holder() { VLIBCSzListFree(l); }
};

// Plants a code that no test expects from a failing list call. Finding VLIBC_E_ARG afterwards
// proves the call set it, and finding VLIBC_E_TIMEOUT proves the call left the error alone.
void Sentinel() { VLIBCErrCodeSet(VLIBC_E_TIMEOUT); }

TEST(SzList, NewBlockLayout) {
    Holder h(VLIBCSzListAlloc(0));
    VLIBC_SZLIST *l = h.l;
    ASSERT_NE(l, nullptr);
    // A requested size of 0 selects the 512-byte default.
    EXPECT_EQ(l->cbAlloc, 512);
    EXPECT_EQ(l->cbFree, 512 - kHeader);  // 480 with 8-byte pointers
    EXPECT_EQ(l->nItem, 0);
    EXPECT_EQ(l->sortFlags, 0);
    // The pool starts out empty at the very end of the block, yet pszEmpty already refers to the
    // last byte. That byte must stay NUL, since holes point at it.
    EXPECT_EQ(l->pszTop, reinterpret_cast<char *>(l) + 512);
    EXPECT_EQ(l->pszEmpty, reinterpret_cast<char *>(l) + 511);
    EXPECT_EQ(*l->pszEmpty, '\0');

    Holder big(VLIBCSzListAlloc(1000));
    // The requested size is that of the whole block, header included, not the room left for items.
    EXPECT_EQ(big.l->cbAlloc, 1000);
    EXPECT_EQ(big.l->cbFree, 1000 - kHeader);
}

TEST(SzList, InsertPastEndFillsHoles) {
    Holder h(VLIBCSzListAlloc(0));
    int before = h.l->cbFree;
    ASSERT_EQ(VLIBCSzListInsert(&h.l, 3, "x"), 3);
    EXPECT_EQ(h.l->nItem, 4);
    // "x" costs two bytes with its NUL, and four slots are charged because indexes 0 to 2 become
    // holes. With 8-byte pointers that is 2 + 32 = 34, so 480 drops to 446. The holes take no pool
    // bytes.
    EXPECT_EQ(before - h.l->cbFree, 2 + 4 * kSlot);
    EXPECT_EQ(h.l->cbFree, LayoutFree(h.l));
    for (int i = 0; i < 3; ++i) {
        // Identity with pszEmpty, not emptiness, is what marks a hole. Find relies on it to tell a
        // hole from an empty string that was really pushed.
        EXPECT_EQ(h.l->ppszItem[i], h.l->pszEmpty);
        EXPECT_STREQ(VLIBCSzListGet(h.l, i), "");
    }
    EXPECT_STREQ(VLIBCSzListGet(h.l, 3), "x");

    // Find skips holes; an empty string pushed for real is found.
    EXPECT_EQ(VLIBCSzListFind(h.l, ""), -1);
    // The pushed "" gets its own NUL in the pool, so its pointer differs from pszEmpty and the
    // next search reports index 4.
    EXPECT_EQ(VLIBCSzListPush(&h.l, ""), 4);
    EXPECT_EQ(VLIBCSzListFind(h.l, ""), 4);

    EXPECT_EQ(VLIBCSzListGet(h.l, 5), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCSzListGet(h.l, -1), nullptr);
}

TEST(SzList, UnsortedInsertPushUnshift) {
    Holder h(VLIBCSzListAlloc(0));
    EXPECT_EQ(VLIBCSzListPush(&h.l, "a"), 0);
    EXPECT_EQ(VLIBCSzListPush(&h.l, "c"), 1);
    EXPECT_EQ(VLIBCSzListInsert(&h.l, 1, "b"), 1);
    EXPECT_EQ(VLIBCSzListUnshift(&h.l, "z"), 0);
    // Inserting at 1 moves "c" up a place, and unshift then moves all three: a c, a b c, z a b c.
    EXPECT_EQ(Read(h.l), (Items{"z", "a", "b", "c"}));
    EXPECT_EQ(h.l->cbFree, LayoutFree(h.l));
}

TEST(SzList, BadArguments) {
    Holder h(VLIBCSzListAlloc(0));
    VLIBC_SZLIST *null = nullptr;
    // The initialisers make the calls in order while the array is built, so the loop only looks at
    // stored results. The error code read afterwards is what remained once every call had run.
    struct Case {
        const char *what;
        int rc;
    } cases[] = {
        {"insert null address", VLIBCSzListInsert(nullptr, 0, "a")},
        {"insert null list", VLIBCSzListInsert(&null, 0, "a")},
        {"insert null string", VLIBCSzListInsert(&h.l, 0, nullptr)},
        {"insert negative index", VLIBCSzListInsert(&h.l, -1, "a")},
        {"push null list", VLIBCSzListPush(&null, "a")},
        {"set past end", VLIBCSzListSet(&h.l, 0, "a")},
        {"find null", VLIBCSzListFind(nullptr, "a")},
        {"case find null string", VLIBCSzListCaseFind(h.l, nullptr)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.rc, -1) << c.what;
    }
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    // None of the refused inserts on h.l may leave an item or a hole behind.
    EXPECT_EQ(h.l->nItem, 0);
}

TEST(SzList, IndexOrSizeThatWouldOverflowFails) {
    Holder h(VLIBCSzListAlloc(0));
    ASSERT_EQ(VLIBCSzListPush(&h.l, "keep"), 0);
    VLIBC_SZLIST *before = h.l;
    int free = h.l->cbFree;
    // Each index breaks the size arithmetic at some point. INT_MAX has no next value for the
    // count. With 8-byte slots, INT_MAX / 8 is 268435455, so 268435456 slots would need 2147483648
    // bytes, one more than an int can hold.
    for (int idx : {INT_MAX, INT_MAX - 1, INT_MAX / kSlot, INT_MAX / 4}) {
        Sentinel();
        EXPECT_EQ(VLIBCSzListInsert(&h.l, idx, "x"), -1) << idx;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG) << idx;
    }
    // The checks must come before any change: same block, same free room, same items.
    EXPECT_EQ(h.l, before);
    EXPECT_EQ(h.l->cbFree, free);
    EXPECT_EQ(Read(h.l), (Items{"keep"}));
}

TEST(SzList, GrowthDoublesAndKeepsItems) {
    Holder h(VLIBCSzListAlloc(0));
    Items want;
    int moves = 0;
    VLIBC_SZLIST *last = h.l;
    int lastAlloc = h.l->cbAlloc;
    for (int i = 0; i < 2000; ++i) {
        std::string s = "item-" + std::to_string(i);
        want.push_back(s);
        ASSERT_EQ(VLIBCSzListPush(&h.l, s.c_str()), i);
        // A changed size reveals a move. Each move must give a new address and exactly twice the
        // previous size, so the baseline is updated here for the next round.
        if (h.l->cbAlloc != lastAlloc) {
            EXPECT_NE(h.l, last);
            EXPECT_EQ(h.l->cbAlloc, 2 * lastAlloc);
            ++moves;
            lastAlloc = h.l->cbAlloc;
            last = h.l;
        }
        ASSERT_EQ(h.l->cbFree, LayoutFree(h.l));
    }
    EXPECT_EQ(Read(h.l), want);
    // Bounds the number of copies for 2000 pushes. With 8-byte pointers the strings, slots and
    // header need 34922 bytes, which seven doublings from 512 to 65536 already cover.
    EXPECT_LE(moves, 12);
    EXPECT_EQ(*h.l->pszEmpty, '\0');
}

TEST(SzList, GrowthDropsRemovedAndReplacedStrings) {
    Holder h(VLIBCSzListAlloc(0));
    std::string big(200, 'b');
    ASSERT_EQ(VLIBCSzListPush(&h.l, big.c_str()), 0);
    ASSERT_EQ(VLIBCSzListPush(&h.l, big.c_str()), 1);
    // Pop returns the slot but not the string. With 8-byte pointers, free room goes 480, 271, 62
    // and then 70.
    ASSERT_NE(VLIBCSzListPop(h.l), nullptr);  // its 201 bytes stay in the pool
    ASSERT_EQ(VLIBCSzListSet(&h.l, 0, "s"), 0);  // shorter: in place
    int cbAlloc = h.l->cbAlloc;
    std::string more(100, 'm');
    // The new string needs 101 bytes plus a slot, 109 in all, against the 70 that are free.
    // Growing copies just the live strings, so both 201-byte leftovers vanish and 1024 - 32 - 16 -
    // 2 - 101 = 873 bytes stay free.
    ASSERT_EQ(VLIBCSzListPush(&h.l, more.c_str()), 1);  // does not fit: the block doubles
    EXPECT_EQ(h.l->cbAlloc, 2 * cbAlloc);
    // Only "s" and the new string are left in the pool.
    EXPECT_EQ(h.l->cbFree, 2 * cbAlloc - kHeader - 2 * kSlot - 2 - 101);
    EXPECT_EQ(Read(h.l), (Items{"s", more}));
}

// Items returned by the list are pointers into its own block; storing one back
// while the block moves must copy it before the old block is freed.
TEST(SzList, StringFromSameBlockSurvivesGrowth) {
    // Plain function pointers give the four operations one signature, so each runs through the
    // same two scenarios. Set and insert use fixed indexes that exist in both lists.
    struct Case {
        const char *what;
        int (*op)(VLIBC_SZLIST **, const char *);
    } cases[] = {
        {"push", [](VLIBC_SZLIST **pp, const char *sz) { return VLIBCSzListPush(pp, sz); }},
        {"unshift", [](VLIBC_SZLIST **pp, const char *sz) { return VLIBCSzListUnshift(pp, sz); }},
        {"insert", [](VLIBC_SZLIST **pp, const char *sz) { return VLIBCSzListInsert(pp, 1, sz); }},
        {"set", [](VLIBC_SZLIST **pp, const char *sz) { return VLIBCSzListSet(pp, 0, sz); }},
    };
    const std::string big(150, 'q');
    for (const auto &c : cases) {
        // An item of the list itself.
        Holder h(VLIBCSzListAlloc(0));
        for (const char *s : {"a", big.c_str(), big.c_str(), "0123456789"}) {
            ASSERT_GE(VLIBCSzListPush(&h.l, s), 0);
        }
        // Precondition for the test: the 151-byte copy must not fit, or the block would not move.
        // The four strings take 2 + 151 + 151 + 11 bytes, which with 8-byte slots leaves 480 - 315
        // - 32 = 133.
        ASSERT_LT(h.l->cbFree, 151);
        VLIBC_SZLIST *before = h.l;
        ASSERT_GE(c.op(&h.l, h.l->ppszItem[2]), 0) << c.what;
        EXPECT_NE(h.l, before) << c.what;
        Items got = Read(h.l);
        // The list held two copies and gains one. Set overwrites "a" at index 0, so the count is
        // three there as well.
        EXPECT_EQ(std::count(got.begin(), got.end(), big), 3) << c.what;

        // A removed string, which stays readable until the list grows.
        Holder r(VLIBCSzListAlloc(0));
        for (const char *s : {big.c_str(), "a", big.c_str(), "0123456789"}) {
            ASSERT_GE(VLIBCSzListPush(&r.l, s), 0);
        }
        const char *removed = VLIBCSzListShift(r.l);
        ASSERT_EQ(removed, big);
        // Shift hands back one slot, raising the free room from 133 to 141 with 8-byte pointers,
        // still short of 151. Even set, which needs no new slot, therefore has to move the block.
        ASSERT_LT(r.l->cbFree, 151);
        before = r.l;
        // The removed string is no longer an item, so compaction would drop it. Its text has to be
        // carried over by the operation itself. One copy was still listed, which makes two.
        ASSERT_GE(c.op(&r.l, removed), 0) << c.what;
        EXPECT_NE(r.l, before) << c.what;
        got = Read(r.l);
        EXPECT_EQ(std::count(got.begin(), got.end(), big), 2) << c.what;
    }
}

TEST(SzList, SetInPlaceFromOverlappingString) {
    Holder h(VLIBCSzListAlloc(0));
    ASSERT_EQ(VLIBCSzListPush(&h.l, "abcdef"), 0);
    char *old = h.l->ppszItem[0];
    // Source and destination share bytes: "cdef" moves two places down onto "abcdef". The copy
    // must cope with overlap, and the slot keeps its pointer because the new text is shorter.
    ASSERT_EQ(VLIBCSzListSet(&h.l, 0, old + 2), 0);  // a suffix of itself
    EXPECT_EQ(h.l->ppszItem[0], old);
    EXPECT_STREQ(VLIBCSzListGet(h.l, 0), "cdef");
    int free = h.l->cbFree;
    ASSERT_EQ(VLIBCSzListSet(&h.l, 0, "longer one"), 0);
    // A longer string cannot reuse the old place, so it takes 11 new pool bytes, ten characters
    // and the NUL. No slot is charged, and the old bytes are not given back.
    EXPECT_EQ(free - h.l->cbFree, 11);
    EXPECT_STREQ(VLIBCSzListGet(h.l, 0), "longer one");
}

TEST(SzList, SortedInsertKeepsOrder) {
    // Byte order puts capitals before small letters, hence Apple, Zed, apple. Caseless order ranks
    // Ö with O, so "Öl" falls between "Ofen" and "Ost"; by bytes it would come after both.
    struct Case {
        int flags;
        Items in;
        Items want;
    } cases[] = {
        {S1, {"pear", "Apple", "fig", "apple", "Zed"}, {"Apple", "Zed", "apple", "fig", "pear"}},
        {SC, {"pear", "Zed", "fig", "apple", "Banana"}, {"apple", "Banana", "fig", "pear", "Zed"}},
        {SC, {"Öl", "Ost", "Ofen"}, {"Ofen", "Öl", "Ost"}},
    };
    for (const auto &c : cases) {
        Holder h(VLIBCSzListAlloc(0));
        h.l->sortFlags = c.flags;
        for (const auto &s : c.in) {
            // The index is ignored on a sorted list.
            ASSERT_GE(VLIBCSzListInsert(&h.l, 99, s.c_str()), 0);
        }
        EXPECT_EQ(Read(h.l), c.want) << c.flags;
    }
}

TEST(SzList, SortedInsertOfEqualStringGoesToEqualItem) {
    ListPtr l = Make({"a", "b", "c", "d", "e"}, S1);
    // Released because the push may replace the block; from here p owns the list and is freed by
    // hand.
    VLIBC_SZLIST *p = l.release();
    EXPECT_EQ(VLIBCSzListPush(&p, "c"), 2);  // the search meets "c" at index 2 first
    EXPECT_EQ(Read(p), (Items{"a", "b", "c", "c", "d", "e"}));
    VLIBCSzListFree(p);

    Holder c(Make({"Ärger", "Straße", "Zoo"}, SC).release());
    // "STRASSE" and "Straße" compare equal without case. The new item takes the index of the equal
    // one and pushes it up, which the differing spellings make visible.
    EXPECT_EQ(VLIBCSzListPush(&c.l, "STRASSE"), 1);
    EXPECT_EQ(Read(c.l), (Items{"Ärger", "STRASSE", "Straße", "Zoo"}));
}

TEST(SzList, FindAndCaseFind) {
    // A sorted list can be searched only by the rule it was sorted with. That is why "c" in a
    // byte-sorted list has a caseFind of -1 and "äpfel" in a caseless one has a find of -1: these
    // searches are refused, not merely unsuccessful.
    struct Case {
        int flags;
        Items items;
        const char *sz;
        int find;      // VLIBCSzListFind
        int caseFind;  // VLIBCSzListCaseFind
    } cases[] = {
        {S0, {"x", "Äpfel", "b"}, "Äpfel", 1, 1},
        {S0, {"x", "Äpfel", "b"}, "äPFEL", -1, 1},
        {S0, {"x", "STRASSE", "b"}, "straße", -1, 1},
        {S0, {"x", "b"}, "y", -1, -1},
        {S1, {"a", "b", "c", "d"}, "c", 2, -1},
        {S1, {"a", "b", "c", "d"}, "bb", -1, -1},
        {SC, {"a", "Äpfel", "c"}, "äpfel", -1, 1},
        {SC, {"a", "Äpfel", "c"}, "a", -1, 0},
    };
    for (const auto &c : cases) {
        ListPtr l = Make(c.items, c.flags);
        // Planted again before each search, so that the first call's code cannot pass for the
        // second's.
        Sentinel();
        EXPECT_EQ(VLIBCSzListFind(l.get(), c.sz), c.find) << c.flags << " " << c.sz;
        if (c.flags == SC) {
            EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
        }
        Sentinel();
        EXPECT_EQ(VLIBCSzListCaseFind(l.get(), c.sz), c.caseFind) << c.flags << " " << c.sz;
        if (c.flags == S1) {
            EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
        } else {
            EXPECT_EQ(VLIBCErrGet(), VLIBC_E_TIMEOUT) << "absent is no error";
        }
    }
}

TEST(SzList, RemovePopShift) {
    Holder h(VLIBCSzListAlloc(0));
    Sentinel();
    EXPECT_EQ(VLIBCSzListPop(h.l), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCSzListShift(h.l), nullptr);
    EXPECT_EQ(VLIBCSzListPop(nullptr), nullptr);

    for (const char *s : {"a", "b", "c", "d"}) {
        VLIBCSzListPush(&h.l, s);
    }
    int free = h.l->cbFree;
    // The pointer returned leads into the pool. Removal closes the gap in the slots and frees one
    // slot, while the string's bytes stay where they are until the list grows.
    const char *b = VLIBCSzListRemove(h.l, 1);
    EXPECT_STREQ(b, "b");
    EXPECT_EQ(h.l->cbFree, free + kSlot);
    EXPECT_STREQ(VLIBCSzListPop(h.l), "d");
    EXPECT_STREQ(VLIBCSzListShift(h.l), "a");
    EXPECT_EQ(Read(h.l), (Items{"c"}));
    EXPECT_STREQ(b, "b");  // still readable
    // Only "c" is left, so index 1 is already past the end.
    EXPECT_EQ(VLIBCSzListRemove(h.l, 1), nullptr);
    EXPECT_EQ(h.l->cbFree, LayoutFree(h.l));
}

TEST(SzList, RemoveAllKeepsBlockAndFlag) {
    Holder h(Make({"b", "a"}, S1).release());
    VLIBC_SZLIST *p = h.l;
    VLIBCSzListRemoveAll(h.l);
    VLIBCSzListRemoveAll(nullptr);
    EXPECT_EQ(h.l, p);
    EXPECT_EQ(h.l->nItem, 0);
    // Unlike single removals, this also gives back the pool, and the whole block after the header
    // is free again.
    EXPECT_EQ(h.l->cbFree, h.l->cbAlloc - kHeader);
    EXPECT_EQ(h.l->sortFlags, S1);
    EXPECT_EQ(*h.l->pszEmpty, '\0');
    EXPECT_EQ(VLIBCSzListPush(&h.l, "z"), 0);
}

TEST(SzList, SetOnSortedListResorts) {
    Holder h(Make({"b", "d", "f"}, S1).release());
    // Set reports where the item ended up, not the index passed in: "zz" replaces "b" at 0 and
    // sorts to 2.
    EXPECT_EQ(VLIBCSzListSet(&h.l, 0, "zz"), 2);
    EXPECT_EQ(Read(h.l), (Items{"d", "f", "zz"}));
    EXPECT_EQ(VLIBCSzListSet(&h.l, 2, "a"), 0);  // in place, then re-sorted
    EXPECT_EQ(Read(h.l), (Items{"a", "d", "f"}));

    Holder c(Make({"apple", "Banana", "cherry"}, SC).release());
    // Replaces "cherry", then moves to the front by caseless order, where "aa" comes before "ap".
    EXPECT_EQ(VLIBCSzListSet(&c.l, 2, "AARDVARK"), 0);
    EXPECT_EQ(Read(c.l), (Items{"AARDVARK", "apple", "Banana"}));
}

TEST(SzList, Sort) {
    struct Case {
        int before;
        int flags;
        Items want;
    } cases[] = {
        {S0, S1, {"Bee", "apple", "cat"}},  // holes removed, strcmp order
        {S0, SC, {"apple", "Bee", "cat"}},  // caseless order
        {S1, SC, {"", "cat", "apple", "", "Bee"}},  // relabelled only
        {SC, S0, {"", "cat", "apple", "", "Bee"}},  // marked unsorted only
    };
    for (const auto &c : cases) {
        // Builds "", "cat", "apple", "", "Bee" while the list is unsorted. The starting flag is
        // set afterwards, because inserts into a sorted list ignore the index and would leave no
        // holes.
        Holder h(VLIBCSzListAlloc(0));
        VLIBCSzListInsert(&h.l, 1, "cat");
        VLIBCSzListPush(&h.l, "apple");
        VLIBCSzListInsert(&h.l, 4, "Bee");
        h.l->sortFlags = c.before;
        VLIBCSzListSort(h.l, c.flags);
        // Real sorting happens only from S0 to a sorted state. Between the other states only the
        // flag changes, so the items keep their order and their holes.
        EXPECT_EQ(h.l->sortFlags, c.flags);
        EXPECT_EQ(Read(h.l), c.want) << c.before << "->" << c.flags;
        EXPECT_EQ(h.l->cbFree, LayoutFree(h.l));
    }
    VLIBCSzListSort(nullptr, S1);

    // Not a sort flag: refused, nothing changes.
    Holder h(Make({"b", "a"}).release());
    VLIBCSzListSort(h.l, 0x11);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(h.l->sortFlags, 0);
    EXPECT_EQ(Read(h.l), (Items{"b", "a"}));

    // Invalid UTF-8 compares as "less" both ways; sorting stays inside the array.
    Items mixed;
    // Every third string, 67 of 200, starts with a byte that is not valid UTF-8. With comparisons
    // that contradict each other no order is defined, so only the count and the flag are checked
    // afterwards.
    for (int i = 0; i < 200; ++i) {
        mixed.push_back(i % 3 ? "n" + std::to_string(i) : std::string("\xff") + std::to_string(i));
    }
    Holder m(Make(mixed).release());
    VLIBCSzListSort(m.l, SC);
    EXPECT_EQ(m.l->nItem, 200);
    EXPECT_EQ(m.l->sortFlags, SC);
}

TEST(SzList, Join) {
    ListPtr l = Make({"a", "", "b"});
    // The buffer must come from malloc, because Join enlarges it and updates buf and cb. The
    // caller keeps ownership and frees it at the end.
    char *buf = static_cast<char *>(malloc(2));
    int cb = 2;
    // The result counts the closing NUL: "a,,b" is four characters, so 5. Two bytes are not
    // enough, and the buffer grows to exactly that size.
    EXPECT_EQ(VLIBCSzListJoin(l.get(), ",", &buf, &cb), 5);
    EXPECT_STREQ(buf, "a,,b");
    EXPECT_EQ(cb, 5);
    // A long separator: separators only between items, into exactly cb bytes.
    EXPECT_EQ(VLIBCSzListJoin(l.get(), " -- ", &buf, &cb), 11);
    EXPECT_STREQ(buf, "a --  -- b");
    EXPECT_EQ(cb, 11);
    // A large enough buffer is kept and zeroed over its whole size.
    EXPECT_EQ(VLIBCSzListJoin(l.get(), "", &buf, &cb), 3);
    EXPECT_EQ(cb, 11);
    EXPECT_EQ(std::string(buf, 11), std::string("ab") + std::string(9, '\0'));

    ListPtr holes(VLIBCSzListAlloc(0));
    VLIBC_SZLIST *p = holes.release();
    VLIBCSzListInsert(&p, 2, "x");
    holes.reset(p);
    // Holes are joined like empty items, giving two separators before "x".
    EXPECT_EQ(VLIBCSzListJoin(holes.get(), "/", &buf, &cb), 4);
    EXPECT_STREQ(buf, "//x");

    ListPtr empty(VLIBCSzListAlloc(0));
    strcpy(buf, "keep");
    // An empty list yields 0, not 1, and leaves the buffer's old text in place, so a caller must
    // look at the result before reading the buffer.
    EXPECT_EQ(VLIBCSzListJoin(empty.get(), ",", &buf, &cb), 0);
    EXPECT_STREQ(buf, "keep");

    char *none = nullptr;
    int neg = -1;
    EXPECT_EQ(VLIBCSzListJoin(l.get(), ",", &none, &cb), -1);
    EXPECT_EQ(VLIBCSzListJoin(l.get(), ",", &buf, &neg), -1);
    EXPECT_EQ(VLIBCSzListJoin(l.get(), nullptr, &buf, &cb), -1);
    EXPECT_EQ(VLIBCSzListJoin(nullptr, ",", &buf, &cb), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    free(buf);
}

// The set operations over every combination of flags and both modes.
struct SetCase {
    // Labels the row in failure messages, with A's flag before B's: 0 unsorted, 1 byte order, C
    // caseless.
    const char *what;
    bool andOp;
    int fa, fb;
    // Rows with a sort flag list their items already in that order, since Make only labels them.
    Items a, b;
    Items want;  // mode 0: A afterwards
    int wantFlags;
    // Can differ from want in order and spelling, because a new list may be built from B rather
    // than from A.
    Items wantNew;  // mode 0x1000: the new list
    int wantNewFlags;
};

// Caseless rows show whose spelling survives. "and C/C" keeps "apfel" in place but takes "APFEL"
// into a new list. For "or 0/1", z a m with a b z loses z and a, then gains all of B: m a b z. The
// new list starts from B and adds the rest of A: a b z m. Flags also steer matching: "and C/0"
// compares bytes, so x does not match X, while "or C/0" ignores case and adds Z but not the later
// z.
const SetCase kSetCases[] = {
    // Intersection: rows 1 and 3 compare byte-wise, row 2 uses B's find, row 4 walks both.
    {"and 0/0", true, S0, S0, {"x", "b", "a", "X"}, {"a", "x", "q"}, {"x", "a"}, S0, {"x", "a"}, S0},
    {"and 0/1", true, S0, S1, {"x", "b", "a"}, {"a", "q", "x"}, {"x", "a"}, S0, {"x", "a"}, S0},
    {"and 0/C", true, S0, SC, {"x", "ÄPFEL", "b"}, {"äpfel", "c", "X"}, {"x", "ÄPFEL"}, S0, {"x", "ÄPFEL"}, S0},
    {"and 1/0", true, S1, S0, {"a", "b", "x"}, {"x", "a", "A"}, {"a", "x"}, S1, {"a", "x"}, S0},
    {"and C/0", true, SC, S0, {"a", "b", "x"}, {"X", "a"}, {"a"}, SC, {"a"}, S0},
    {"and 1/1", true, S1, S1, {"a", "b", "c", "e"}, {"b", "d", "e", "f"}, {"b", "e"}, S1, {"b", "e"}, S1},
    {"and C/C", true, SC, SC, {"apfel", "Birne", "Straße"}, {"APFEL", "kiwi", "STRASSE"}, {"apfel", "Straße"}, SC,
     {"APFEL", "STRASSE"}, SC},
    // Union.
    {"or 0/0", false, S0, S0, {"x", "a"}, {"b", "x", "b", "c"}, {"x", "a", "b", "c"}, S0, {"x", "a", "b", "c"}, S0},
    {"or 0/1", false, S0, S1, {"z", "a", "m"}, {"a", "b", "z"}, {"m", "a", "b", "z"}, S0, {"a", "b", "z", "m"}, S0},
    {"or 0/C", false, S0, SC, {"Z", "ä", "m"}, {"Ä", "b", "z"}, {"m", "Ä", "b", "z"}, S0, {"Ä", "b", "z", "m"}, S0},
    {"or 1/0", false, S1, S0, {"a", "m"}, {"z", "b", "m", "z"}, {"a", "b", "m", "z"}, S1, {"a", "m", "z", "b"}, S0},
    {"or C/0", false, SC, S0, {"a", "M"}, {"Z", "b", "m", "z"}, {"a", "b", "M", "Z"}, SC, {"a", "M", "Z", "b"}, S0},
    {"or 1/1", false, S1, S1, {"a", "c", "e"}, {"b", "c", "f"}, {"a", "b", "c", "e", "f"}, S1,
     {"a", "b", "c", "e", "f"}, S1},
    {"or C/C", false, SC, SC, {"a", "C", "Straße"}, {"b", "c", "STRASSE", "x"}, {"a", "b", "C", "Straße", "x"}, SC,
     {"a", "b", "C", "Straße", "x"}, SC},
};

TEST(SzListSet, AndOrAllRowsBothModes) {
    for (const auto &c : kSetCases) {
        // Mode 0: A is changed in place.
        {
            Holder a(Make(c.a, c.fa).release());
            ListPtr b = Make(c.b, c.fb);
            // Intersection only drops items from A, so it takes the list itself. Union may have to
            // grow A and needs the address of the pointer.
            VLIBC_SZLIST *r = c.andOp ? VLIBCSzListAnd(a.l, b.get(), 0) : VLIBCSzListOr(&a.l, b.get(), 0);
            // a.l is read after the call, so if the union moved the block, the result and the
            // caller's pointer must agree on the new one.
            ASSERT_EQ(r, a.l) << c.what;
            EXPECT_EQ(Read(a.l), c.want) << c.what;
            EXPECT_EQ(a.l->sortFlags, c.wantFlags) << c.what;
            EXPECT_EQ(a.l->cbFree, LayoutFree(a.l)) << c.what;
            EXPECT_EQ(Read(b.get()), c.b) << c.what;
        }
        // Mode 0x1000: a new list, A unchanged.
        {
            Holder a(Make(c.a, c.fa).release());
            ListPtr b = Make(c.b, c.fb);
            VLIBC_SZLIST *before = a.l;
            VLIBC_SZLIST *r = c.andOp ? VLIBCSzListAnd(a.l, b.get(), VLIBC_SZLIST_NEW)
                                      : VLIBCSzListOr(&a.l, b.get(), VLIBC_SZLIST_NEW);
            ASSERT_NE(r, nullptr) << c.what;
            // The new list belongs to the caller, separately from A and B.
            ListPtr got(r);
            EXPECT_NE(r, a.l) << c.what;
            EXPECT_EQ(a.l, before) << c.what;
            EXPECT_EQ(Read(a.l), c.a) << c.what;
            EXPECT_EQ(Read(r), c.wantNew) << c.what;
            EXPECT_EQ(r->sortFlags, c.wantNewFlags) << c.what;
        }
    }
}

TEST(SzListSet, HolesAreNeverMembers) {
    Holder a(VLIBCSzListAlloc(0));
    VLIBCSzListInsert(&a.l, 2, "k");  // "", "", "k"
    Holder b(VLIBCSzListAlloc(0));
    VLIBCSzListInsert(&b.l, 1, "k");  // "", "k"
    // Both lists contain holes, yet these do not match each other, and A's own holes disappear
    // along with the items that are not shared.
    ASSERT_EQ(VLIBCSzListAnd(a.l, b.l, 0), a.l);
    EXPECT_EQ(Read(a.l), (Items{"k"}));
    VLIBCSzListInsert(&a.l, 3, "m");  // "k", "", "", "m"
    ASSERT_EQ(VLIBCSzListOr(&a.l, b.l, 0), a.l);
    // The union removes the two holes inside A and does not take over the one in B; "k" is already
    // there.
    EXPECT_EQ(Read(a.l), (Items{"k", "m"}));
}

TEST(SzListSet, UnionGrowsAndReplacesCallersPointer) {
    Holder a(Make({"a"}).release());
    Items many;
    for (int i = 0; i < 300; ++i) {
        many.push_back("name-" + std::to_string(i));
    }
    ListPtr b = Make(many);
    VLIBC_SZLIST *before = a.l;
    VLIBC_SZLIST *r = VLIBCSzListOr(&a.l, b.get(), 0);
    // 300 slots alone exceed the default block, so the union must move A. Both the result and a.l
    // have to name the new block.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, a.l);
    EXPECT_NE(a.l, before);
    EXPECT_EQ(a.l->nItem, 301);
    EXPECT_EQ(a.l->cbFree, LayoutFree(a.l));
}

TEST(SzListSet, ListWithItself) {
    for (int flags : {S0, S1, SC}) {
        Holder a(Make({"c", "a", "b"}, 0).release());
        // Sorted for real instead of labelled through Make, because c a b is not in order. With
        // flag 0 the order stays as it is.
        VLIBCSzListSort(a.l, flags);
        Items want = Read(a.l);
        // A and B are the same block here, so the operation reads the list it may be changing. The
        // three items are distinct, and both operations must therefore give back the same list.
        EXPECT_EQ(VLIBCSzListOr(&a.l, a.l, 0), a.l);
        EXPECT_EQ(Read(a.l), want);
        EXPECT_EQ(VLIBCSzListAnd(a.l, a.l, 0), a.l);
        EXPECT_EQ(Read(a.l), want);
    }
}

TEST(SzListSet, Failures) {
    ListPtr s1 = Make({"a"}, S1);
    ListPtr sc = Make({"a"}, SC);
    ListPtr odd = Make({"a"}, 0x11);
    ListPtr plain = Make({"a"});
    VLIBC_SZLIST *p = s1.get();

    Sentinel();
    // Byte order and caseless order cannot be merged in one walk, so mixing the two is refused in
    // either mode.
    EXPECT_EQ(VLIBCSzListAnd(s1.get(), sc.get(), 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    Sentinel();
    EXPECT_EQ(VLIBCSzListOr(&p, sc.get(), VLIBC_SZLIST_NEW), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCSzListAnd(nullptr, plain.get(), 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(nullptr, plain.get(), 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(&p, nullptr, 0), nullptr);

    // A flag that is no sort flag fails without an error code.
    Sentinel();
    // The planted code must still be there after both calls, whether the odd flag is on A or on B.
    EXPECT_EQ(VLIBCSzListAnd(odd.get(), plain.get(), 0), nullptr);
    VLIBC_SZLIST *q = plain.get();
    EXPECT_EQ(VLIBCSzListOr(&q, odd.get(), 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_TIMEOUT);

    // A caseless comparison error fails the operation and leaves A alone.
    ListPtr bad = Make({"\xff\xfe", "b"});
    ListPtr caseB = Make({"a", "c"}, SC);
    VLIBC_SZLIST *r = bad.get();
    // The first string is not valid UTF-8, so comparing it without case fails. That is reported as
    // a system error and not as "no match", which would have dropped the item from A.
    EXPECT_EQ(VLIBCSzListAnd(bad.get(), caseB.get(), 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_SYSTEM);
    EXPECT_EQ(VLIBCSzListOr(&r, caseB.get(), 0), nullptr);
    EXPECT_EQ(r, bad.get());
    EXPECT_EQ(Read(bad.get()), (Items{"\xff\xfe", "b"}));
}

// Reads the 32-bit little-endian field at off.
int32_t Field(const void *rec, int off) {
    const auto *p = static_cast<const unsigned char *>(rec) + off;
    // Built byte by byte, so neither alignment nor the host's byte order matters. The top byte is
    // widened to unsigned first, because shifting a value of 128 or more by 24 would overflow an
    // int.
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void SetField(void *rec, int off, int32_t v) {
    auto *p = static_cast<unsigned char *>(rec) + off;
    for (int i = 0; i < 4; ++i) {
        // Shifting the unsigned form gives the two's complement bytes for negative values too: -5
        // is stored as FB FF FF FF.
        p[i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
    }
}

TEST(SzListPack, RoundTrip) {
    Holder h(VLIBCSzListAlloc(0));
    VLIBCSzListInsert(&h.l, 1, "beta");  // a hole at 0
    VLIBCSzListPush(&h.l, "alpha");
    VLIBCSzListPush(&h.l, "dropped");
    VLIBCSzListPop(h.l);                 // its bytes stay in the pool
    VLIBCSzListPush(&h.l, "");
    // Set after the items are in; with the flag set earlier, the insert index would be ignored and
    // there would be no hole at 0.
    h.l->sortFlags = SC;
    const int n = h.l->nItem;
    // Includes the popped string: 5 for "beta", 6 for "alpha", 8 for "dropped" and 1 for the empty
    // string make 20 bytes.
    const int cbPool = static_cast<int>(reinterpret_cast<char *>(h.l) + h.l->cbAlloc - h.l->pszTop);

    void *rec = VLIBCListDBPack(h.l, h.l->cbAlloc);
    ASSERT_NE(rec, nullptr);
    const int cb = h.l->cbAlloc;
    EXPECT_EQ(Field(rec, 0), cb);
    EXPECT_EQ(Field(rec, 4), n);
    EXPECT_EQ(Field(rec, 12), SC);
    EXPECT_EQ(Field(rec, 16), cb - cbPool);
    // The record counts its own 24-byte header and 4-byte offsets, not the native sizes. Here that
    // is 512 - 20 - 24 - 16 = 452.
    EXPECT_EQ(Field(rec, 8), cb - cbPool - 24 - 4 * n);
    EXPECT_EQ(Field(rec, 20), cb - 1);
    EXPECT_EQ(Field(rec, 24), cb - 1);  // the hole
    const char *bytes = static_cast<const char *>(rec);
    EXPECT_STREQ(bytes + Field(rec, 28), "beta");
    EXPECT_STREQ(bytes + Field(rec, 32), "alpha");
    EXPECT_STREQ(bytes + Field(rec, 36), "");
    EXPECT_NE(Field(rec, 36), cb - 1);  // a real empty string is no hole
    EXPECT_EQ(bytes[cb - 1], '\0');

    Holder u(VLIBCListDBUnpack(rec, cb));
    // Freed before the unpacked list is read, so any pointer still leading into the record would
    // show up.
    free(rec);
    ASSERT_NE(u.l, nullptr);
    EXPECT_EQ(Read(u.l), Read(h.l));
    EXPECT_EQ(u.l->ppszItem[0], u.l->pszEmpty);
    EXPECT_NE(u.l->ppszItem[3], u.l->pszEmpty);
    EXPECT_EQ(u.l->sortFlags, SC);
    EXPECT_EQ(u.l->cbAlloc, h.l->cbAlloc);
    // The free room is worked out anew for native slots: 512 - 32 - 32 - 20 = 428 with 8-byte
    // pointers, against 452 in the record.
    EXPECT_EQ(u.l->cbFree, h.l->cbFree);
    EXPECT_EQ(u.l->cbFree, LayoutFree(u.l));
    EXPECT_EQ(u.l->pszEmpty, reinterpret_cast<char *>(u.l) + u.l->cbAlloc - 1);
    // The unpacked list is a working list.
    EXPECT_EQ(VLIBCSzListCaseFind(u.l, "BETA"), 1);

    // Empty lists and grown lists too.
    for (int count : {0, 500}) {
        ListPtr l(VLIBCSzListAlloc(0));
        VLIBC_SZLIST *p = l.release();
        for (int i = 0; i < count; ++i) {
            VLIBCSzListPush(&p, std::to_string(i).c_str());
        }
        l.reset(p);
        void *r = VLIBCListDBPack(l.get(), l->cbAlloc);
        ASSERT_NE(r, nullptr);
        ListPtr back(VLIBCListDBUnpack(r, l->cbAlloc));
        free(r);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Read(back.get()), Read(l.get()));
        EXPECT_EQ(back->cbAlloc, l->cbAlloc);
        EXPECT_EQ(back->cbFree, l->cbFree);
    }

    EXPECT_EQ(VLIBCListDBPack(nullptr, 512), nullptr);
    // One byte less than header, offsets and pool need together: 24 + 16 + 20 - 1 = 59.
    EXPECT_EQ(VLIBCListDBPack(h.l, 24 + 4 * n + cbPool - 1), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
}

// A record written where pointers are four bytes: its gap can be smaller than
// what the wider native header and slots need, so the block comes out larger.
TEST(SzListPack, TightRecordGetsLargerBlock) {
    const int cb = 600;
    const int n = 60;
    std::vector<unsigned char> rec(cb, 0);
    Items want;
    // Strings are laid down from the end. The first, "0", occupies the last two bytes, so its NUL
    // is also the byte that holes refer to.
    int top = cb;
    std::vector<int> offs;
    for (int i = 0; i < n; ++i) {
        std::string s = i == 7 ? std::string() : std::to_string(i);
        want.push_back(s);
        if (i == 7) {
            offs.push_back(cb - 1);  // a hole
            continue;
        }
        top -= static_cast<int>(s.size()) + 1;
        memcpy(rec.data() + top, s.c_str(), s.size() + 1);
        offs.push_back(top);
    }
    SetField(rec.data(), 0, cb);
    SetField(rec.data(), 4, n);
    SetField(rec.data(), 8, top - 24 - 4 * n);
    SetField(rec.data(), 12, 0);
    SetField(rec.data(), 16, top);
    SetField(rec.data(), 20, cb - 1);
    for (int i = 0; i < n; ++i) {
        SetField(rec.data(), 24 + 4 * i, offs[i]);
    }
    // Checks that the record really is too tight. The strings take 168 bytes, which puts top at
    // 432; with 8-byte pointers the native form needs 32 + 480 + 168 = 680 bytes, more than the
    // 600 of the record.
    ASSERT_LT(cb, kHeader + kSlot * n + (cb - top));

    Holder u(VLIBCListDBUnpack(rec.data(), cb));
    ASSERT_NE(u.l, nullptr);
    EXPECT_EQ(Read(u.l), want);
    // The size doubles from the record's own 600 to 1200, as in ordinary growth.
    EXPECT_EQ(u.l->cbAlloc, 2 * cb);
    EXPECT_EQ(u.l->cbFree, LayoutFree(u.l));
    EXPECT_EQ(u.l->ppszItem[7], u.l->pszEmpty);
    EXPECT_EQ(VLIBCSzListPush(&u.l, "more"), n);
}

TEST(SzListPack, DamagedRecordsAreRefused) {
    Holder h(Make({"one", "two", "three"}).release());
    const int cb = h.l->cbAlloc;
    void *good = VLIBCListDBPack(h.l, cb);
    ASSERT_NE(good, nullptr);
    // The three strings take 14 bytes, so the pool begins at 498 and top - 1 is the last byte of
    // the gap.
    const int top = Field(good, 16);
    // Each row breaks one rule and leaves the other fields as packed. A count of 128 needs 24 +
    // 512 bytes in a 512-byte record, and INT_MAX must be caught without the multiplication
    // overflowing. Offset cb is the first byte outside the record. In the last row, length field
    // and size agree on 10, so the size of the header has to be checked separately.
    struct Case {
        const char *what;
        int off;       // field to change, or -1 for the last byte
        int32_t value;
        int size;      // size handed to unpack
    } cases[] = {
        {"length field differs from the size", 0, cb + 1, cb},
        {"size smaller than the length field", 0, cb, cb - 1},
        {"negative count", 4, -1, cb},
        {"count past the record", 4, cb / 4, cb},
        {"count huge", 4, INT_MAX, cb},
        {"free room disagrees", 8, 3, cb},
        {"pool top below the offsets", 16, 24, cb},
        {"pool top past the end", 16, cb + 1, cb},
        {"empty not the last byte", 20, cb - 2, cb},
        {"item inside the header", 24, 4, cb},
        {"item in the gap", 28, top - 1, cb},
        {"item past the end", 32, cb, cb},
        {"item negative", 32, -5, cb},
        {"no final NUL", -1, 'x', cb},
        {"too short for a header", 0, 10, 10},
    };
    for (const auto &c : cases) {
        // A fresh copy for each row keeps the good record intact and stops one damage from hiding
        // another.
        std::vector<unsigned char> rec(static_cast<unsigned char *>(good), static_cast<unsigned char *>(good) + cb);
        if (c.off >= 0) {
            SetField(rec.data(), c.off, c.value);
        } else {
            rec[cb - 1] = static_cast<unsigned char>(c.value);
        }
        Sentinel();
        EXPECT_EQ(VLIBCListDBUnpack(rec.data(), c.size), nullptr) << c.what;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG) << c.what;
    }
    EXPECT_EQ(VLIBCListDBUnpack(nullptr, cb), nullptr);
    // The undamaged record still unpacks, so the refusals above come from the changed field or
    // size and not from the record as such.
    Holder ok(VLIBCListDBUnpack(good, cb));
    EXPECT_NE(ok.l, nullptr);
    free(good);
}

}  // namespace
