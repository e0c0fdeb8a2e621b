/*
 * Stores arguments for a plug-in as name and value texts in its hash; the integer form writes its
 * number as decimal text and relies on the text form for the checks.
 */
#include <stdio.h>

#include "plugin_internal.h"
#include "vlibc/plugin.h"
#include "vlibc/szhash.h"
#include "vlibc_internal.h"

VLIBC_UNIT("plugin_set_arg");

extern "C" int VLIBCPluginSetArg(VLIBC_PLUGIN *pPlugin, const char *szName, const char *szValue) {
    VLIBC_KEEP_ERR_CODE();
    if (!pPlugin || !pPlugin->args || !szName || !*szName || !szValue) {
        return -1;
    }
    return VLIBCSzHashSetValue(&pPlugin->args, szName, szValue) < 0 ? -1 : 0;
}

extern "C" int VLIBCPluginSetIntArg(VLIBC_PLUGIN *pPlugin, const char *szName, int iValue) {
    VLIBC_KEEP_ERR_CODE();
    // The longest int text, -2147483648, needs 11 characters and a NUL.
    char value[16];
    snprintf(value, sizeof value, "%d", iValue);
    return VLIBCPluginSetArg(pPlugin, szName, value);
}
