// The user record and the kinds of names.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "vexo/user.h"
#include "vlibc/err.h"

namespace {

// Checks how a name's form decides its kind, and how one user record is filled, refilled, grown
// and refused. The first test runs a table of names through VEXOUserNameTypeGet. The second passes
// the same pointer through a chain of VEXOUserAlloc calls, so each step depends on the block and
// strings the one before it left.
TEST(UserRecord, NameKinds) {
    struct Case {
        const char *name;
        int kind;
    } cases[] = {
        {"alice", VEXO_USER_NAME_LOCAL}, {"DOM\\alice", VEXO_USER_NAME_DOMAIN},
        {"bob@corp", VEXO_USER_NAME_LDAP}, {"DOM\\bob@corp", VEXO_USER_NAME_DOMAIN},
        {"@admins", VEXO_USER_NAME_LDAP}, {"", 0}, {nullptr, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.kind, VEXOUserNameTypeGet(c.name)) << (c.name ? c.name : "(null)");
        // The kind must lie within the VEXO_USER_NAME_ALL mask; the 0 of an empty or null name
        // passes trivially.
        EXPECT_EQ(c.kind, c.kind & VEXO_USER_NAME_ALL);
    }
}

TEST(UserRecord, OneBlockFilledAndRefilledInPlace) {
    VEXO_USER *u = nullptr;
    ASSERT_EQ(0, VEXOUserAlloc(&u, "alice", "$1$x", 1025, 100, "Alice", "/home/alice", "/bin/sh", 20000, 1, "abc"));
    // Each string counts its NUL: "alice" 6, "$1$x" 5, "Alice" 6, "/home/alice" 12, "/bin/sh" 8,
    // "abc" 4, so 41 bytes follow the header.
    const size_t first = sizeof(VEXO_USER) + 6 + 5 + 6 + 12 + 8 + 4;
    EXPECT_EQ(first, u->cbAlloc);
    EXPECT_STREQ("alice", u->szName);
    EXPECT_STREQ("$1$x", u->szPassword);
    EXPECT_EQ(1025u, u->uid);
    EXPECT_EQ(100u, u->gid);
    EXPECT_STREQ("Alice", u->szDescription);
    EXPECT_STREQ("/home/alice", u->szHome);
    EXPECT_STREQ("/bin/sh", u->szShell);
    EXPECT_EQ(20000, u->expireDay);
    EXPECT_EQ(1, u->bPasswordAged);
    EXPECT_STREQ("abc", u->szExtra);
    EXPECT_EQ(VEXO_USER_NAME_LOCAL, u->nameType);
    EXPECT_EQ(0, u->extraNumber);
    // Every string lies in the block.
    const char *base = reinterpret_cast<const char *>(u);
    for (const char *s : {u->szName, u->szPassword, u->szDescription, u->szHome, u->szShell, u->szExtra}) {
        EXPECT_TRUE(s >= base + sizeof(VEXO_USER) && s < base + u->cbAlloc);
    }

    // A smaller record keeps the block; what is not given reads as "".
    u->extraNumber = 9;
    VEXO_USER *before = u;
    // Only "DOM\bo" is packed, 7 bytes against the 41 already there, so neither the address nor
    // cbAlloc may change.
    ASSERT_EQ(0, VEXOUserAlloc(&u, "DOM\\bo", nullptr, 7, 8, nullptr, nullptr, nullptr, -1, 0, nullptr));
    EXPECT_EQ(before, u);
    EXPECT_EQ(first, u->cbAlloc);
    EXPECT_STREQ("DOM\\bo", u->szName);
    for (const char *s : {u->szPassword, u->szDescription, u->szHome, u->szShell, u->szExtra}) {
        EXPECT_STREQ("", s);
    }
    EXPECT_EQ(VEXO_USER_NAME_DOMAIN, u->nameType);
    EXPECT_EQ(0, u->extraNumber);

    // A larger one grows it.
    const std::string longHome(500, 'h');
    // The strings now need 9 + 1 + 4 + 501 + 8 = 523 bytes. The block may move, so the old address
    // must not be used from here on.
    ASSERT_EQ(0, VEXOUserAlloc(&u, "bob@corp", "", 1, 2, "Bob", longHome.c_str(), "/bin/sh", -1, 0, nullptr));
    EXPECT_GT(u->cbAlloc, first);
    EXPECT_EQ(longHome, u->szHome);

    // Nothing of the record being refilled may be copied into it.
    VLIBCErrCodeSet(0);
    // szHome points into u's own block, which the refill would overwrite. The code was cleared
    // just before, so the value checked next comes from this call.
    EXPECT_EQ(-1, VEXOUserAlloc(&u, "carol", nullptr, 1, 1, u->szHome, nullptr, nullptr, -1, 0, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(longHome, u->szHome);  // left as it was
    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOUserAlloc(&u, bad, nullptr, 1, 1, nullptr, nullptr, nullptr, -1, 0, nullptr));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VEXOUserAlloc(nullptr, "x", nullptr, 1, 1, nullptr, nullptr, nullptr, -1, 0, nullptr));
    VEXOUserFree(u);
    VEXOUserFree(nullptr);
}

}  // namespace
