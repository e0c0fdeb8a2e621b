/*
 * Checks the result block that carries one core error code per item and a single plug-in failure
 * flag. Init sets the item count and fills the codes, the setters change them, and the getters
 * give them back. Each test owns its block and goes on with the pointer Init returns.
 */
#include <gtest/gtest.h>

#include "vlibc/err.h"
#include "vlibc/mresult.h"

namespace {

TEST(MResult, GrowsOnlyPastSixteenItems) {
    VLIBC_MRESULT *r = VLIBCMResultAlloc();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cbAlloc, 80);
    EXPECT_EQ(r->nItems, 0u);
    struct {
        unsigned n;
        // The steps share one block, so their order matters: 17 items raise cbAlloc from 80 to 88,
        // 18 still fit, 19 take it to 96, and 2 keep those 96 bytes.
        int cbAlloc;
    } steps[] = {{16, 80}, {17, 88}, {18, 88}, {19, 96}, {2, 96}, {100, 424}};
    for (const auto &s : steps) {
        r = VLIBCMResultInit(r, s.n, 0x0700);
        ASSERT_TRUE(r) << s.n;
        EXPECT_EQ(r->cbAlloc, s.cbAlloc) << s.n;
        EXPECT_EQ(r->nItems, s.n);
        for (unsigned i = 0; i < s.n; ++i) {
            EXPECT_EQ(r->coreErr[i], 0x0700);
        }
    }
    VLIBCMResultFree(r);
    VLIBCMResultFree(nullptr);
}

TEST(MResult, CodesAndPluginFlag) {
    VLIBC_MRESULT *r = VLIBCMResultInit(VLIBCMResultAlloc(), 3, -1);
    ASSERT_TRUE(r);
    EXPECT_EQ(VLIBCMResultSetCoreError(r, 1, 0x2000), 0);
    int *codes = VLIBCMResultCoreErrorsGet(r);
    ASSERT_EQ(codes, r->coreErr);
    EXPECT_EQ(codes[0], -1);
    EXPECT_EQ(codes[1], 0x2000);
    EXPECT_EQ(codes[2], -1);

    // With 3 items the valid indexes are 0 to 2, so 3 is the first one past the end.
    for (int bad : {3, -1}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(VLIBCMResultSetCoreError(r, bad, 5), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    }
    EXPECT_EQ(codes[2], -1);

    EXPECT_EQ(VLIBCMResultPluginSuccess(r), 1);
    EXPECT_EQ(VLIBCMResultSetPluginError(r), 0);
    EXPECT_EQ(VLIBCMResultPluginSuccess(r), 0);
    r = VLIBCMResultInit(r, 0, 0);  // Init clears the plug-in failure
    ASSERT_TRUE(r);
    EXPECT_EQ(VLIBCMResultPluginSuccess(r), 1);
    // No items also gives nullptr, but the error stays 0; a null result sets VLIBC_E_ARG.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VLIBCMResultCoreErrorsGet(r), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0);
    VLIBCMResultFree(r);
}

TEST(MResult, NullIsABadArgument) {
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VLIBCMResultInit(nullptr, 1, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VLIBCMResultSetCoreError(nullptr, 0, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VLIBCMResultCoreErrorsGet(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VLIBCMResultSetPluginError(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    VLIBCErrCodeSet(0);
    // 0 is also the answer after a plug-in failure, so only the error code tells the two apart.
    EXPECT_EQ(VLIBCMResultPluginSuccess(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
}

}  // namespace
