// Writes the SNMP daemon's read-only community line: the community may read,
// from the local host only.
#include <errno.h>

#include "updater_lib_internal.h"
#include "vlibc/impl/file_image.h"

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
    // The file is replaced whole (its old text kept while the service runs), never
    // written through a link.
    std::string text;
    if (running) {
        vlibc::UniqueFd old = vlibc::OpenRegular(kSnmpdConf);
        if ((!old && errno != ENOENT) || (old && !vlibc::ReadAll(old.get(), text))) {
            UPDLIB_LOG("fail to open [%s]! errno=%d/%m", kSnmpdConf, errno);
            return -1;
        }
        text += '\n';
    }
    text += line + "\n";
    if (vlibc::ReplaceFile(kUnit, kSnmpdConf, text, vlibc::CreationMode()) != 1) {
        UPDLIB_LOG("fail to open [%s]! errno=%d/%m", kSnmpdConf, errno);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
