/*
 * Frees the script list and the argument hash of a plug-in record and resets its fields; the
 * record itself stays the caller's.
 */
#include "plugin_internal.h"
#include "vlibc/plugin.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc_internal.h"

VLIBC_UNIT("plugin_exit");

extern "C" int VLIBCPluginExit(VLIBC_PLUGIN *pPlugin) {
    VLIBC_KEEP_ERR_CODE();
    if (!pPlugin) {
        return -1;
    }
    VLIBCSzListFree(pPlugin->scripts);
    VLIBCSzHashFree(pPlugin->args);
    pPlugin->scripts = nullptr;
    pPlugin->args = nullptr;
    pPlugin->inited = 0;
    return 0;
}
