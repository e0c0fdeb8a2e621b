#include <string.h>
#include <termios.h>

#include "vexo/hw.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("uart_port_init");

// 9600 baud, 8 data bits, no parity, one stop bit, no flow control, no line
// discipline; the input and output flags stay as they were.
extern "C" int UARTPortInit(int fd) {
    if (fd < 0) {
        return -1;
    }
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        memset(&tio, 0, sizeof tio);
    }
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CREAD | CLOCAL | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_lflag = 0;
    (void)tcsetattr(fd, TCSANOW, &tio);
    return 0;
}
