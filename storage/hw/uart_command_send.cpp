#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string_view>

#include "vexo/hw.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("uart_command_send");

namespace {

using namespace std::string_view_literals;

// The bytes the front-panel microcontroller takes for a command code.
std::string_view CommandBytes(int code) {
    switch (code) {
    case 0x4002: return "4"sv;
    case 0x4003: return "5"sv;
    case 0x5100: return "B"sv;
    case 0x5101: return "@"sv;
    case 0x5102: return "A"sv;
    case 0x5200: return "8"sv;
    case 0x5201: return ":"sv;
    case 0x5202: return ";"sv;
    case 0x5203: return "7"sv;
    case 0x5204: return "9"sv;
    case 0x5205: return "LA1"sv;
    case 0x5206: return "LA2"sv;
    case 0x5207: return "LA3"sv;
    case 0x5301: return "3"sv;
    case 0x5302: return "2"sv;
    case 0x5400: return "1"sv;
    case 0x5500: return "q"sv;  // RC power on
    case 0x5600: return "p"sv;  // RC power off
    case 0x5700: return "s"sv;
    case 0x5701: return "r"sv;
    case 0x5800: return "u"sv;
    case 0x5801: return "t"sv;
    }
    switch ((code >> 8) & 0xFF) {
    case 0x08:
    case 0x10:
        return "8"sv;
    case 0x09:
    case 0x11:
        return ";"sv;
    }
    return "\0"sv;
}

// The pause some commands need before they are sent.
useconds_t CommandPause(int code) {
    switch (code) {
    case 0x5301: return 1200000;
    case 0x5302: return 600000;
    }
    return 0;
}

int SendOverUart2(int code) {
    std::string_view bytes = CommandBytes(code);
    if (useconds_t pause = CommandPause(code)) {
        usleep(pause);
    }
    vlibc::UniqueFd port(open(VEXO_UART2_DEVICE, O_RDWR | O_NOCTTY | O_CLOEXEC));  // path-ok: the serial device
    if (!port) {
        int err = errno;
        syslog(LOG_ERR, "open uart2 error, error=(%d)%s", err, strerror(err));
        return -1;
    }
    if (UARTPortInit(port.get()) < 0) {
        return -1;
    }
    if (write(port.get(), bytes.data(), bytes.size()) < 1) {
        int err = errno;
        syslog(LOG_ERR, "write to uart2 error, error=(%d)%s", err, strerror(err));
        return -1;
    }
    return 0;
}

int SendThroughBios(int code, int cbData, const char *pData) {
    BIOS_UART_COMMAND cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.code = code;
    cmd.length = cbData;
    if (pData) {
        size_t n = std::min<size_t>(cbData, sizeof cmd.data - 1);
        strncpy(cmd.data, pData, n);
    }
    cmd.data[sizeof cmd.data - 1] = '\0';
    vlibc::UniqueFd bios(VEXOBiosOpen());
    if (!bios) {
        return -1;
    }
    return ioctl(bios.get(), VEXOBIOS_IOC_UART_COMMAND, &cmd);
}

// Reading the factory settings may record a not-found code; this call sets
// no error state of its own, so the caller's is put back.
int SupportsUart2() {
    const vlibc::ErrState before;
    int yes = VLIBCConfSupportUart2();
    before.Restore();
    return yes;
}

}  // namespace

extern "C" int VEXOUARTCommandSend(int code, int cbData, const char *pData) {
    if (cbData != 0 && !pData) {
        return -1;
    }
    bool uart2 = SupportsUart2();
    if (cbData < 0) {
        return 0;  // nothing to send on either path
    }
    return uart2 ? SendOverUart2(code) : SendThroughBios(code, cbData, pData);
}
