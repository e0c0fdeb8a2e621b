// Script plug-ins: add-on scripts run before and after an operation.
//
// The scripts of an event are the regular files of /usr/libexec/<event>/ and
// /usr/local/libexec/<event>/ whose answer to "--sdk-mod-ver" is a version
// "major.minor" with the module's major and a minor not above the module's.
// They run one after another in a child, each with "--pre" (before) or
// "--post" (after), at most 2 seconds each, with PATH and the operation's
// arguments as their whole environment.  A script's failure never fails the
// operation.  None of these functions changes the caller's error code.
//
// Calling order: Init, any number of SetArg, Action(4), the operation,
// Action(5), Exit.
#ifndef VLIBC_PLUGIN_H
#define VLIBC_PLUGIN_H

#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLIBC_PLUGIN {
    int inited;             // 1 after a successful VLIBCPluginInit
    VLIBC_SZLIST *scripts;  // full paths of the accepted scripts, in the order found
    VLIBC_SZHASH *args;     // environment variables for the scripts
} VLIBC_PLUGIN;

enum {
    VLIBC_PLUGIN_PRE = 4,   // "--pre": before the operation
    VLIBC_PLUGIN_POST = 5,  // "--post": after it
};

// Modules: share, user, service, net, group, task_scheduler, dirsvs.  0, or -1
// (the lists made so far stay for VLIBCPluginExit).
int VLIBCPluginInit(const char *szModule, const char *szEvent, VLIBC_PLUGIN *pPlugin);
int VLIBCPluginSetArg(VLIBC_PLUGIN *pPlugin, const char *szName, const char *szValue);
int VLIBCPluginSetIntArg(VLIBC_PLUGIN *pPlugin, const char *szName, int iValue);
// Runs the accepted scripts; an object that is not initialised runs nothing: 0.
int VLIBCPluginAction(int iType, VLIBC_PLUGIN *pPlugin);
int VLIBCPluginExit(VLIBC_PLUGIN *pPlugin);

#ifdef __cplusplus
}
#endif

#endif
