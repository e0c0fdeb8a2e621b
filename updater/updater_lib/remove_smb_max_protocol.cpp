// Removes the key "max protocol" from the [global] section of an SMB configuration.
#include "updater_lib_internal.h"
#include "vlibc/szhash.h"

// Loads the section into a hash, drops the key there and writes the section back under the same
// name. When the key is absent nothing is written and the result is 0, so a repeated run is
// harmless.
UPDLIB_UNIT();

extern "C" int RemoveSmbMaxProtocol(const char *szPath) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        UPDLIB_LOG("Failed to alloc hash, (%m)[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit freeHash([&hash] { VLIBCSzHashFree(hash); });
    // A result of 0 is an error as well, so a section that yields no pairs ends in -1.
    if (VLIBCFileGetSection(szPath, "global", &hash) <= 0) {  // path-ok: root's own smb.conf
        UPDLIB_LOG("VLIBCFileGetSection(%s, %s) fail (%m)[0x%04X %s:%d]", szPath ? szPath : "(null)", "global",
                   VLIBC_ERR_ARGS);
        return -1;
    }
    if (!VLIBCSzHashGetValue(hash, "max protocol")) {
        return 0;
    }
    if (!VLIBCSzHashRemoveKey(hash, "max protocol")) {
        UPDLIB_LOG("Fail to VLIBCSzHashRemoveKey(%s) for [%s = %s][0x%04X %s:%d]", "max protocol", "smb2", szPath,
                   VLIBC_ERR_ARGS);
        return -1;
    }
    // Each pair left in the hash becomes one tab-indented key=value line.
    if (VLIBCFileSetSection(szPath, "global", "global", hash, "\t%s=%s\n") != 1) {  // path-ok: root's own smb.conf
        UPDLIB_LOG("Fail to VLIBCFileSetSection(%s, %s) for adding 'admin users'[0x%04X %s:%d]", szPath, "global",
                   VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
