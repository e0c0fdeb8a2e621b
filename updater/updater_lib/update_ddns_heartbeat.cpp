// Turns on the heartbeat of the maker's own DDNS provider section.
#include "updater_lib_internal.h"
#include "vexo/ddns.h"
#include "vlibc/szhash.h"

UPDLIB_UNIT();

extern "C" int UpdateDDNSHeartbeat(void) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        UPDLIB_LOG("Out of memory");
        return 0;
    }
    vlibc::ScopeExit freeHash([&hash] { VLIBCSzHashFree(hash); });
    if (VLIBCFileGetSection(VEXO_DDNS_CONF_PATH, "Vexotron", &hash) > 0) {
        VLIBCFileSetSectionValue(VEXO_DDNS_CONF_PATH, "Vexotron", "enable_heartbeat", "yes", "\t%s=%s\n");
    }
    return 0;
}
