// The kernel's USB device list, the device table /tmp/usbtab and the USB ID
// file: the input stands for all three (each reader takes the lines of its
// own form).
#include <string>

#include "../fuzz_target.h"
#include "platform/usb_devices.h"
#include "vexo/usb.h"

extern "C" int FuzzUsbDevices(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(platform::kUsbDevicesDebug, input));
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_USB_TABLE, input));
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_USB_ID_FILE, input));

    USB_DEV_INFO info{};
    for (const char *name : {"sdq", "sdu", "lp0", "usb1"}) {
        int bus = 0, dev = 0;
        if (VEXOUSBIGetNumByName(name, &bus, &dev) == 0) {
            USBDevInfoFromProc(name, &info, bus, dev);
        }
    }
    for (int bus = 1; bus <= 2; ++bus) {
        for (int dev = 1; dev <= 6; ++dev) {
            USBDevInfoFromProc("sdq", &info, bus, dev);
        }
    }
    char vendor[64], product[64];
    for (int id : {0x0781, 0x04b8, 0xffff, 0x0bda}) {
        VEXOUSBDevLookup(id, vendor, sizeof vendor, 0x5567, product, sizeof product);
        VEXOUSBDevLookup(id, vendor, 8, 0x0001, product, 8);
    }
    int need = 0;
    VEXOUSBDevEnum(0x1E, nullptr, 0, &need);
    return 0;
}
