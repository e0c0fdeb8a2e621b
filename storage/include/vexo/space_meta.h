// Space meta records: the user-facing description of a space and the id under
// which a deleted space's settings can be reused, kept as one [section] per
// space in /tmp/space/space_meta.status.
#ifndef VEXO_SPACE_META_H
#define VEXO_SPACE_META_H

#ifdef __cplusplus
extern "C" {
#endif

#define SPACE_META_FILE "/tmp/space/space_meta.status"

// One record (a singly linked list, appended at the end).
typedef struct SPACE_META {
    char szName[128];  // the space path, or "<pool space path>/<pool metadata key>"
    char szReuseSpaceId[128];
    char szDesc[512];
    struct SPACE_META *pNext;
} SPACE_META;

// What to look for; a null string means "any".
typedef struct SPACE_META_FILTER {
    const char *szName;
    const char *szReuseSpaceId;
    const char *szDesc;
} SPACE_META_FILTER;

// A zeroed record, or null.
SPACE_META *VEXOSpaceMetaAlloc(void);
// Appends at the end and clears the record's next link.  0, or -1 (0x0D00).
int VEXOSpaceMetaPush(SPACE_META **ppList, SPACE_META *pMeta);
// Frees every record; null allowed.
void VEXOSpaceMetaFree(SPACE_META *pList);
// Replaces the file with one section per record, in list order (an empty list
// leaves an empty file), through a temporary file renamed into place.  0, or
// -1 when the file cannot be written (it is then left as it was).
int VEXOSpaceMetaDump2File(const SPACE_META *pList);
// The records of the file that pass the filter (null: all), in file order:
// their number with *ppList set when ppList is given; 0 when the file does not
// exist; -1.
int VEXOSpaceMetaEnum(const SPACE_META_FILTER *pFilter, SPACE_META **ppList);
// The records of that name: 0 with *ppList set; -1 with 0x2200 when there is
// none, with 0x0D00 for bad parameters, or on failure.
int VEXOSpaceMetaGet(const char *szName, SPACE_META **ppList);
// The first record of the list that matches each non-null string of the
// filter: 1 with *ppFound (when given), 0 when none; a null filter records
// 0x0D00 and gives 0.
int VEXOSpaceMetaSearch(const SPACE_META_FILTER *pFilter, SPACE_META *pList, SPACE_META **ppFound);

#ifdef __cplusplus
}
#endif

#endif
