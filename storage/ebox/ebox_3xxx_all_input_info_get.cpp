// The Silicon Image output word as the chip's inputs show it: the chip does
// not read its output word back, so every read-modify-write rebuilds it.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_all_input_info_get");

namespace {

// Bit b of value as bit to.
unsigned BitAs(unsigned value, int b, int to) { return ((value >> b) & 1u) << to; }

}  // namespace

extern "C" int EBox3xxxAllInputInfoGet(EBOX_HANDLE *pHandle, unsigned int *pWord) {
    if (!pHandle || !pWord) {
        return 0;
    }
    *pWord = 0;
    char unique[vexoebox::kIdSize];
    char emid[vexoebox::kIdSize];
    if (!VEXOEboxHostInfoDeviceUniqueGet(pHandle, unique, sizeof unique) ||
        !VEXOEboxHostInfoDeviceEmidGet(pHandle, emid, sizeof emid)) {
        return 0;
    }
    // Further chips of the multi-chip models show their disk LEDs in group 6.
    using vexoebox::IsLeadingPart;
    const bool multi = IsLeadingPart(unique, "KR312xp") || IsLeadingPart(unique, "KR312") || IsLeadingPart(unique, "KE312");
    const int ledGroup = multi && !IsLeadingPart(emid, "0") ? 6 : 3;
    unsigned leds = 0;
    if (!EboxGpioInfoGet(ledGroup, pHandle, &leds, 0)) {
        return 0;
    }
    if (!pHandle->ops.IsPowerOn) {
        VLIBC_LOG(LOG_ERR, "IsPowerOn is not implemented");
        return 0;
    }
    if (pHandle->ops.IsPowerOn(pHandle, &leds) != 1) {
        return 0;
    }
    unsigned word = leds >> 2;
    unsigned g4 = 0;
    unsigned g5 = 0;
    if (!EboxGpioInfoGet(4, pHandle, &g4, 0)) {
        return 0;
    }
    word |= BitAs(g4, 3, 5) | BitAs(g4, 4, 10);
    if (!EboxGpioInfoGet(5, pHandle, &g5, 0)) {
        return 0;
    }
    word |= BitAs(g5, 2, 11) | BitAs(g5, 3, 12) | BitAs(g5, 4, 15);
    *pWord = word;
    return 1;
}

namespace vexoebox {

int Sii3xxxUpdate(const char *unit, EBOX_HANDLE *h, unsigned mask, unsigned bits, Report how) {
    return Transaction(unit, h, how, [&] {
        unsigned word = 0;
        if (!EBox3xxxAllInputInfoGet(h, &word)) {
            if (how == Report::kCode) {
                VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
            }
            return 0;
        }
        return EboxGpioInfoSet(h, ReplaceBits(word, mask, bits), 0);
    });
}

}  // namespace vexoebox
