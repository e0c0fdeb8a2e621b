// The attribute stream file of a file ("VexoEAStream") and the AppleDouble
// companions that Mac clients write ("._<name>"): one format for both.
//
// AppleDouble version 2, big-endian, with two entries: the Finder information
// (id 9, at offset 50), which encloses an attribute block "ATTR" (header at 84,
// entry table from 120, then the values back to back), and the resource fork
// (id 2) behind the attribute data.  A Finder-information entry of exactly 32
// bytes has no attribute block: the file reads as one without attributes and
// gains the block at its first write.
//
// A handle holds a whole-file POSIX record lock for its life, shared for
// readers and exclusive for writers, taken without waiting (0x0400 when it is
// held elsewhere).  Writes rewrite the header, the table and the whole data
// area and move the fork behind the data; the file is never shortened.
#ifndef VEXO_EAS_H
#define VEXO_EAS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_EAS_MAGIC 0x00051607u
#define VEXO_EAS_VERSION 0x00020000u
#define VEXO_EAS_ATTR_MAGIC 0x41545452u  // "ATTR"
#define VEXO_EAS_ID_FINDER 9u
#define VEXO_EAS_ID_RFORK 2u
#define VEXO_EAS_TABLE_START 120u
#define VEXO_EAS_NAME_MAX 254  // name bytes; the stored length counts the NUL

// Lock types of a handle.
enum {
    VEXO_EAS_LOCK_READ = 0,
    VEXO_EAS_LOCK_WRITE = 1,
    VEXO_EAS_LOCK_NONE = 2,
};

// Flags of VEXOEASWrite.
enum {
    VEXO_EAS_REPLACE = 0x1,  // an existing attribute may be rewritten
    VEXO_EAS_MUSTEXIST = 0x2,  // the attribute must already exist
};

typedef struct VEXO_EAS_DESC {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
} VEXO_EAS_DESC;

// Bytes 0 to 119 of the file, in host order.
typedef struct VEXO_EAS_HEADER {
    uint32_t magic;
    uint32_t version;
    char filler[16];
    uint16_t entryCount;
    VEXO_EAS_DESC desc[2];
    unsigned char finderInfo[32];
    unsigned char padding[2];
    uint32_t attrMagic;
    uint32_t tag;
    uint32_t totalSize;
    uint32_t dataStart;
    uint32_t dataLength;
    unsigned char reserved[12];
    uint16_t blockFlags;
    uint16_t attrCount;
} VEXO_EAS_HEADER;

typedef struct VEXO_EAS_ENTRY {
    uint32_t offset;  // absolute file offset of the value
    uint32_t length;
    uint16_t flags;
    uint8_t nameLength;  // with the NUL
    char *szName;        // nameLength + 1 bytes, owned by the table
} VEXO_EAS_ENTRY;

// An open stream file.  The descriptor stays the caller's.
typedef struct VEXO_EAS {
    VEXO_EAS_HEADER header;
    VEXO_EAS_ENTRY *pEntries;  // capacity slots, the first header.attrCount in use; empty slots are zero
    int fd;
    int capacity;
    int lock;  // VEXO_EAS_LOCK_*
} VEXO_EAS;

// A handle on an open file with a lock of that type (read or write), or NULL
// (0x0D00, 0x0200, 0x0400, 0x0A00 a short read, a header without a
// Finder-information entry, or a header and table that do not fit the file).
VEXO_EAS *VEXOEASOpen(int fd, int lockType);
// Frees the handle and releases its lock; 0, or -1 (0x0D00, or the release failed).
int VEXOEASClose(VEXO_EAS *pEas);
// The number of attributes of the open file, 0 for an empty file, -1.
int VEXOEASAttrCount(int fd);
// Adds or rewrites one attribute (position zero bytes, then the value) and
// writes the file.  The value length, 0 for an empty value of an existing
// attribute without VEXO_EAS_REPLACE (errno EEXIST), or -1 (0x0D00, a name
// over 254 bytes among them; 0x0300 no write lock; errno ENOENT with
// VEXO_EAS_MUSTEXIST for a missing name, EEXIST without VEXO_EAS_REPLACE for
// an existing one; 0x0A00 also for a file whose Finder information begins past
// its data area, left unchanged; 0x0200, 0x0B00, 0x2A00).  A rewrite never shortens
// a value: stored bytes past position + length remain.
int VEXOEASWrite(VEXO_EAS *pEas, const char *szName, const void *pValue, int cbValue, int position, int flags);
// Copies every attribute of one open file into another (never rewriting an
// attribute the destination has); 0, -1, or -1 minus the number that failed.
int VEXOEASWriteToFd(int fdSrc, int fdDst);

#ifdef __cplusplus
}
#endif

#endif
