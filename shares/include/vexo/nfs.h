// NFS rules: the clients a shared folder is exported to over NFS, each with
// its own options.
//
// The rules live in /etc/exports, one line per exported path in exports(5)
// syntax.  For shares on USB and eSATA disks, and on models with expansion
// units for every share, they are also kept in /etc/exports_map, keyed by the
// disk's GUID and partition number ("GUID|N", or "GUID|" for partition 1 or
// none) instead of the mount path, so that they are found again when the disk
// comes back elsewhere.  Files are read through the exports parser library
// (platform/exportent.h) and rewritten whole through a temporary file and a
// rename; no lock is taken and no NFS server is told.
#ifndef VEXO_NFS_H
#define VEXO_NFS_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_NFS_EXPORTS "/etc/exports"
#define VEXO_NFS_EXPORTS_MAP "/etc/exports_map"

#define VEXO_NFS_HOST_MAX 1024
#define VEXO_NFS_PATH_MAX 508

// VEXO_NFS_RULE.squash.
enum {
    VEXO_NFS_NO_SQUASH = 0,          // no root squash
    VEXO_NFS_SQUASH_ANON1024 = 1,    // root squashed to anonymous uid 1024
    VEXO_NFS_SQUASH_ANON1025 = 2,    // root squashed to anonymous uid 1025
};

// One client rule of a path.
typedef struct VEXO_NFS_RULE {
    char szHost[VEXO_NFS_HOST_MAX];  // host name, address, network or wildcard
    int rw;                          // 1 read-write, 0 read-only
    int squash;                      // VEXO_NFS_*SQUASH*
    int sync;                        // 1 synchronous, 0 asynchronous
    struct VEXO_NFS_RULE *pNext;
} VEXO_NFS_RULE;

// One client rule with the port and security-flavor settings.
typedef struct VEXO_NFS_EXT_RULE {
    char szHost[VEXO_NFS_HOST_MAX];
    int rw;
    int squash;
    int sync;
    int insecure;  // 1: client ports above 1023 allowed
    int krb5;      // 1 for each security flavor allowed
    int krb5i;
    int krb5p;
    int sys;
    struct VEXO_NFS_EXT_RULE *pNext;
} VEXO_NFS_EXT_RULE;

// The rules of one path (or exports-map key), in the order of the file.
typedef struct VEXO_NFS_RULE_LIST {
    char szPath[VEXO_NFS_PATH_MAX];
    VEXO_NFS_RULE *pRule;
} VEXO_NFS_RULE_LIST;

typedef struct VEXO_NFS_EXT_RULE_LIST {
    char szPath[VEXO_NFS_PATH_MAX];
    VEXO_NFS_EXT_RULE *pRule;
} VEXO_NFS_EXT_RULE_LIST;

// The rules of a path under /volume in an exports file (read case-sensitively):
// 1 and a new list, 0 when the path has none, -1.
int VEXONFSRuleGet(const char *szExportsFile, const char *szTargetPath, VEXO_NFS_RULE_LIST **ppList);
// The same with extended rules; the target may be any key when the file is
// /etc/exports_map.
int VEXONFSExtRuleGet(const char *szExportsFile, const char *szTarget, VEXO_NFS_EXT_RULE_LIST **ppList);

// Replaces the target's entries (matched without regard to case) by the
// list's rules, none when pList is NULL: 0 or -1.  Entries of other paths are
// kept and written anew; comments are not.  When the target is a path under
// /volume the new entries carry the list's path, so a list with another path
// moves the rules; otherwise (an exports-map key) they carry the target.
int VEXONFSRuleSet(const char *szExportsFile, const char *szTarget, const VEXO_NFS_RULE_LIST *pList);
int VEXONFSRuleDelete(const char *szExportsFile, const char *szTarget);

// Replaces the path's rules in /etc/exports and, on a model with expansion
// units or for a path under /volumeUSB or /volumeSATA, under its device key in
// /etc/exports_map: 0 or -1.
int VEXONFSRuleSetAll(const char *szPath, const VEXO_NFS_RULE_LIST *pList);

// Moves the rules of one path under /volume to another in the exports file
// and in the exports map: 0 (also when the old path has none) or -1.
int VEXONFSRuleChangePath(const char *szExportsFile, const char *szOldPath, const char *szNewPath);

// New lists with the same path: a rule becomes an extended rule with insecure
// 0 and only the sys flavor; the other way the extended fields are dropped.
// 0 or -1.
int VEXONFSMapRuleToExtRule(const VEXO_NFS_RULE_LIST *pList, VEXO_NFS_EXT_RULE_LIST **ppExtList);
int VEXONFSMapExtRuleToRule(const VEXO_NFS_EXT_RULE_LIST *pExtList, VEXO_NFS_RULE_LIST **ppList);

// Free a list and every rule of it; NULL is allowed.
void VEXONFSRuleListFree(VEXO_NFS_RULE_LIST *pList);
void VEXONFSExtRuleListFree(VEXO_NFS_EXT_RULE_LIST *pList);

#ifdef __cplusplus
}
#endif

#endif
