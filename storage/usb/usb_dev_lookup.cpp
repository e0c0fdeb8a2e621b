// Vendor and product names from the local USB ID list (the layout of usb.ids):
// a vendor line is the vendor's 4 hexadecimal digits and its name; the product
// lines of that vendor follow it, each a tab, the product's 4 digits and its name.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "vexo/usb.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("usb_dev_lookup");

namespace {

constexpr int kLinuxFoundation = 0x1D6B;

// The name after the first skip characters of a line, trimmed, into the buffer (cut to fit).
void TakeName(const char *line, size_t skip, char *buf, int cb) {
    if (cb <= 0) {
        return;
    }
    std::string name(line + skip);
    VLIBCStrTrimSpace(name.data(), nullptr);
    snprintf(buf, static_cast<size_t>(cb), "%s", name.c_str());
}

}  // namespace

extern "C" int VEXOUSBDevLookup(int vendorId, char *szVendor, int cbVendor, int productId, char *szProduct,
                                int cbProduct) try {
    if (!szVendor || !szProduct || cbVendor < 0 || cbProduct < 0) {
        return -1;
    }
    if (vendorId == kLinuxFoundation) {
        return 0;
    }
    char vendorKey[32], productKey[32];
    snprintf(vendorKey, sizeof vendorKey, "%04lx", static_cast<unsigned long>(static_cast<unsigned>(vendorId)));
    snprintf(productKey, sizeof productKey, "\t%04lx", static_cast<unsigned long>(static_cast<unsigned>(productId)));
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_USB_ID_FILE);
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeLine([&line] { free(line); });
    ssize_t n;
    while ((n = getline(&line, &cap, fp.get())) >= 0) {
        if (n >= 4 && strncasecmp(line, vendorKey, 4) == 0) {
            break;
        }
    }
    if (n < 0) {
        return -1;
    }
    TakeName(line, 4, szVendor, cbVendor);
    while ((n = getline(&line, &cap, fp.get())) >= 0) {
        if (line[0] != '\t') {
            return 0;  // the vendor's products end here
        }
        if (n >= 5 && strncasecmp(line, productKey, 5) == 0) {
            TakeName(line, 5, szProduct, cbProduct);
            return 0;
        }
    }
    return -1;
} VLIBC_CATCH_ALL(-1)
