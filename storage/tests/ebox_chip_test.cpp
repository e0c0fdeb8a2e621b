// Chip operations of both families against the chip model behind the GPIO
// files (tests/pmgpioshim): the words written, the model tables, the
// error-handling gate, and the GPIO semaphores between processes.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "ebox_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/as_user.h"
#include "vexo/ebox.h"
#include "vlibc/err.h"

namespace {

using disktest::SeverityOf;
using eboxtest::AddChip;
using eboxtest::Chip;
using eboxtest::EboxFixture;
using eboxtest::HostDir;
using eboxtest::TakeLog;

// The deviceid texts that Host0() writes into a chip's info file. The constant passed also picks
// the register model: kMarvell gives family=marvell, anything else family=sii.
constexpr char kSii[] = "3726";
constexpr char kMarvell[] = "9705";

// A chip on host0 with a register table.
Chip Host0(const char *deviceid, const char *unique, const std::string &table, const char *errorHandle = "no") {
    // Position matters here: the "0" after deviceid is the EMID, which makes the chip the head of
    // its unit, and "ata1" and "1" are the sata_host and port_no by which a further chip would
    // join it.
    Chip c{"host0", deviceid, "0", unique, "/dev/sdm,/dev/sdn", "ata1", "1", errorHandle};
    // This compares addresses, not text, so a Marvell chip must be asked for with kMarvell itself;
    // a literal "9705" at another address would get the family=sii table.
    c.table = std::string(deviceid == kMarvell ? "family=marvell\n" : "family=sii\n") + table;
    return c;
}

// The chip handle of host0 as it is now.
EBOX_HANDLE Handle0() {
    // Taken anew on each call because the slots are filled from the info file as it stands: after
    // AddChip() has rewritten host0, an older handle would still carry the operations of the
    // former model.
    EBOX_HANDLE h{};
    EXPECT_EQ(1, VEXOEboxHandleGet(HostDir("host0").c_str(), &h, 0));
    return h;
}

// Puts the host in front of chip words and leaves pauses alone: "w 0x200" becomes "host0 w 0x200",
// while "sleep 7" stays as it is, because the log names no host for it.
std::vector<std::string> On0(std::vector<std::string> events) {
    for (std::string &e : events) {
        if (e.rfind("w ", 0) == 0 || e.rfind("r ", 0) == 0) {
            e = "host0 " + e;
        }
    }
    return events;
}

// The words of a Marvell read of register r (selection c): c, c without the
// read strobe, the value given, c again.
std::vector<std::string> MarvellRead(const char *c, const char *strobed, const char *value) {
    // An idle word carries 0x300; the middle step of a read drops 0x200, that of a write drops
    // 0x100. Register 18 selects 0x800, so a read sends 0xb00, 0x900, 0xb00, while writing 0x413
    // sends 0x713, 0x613, 0x713.
    return {std::string("w ") + c, std::string("w ") + strobed, std::string("r ") + value, std::string("w ") + c};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The reads of a Silicon Image all-input word: LED group (3), group 4, group 5.
std::vector<std::string> SiiInputs(const char *g3, const char *g4, const char *g5) {
    // A group is selected by its number times 0x80, so 3, 4 and 5 give 0x180, 0x200 and 0x280. One
    // output word holds LED, fan and RAID bits together, which is why a change to one of them
    // reads these groups first.
    return {"w 0x180", std::string("r ") + g3, "w 0x200", std::string("r ") + g4, "w 0x280", std::string("r ") + g5};
}

TEST(EboxChip, WordSequences) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    using Op = std::function<int(EBOX_HANDLE *)>;
    // One row runs one operation on a fresh host0. op folds what it sees into one int for rc, and
    // log lists the words and pauses in order, so an empty log states that the chip was not
    // touched.
    struct Case {
        const char *name;
        Chip chip;
        Op op;
        int rc;
        std::vector<std::string> log;  // without "host0 " before the words
    };
    // The SiI input groups are shifted into the layout of the output word before a bit is changed.
    // For FanControl(3), group 3 gives 0x4 >> 2 = 0x1, group 4 gives 0x8 << 2 = 0x20 and group 5
    // gives 0xc << 9 = 0x1800, together 0x1821; the fan mode clears 0x20 and sets 0x400, so 0x1c01
    // is written. A Marvell LED change stays within one register: 0x80 in register 17 plus 0x02
    // for LED 1 goes out as 0x782.
    const Case cases[] = {
        {"SiI read of group 4", Host0(kSii, "KE206", "g4=0x8\n"),
         [](EBOX_HANDLE *h) {
             unsigned v = 0;
             // -1 stands for a refused read, so a failure cannot be taken for a register that
             // holds 0.
             return h->ops.GpioRead(h, 4, &v) ? static_cast<int>(v) : -1;
         },
         8, {"w 0x200", "r 0x8"}},
        {"Marvell read of register 18", Host0(kMarvell, "KR314", "r18=0x20\n"),
         [](EBOX_HANDLE *h) {
             unsigned v = 0;
             return h->ops.GpioRead(h, 18, &v) ? static_cast<int>(v) : -1;
         },
         0x20, MarvellRead("0xb00", "0x900", "0x20")},
        {"Marvell write of 0x413", Host0(kMarvell, "KR314", ""),
         [](EBOX_HANDLE *h) { return h->ops.GpioWrite(h, 0x413); }, 1, {"w 0x713", "w 0x613", "w 0x713"}},
        {"Marvell register 31 cannot be selected", Host0(kMarvell, "KR314", ""),
         [](EBOX_HANDLE *h) {
             unsigned v = 0;
             // Cleared first, so that the code found afterwards was set by this read and is not
             // left over from an earlier row.
             VLIBCErrCodeSet(0);
             const bool refused = h->ops.GpioRead(h, 31, &v) == 0 && VLIBCErrGet() == VEXO_EBOX_E_GPIO;
             // 255 is the answer for a register that cannot be selected. Both refusals must hold
             // for the result 1, and the empty log shows that they come before a word is sent.
             return h->ops.GpioCmdGet(h, 31) == 255 && refused ? 1 : 0;
         },
         1, {}},
        {"SiI FanControl(3) on the word 0x1821", Host0(kSii, "KE206", "g3=0x4\ng4=0x8\ng5=0xc\n"),
         [](EBOX_HANDLE *h) { return h->ops.FanControl(h, 3); }, 1,
         Concat({SiiInputs("0x4", "0x8", "0xc"), {"w 0x1c01"}})},
        {"SiI LED of disk 2 of 5", Host0(kSii, "KE206", "g3=0x40\n"),
         [](EBOX_HANDLE *h) { return h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 2, 5); }, 1,
         Concat({SiiInputs("0x40", "0x0", "0x0"), {"w 0x14"}})},
        {"SiI LED of disk 5 of 5", Host0(kSii, "KE206", ""),
         [](EBOX_HANDLE *h) { return h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 5, 5); }, 0, {}},
        {"SiI LED of a unit that is off", Host0(kSii, "KE206", "g3=0x2\n"),
         [](EBOX_HANDLE *h) { return h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 0, 5); }, 0,
         {"w 0x180", "r 0x2"}},
        {"SiI RAID-ready LED 2", Host0(kSii, "KE206", "g5=0x4\n"),
         [](EBOX_HANDLE *h) { return h->ops.LedRaidReadyControl(h, EBOX_RAID_LED_2); }, 1,
         Concat({SiiInputs("0x0", "0x0", "0x4"), {"w 0x1000"}})},
        {"SiI PowerControl(1) on a unit already on", Host0(kSii, "KE206", ""),
         [](EBOX_HANDLE *h) { return h->ops.PowerControl(h, 1); }, 0, {"w 0x200", "r 0x0"}},
        {"Marvell PowerControl(1) on a unit already on", Host0(kMarvell, "KR314", "r18=0x20\n"),
         [](EBOX_HANDLE *h) { return h->ops.PowerControl(h, 1); }, 0, MarvellRead("0xb00", "0x900", "0x20")},
        {"SiI PowerControl(0): a pulse of 7 s", Host0(kSii, "KE206", ""),
         [](EBOX_HANDLE *h) { return h->ops.PowerControl(h, 0); }, 1,
         {"w 0x200", "r 0x0", "w 0x40", "sleep 7", "w 0x0"}},
        {"SiI PowerControl(1): a pulse of 5 ms", Host0(kSii, "KE206", "g4=0x2\n"),
         [](EBOX_HANDLE *h) { return h->ops.PowerControl(h, 1); }, 1,
         {"w 0x200", "r 0x2", "w 0x40", "usleep 5000", "w 0x0"}},
        {"Marvell PowerControl(0): a pulse of 7 s", Host0(kMarvell, "KR314", "r18=0x20\nr20=0x3\n"),
         [](EBOX_HANDLE *h) { return h->ops.PowerControl(h, 0); }, 1,
         Concat({MarvellRead("0xb00", "0x900", "0x20"),
                 {"w 0x1310", "w 0x1210", "w 0x1310", "sleep 7", "w 0x1300", "w 0x1200", "w 0x1300"}})},
        // Without the present power state a pulse could do the opposite of what was asked.
        {"SiI PowerControl with the power state unknown", Host0(kSii, "KE206", ""),
         [](EBOX_HANDLE *h) {
             // The stub sits in this row's own handle and the next row takes a new one, so nothing
             // has to be put back.
             h->ops.IsPowerOn = [](EBOX_HANDLE *, unsigned *) { return -1; };
             return h->ops.PowerControl(h, 0) + h->ops.PowerControl(h, 1);
         },
         0, {}},
        {"Marvell LED of disk 1 of 3", Host0(kMarvell, "KR314", "r17=0x80\n"),
         [](EBOX_HANDLE *h) { return h->ops.LedDiskStatusControl(h, EBOX_DISK_LED_ON, 1, 3); }, 1,
         Concat({MarvellRead("0x700", "0x500", "0x80"), {"w 0x782", "w 0x682", "w 0x782"}})},
        {"Marvell fan speed 5", Host0(kMarvell, "KR205", "r20=0x2e\n"),
         [](EBOX_HANDLE *h) { return h->ops.FanControl(h, 5); }, 1,
         Concat({MarvellRead("0x1300", "0x1100", "0x2e"), {"w 0x132d", "w 0x122d", "w 0x132d"}})},
        {"SiI buzzer mute strobe", Host0(kSii, "KR312", "g3=0x4\n"),
         [](EBOX_HANDLE *h) { return h->ops.PsuBuzzerMute(h); }, 1,
         Concat({SiiInputs("0x4", "0x0", "0x0"), {"w 0x1", "usleep 10", "w 0x2001", "usleep 10", "w 0x1"}})},
        {"Marvell buzzer mute strobe", Host0(kMarvell, "KR314", "r17=0x21\n"),
         [](EBOX_HANDLE *h) { return h->ops.PsuBuzzerMute(h); }, 1,
         Concat({MarvellRead("0x700", "0x500", "0x21"),
                 {"w 0x701", "w 0x601", "w 0x701", "usleep 10", "w 0x721", "w 0x621", "w 0x721", "usleep 10",
                  "w 0x701", "w 0x601", "w 0x701"}})},
        {"SiI PowerBtnDisableSet(1) on a button already disabled", Host0(kSii, "KE206", "g5=0x10\n"),
         [](EBOX_HANDLE *h) { return h->ops.PowerBtnDisableSet(h, 1); }, 1, {"w 0x280", "r 0x10"}},
        {"SiI PowerBtnDisableSet(1)", Host0(kSii, "KE102", ""),
         [](EBOX_HANDLE *h) { return h->ops.PowerBtnDisableSet(h, 1); }, 1,
         Concat({{"w 0x280", "r 0x0"}, SiiInputs("0x0", "0x0", "0x0"), {"w 0x8000"}})},
        {"Marvell PowerBtnDisableSet(1) on a button already disabled", Host0(kMarvell, "KR205", "r20=0x20\n"),
         [](EBOX_HANDLE *h) { return h->ops.PowerBtnDisableSet(h, 1); }, 1,
         MarvellRead("0x1300", "0x1100", "0x20")},
        {"KR312 fan mask: first and third fan swapped", Host0(kSii, "KR312", "g6=0x4\n"),
         [](EBOX_HANDLE *h) { return h->ops.WhichFanErr(h, nullptr); }, 0x4,
         {"w 0x300", "r 0x4", "usleep 100000", "w 0x300", "r 0x4", "usleep 100000", "w 0x300", "r 0x4"}},
        {"KE206 fan mask in group 1", Host0(kSii, "KE206", "g1=0x8\n"),
         [](EBOX_HANDLE *h) { return h->ops.WhichFanErr(h, nullptr); }, 0x2,
         {"w 0x80", "r 0x8", "usleep 100000", "w 0x80", "r 0x8", "usleep 100000", "w 0x80", "r 0x8"}},
        {"one-fan unit with a failed fan", Host0(kSii, "KE102", "g4=0x1\n"),
         [](EBOX_HANDLE *h) { return h->ops.WhichFanErr(h, nullptr); }, 1, {"w 0x200", "r 0x1"}},
        {"Marvell failed fans", Host0(kMarvell, "KR205", "r18=0x25\n"),
         [](EBOX_HANDLE *h) { return h->ops.WhichFanErr(h, nullptr); }, 0x5,
         Concat({MarvellRead("0xb00", "0x900", "0x25"), MarvellRead("0xb00", "0x900", "0x25")})},
        {"SiI power supplies", Host0(kSii, "KR312", "g4=0x60\n"),
         [](EBOX_HANDLE *h) {
             // Starts at -1 so that a call that leaves it alone shows: 2 * 10 - 1 is 19, not 23.
             int bits = -1;
             // The return value 2 and the mask 3 fold to 23. The mask is group 4's 0x60 moved down
             // by five bits.
             return h->ops.RedundantPowerStatGet(h, &bits) * 10 + bits;
         },
         23, {"w 0x200", "r 0x60"}},
        {"Marvell fan speed read", Host0(kMarvell, "KR314", "r18=0x20\nr20=0x1\n"),
         [](EBOX_HANDLE *h) { return h->ops.FanSpeedGet(h); }, 5,
         Concat({MarvellRead("0xb00", "0x900", "0x20"), MarvellRead("0xb00", "0x900", "0x20"),
                 MarvellRead("0xb00", "0x900", "0x20"), MarvellRead("0x1300", "0x1100", "0x1")})},
        // In error handling nothing touches the chip.
        {"SiI in error handling: FanSpeedGet", Host0(kSii, "KE206", "", "yes"),
         [](EBOX_HANDLE *h) { return h->ops.FanSpeedGet(h); }, 6, {}},
        {"SiI in error handling: IsPowerOn", Host0(kSii, "KE206", "", "yes"),
         [](EBOX_HANDLE *h) { return h->ops.IsPowerOn(h, nullptr); }, 1, {}},
        {"SiI in error handling: SwitchModeGet", Host0(kSii, "KE206", "", "yes"),
         [](EBOX_HANDLE *h) {
             VLIBCErrCodeSet(0);
             // Folds result and error code into one number: the code, 0x2A00 for a GPIO error,
             // stays in the low 16 bits and the result goes above them.
             return h->ops.SwitchModeGet(h) * 0x10000 + VLIBCErrGet();
         },
         -2 * 0x10000 + VEXO_EBOX_E_GPIO, {}},
        {"SiI in error handling: RedundantPowerStatGet", Host0(kSii, "KR312", "", "yes"),
         [](EBOX_HANDLE *h) {
             int bits = -1;
             // The same 23 as from a chip that reads 0x60, but here it is a fixed answer given
             // without a look at the chip.
             return h->ops.RedundantPowerStatGet(h, &bits) * 10 + bits;
         },
         23, {}},
        {"SiI in error handling: MaxDiskGet", Host0(kSii, "KE206", "", "yes"),
         [](EBOX_HANDLE *h) { return h->ops.MaxDiskGet(h); }, -1, {}},
        {"Marvell in error handling: SwitchModeGet", Host0(kMarvell, "KR314", "", "yes"),
         [](EBOX_HANDLE *h) { return h->ops.SwitchModeGet(h); }, -2, {}},
        {"Marvell in error handling: PowerControl", Host0(kMarvell, "KR314", "", "yes"),
         [](EBOX_HANDLE *h) { return h->ops.PowerControl(h, 0); }, 1, {}},
        {"Marvell in error handling: LedDiskLight", Host0(kMarvell, "KR314", "", "yes"),
         [](EBOX_HANDLE *h) { return h->ops.LedDiskLight(h, 1); }, 0, {}},
        // A state that cannot be read fails the operation.
        {"SiI error state unknown", Host0(kSii, "KE206", "", "maybe"),
         [](EBOX_HANDLE *h) { return h->ops.IsPowerOn(h, nullptr); }, -1, {}},
        {"Marvell error state unknown", Host0(kMarvell, "KR314", "", "maybe"),
         [](EBOX_HANDLE *h) {
             VLIBCErrCodeSet(0);
             // With result 0 the sum is the bare error code: an error_handle of "maybe" counts as
             // a GPIO error and is not taken for "no".
             return h->ops.LedRaidReadyControl(h, 1) * 0x10000 + VLIBCErrGet();
         },
         VEXO_EBOX_E_GPIO, {}},
        {"SiI mode refused", Host0(kSii, "KE206", ""),
         [](EBOX_HANDLE *h) { return h->ops.LedDiskStatusAllControl(h, 5) + h->ops.FanControl(h, 10); }, 0, {}},
        {"Marvell mode refused", Host0(kMarvell, "KR314", ""),
         [](EBOX_HANDLE *h) {
             VLIBCErrCodeSet(0);
             // Mode 3 is refused as an argument error, in contrast to the GPIO error of the row
             // with the unknown error state.
             return h->ops.LedRaidReadyControl(h, 3) * 0x10000 + VLIBCErrGet();
         },
         VLIBC_E_ARG, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the handle is taken, because the handle gets its family and model from
        // these files.
        AddChip(sb, c.chip);
        EBOX_HANDLE h = Handle0();
        // Empties the log after the handle is taken, so that what is compared below comes from the
        // operation alone.
        TakeLog();
        EXPECT_EQ(c.rc, c.op(&h));
        EXPECT_EQ(On0(c.log), TakeLog());
    }
    // The lines of the refused LED mode 5 and fan mode 10, whose summed result 0 does not tell the
    // reason.
    EXPECT_TRUE(sb.SyslogHas("Unsupport disk status led control"));
    EXPECT_TRUE(sb.SyslogHas("Unsupport fan control"));
}

TEST(EboxChip, AllInputWordAndGpioAccess) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    // A further chip of a KR312 unit reads its disk LEDs from group 6.
    Chip further{"host0", kSii, "1", "KR312", "/dev/sdp", "ata1"};
    further.table = "family=sii\nledgroup=6\ng6=0x14\ng4=0x18\ng5=0x1c\n";
    AddChip(sb, further);
    VEXO_SANDBOX_BODY(sb);

    EBOX_HANDLE h = Handle0();
    unsigned word = 0;
    ASSERT_EQ(1, EBox3xxxAllInputInfoGet(&h, &word));
    // Group 6 gives 0x14 >> 2 = 0x5. In group 4, 0x8 becomes 0x20 and 0x10 becomes 0x400; in group
    // 5, 0xc becomes 0x1800 and 0x10 becomes 0x8000. The whole word is 0x9c25.
    EXPECT_EQ(0x5 | 0x20 | 0x400 | 0x1800 | 0x8000u, word);
    EXPECT_EQ(On0({"w 0x300", "r 0x14", "w 0x200", "r 0x18", "w 0x280", "r 0x1c"}), TakeLog());
    // A group that shows the unit off gives no word.
    sb.WriteFile(std::string(eboxtest::kGpioDir) + "/host0", "family=sii\nledgroup=6\ng6=0x2\n");
    // Bit 0x2 of the LED group marks the unit as off. The call fails and also clears word, which
    // still held 0x9c25 from the call above.
    EXPECT_EQ(0, EBox3xxxAllInputInfoGet(&h, &word));
    EXPECT_EQ(0u, word);

    // The shared GPIO helpers, with and without the semaphore.
    unsigned value = 0;
    // This helper hands back the raw register, 0x2 from group 6, without the shift that the
    // all-input word applies.
    EXPECT_EQ(1, EboxGpioInfoGet(6, &h, &value, 1));
    EXPECT_EQ(2u, value);
    EXPECT_EQ(1, EboxGpioInfoSet(&h, 0x14, 0));
    EXPECT_EQ(1, EboxGpioFileWrite(&h, 0xabc));
    TakeLog();
    EBOX_HANDLE bare = h;
    // The copy keeps its paths but has no slots. The helpers then return 1 without doing anything:
    // value keeps its 77 and the log stays empty.
    bare.ops = EBOX_OPS{};
    value = 77;
    EXPECT_EQ(1, EboxGpioInfoGet(6, &bare, &value, 1));
    EXPECT_EQ(1, EboxGpioInfoSet(&bare, 1, 1));
    EXPECT_EQ(77u, value);
    EXPECT_TRUE(TakeLog().empty());
    // Argument checks of the Silicon Image reader.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, h.ops.GpioRead(&h, 0, &value));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(0, h.ops.GpioRead(&h, 4, nullptr));

    // A GPIO file that cannot be written: the step fails with 0x2A00.
    unlink((std::string(eboxtest::kGpioDir) + "/host0").c_str());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, EboxGpioInfoGet(4, &h, &value, 1));
    EXPECT_EQ(VEXO_EBOX_E_GPIO, VLIBCErrGet());
    // Severity 3 is LOG_ERR. SeverityOf() gives -1 for a missing text, so this checks both that
    // the line is there and its level.
    EXPECT_EQ(3, SeverityOf(sb, "Read GPIO fail"));
    EXPECT_EQ(0, EboxGpioInfoSet(&h, 1, 0));
    EXPECT_EQ(3, SeverityOf(sb, "Write GPIO fail"));
    EXPECT_EQ(0, EboxGpioFileWrite(&h, 1));
    EXPECT_EQ(0, EboxGpioFileWrite(nullptr, 1));
}

TEST(EboxChip, ModelTables) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // A name is looked up in the table of its chip's family, and case counts: KR205 is known to
    // 9705 but not to 3726, KE206 the other way round, and "ke206" matches nothing. An unknown
    // model gives "Unknown" and -1 for both counts, not 0.
    struct Case {
        const char *deviceid;
        const char *unique;
        const char *text;
        int disks;
        int fans;
    } cases[] = {
        {kSii, "KE2", "Vexotron-KE2", 5, 1},          {kSii, "KE205", "Vexotron-KE205", 5, 1},
        {kSii, "KE206", "Vexotron-KE206", 5, 2},      {kSii, "KE102", "Vexotron-KE102", 2, 1},
        {kSii, "KR2", "Vexotron-KR2", 4, 1},          {kSii, "KR204", "Vexotron-KR204", 4, 1},
        {kSii, "KE312", "Vexotron-KE312", 3, 4},      {kSii, "KR312", "Vexotron-KR312", 3, 4},
        {kSii, "KR312xp", "Vexotron-KR312xp", 3, 4},  {kMarvell, "KR205", "Vexotron-KR205", 4, 3},
        {kMarvell, "KR314", "Vexotron-KR314", 3, 4},  {kMarvell, "KR314xp", "Vexotron-KR314xp", 3, 4},
        {kSii, "KR205", "Unknown", -1, -1},           {kMarvell, "KE206", "Unknown", -1, -1},
        {kSii, "ke206", "Unknown", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.deviceid) + " " + c.unique);
        AddChip(sb, {"host0", c.deviceid, "0", c.unique, "/dev/sdm"});
        EBOX_HANDLE h = Handle0();
        EXPECT_STREQ(c.text, h.ops.UniqueGet(&h));
        EXPECT_EQ(c.disks, EboxMaxDiskGet(&h));
        EXPECT_EQ(c.fans, EboxMaxFanGet(&h));
    }
    // The family test accepts text around the number, as in "SiI3826" and "88SM9705", and answers
    // 0 for a null deviceid.
    EXPECT_EQ(1, EboxIs3xxx("SiI3826"));
    EXPECT_EQ(0, EboxIs3xxx("9705"));
    EXPECT_EQ(1, EboxIs9705("88SM9705"));
    EXPECT_EQ(0, EboxIs9705(nullptr));
    EXPECT_EQ(-1, EboxMaxDiskGet(nullptr));
}

// The semaphore of host hostNo as the kernel holds it: its value, or -1.
int SemValue(int hostNo) {
    // Without IPC_CREAT this opens an existing set and makes none, so looking cannot create the
    // semaphore that a test expects to be missing.
    int id = semget(VEXO_EBOX_SEM_KEY + hostNo, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

TEST(EboxChip, TheGpioSemaphore) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, {"host3", kSii, "0", "KE206", "/dev/sdm"});
    VEXO_SANDBOX_BODY(sb);

    // Made with the handle: key 0x10953726 + host number, root's alone (0600), free.
    EXPECT_EQ(-1, SemValue(3));
    EBOX_HANDLE h{};
    ASSERT_EQ(1, VEXOEboxHandleGet(HostDir("host3").c_str(), &h, 3));
    const int id = semget(VEXO_EBOX_SEM_KEY + 3, 1, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(id, h.Semid);
    struct semid_ds ds {};
    // semctl() takes its fourth argument as a union that the caller has to declare; for IPC_STAT
    // the kernel fills the record that buf points to.
    union {
        int val;
        struct semid_ds *buf;
    } arg;
    arg.buf = &ds;
    ASSERT_EQ(0, semctl(id, 0, IPC_STAT, arg));
    EXPECT_EQ(0600, ds.sem_perm.mode & 0777);
    EXPECT_EQ(1, SemValue(3));
    // A second handle opens the same one; Wait and Signal take and give it.
    EBOX_HANDLE again{};
    // Both handles have to name the same set, or two processes could each hold a semaphore of
    // their own and use the chip together.
    ASSERT_EQ(1, VEXOEboxHandleGet(HostDir("host3").c_str(), &again, 3));
    EXPECT_EQ(id, again.Semid);
    EXPECT_EQ(1, VEXOEBox3xxxWait(&h));
    EXPECT_EQ(0, SemValue(3));
    EXPECT_EQ(1, VEXOEBox3xxxSignal(&h));
    EXPECT_EQ(1, SemValue(3));
    // A negative id is got again.
    again.Semid = -1;
    // Wait gets the id again by the host number and stores it in the handle, so the Signal that
    // follows works on the same set.
    EXPECT_EQ(1, VEXOEBox3xxxWait(&again));
    EXPECT_EQ(id, again.Semid);
    EXPECT_EQ(1, VEXOEBox3xxxSignal(&again));
    // A semaphore removed under the handle: semop fails and is logged.
    ASSERT_EQ(0, semctl(id, 0, IPC_RMID));
    EXPECT_EQ(0, VEXOEBox3xxxWait(&h));
    // The kernel reports EINVAL for an id that no longer exists and EIDRM for a set removed during
    // the call, so both texts are accepted.
    EXPECT_TRUE(sb.SyslogHas("semop fail semid " + std::to_string(id) + " errno " + std::to_string(EINVAL)) ||
                sb.SyslogHas("semop fail semid " + std::to_string(id) + " errno " + std::to_string(EIDRM)));
    EXPECT_EQ(0, VEXOEBox3xxxWait(nullptr));
}

// A chip's key is a name anyone may take: another user's set made first at it (and set to 0,
// which would stop every transaction of the chip) is made anew, root's alone.
TEST(EboxChip, AnotherUsersGpioSemaphoreIsMadeAnew) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, {"host4", kSii, "0", "KE206", "/dev/sdm"});
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, vexotest::AsUser(65534, [] {
        // IPC_EXCL makes the call fail if the set exists, so success proves that this user created
        // it.
        const int id = semget(VEXO_EBOX_SEM_KEY + 4, 1, IPC_CREAT | IPC_EXCL | 0666);
        return id >= 0 && semctl(id, 0, SETVAL, 0) == 0;
    }));
    EBOX_HANDLE h{};
    ASSERT_EQ(1, VEXOEboxHandleGet(HostDir("host4").c_str(), &h, 4));
    // Had the other user's set been kept with its value 0, this Wait would block instead of
    // returning 1.
    EXPECT_EQ(1, VEXOEBox3xxxWait(&h));
    EXPECT_EQ(1, VEXOEBox3xxxSignal(&h));
    struct semid_ds ds {};
    ASSERT_EQ(0, semctl(h.Semid, 0, IPC_STAT, &ds));
    // IPC_SET can change a set's owner but not its creator, so a cuid of 0 shows a new set and not
    // the old one handed over.
    EXPECT_EQ(0u, ds.sem_perm.cuid);
    EXPECT_EQ(0600u, ds.sem_perm.mode & 0777);
    EXPECT_EQ(1, SemValue(4));
    EXPECT_TRUE(sb.SyslogHas("the GPIO semaphore of host 4 was not root's alone: made anew"));
}

// Two processes switch LEDs of one chip at once: every read-modify-write
// (the three input reads and the output word) stands whole in the chip's log.
TEST(EboxChip, TransactionsOfTwoProcessesNeverInterleave) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, Host0(kSii, "KE206", ""));
    VEXO_SANDBOX_BODY(sb);

    // Has to be even: the last round, i = 59, is then odd and switches the LED on, as the check of
    // out=0x3 needs.
    constexpr int kRounds = 60;
    int go[2];
    ASSERT_EQ(0, pipe(go));
    std::vector<pid_t> pids;
    for (unsigned led = 0; led < 2; ++led) {
        // Without the flush, text still in the stdio buffers would be copied into the child and
        // could be written twice.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            char c;
            // The child has to close its own copy of the write end, or its read would wait for an
            // end of file that cannot come.
            close(go[1]);
            // Nothing is written to the pipe: read returns 0 once the last write end is closed,
            // which starts both children together.
            if (read(go[0], &c, 1) != 0) {
                _exit(2);
            }
            EBOX_HANDLE h{};
            if (!VEXOEboxHandleGet(HostDir("host0").c_str(), &h, 0)) {
                _exit(3);
            }
            for (int i = 0; i < kRounds; ++i) {
                const int mode = i % 2 == 0 ? EBOX_DISK_LED_OFF : EBOX_DISK_LED_ON;  // on at the end
                if (!h.ops.LedDiskStatusControl(&h, mode, led, 5)) {
                    _exit(4);
                }
            }
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }

    const std::vector<eboxtest::Event> events = eboxtest::TakeEvents();
    // Two processes times 60 rounds times 7 lines is 840: six lines for the three group reads and
    // one for the output word.
    ASSERT_EQ(size_t(2 * kRounds * 7), events.size());
    int switches = 0;
    for (size_t i = 0; i < events.size(); i += 7) {
        // k counts the lines from i on that carry the same pid, up to 7; a smaller k is the place
        // where the other process got in.
        size_t k = 1;
        while (k < 7 && events[i + k].pid == events[i].pid) {
            ++k;
        }
        ASSERT_EQ("host0 w 0x180", events[i].what) << "line " << i;
        ASSERT_EQ(7u, k) << "a transaction interleaved at line " << i + k;
        // Counts changes of process between whole transactions. A single change would mean that
        // one process ran after the other had finished, which passes the checks above without
        // testing the semaphore; hence more than one is required.
        if (i > 0 && events[i].pid != events[i - 1].pid) {
            ++switches;
        }
    }
    EXPECT_GT(switches, 1) << "the two processes never ran at the same time";
    // No update was lost: both LEDs are lit.
    const std::string table = coretest::ReadText(std::string(eboxtest::kGpioDir) + "/host0");
    // LED 0 is bit 0x1 and LED 1 is 0x2. A word built from inputs read before the other process's
    // write would drop that process's bit. The newline keeps 0x3 from matching 0x30.
    EXPECT_NE(std::string::npos, table.find("out=0x3\n")) << table;
    EXPECT_EQ(1, SemValue(0));
}

// A process killed inside its transaction gives the chip back (undo on exit).
TEST(EboxChip, AHolderKilledInsideItsTransactionFreesTheChip) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EboxFixture(sb);
    AddChip(sb, Host0(kSii, "KE206", ""));
    VEXO_SANDBOX_BODY(sb);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("VEXO_SLEEPSHIM_MS", "1000000", 1);  // the 7 s of the pulse last until it is killed
        EBOX_HANDLE h{};
        _exit(VEXOEboxHandleGet(HostDir("host0").c_str(), &h, 0) && h.ops.PowerControl(&h, 0) ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    // The raw log puts the pid in front, so this line proves that the child has written the first
    // word of the pulse and has not yet sent the closing "w 0x0".
    const std::string pulse = std::to_string(pid) + " host0 w 0x40\n";
    // The deadline makes the test fail rather than hang when the child does not reach its pulse.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (coretest::ReadText(eboxtest::kGpioLog).find(pulse) == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(std::string::npos, coretest::ReadText(eboxtest::kGpioLog).find(pulse));
    EXPECT_EQ(0, SemValue(0));  // held, inside the pulse
    kill(pid, SIGKILL);
    int st = 0;
    // Reaping comes before the check: the kernel applies the undo during exit, before waitpid()
    // can return the process.
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    EXPECT_EQ(1, SemValue(0));
    // With the semaphore still held, the LED call would block and hide the failure reported just
    // above.
    if (SemValue(0) == 1) {
        EBOX_HANDLE h = Handle0();
        EXPECT_EQ(1, h.ops.LedDiskStatusControl(&h, EBOX_DISK_LED_ON, 1, 5));
    }
}

}  // namespace
