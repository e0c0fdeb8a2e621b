// Whether a USB disk is a card reader.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include <string>
#include <string_view>

#include "vexo/usb.h"
#include "vlibc_internal.h"

VLIBC_UNIT("usb_is_cardreader");

namespace {

constexpr size_t kSysPrefix = 4;  // "/sys"

// The first line of the card-reader list without its line end; false when there is none.
bool CardReaderPath(std::string *pPath) {
    vlibc::UniqueFile fp(fopen(VEXO_CARDREADER_LIST, "re"));
    if (!fp) {
        return false;
    }
    char *line = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeLine([&line] { free(line); });
    if (getline(&line, &cap, fp.get()) < 0) {
        return false;
    }
    pPath->assign(line);
    if (!pPath->empty() && pPath->back() == '\n') {
        pPath->pop_back();
    }
    return !pPath->empty();  // an empty path would hold every device
}

}  // namespace

extern "C" int VEXOUSBIsCardReader(const char *szName) {
    if (!szName) {
        return 0;
    }
    const std::string device = std::string("/sys/block/") + szName + "/device";
    const std::string flag = device + "/vexo_cardreader";
    struct stat st;
    if (stat(flag.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        vlibc::UniqueFile fp(fopen(flag.c_str(), "re"));
        if (!fp) {
            VLIBC_LOG(LOG_ERR, "Failed to open %s: %s", flag.c_str(), strerror(errno));
            return 0;
        }
        return fgetc(fp.get()) == '1' ? 1 : 0;
    }
    char real[PATH_MAX];
    std::string reader;
    if (!realpath(device.c_str(), real) || !CardReaderPath(&reader)) {
        return 0;
    }
    const std::string_view path(real);
    return path.size() > kSysPrefix && path.substr(kSysPrefix, reader.size()) == reader ? 1 : 0;
}
