// The dynamic-DNS settings file: one [section] per provider entry.
#ifndef VEXO_DDNS_H
#define VEXO_DDNS_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_DDNS_CONF_PATH "/etc/ddns.conf"
#define VEXO_DDNS_NAME_SIZE 16

// One section name; the list is linked through pNext.
typedef struct VEXO_DDNS_SECTION {
    char szName[VEXO_DDNS_NAME_SIZE];  // at most 15 characters of the name
    struct VEXO_DDNS_SECTION *pNext;
} VEXO_DDNS_SECTION;

// The section names of a file, newest first: the head is the file's last
// section.  The number of nodes (*ppHead set, the list is the caller's to free
// with VEXODDNSSectionListFree), 0 when the file has no section (*ppHead left
// as it was), -1 (0x0D00 NULL argument, or the reader's code).
int VEXODDNSEnumSection(const char *szPath, VEXO_DDNS_SECTION **ppHead);
// Frees every node of a list; NULL is allowed.
void VEXODDNSSectionListFree(VEXO_DDNS_SECTION *pHead);

#ifdef __cplusplus
}
#endif

#endif
