// Renames the DDNS provider section "DNSPod.com" to "DNSPod.cn".
#include "updater_lib_internal.h"
#include "vexo/ddns.h"
#include "vlibc/szhash.h"

// Copies the old provider section into a hash, changes its provider value, adds it under the new
// name and only then removes the old section. Every outcome returns 0, so failures show only in
// the log, if at all.
UPDLIB_UNIT();

extern "C" int UpdateDDNSConfDNSPod(void) {
    VLIBC_SZHASH *cn = VLIBCSzHashAlloc(1024);
    VLIBC_SZHASH *com = VLIBCSzHashAlloc(1024);
    // Captured by reference because the calls below get the addresses of these pointers. It is set
    // before the null check, so one failed allocation still frees the other hash.
    vlibc::ScopeExit freeHashes([&] {
        VLIBCSzHashFree(cn);
        VLIBCSzHashFree(com);
    });
    if (!cn || !com) {
        UPDLIB_LOG("Out of memory");
        return 0;
    }
    // Already there, or the file cannot be read.
    if (VLIBCFileGetSection(VEXO_DDNS_CONF_PATH, "DNSPod.cn", &cn) != 0) {
        return 0;
    }
    if (VLIBCFileGetSection(VEXO_DDNS_CONF_PATH, "DNSPod.com", &com) <= 0) {
        return 0;
    }
    if (VLIBCSzHashSetValue(&com, "provider", "DNSPod.cn") < 0) {
        syslog(LOG_ERR, "[%s (%s:%d)] Failed to set hash for name %s\n", "UpdateDDNSConfDNSPod", kUnit, __LINE__,
               "provider");
        return 0;
    }
    if (VLIBCFileAddSection(VEXO_DDNS_CONF_PATH, "DNSPod.cn", com, "\t%s=%s\n") < 0) {
        VLIBC_LOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Failed\n");
        return 0;
    }
    // The old section goes last: a failed add returns earlier and leaves its settings in place.
    VLIBCFileRemoveSection(VEXO_DDNS_CONF_PATH, "DNSPod.com");
    VLIBC_LOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Success\n");
    return 0;
}
