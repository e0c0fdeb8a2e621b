// What the system library tells the indexing daemons: the file-index daemon's
// socket and per-share queues, and the media indexing queue with the signal
// that wakes its daemon.
//
// The file-index queue of a share is the stream "VEXO@file_index_queue" of the
// share folder (per-file-folder layout); its lines carry paths relative to the
// share.  The media queue "/var/spool/vexo_indexing_queue" carries absolute
// paths.  Every line is appended in one write under an exclusive flock.
#ifndef VEXO_INDEX_H
#define VEXO_INDEX_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_FINDEX_SOCKET "/tmp/fileindexd.sck"
#define VEXO_FINDEX_REQUEST_SIZE 500
#define VEXO_FINDEX_NAME_MAX 492
#define VEXO_FINDEX_DB_STREAM "VEXO@.fileindexdb"
#define VEXO_FINDEX_QUEUE_STREAM "VEXO@file_index_queue"
#define VEXO_INDEX_QUEUE "/var/spool/vexo_indexing_queue"
#define VEXO_INDEX_QUEUE_TMP "/var/spool/vexo_indexing_queue.tmp"
#define VEXO_INDEX_PID_FILE "/var/run/vexoindexd.pid"
#define VEXO_INDEX_MARKER "/tmp/vexoindex.timestamp"

// Codes.
#define VEXO_E_FINDEX_UNSUPPORTED 0xD100  // file indexing not supported
#define VEXO_E_FINDEX_OFF 0xD200          // the share's file indexing is off
#define VEXO_E_FINDEX_NOVOLUME 0x8300     // the volume root of a share path not found

// Operations of the file-index daemon.
enum {
    VEXO_FINDEX_OP_ENABLE = 0,
    VEXO_FINDEX_OP_DISABLE = 1,
};

// Modes of the file-index queue lines.
enum {
    VEXO_FINDEX_ADD = 1,        // "a:" a file copied in
    VEXO_FINDEX_DEL = 2,        // "d:" a copy removed again
    VEXO_FINDEX_MOVE_IN = 3,    // "A:" moved in
    VEXO_FINDEX_RENAME = 4,     // "N:new:old"
    VEXO_FINDEX_UPDATE = 5,     // "U:"
    VEXO_FINDEX_REMOVE = 6,     // "D:" removed or moved away
    VEXO_FINDEX_NOTHING = 7,    // nothing is written
    VEXO_FINDEX_REINDEX = 8,    // "R:" once while one is pending
};

// Modes of the media indexing queue lines.
enum {
    VEXO_INDEX_ADD = 1,             // "a:"
    VEXO_INDEX_DEL = 2,             // "d:"
    VEXO_INDEX_ADD_DIR = 3,         // "A:"
    VEXO_INDEX_RENAME = 4,          // "n:new:old"
    VEXO_INDEX_DEL_DIR = 7,         // "D:"
    VEXO_INDEX_O_UPPER = 8,         // "O:"
    VEXO_INDEX_O_LOWER = 9,         // "o:"
    VEXO_INDEX_REINDEX = 10,        // "R:" once while one for the path is pending
    VEXO_INDEX_RENAME_DIR = 11,     // "N:new:old"
};

// Sends one request to the file-index daemon (a NULL name is sent empty).  0,
// or -1 (0xD100, 0x0900, 0x0B00, 0x0A00; a negative answer sets no code).
int VEXOFindexNotify(const char *szShareName, int op);
// 1 when the volume of the share's index database has at least 10 MiB free,
// 0 when not, -1.
int VEXOFindexIsSpaceEnough(const char *szSharePath);
// Appends a line to the file-index queue of the share holding the path (for a
// rename: the new path, then the old one).  Failures are logged and recorded
// in the error state only.
void VEXOFindexAdd(const char *szPath, const char *szOldPath, int mode);
// The media queue: 0 written or nothing to do, -1.
int VEXOIndexAdd(const char *szPath, const char *szOldPath, int mode);
// VEXOIndexAdd without an old path; mode 2 is queued as 7.
int VEXOIndexAddPath(const char *szPath, int mode);
int VEXOIndexAddEx(const char *szPath, const char *szOldPath, int mode);

// The capability keys of /etc.defaults/vexoinfo.conf, read once per process.
void VEXOIndexSupportLoad(void);
int VEXOFindexIsSupported(void);
int VEXOPhotoPersonalIsSupported(void);
int VEXOVideoIsSupported(void);
int VEXOMediaServiceIsSupported(void);
int VEXOPhotoIsSupported(void);
int VEXOMediaIndexIsSupported(void);

// 1 when the share holding the path has file indexing on, else 0.
int VEXOShareFindexIsOn(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
