// System patch files and memory figures.
#ifndef VEXO_PATCH_H
#define VEXO_PATCH_H

#ifdef __cplusplus
extern "C" {
#endif

// Width of one name field of the patch file table.
#define VEXO_PATCH_NAME_LEN 64
// Number of boot-image files an update patch may carry.
#define VEXO_PATCH_FILE_COUNT 6

// Copies the table of boot-image file names an update patch may carry, in the order the
// updater handles them ("zImage", "rd.gz", "grub_cksum.vexo", "updater", "VERSION",
// "bios.ROM"), as 64-byte zero-padded fields: the first min(cbNames, 384) bytes.  *pCount
// is set to 6 even when the buffer holds fewer fields.  0, or -1 for a NULL argument or a
// size of 0.
int VEXOSystemPatchFileGet(char *pNames, unsigned int cbNames, int *pCount);

// Index of the memory figures (kilobytes) filled by VEXOSystemMemInfoGet.
enum {
    VEXO_MEMINFO_TOTAL = 0,   // MemTotal
    VEXO_MEMINFO_FREE = 1,    // MemFree
    VEXO_MEMINFO_BUFFERS = 2, // Buffers
    VEXO_MEMINFO_CACHED = 3,  // Cached
};

// Fills the four memory figures from the first four lines of /proc/meminfo; a figure whose
// line is not the expected one keeps the caller's value.  0, or -1.
int VEXOSystemMemInfoGet(unsigned long *pInfo);

#ifdef __cplusplus
}
#endif

#endif
