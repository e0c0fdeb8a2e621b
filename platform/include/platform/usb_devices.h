// The kernel's list of USB devices, in the text format of usbfs: one record per
// device, lines beginning "T:", "D:", "P:", "S:", "C:", "I:", "E:".
//
// The appliance's kernel shows it at /proc/bus/usb/devices.  Kernels without
// usbfs show the same text at /sys/kernel/debug/usb/devices (debugfs mounted);
// there the lines of active interfaces begin "I:*".
#ifndef PLATFORM_USB_DEVICES_H
#define PLATFORM_USB_DEVICES_H

#include <stdio.h>

namespace platform {

inline constexpr char kUsbDevicesProc[] = "/proc/bus/usb/devices";
inline constexpr char kUsbDevicesDebug[] = "/sys/kernel/debug/usb/devices";

// Opens the list for reading: procPath where it exists, else debugPath.
// nullptr with errno when neither opens.
FILE *UsbDevicesOpen(const char *procPath = kUsbDevicesProc, const char *debugPath = kUsbDevicesDebug);

}  // namespace platform

#endif
