// The appliance's platform control device, /dev/vexobios, as its driver takes
// requests.  The request numbers are built with the kernel's _IOC macros from
// their direction, type, number and argument size, so they hold on whatever
// platform this is built for.  Usable from C and C++ (the device's test
// stand-in is written in C).
#ifndef PLATFORM_VEXOBIOS_H
#define PLATFORM_VEXOBIOS_H

#include <stdint.h>
#include <sys/ioctl.h>

#define VEXOBIOS_DEVICE "/dev/vexobios"

// Bytes of command data a front-panel command can carry through the device.
#define VEXOBIOS_UART_DATA_SIZE 128

// One front-panel command handed to the device on models without a second
// serial port: the command code, the caller's length and up to 127 data bytes,
// the last byte always zero.
typedef struct {
    int32_t code;
    int32_t length;
    char data[VEXOBIOS_UART_DATA_SIZE];
} BIOS_UART_COMMAND;

#ifdef __cplusplus
static_assert(sizeof(BIOS_UART_COMMAND) == 136, "the driver takes a 136-byte command record");
#else
_Static_assert(sizeof(BIOS_UART_COMMAND) == 136, "the driver takes a 136-byte command record");
#endif

#define VEXOBIOS_IOC_TYPE 'K'
// Sends a front-panel command (read-write, the 136-byte record).
#define VEXOBIOS_IOC_UART_COMMAND _IOC(_IOC_READ | _IOC_WRITE, VEXOBIOS_IOC_TYPE, 0x01, sizeof(BIOS_UART_COMMAND))
// The expansion-unit answer (read, one 32-bit int): 0 and 3 mean no.
#define VEXOBIOS_IOC_EUNIT_GET _IOC(_IOC_READ, VEXOBIOS_IOC_TYPE, 0x29, sizeof(int32_t))

// Bytes of the hardware power-on schedule record: a count, an enabled flag
// (32 bits each, little-endian) and 100 entries of minute, hour and weekday mask.
#define VEXOBIOS_AUTO_POWER_SIZE 308
// Sets the hardware power-on schedule (read-write, the 308-byte record).
#define VEXOBIOS_IOC_AUTO_POWERON_SET \
    _IOC(_IOC_READ | _IOC_WRITE, VEXOBIOS_IOC_TYPE, 0x13, VEXOBIOS_AUTO_POWER_SIZE)
// The platform question (read-write, no argument): its answer is the call's
// result and says how the deep energy-saving mode is handled (2, 1 or 0).
#define VEXOBIOS_IOC_PLATFORM_QUERY _IOC(_IOC_READ | _IOC_WRITE, VEXOBIOS_IOC_TYPE, 0xDA, sizeof(int32_t))
// The Super I/O energy-saving register, read into and written from the third
// byte of {0x04, 0xFA, value}.
#define VEXOBIOS_SUPERIO_REQUEST_SIZE 3
#define VEXOBIOS_IOC_SUPERIO_READ \
    _IOC(_IOC_READ | _IOC_WRITE, VEXOBIOS_IOC_TYPE, 0xD8, VEXOBIOS_SUPERIO_REQUEST_SIZE)
#define VEXOBIOS_IOC_SUPERIO_WRITE \
    _IOC(_IOC_READ | _IOC_WRITE, VEXOBIOS_IOC_TYPE, 0xD9, VEXOBIOS_SUPERIO_REQUEST_SIZE)

#endif
