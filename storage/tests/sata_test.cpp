// eSATA disks: the hot-plug table.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"

#include "sandbox/sandbox.h"
#include "vexo/sata.h"
#include "vexo/usb.h"
#include "vlibc/err.h"

namespace {

using vexotest::Sandbox;

TEST(SataDevEnum, ANameOfTwoCharactersOrMore) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(0, VEXOSataDevEnum());  // no table
    struct Case {
        const char *table;
        int answer;
    } cases[] = {
        {"", 0},
        {"\n\n", 0},
        {"a\n b=sdq\n=c\n\t=\n", 0},  // only one-character names
        {"a\nsdq=/sys/block/sdq\n", 1},
        {" \t=sdm\n", 1},
        {"hdc", 1},
    };
    for (const Case &c : cases) {
        coretest::WriteText(VEXO_SATA_TABLE, c.table);
        EXPECT_EQ(c.answer, VEXOSataDevEnum()) << c.table;
    }

    // A table that cannot be read: no disk, 0x0A00.
    ASSERT_EQ(0, unlink(VEXO_SATA_TABLE));
    ASSERT_EQ(0, mkdir(VEXO_SATA_TABLE, 0755));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VEXOSataDevEnum());
    EXPECT_EQ(VLIBC_E_READ, VLIBCErrGet());
}

}  // namespace
