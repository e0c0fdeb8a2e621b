// Backup-related helpers that keep in step with the shares.
#ifndef VEXO_BACKUP_H
#define VEXO_BACKUP_H

#ifdef __cplusplus
extern "C" {
#endif

// Clear the DOS archive attribute of a folder or a file after it was backed
// up or copied.  0, or -1 (0x0D00, 0x0900 it cannot be opened).
int VEXOBackupCleanDirArchiveBit(const char *szDir);
int VEXOBackupCleanFileArchiveBit(const char *szFile);

#ifdef __cplusplus
}
#endif

#endif
