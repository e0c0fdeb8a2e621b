// The appliance's own hardware: the model text and hardware revision the
// kernel publishes, the platform control device (the BIOS device) with the
// question whether this model drives expansion units, and the commands of the
// front-panel microcontroller.
//
// None of these functions sets the library's error state; failures are
// logged to syslog at priority 3 where said.
#ifndef VEXO_HW_H
#define VEXO_HW_H

#include "platform/vexobios.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_HW_VERSION_PATH "/proc/sys/kernel/vexo_hw_version"
#define VEXO_HW_REVISION_PATH "/proc/sys/kernel/vexo_hw_revision"
#define VEXO_UART2_DEVICE "/dev/ttyS1"

// Front-panel command codes the updater and the scheduler send.
#define VEXO_UART_RCPOWER_ON 0x5500
#define VEXO_UART_RCPOWER_OFF 0x5600
#define VEXO_UART_POWERON_SET 0x5700
#define VEXO_UART_POWERON_CLEAR 0x5701

// The model text: the first line of the model entry, its line end kept, cut
// at the first "-j" when it has one.  0, or -1 (null buffer, unreadable or
// empty entry).
int VEXOHWVersionGet(char *szBuf, int cbBuf);
// The hardware revision, trimmed; an empty entry gives 0 and an empty text
// (the first revision).  0, or -1 (null buffer, entry cannot be opened).
int VEXOHWRevisionGet(char *szBuf, int cbBuf);
// Opens the BIOS device read-write and close-on-exec: the descriptor (the
// caller closes it), or -1.
int VEXOBiosOpen(void);
// 1 when this model drives expansion units, else 0.  A positive answer of the
// BIOS device is kept for the life of the process; a negative one is asked
// again on the next call.
int VEXOEunitSupportGet(void);
// Sends one front-panel command: over the second serial port when the factory
// settings say supportuart2=yes (as its one-byte or three-letter code), else
// through the BIOS device (the code with up to 127 data bytes).  A non-zero
// length with null data gives -1; a negative length sends nothing and gives 0.
// 0, or -1.
int VEXOUARTCommandSend(int code, int cbData, const char *pData);
// Puts an open serial port into 9600 baud, 8N1, raw.  0, or -1 for a negative
// descriptor.
int UARTPortInit(int fd);

#ifdef __cplusplus
}
#endif

#endif
