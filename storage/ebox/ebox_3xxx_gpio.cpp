// GPIO access of Silicon Image chips: group g is selected by the word g << 7,
// output words are written unchanged.
#include "ebox_internal.h"

// Reads and writes a Silicon Image chip through its GPIO file, letting the handle's optional
// command slots translate the group or word first.
VLIBC_UNIT("ebox_3xxx_gpio");

namespace vexoebox {

// Group 5 gives 0x280.
int EBox3xxxGpioCmdGet(EBOX_HANDLE *, int group) { return group << 7; }

int EBox3xxxGpioRead(EBOX_HANDLE *h, int group, unsigned *pValue) {
    if (!h || group == 0 || !pValue) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    const int select = h->ops.GpioCmdGet ? h->ops.GpioCmdGet(h, group) : group;
    unsigned value = 0;
    // The select word must go out before the read; *pValue stays untouched if either step fails.
    if (!EboxGpioFileWrite(h, static_cast<unsigned>(select)) || !GpioFileRead(h, &value)) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return 0;
    }
    *pValue = value;
    return 1;
}

int EBox3xxxGpioWrite(EBOX_HANDLE *h, unsigned word) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    unsigned out = h->ops.GpioCmdGet2 ? static_cast<unsigned>(h->ops.GpioCmdGet2(h, static_cast<int>(word))) : word;
    if (h->ops.GpioCmdGet) {
        // With EBox3xxxGpioCmdGet in the slot this adds 0 << 7 = 0, which leaves the word as it
        // is.
        out |= static_cast<unsigned>(h->ops.GpioCmdGet(h, 0));
    }
    if (!EboxGpioFileWrite(h, out)) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return 0;
    }
    return 1;
}

}  // namespace vexoebox
