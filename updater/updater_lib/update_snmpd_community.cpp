// Writes the SNMP daemon's read-only community line: the community may read,
// from the local host only.
#include <errno.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace {

constexpr char kSnmpdConf[] = "/usr/vexo/etc/snmpd.conf";
// The community is the setting "snmp_rocommunity" of /etc/vexoinfo.conf; a
// missing one, or one that is not a single word, gives the default.
constexpr char kCommunityKey[] = "snmp_rocommunity";
constexpr char kDefaultCommunity[] = "mobe";

std::string Community() {
    char value[128] = {};
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, kCommunityKey, value, sizeof(value), 0) > 1 &&
        strpbrk(value, " \t\r\n#") == nullptr) {
        return value;
    }
    return kDefaultCommunity;
}

}  // namespace

extern "C" int UpdateSnmpdCommunity(void) try {
    const bool running = VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "runsnmpd", "yes", 0) == 1;
    std::string line = "rocommunity " + Community() + " localhost";
    vlibc::UniqueFile fp(fopen(kSnmpdConf, running ? "ae" : "we"));
    if (!fp) {
        UPDLIB_LOG("fail to open [%s]! errno=%d/%m", kSnmpdConf, errno);
        return -1;
    }
    if (running) {
        fputc('\n', fp.get());
    }
    fprintf(fp.get(), "%s\n", line.c_str());
    return 0;
}
VLIBC_CATCH_ALL(-1)
