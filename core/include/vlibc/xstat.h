// Extended stat and file times: a file's status with its birth time and its
// DOS attribute word, lookups without regard to case, and a setter of the
// access, modification and birth times.
//
// When the file system keeps no birth time, the stat functions that are asked
// for it derive one from the other times, so callers always get a usable one.
// All functions return 0, or -1 with the error state set and errno left as the
// failed system call set it; the caller's record is not cleared on failure.
#ifndef VLIBC_XSTAT_H
#define VLIBC_XSTAT_H

#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Request flags of the stat functions.
#define VEXOST_BASIC 0x1                // fill st
#define VEXOST_EXTRA 0x2                // fill attr
#define VEXOST_BIRTHTIME 0x8            // fill birthtime
#define VEXOST_IS_CASELESS 0x10000000   // look the path up without regard to case

// Bits of the DOS attribute word attr[VEXOST_ATTR_DOS].
#define VEXOST_ATTR_DOS 0
#define VEXOST_DOS_ARCHIVE 0x2
#define VEXOST_DOS_HIDDEN 0x4
#define VEXOST_DOS_SYSTEM 0x8

// Callers zero the record before a call.  A birth time whose seconds are 0 or
// -1 counts as missing.
typedef struct VEXOSTAT {
    struct stat st;              // VEXOST_BASIC: the standard status
    struct timespec birthtime;   // VEXOST_BIRTHTIME
    uint32_t attr[3];            // VEXOST_EXTRA: the DOS attribute word, then two words of 0
} VEXOSTAT;

// Flags of VLIBCFileUTime.
#define VLIBC_UTIME_ACCESS_MODIFY 0x1  // set the access and modification times
#define VLIBC_UTIME_BIRTH 0x2          // set the birth time (the times are then required)
#define VLIBC_UTIME_NOFOLLOW 0x1000    // do not follow a final symbolic link (access and modification)
#define VLIBC_UTIME_LOG 0x2000         // log a failure

// VEXOST_IS_CASELESS is refused (0x0D00).  Reading fails with 0x0A00.
int VLIBCFileStat(const char *szFilePath, int flags, VEXOSTAT *pSt);
int VLIBCFileLStat(const char *szFilePath, int flags, VEXOSTAT *pSt);
// VEXOST_IS_CASELESS is refused with 0xD900.
int VLIBCFileFStat(int fd, int flags, VEXOSTAT *pSt);
// VLIBCFileStat and VLIBCFileLStat with the path looked up without regard to case.
int VLIBCFileCaselessStat(const char *szFilePath, int flags, VEXOSTAT *pSt);
int VLIBCFileCaselessLStat(const char *szFilePath, int flags, VEXOSTAT *pSt);
// The birth time of a path (caseless when bCaseless is 1).  A missing one is
// derived from the times of pSt when given, else from the file's own.
int VLIBCFileBirthTimeGet(const char *szFilePath, const VEXOSTAT *pSt, int bCaseless, struct timespec *pTimeSpec);
// pTime: access, modification and birth time, or NULL (access and modification
// now; not allowed with VLIBC_UTIME_BIRTH).  The access and modification times
// are set first; a failure there ends the call.  0xD900 when the system does
// not permit or support the change, else 0x8100.  This system keeps birth
// times but cannot set them: VLIBC_UTIME_BIRTH ends in 0xD900.
int VLIBCFileUTime(const char *szFilePath, int flags, const struct timespec *pTime);

#ifdef __cplusplus
}
#endif

#endif
