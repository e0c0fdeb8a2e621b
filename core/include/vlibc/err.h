// Process-wide error state of the system library.
//
// Every library function that fails records a code, the name of its own source
// unit and a line.  A successful call never clears the state, so it is only
// meaningful right after a call that reported failure (or "not found").
#ifndef VLIBC_ERR_H
#define VLIBC_ERR_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLIBC_ERR {
    int code;          // multiple of 0x100 within 16 bits; 0: nothing recorded yet
    const char *file;  // source unit of the failure point (a string constant) or NULL
    int line;          // source line of the failure point or 0
} VLIBC_ERR;

// Codes set by the core library and the storage library.
enum {
    VLIBC_E_BUFFER = 0x0100,       // the caller's buffer is too small for the result
    VLIBC_E_NOMEM = 0x0200,        // out of memory
    VLIBC_E_ACCESS = 0x0300,       // permission denied
    VLIBC_E_LOCK = 0x0400,         // a named lock was not obtained
    VLIBC_E_UNLOCK = 0x0500,       // releasing a named lock failed
    VLIBC_E_NOOBJ = 0x0600,        // the object looked for does not exist
    VLIBC_E_MISSING = 0x0700,      // a file that must exist is missing
    VLIBC_E_OPEN = 0x0900,         // cannot open or create; a directory; no temporary file
    VLIBC_E_READ = 0x0A00,         // reading failed
    VLIBC_E_WRITE = 0x0B00,        // writing, flushing, syncing, chown/chmod or close failed
    VLIBC_E_LOCKDIR = 0x0C00,      // the lock directory cannot be made
    VLIBC_E_ARG = 0x0D00,          // a bad argument
    VLIBC_E_NOTFOUND = 0x2000,     // a key, line or section is absent
    VLIBC_E_NOSECTION = 0x2200,    // the section asked for is absent or has no pairs
    VLIBC_E_STAT = 0x2700,         // the status of an open file cannot be read
    VLIBC_E_RENAME = 0x2800,       // renaming the temporary file over the target failed
    VLIBC_E_CHILD = 0x2A00,        // a child failed; also realpath or seek failures
    VLIBC_E_TIMEOUT = 0x2E00,      // a time limit ran out
    VLIBC_E_FORMAT = 0x3100,       // formatting into a buffer failed
    VLIBC_E_LINEFORMAT = 0x4000,   // a line format is malformed
    VLIBC_E_SYSTEM = 0x8000,       // a system or library call failed without a code of its own
    VLIBC_E_SYSTEM2 = 0x8100,      // unexpected errno; a status or configuration source is missing
    VLIBC_E_NOTSUPPORTED = 0xD900, // not supported or not permitted here
};

void VLIBCErrSet(int code, const char *file, int line);
void VLIBCErrCodeSet(int code);
int VLIBCErrGet(void);
const char *VLIBCErrFileGet(void);
int VLIBCErrLineGet(void);

// Creates or empties a plain log file (flushed and synced); failures are ignored.
void VLIBCErrLogClear(const char *szPath);
// Appends szText and a newline to a log file, synced; the text is data, never a
// format.  A failed write, flush, sync or close is 0x0B00.
int VLIBCErrLogSet(const char *szPath, const char *szText);

#ifdef __cplusplus
}
#endif

#endif
