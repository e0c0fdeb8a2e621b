// GPIO access of Marvell chips: register r (16-30) is selected by the word
// (r - 16) << 10; bit 8 is the write strobe and bit 9 the read strobe, both
// active low and high at rest.
#include <initializer_list>

#include "ebox_internal.h"

// Drives a Marvell chip's registers by writing words to the GPIO file in which a strobe bit falls
// and rises around a select code and data. Reads and writes send their sequences through
// WriteWords, while the Reg9705 helpers give the feature functions whole-register access with
// error codes. An update reads, changes and writes the register inside one Transaction, so the
// bits outside the mask survive.
VLIBC_UNIT("ebox_9705_gpio");

namespace {

constexpr unsigned kWriteStrobe = 0x100;
constexpr unsigned kReadStrobe = 0x200;
constexpr unsigned kAtRest = kWriteStrobe | kReadStrobe;
// Cannot clash with a real select code, as those are multiples of 0x400.
constexpr int kNoRegister = 255;

// The words in order; false (0x2A00) at the first that cannot be written.
bool WriteWords(EBOX_HANDLE *h, std::initializer_list<unsigned> words) {
    for (unsigned w : words) {
        if (!EboxGpioFileWrite(h, w)) {
            VLIBC_ERR(VEXO_EBOX_E_GPIO);
            return false;
        }
    }
    return true;
}

}  // namespace

namespace vexoebox {

// Register 17 gives 0x400 and register 20 gives 0x1000.
int EBox9705GpioCmdGet(EBOX_HANDLE *, int reg) { return reg >= 16 && reg <= 30 ? (reg - 16) << 10 : kNoRegister; }

int EBox9705GpioRead(EBOX_HANDLE *h, int reg, unsigned *pValue) {
    if (!h || !pValue) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    const int select = h->ops.GpioCmdGet ? h->ops.GpioCmdGet(h, reg) : reg;
    if (select == kNoRegister) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return 0;
    }
    const unsigned c = static_cast<unsigned>(select) | kAtRest;
    unsigned value = 0;
    // The select code goes out with both strobes high before the read strobe falls; the value is
    // then read while it is low.
    if (!WriteWords(h, {c, c & ~kReadStrobe})) {
        return 0;
    }
    if (!GpioFileRead(h, &value)) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return 0;
    }
    *pValue = value;
    // Returns the read strobe to rest; if that fails the result is 0 although *pValue is already
    // set.
    return WriteWords(h, {c}) ? 1 : 0;
}

int EBox9705GpioWrite(EBOX_HANDLE *h, unsigned word) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    const unsigned b = word | kAtRest;
    // Only bit 8 moves between the three words: 0x1010 goes out as 0x1310, 0x1210, 0x1310.
    return WriteWords(h, {b, b & ~kWriteStrobe, b}) ? 1 : 0;
}

bool Reg9705Select(const char *unit, EBOX_HANDLE *h, int reg, unsigned *pSel) {
    const int select = h->ops.GpioCmdGet ? h->ops.GpioCmdGet(h, reg) : reg;
    if (select == kNoRegister) {
        VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
        return false;
    }
    *pSel = static_cast<unsigned>(select);
    return true;
}

bool Reg9705Get(const char *unit, EBOX_HANDLE *h, int reg, unsigned *pValue) {
    if (!EboxGpioInfoGet(reg, h, pValue, 1)) {
        VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
        return false;
    }
    return true;
}

int Reg9705Update(const char *unit, EBOX_HANDLE *h, int reg, unsigned mask, unsigned bits) {
    unsigned sel = 0;
    if (!Reg9705Select(unit, h, reg, &sel)) {
        return 0;
    }
    return Transaction(unit, h, Report::kCode, [&] {
        unsigned value = 0;
        if (!EboxGpioInfoGet(reg, h, &value, 0)) {
            VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
            return 0;
        }
        // The select code must travel with the data: for register 20, mask 0x3 and bits 2 turn a
        // value of 0x21 into the word 0x1022.
        if (!EboxGpioInfoSet(h, sel | ReplaceBits(value, mask, bits), 0)) {
            VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
            return 0;
        }
        return 1;
    });
}

}  // namespace vexoebox
