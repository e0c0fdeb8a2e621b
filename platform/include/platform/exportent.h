// The exports parser library, /lib/libexportent.so: reads an exports(5) file
// and yields one record per client of an exported path, in the order of the
// file.  Callers load it at run time and look its three functions up by name.
//
// Use: setexportent(file, "r"); getexportent(0, 1) until it returns NULL;
// endexportent().  A record and everything it points to stays valid until the
// next getexportent() or endexportent().  At the end of the file
// getexportent() returns NULL with errno 0; when the file could not be opened
// or read, or memory ran out, NULL with errno set (ENOENT: no such file).
//
// Reading follows exports(5): "#" starts a comment, a backslash ends a line
// that goes on in the next one, a path may stand in double quotes and carries
// octal escapes ("\040" for a blank), "-opts" after the path are the defaults
// of the clients after it, a client without a name is "*", and a path without
// clients is exported to "*".  Unset options take the defaults of exports(5):
// ro, sync, wdelay, hide, secure, root_squash, no_subtree_check, secure_locks,
// acl, anonuid and anongid 65534, sec=sys.  A client whose options cannot be
// read (an unknown keyword, a bad number) is skipped and logged to syslog.
// The path field is taken as it stands: files of the same syntax keyed by
// something other than a path (the NFS exports map) read the same way.
#ifndef PLATFORM_EXPORTENT_H
#define PLATFORM_EXPORTENT_H

#ifdef __cplusplus
extern "C" {
#endif

#define EXPORTENT_LIB "/lib/libexportent.so"

// e_flags.
#define NFSEXP_READONLY 0x0001
#define NFSEXP_INSECURE_PORT 0x0002
#define NFSEXP_ROOTSQUASH 0x0004
#define NFSEXP_ALLSQUASH 0x0008
#define NFSEXP_ASYNC 0x0010
#define NFSEXP_GATHERED_WRITES 0x0020  // wdelay
#define NFSEXP_NOHIDE 0x0200
#define NFSEXP_NOSUBTREECHECK 0x0400
#define NFSEXP_NOAUTHNLM 0x0800
#define NFSEXP_FSID 0x2000
#define NFSEXP_CROSSMOUNT 0x4000
#define NFSEXP_NOACL 0x8000

// e_fslocmethod.
#define FSLOC_NONE 0
#define FSLOC_REFER 1
#define FSLOC_REPLICA 2

#define EXPORTENT_PATH_MAX 4096
#define EXPORTENT_MAX_FLAVORS 8

// A security flavor: its exports(5) name and its RPC number (sys 1, krb5
// 390003, krb5i 390004, krb5p 390005).
struct flav_info {
    const char *flavour;
    int fnum;
};

// A range of ids, lo to hi inclusive.
struct exportent_range {
    int lo;
    int hi;
};

struct exportent {
    char *e_hostname;                       // the client as written
    char e_path[EXPORTENT_PATH_MAX];        // the exported path, escapes decoded
    int e_flags;                            // NFSEXP_*
    int e_anonuid;
    int e_anongid;
    struct exportent_range *e_squids;       // squash_uids ranges
    int e_nsquids;
    struct exportent_range *e_sqgids;       // squash_gids ranges
    int e_nsqgids;
    int e_fsid;                             // with NFSEXP_FSID
    char *e_uuid;                           // fsid=<uuid>, or NULL
    char *e_mountpoint;                     // NULL; "" for mountpoint; else its value
    int e_fslocmethod;                      // FSLOC_*
    char *e_fslocdata;                      // refer= or replicas= value
    struct flav_info *e_secinfo[EXPORTENT_MAX_FLAVORS + 1];  // ended by NULL
};

typedef void (*setexportent_t)(const char *szFile, const char *szType);
typedef struct exportent *(*getexportent_t)(int fromkernel, int fromexports);
typedef void (*endexportent_t)(void);

void setexportent(const char *szFile, const char *szType);
struct exportent *getexportent(int fromkernel, int fromexports);
void endexportent(void);

#ifdef __cplusplus
}
#endif

#endif
