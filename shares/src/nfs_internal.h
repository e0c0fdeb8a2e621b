// Shared by the units of the NFS rules: the exports parser library, the
// exports line writer and the rewrite of one target's entries.
#ifndef VEXO_NFS_INTERNAL_H
#define VEXO_NFS_INTERNAL_H

#include <stdio.h>

#include <string>

#include "platform/exportent.h"
#include "vexo/nfs.h"

// The exports parser library's functions while it is loaded.
struct NFS_EXPORT_LIB {
    setexportent_t pSet;
    getexportent_t pGet;
    endexportent_t pEnd;
};

// Loads /lib/libexportent.so (lazy binding) and looks its three functions up;
// the handle stays loaded for the process until NFSExportLibClose.  The
// functions, or NULL (logged).
const NFS_EXPORT_LIB *NFSExportLibOpen(void);
void NFSExportLibClose(void);

// Non-empty and beginning with "/volume".
bool NFSIsVolumePath(const char *szPath);

// "\n" and the path, control characters, white space, '"', '#' and '\' as
// "\ooo": 0, or -1 when the stream fails.
int NFSExportPathWrite(FILE *fp, const char *szPath);
// A tab and one client entry, "host(options)", with every option of the
// record: 0 or -1.
int NFSExportEntWrite(FILE *fp, const struct exportent *pEnt);
// The path line (written before the first entry that is written) and one client
// entry per rule; a rule whose host cannot be copied or does not belong on an
// exports line is skipped.  0 or -1.
int NFSExportRulesWrite(FILE *fp, const char *szPath, const VEXO_NFS_EXT_RULE *pRule);
// The same text into *pText; -1 with 0x0D00 when an entry would be longer
// than exportfs reads.
int NFSExportRulesText(const char *szPath, const VEXO_NFS_EXT_RULE *pRule, std::string *pText);

// Replaces the target's entries in an exports file by the extended rules (none
// for NULL): 0 or -1.
int NFSExportsFileRuleSet(const char *szFile, const char *szTarget, const VEXO_NFS_EXT_RULE_LIST *pList);
// The same for the entries under the device key of a path in /etc/exports_map.
int NFSExportsMapRuleSet(const char *szPath, const VEXO_NFS_EXT_RULE_LIST *pList);
// NFSExportsFileRuleSet with its argument checks.
int NFSExtRuleSet(const char *szFile, const char *szTarget, const VEXO_NFS_EXT_RULE_LIST *pList);
// The path's entries in /etc/exports and, where it applies, the exports map.
int NFSExtRuleSetAll(const char *szPath, const VEXO_NFS_EXT_RULE_LIST *pList);

// One rule as a new extended rule and back (0, or -1 with 0x0200).
int VEXONFSMapOptToExtOpt(const VEXO_NFS_RULE *pRule, VEXO_NFS_EXT_RULE **ppExt);
int VEXONFSMapExtendOptToOpt(const VEXO_NFS_EXT_RULE *pExt, VEXO_NFS_RULE **ppRule);

#endif
