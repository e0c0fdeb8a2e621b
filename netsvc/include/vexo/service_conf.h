// The service registry: service description files in services.d folders,
// the ports they name, the port-range sets and the port-conflict test.
//
// A description file is a [section] file: [global] (version, support_key,
// run_key) and one section per service (title, title_key, desc, desc_key,
// port_forward, src.ports, dst.ports).  Port texts are "ports/protocols":
// items N or N:M separated by ",", then "tcp", "udp" or "tcp,udp" (both when
// missing or empty).
//
// List order: the readers put every item, section and file in front of its
// list, so a list holds them in the reverse of the file's order; the writers
// write port items in list order.  A port list read and written back comes
// out reversed.
#ifndef VEXO_SERVICE_CONF_H
#define VEXO_SERVICE_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_SERVICE_CONF_SYSTEM_DIR "/usr/vexo/etc/services.d"
#define VEXO_SERVICE_CONF_LOCAL_DIR "/usr/local/etc/services.d"
#define VEXO_PORTFORWARD_RULE_CONF "/etc/portforward/rule.conf"
#define VEXO_ROUTER_TOOL "/usr/vexo/sbin/vexoroutertool"
#define VEXO_VHOST_USER_CONF "/usr/vexo/etc/httpd-vhost.conf-user"
#define VEXO_VHOST_SSL_USER_CONF "/usr/vexo/etc/httpd-ssl-vhost.conf-user"

// Registry locations (VEXOServiceConfEnum's which, the request's location).
enum {
    VEXO_SERVICE_CONF_LOC_SYSTEM = 1,
    VEXO_SERVICE_CONF_LOC_LOCAL = 2,
};

// Port item directions and protocol bits.
enum {
    VEXO_SERVICE_PORT_SRC = 0,
    VEXO_SERVICE_PORT_DST = 1,
};
enum {
    VEXO_SERVICE_PROTO_TCP = 0x1,
    VEXO_SERVICE_PROTO_UDP = 0x2,
};

typedef struct VEXO_SERVICE_CONF_PORT {
    int direction;  // VEXO_SERVICE_PORT_SRC or _DST
    int is_range;   // 0 one port, 1 a range
    int protocols;  // VEXO_SERVICE_PROTO_* bits
    int port;       // the port, or the range's start
    int port_end;   // the range's end; 0 for one port
    struct VEXO_SERVICE_CONF_PORT *next;
} VEXO_SERVICE_CONF_PORT;

typedef struct VEXO_SERVICE_CONF_SECTION {
    char name[256];
    char title_key_section[64];
    char title_key[128];
    char title[128];
    char desc_key_section[64];
    char desc_key[128];
    char desc[128];
    int port_forward;  // 1 yes, 0 no
    VEXO_SERVICE_CONF_PORT *src_ports;
    VEXO_SERVICE_CONF_PORT *dst_ports;
    struct VEXO_SERVICE_CONF_SECTION *next;
} VEXO_SERVICE_CONF_SECTION;

typedef struct VEXO_SERVICE_CONF {
    int version;
    char support_key[128];
    char run_key[128];
    VEXO_SERVICE_CONF_SECTION *sections;
    struct VEXO_SERVICE_CONF *next;
} VEXO_SERVICE_CONF;

// Restart flags and steps of a request.
enum {
    VEXO_SERVICE_CONF_RESTART_FIREWALL = 0x1,
    VEXO_SERVICE_CONF_RESTART_ROUTER = 0x2,  // also the yes/no of the router rule
    VEXO_SERVICE_CONF_STEP_FIREWALL = 0x1,   // check the firewall rules
    VEXO_SERVICE_CONF_STEP_ROUTER = 0x2,     // router rule
    VEXO_SERVICE_CONF_STEP_FILE = 0x4,       // write the description file
};

// A request of the section writer and of the transaction (caller storage).
typedef struct VEXO_SERVICE_CONF_SET {
    int action;         // 1 store only, 2 store and then restart
    int restart_flags;  // 1 to 31
    int operation;      // 1 to 3; 1 writes the section
    int steps;          // 1 to 31; also the check mask of the port-conflict test
    char file_name[256];
    char section_name[256];
    int location;  // 1 system registry, 2 local registry, 3 the system one when writing
} VEXO_SERVICE_CONF_SET;

// --- readers
// Reads the registries chosen by which (bit 0 system, bit 1 local, in that
// order), their entries sorted by name; the number of files read (a folder
// that cannot be read counts 0), -1 with 0x0D00.
int VEXOServiceConfEnum(VEXO_SERVICE_CONF **ppList, int which);
// One description file, put in front of *ppList; 0, or -1 when it holds no
// readable service.
int VEXOServiceConfGet(const char *szPath, VEXO_SERVICE_CONF **ppList);
// One service of a file, put in front of *ppList; 0 or -1.
int VEXOServiceConfSectionGet(const char *szPath, const char *szSection, VEXO_SERVICE_CONF_SECTION **ppList);
// Parses port text into the empty list *ppList; 0, or -1 (nothing returned).
int VEXOServiceConfPortsGet(const char *szText, int direction, VEXO_SERVICE_CONF_PORT **ppList);
// The protocol bits of a protocols text (3 for NULL or empty), or -1.
int VEXOServiceConfProtocolParse(const char *szText);
// Writes the two parts of port text; 0, or -1 (0x0D00 mixed or no protocols,
// 0xBF00 a buffer too small).
int VEXOServiceConfPortsToStr(const VEXO_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts, char *szProtocols,
                              int cbProtocols);

// The protocol table: row 0 "tcp" (bit 1), row 1 "udp" (bit 2).
int VEXOServiceProtocolCount(void);
int VEXOServiceProtocolBitGet(int row, int *pBit);
int VEXOServiceProtocolNameGet(int row, char *szBuf, int cbBuf);

// --- composers: checked heap copies put in front of a list; 0 or -1.
int VEXOServiceComposePortInfo(const VEXO_SERVICE_CONF_PORT *pItem, VEXO_SERVICE_CONF_PORT **ppList);
// A deep copy (port lists in their order).
int VEXOServiceComposeSectionInfo(const VEXO_SERVICE_CONF_SECTION *pSection, VEXO_SERVICE_CONF_SECTION **ppList);

void VEXOServiceConfPortFree(VEXO_SERVICE_CONF_PORT *pList);
void VEXOServiceConfSectionFree(VEXO_SERVICE_CONF_SECTION *pList);
void VEXOServiceConfFree(VEXO_SERVICE_CONF *pList);

// --- writer
// Stores one service: port-conflict test (the section's own name skipped),
// the description file, the firewall rule check, the router rule and, with
// action 2, the restart, in that order.  0 or -1; a description file that
// this call created is removed again when a later step fails.
int VEXOServiceConfSectionSet(const VEXO_SERVICE_CONF_SET *pSet, const VEXO_SERVICE_CONF_SECTION *pSection);
// Bit 0 reloads the firewall, bit 1 the router rules; either also reloads the
// relay daemon.  0 or -1.
int VEXOServiceConfServRestart(int flags);

// --- transaction around a registry change: the targets are chosen by the
// request's steps (bit 2 the registry of the location, bit 0 /etc/firewall,
// bit 1 the port-forward rule file); a target's backup is "<target>.tmp.<pid>".
// Begin copies every target (a failure removes the backups made so far);
// Rollback puts each backup in its target's place (the live target is moved
// aside and only removed once the backup stands); Commit removes the backups.
// 0 or -1.
int VEXOServiceConfTransBegin(const VEXO_SERVICE_CONF_SET *pSet);
int VEXOServiceConfTransRollback(const VEXO_SERVICE_CONF_SET *pSet);
int VEXOServiceConfTransCommit(const VEXO_SERVICE_CONF_SET *pSet);

// --- port-range sets: ranges sorted by start that never overlap or touch.
typedef struct VLIB_PORT_RANGE {
    int count;
    VEXO_SERVICE_CONF_PORT *list;  // port the start, port_end the end
} VLIB_PORT_RANGE;

VLIB_PORT_RANGE *VLIBPortRangeCreate(void);
void VLIBPortRangeFree(VLIB_PORT_RANGE *pSet);
// Adds [port, port_end] (an item with is_range 0: [port, port]); 0 or -1.
int VLIBPortRangeAdd(VLIB_PORT_RANGE *pSet, const VEXO_SERVICE_CONF_PORT *pItem);
// Adds every comma-separated item N or N:M of a text; 0 or -1.
int VLIBPortRangeImport(VLIB_PORT_RANGE *pSet, const char *szText);
int VLIBPortRangeJoin(VLIB_PORT_RANGE *pDst, const VLIB_PORT_RANGE *pSrc);
// Adds the intersection of A and B to the result; 0 or -1.
int VLIBPortRangeOverlap(const VLIB_PORT_RANGE *pA, const VLIB_PORT_RANGE *pB, VLIB_PORT_RANGE *pResult);
// Adds the built-in port(s) of one settings key of /etc/vexoinfo.conf
// ("ftplowport": the passive range up to "ftphighport"); an absent key adds
// nothing.  0 or -1.
int GetServicePort(const char *szKey, VLIB_PORT_RANGE *pSet);

// --- the port-conflict test
// Check mask bits.
enum {
    VEXO_PORT_CHECK_RULES = 0x2,     // port-forward rules
    VEXO_PORT_CHECK_FIREWALL = 0x4,  // firewall services
    VEXO_PORT_CHECK_BUILTIN = 0x8,   // built-in service ports
    VEXO_PORT_CHECK_IN_USE = 0x10,   // ports in use
};
// szSkip: service names to leave out, separated by blanks or commas; szPorts:
// items N or N:M; szProtocols: "tcp", "udp" or both.  Every check of the mask
// runs.  1 when a clash was found (its ports are added to *ppConflict), 0 when
// none, -1.
int VEXOServiceIsPortConflict(const char *szSkip, const char *szPorts, const char *szProtocols, int mask,
                              VEXO_SERVICE_CONF_PORT **ppConflict);

// --- the web server's user virtual hosts
typedef struct VEXO_VHOST_INFO {
    int type;  // 0 the plain file, 1 the TLS file
    int port;
    char *server_name;
    char *document_root;
    struct VEXO_VHOST_INFO *next;
} VEXO_VHOST_INFO;

// The ports of the file's "Listen" lines, at most cCapacity of them: how many
// were stored (0 when the file cannot be opened), -1 for one line too many.
int VEXOVHostPortGet(const char *szPath, int *pPorts, int cCapacity);
// Both user virtual-host files, plain hosts first: the number of hosts, or -1.
int VEXOVHostInfoGet(VEXO_VHOST_INFO **ppList);
void VEXOVHostInfoFree(VEXO_VHOST_INFO *pList);

#ifdef __cplusplus
}
#endif

#endif
