// The firewall's services: the built-in table and the registry's services.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <string>
#include <memory>
#include <vector>

#include "net_internal.h"
#include "servconf_internal.h"
#include "vexo/file_service.h"
#include "vexo/firewall.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds a linked list of service records from two sources, a constant table and the registry's
// configuration files, and puts each new record at the head of the caller's list. A table row gets
// its ports from a fixed text or from a reader that looks them up in the settings at run time; a
// registry section brings its own port list. Both paths end in SetPorts, which fills one direction
// of a record. A record is owned by a ServicePtr until it is linked, so a service given up halfway
// is freed with what it holds. Such a service is left out and the listing goes on.
VLIBC_UNIT("firewall_service_enum");

namespace {

using Ports = std::vector<std::string>;
// A port reader: false when its keys cannot be read; an empty list leaves the
// service out.
using PortReader = bool (*)(Ports &);

// A key of the settings file, with a fallback for an absent key; false when
// the file cannot be read.
bool Setting(const char *key, std::string &value, const char *absent = "") {
    // A negative result is a failure and 0 an absent key, so the fallback replaces the value in
    // the second case alone.
    const int rc = netsvc::ReadSetting(VLIBC_INFO_CONF, key, value);
    if (rc == 0) {
        value = absent;
    }
    return rc >= 0;
}

bool WebDesktopKey(const char *key, Ports &out) {
    std::string value;
    if (!Setting(key, value, "5000")) {
        VLIBC_LOG(LOG_ERR, "Failed to get val of '%s', errno=0x%X", key, VLIBCErrGet());
        return false;
    }
    out.push_back(value);
    return true;
}

// The port of a key that counts only while its switch reads "yes" (absent
// counts as yes) and the value is not empty.
bool SwitchedKey(const char *sw, const char *key, Ports &out) {
    // With the switch absent and the port key "8080", on becomes "yes" and "8080" is added. With
    // the switch "no", or the port key absent, nothing is added but the result is still true,
    // which BuiltInPorts turns into kEmpty. Both keys are read first, so a read failure counts
    // even when the switch is off.
    std::string on;
    std::string value;
    if (!Setting(sw, on, "yes") || !Setting(key, value)) {
        VLIBC_LOG(LOG_ERR, "Failed to get val of '%s' or '%s', errno=0x%X", sw, key, VLIBCErrGet());
        return false;
    }
    if (strcasecmp(on.c_str(), "yes") == 0 && !value.empty()) {
        out.push_back(value);
    }
    return true;
}

// These wrappers bind the key names, so that the constant table can hold plain function pointers
// of the PortReader type.
bool ReadAdminPort(Ports &out) { return WebDesktopKey("admin_port", out); }
bool ReadSecureAdminPort(Ports &out) { return WebDesktopKey("secure_admin_port", out); }
bool ReadHttpPort(Ports &out) { return SwitchedKey("addport", "httpport", out); }
bool ReadWebDavPort(Ports &out) { return SwitchedKey("runWebDav", "WebDavPort", out); }
bool ReadWebDavTlsPort(Ports &out) { return SwitchedKey("runWebDavHTTPS", "secure_WebDavPort", out); }

std::string Span(int lo, int hi) { return std::to_string(lo) + "-" + std::to_string(hi); }

// The control port comes first, then the passive range if one is set. With "ftpport" absent and
// the limits "50000" and "50100", the list is "21", "50000-50100".
bool ReadFtpPorts(Ports &out) {
    std::string port;
    if (!Setting("ftpport", port)) {
        VLIBC_LOG(LOG_ERR, "Failed to get val of 'ftpport', errno=0x%X", VLIBCErrGet());
        return false;
    }
    // An absent key also arrives here as an empty text, so the list has at least one entry and FTP
    // is not dropped as empty.
    out.push_back(port.empty() ? "21" : port);
    std::string low;
    std::string high;
    if (!Setting("ftplowport", low) || !Setting("ftphighport", high)) {
        VLIBC_LOG(LOG_ERR, "Failed to get val of 'ftp low/high port', errno=0x%X", VLIBCErrGet());
        return false;
    }
    // A range needs both ends; with one missing, the service is listed with its control port
    // alone.
    if (low.empty() || high.empty()) {
        return true;
    }
    // A "0" at either end selects the default range, even if the other end holds a real port.
    if (low == "0" || high == "0") {
        VEXO_FTP_PASV_RANGE range{};
        if (VEXOFtpDefaultPasvPortGet(&range) != 0) {
            return false;
        }
        out.push_back(Span(range.iLowPort, range.iHighPort));
    } else {
        // The setting texts are joined as they stand, without a numeric check.
        out.push_back(low + "-" + high);
    }
    return true;
}

bool ReadCameraPorts(Ports &out) {
    out.push_back(Span(55900, 55910));
    return true;
}
bool ReadPrinterPorts(Ports &out) {
    out.push_back(Span(3240, 3259));
    return true;
}

// The ports of one direction in a table row. BuiltInPorts looks at fixed first and calls reader
// only when fixed is null; a row that asks for ports with neither set is logged and left out.
struct PortDef {
    int protocols;  // 0: the direction has no ports
    // Decimal ports separated by commas, without spaces or ranges; a range has to come from a
    // reader.
    const char *fixed;
    PortReader reader;
};

struct BuiltIn {
    const char *name;
    // Null means the service does not depend on a key and counts as supported.
    const char *supportKey;
    int portForward;
    // This key and titleKey take either form that StringsKey splits, with or without a section
    // before a colon.
    const char *descKey;
    const char *titleKey;
    PortDef dst;
    PortDef src;
};

// The protocol values are combined as bits, as in the nfs row, which serves both.
constexpr int kTcp = VEXO_SERVICE_PROTO_TCP;
constexpr int kUdp = VEXO_SERVICE_PROTO_UDP;
// Used as src, its 0 protocols make FromBuiltIn skip the direction, so the record's src stays
// zeroed with a NULL port list.
constexpr PortDef kNone{0, nullptr, nullptr};

// The system services, in table order.  bonjour and qv60 carry their keys the
// other way round; the user interface looks them up so.
constexpr BuiltIn kBuiltIns[] = {
    {"telnet", nullptr, 1, "firewall_service_desc_telnet", "firewall_service_opt_telnet", {kTcp, "23", nullptr}, kNone},
    {"ssh", nullptr, 1, "firewall_service_desc_ssh", "firewall_service_opt_ssh", {kTcp, "22", nullptr}, kNone},
    {"kxs", nullptr, 1, "firewall_service_desc_kxm_http", "firewall_service_opt_kxm_http",
     {kTcp, nullptr, ReadAdminPort}, kNone},
    {"kxs_https", nullptr, 1, "firewall_service_desc_kxm_https", "firewall_service_opt_kxm_https",
     {kTcp, nullptr, ReadSecureAdminPort}, kNone},
    {"mysql", "supportmysql", 0, "firewall_service_desc_mysql", "firewall_service_opt_mysql", {kTcp, "3306", nullptr},
     kNone},
    {"netbkp", "netbkp", 1, "firewall_service_desc_netbkp", "firewall_service_opt_netbkp", {kTcp, "873", nullptr},
     kNone},
    {"ups_server", "supportups", 0, "firewall_service_desc_ups", "tree:leaf_ups", {kTcp, "3493", nullptr}, kNone},
    {"findhostd", nullptr, 0, "firewall_service_desc_findhostd", "firewall_service_opt_findhostd",
     {kUdp, "1234,9997,9998,9999", nullptr}, kNone},
    {"http", nullptr, 1, "firewall_service_desc_http", "firewall_service_opt_http", {kTcp, "80", nullptr}, kNone},
    {"https", nullptr, 1, "firewall_service_desc_http", "firewall_service_opt_https", {kTcp, "443", nullptr}, kNone},
    {"http_extra", nullptr, 1, "firewall_service_desc_http", "firewall_service_opt_http_extra",
     {kTcp, nullptr, ReadHttpPort}, kNone},
    {"webdav_http", nullptr, 1, "tree:leaf_webdav", "tree:leaf_webdav", {kTcp, nullptr, ReadWebDavPort}, kNone},
    {"webdavs_https", nullptr, 1, "tree:leaf_webdav", "firewall_service_opt_https", {kTcp, nullptr, ReadWebDavTlsPort},
     kNone},
    {"nfs", "supportNFS", 1, "firewall_service_desc_nfs", "tree:leaf_nfs", {kTcp | kUdp, "111,2049,892", nullptr},
     kNone},
    {"cifs", nullptr, 1, "firewall_service_desc_smb", "firewall_service_opt_smb", {kTcp, "137,138,139,445", nullptr},
     {kUdp, "137", nullptr}},
    {"afp", nullptr, 1, "firewall_service_desc_afp", "network:apple_subject", {kTcp, "548", nullptr}, kNone},
    {"ftp", nullptr, 1, "firewall_service_desc_ftp", "tree:leaf_ftp", {kTcp, nullptr, ReadFtpPorts}, kNone},
    {"snmp", nullptr, 0, "firewall_service_desc_snmp", "tree:leaf_snmp", {kUdp, "161", nullptr}, kNone},
    {"cameradepot_ipcam", nullptr, 0, "firewall_service_desc_upnp_msearch", "firewall_service_opt_upnp_msearch",
     {kUdp, nullptr, ReadCameraPorts}, kNone},
    {"mfp", "supportMFP", 0, "firewall_service_desc_mfp", "firewall_service_opt_mfp", {kTcp, nullptr, ReadPrinterPorts},
     kNone},
    {"iscsitrg", "support_iscsi_target", 1, "tree:leaf_iscsitrg", "tree:leaf_iscsitrg", {kTcp, "3260,3261", nullptr},
     kNone},
    {"bonjour", nullptr, 0, "firewall_service_opt_bonjour", "firewall_service_desc_bonjour", {kUdp, "5353", nullptr},
     kNone},
    {"qv60", "cd_qv", 0, "firewall_service_opt_qv60", "firewall_service_desc_qv60", {kUdp, "19999", nullptr}, kNone},
    {"lpr", nullptr, 0, "firewall_service_desc_lpr", "firewall_service_opt_lpr", {kTcp, "515", nullptr}, kNone},
    {"ipp", nullptr, 0, "firewall_service_desc_ipp", "firewall_service_opt_ipp", {kTcp, "631", nullptr}, kNone},
};

// A support key of the factory settings: supported when it reads "yes" in any
// case or is absent; a value too long for "yes" is another value.
int Supported(const char *key) {
    if (!key || !*key) {
        return 1;
    }
    // Room for seven characters and the NUL, enough for any value that could match "yes".
    char value[8] = "";
    const int n = VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, key, value, sizeof value, 0);
    // Only the buffer error means that a value is there and is too long; other failures, such as
    // an unreadable file, count as supported, just like an absent key.
    if (n < 0) {
        return VLIBCErrGet() == VLIBC_E_BUFFER ? 0 : 1;
    }
    return n == 0 || strcasecmp(value, "yes") == 0 ? 1 : 0;
}

// "section:key" or a key of the strings section "firewall".
template <size_t A, size_t B>
void StringsKey(const char *text, char (&section)[A], char (&key)[B]) {
    const std::string_view t(text);
    // "tree:leaf_ftp" has its colon at 4 and gives section "tree" and key "leaf_ftp";
    // "firewall_service_opt_ssh" has none, so the section is "firewall" and the key is the whole
    // text.
    const size_t colon = t.find(':');
    netsvc::CopyCut(section, colon == std::string_view::npos ? std::string_view("firewall") : t.substr(0, colon));
    netsvc::CopyCut(key, colon == std::string_view::npos ? t : t.substr(colon + 1));
}

// VEXOFirewallServiceFree follows next, so a record held by a ServicePtr must not be linked to
// others, or they would be freed with it.
struct ServiceDeleter {
    void operator()(VEXO_FIREWALL_SERVICE *s) const { VEXOFirewallServiceFree(s); }
};
using ServicePtr = std::unique_ptr<VEXO_FIREWALL_SERVICE, ServiceDeleter>;

// The record must come from the malloc family because it is released with free(). Zeroing leaves
// next and both port lists NULL and the texts empty, so a half-filled record can be handed to the
// deleter. Lack of memory throws, since a null ServicePtr already means a service to leave out.
ServicePtr NewService() {
    auto *s = static_cast<VEXO_FIREWALL_SERVICE *>(calloc(1, sizeof(VEXO_FIREWALL_SERVICE)));
    if (!s) {
        throw std::bad_alloc();
    }
    return ServicePtr(s);
}

// Fills one direction from its texts; false when a list cannot be had.
bool SetPorts(VEXO_FIREWALL_PORTS &dir, int protocols, const Ports &ports) {
    dir.protocols = protocols;
    dir.ports = VLIBCSzListAlloc(512);
    if (!dir.ports) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    for (const std::string &p : ports) {
        // The push gets the address of the list pointer and may change it, so keep no copy of
        // dir.ports across the loop. After a failure the partial list stays in dir and is freed
        // with its record.
        if (VLIBCSzListPush(&dir.ports, p.c_str()) < 0) {
            return false;
        }
    }
    return true;
}

// FromBuiltIn leaves the row out for kEmpty and kFailed alike. kEmpty is the ordinary case of a
// reader that found no port to list, and nothing is logged for it.
enum class Got { kPorts, kEmpty, kFailed };

// The ports of one direction of a built-in row.
Got BuiltInPorts(const BuiltIn &row, const PortDef &def, bool dst, VEXO_FIREWALL_PORTS &out) {
    Ports ports;
    if (def.fixed) {
        const std::string_view text(def.fixed);
        size_t pos = 0;
        // The bound includes the end of the text so that a trailing comma yields an empty item,
        // which is then refused. For "137,138" the first comma is at 3, giving "137" and pos 4;
        // the second item runs to 7, and pos 8 ends the loop.
        while (pos <= text.size()) {
            size_t comma = text.find(',', pos);
            if (comma == std::string_view::npos) {
                comma = text.size();
            }
            std::string item(text.substr(pos, comma - pos));
            if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
                VLIBC_LOG(LOG_ERR, "illegal ports number, port=%s", item.c_str());
                if (dst) {
                    VLIBC_LOG(LOG_ERR, "Failed to parse dst ports in firewall services: %s", row.name);
                }
                return Got::kFailed;
            }
            ports.push_back(std::move(item));
            pos = comma + 1;
        }
    } else if (def.reader) {
        // A reader may have added ports before it fails; they are dropped with the local list.
        if (!def.reader(ports)) {
            if (dst) {
                VLIBC_LOG(LOG_ERR, "Failed to enum dst ports in firewall services: %s", row.name);
            }
            return Got::kFailed;
        }
        if (ports.empty()) {
            return Got::kEmpty;
        }
    } else {
        if (dst) {
            VLIBC_LOG(LOG_ERR, "No specified dst ports in firewall services: %s", row.name);
        } else {
            VLIBC_LOG(LOG_ERR, "No specified src ports in firewall services: %s", row.name);
        }
        return Got::kFailed;
    }
    // This is the only place that writes to out, so the earlier returns leave the direction as it
    // was.
    return SetPorts(out, def.protocols, ports) ? Got::kPorts : Got::kFailed;
}

// A row whose support key says no is still listed, with supported 0; only its ports can make it
// drop out.
ServicePtr FromBuiltIn(const BuiltIn &row) {
    ServicePtr s = NewService();
    netsvc::CopyCut(s->name, row.name);
    s->supported = Supported(row.supportKey);
    s->port_forward = row.portForward;
    StringsKey(row.titleKey, s->title_key_section, s->title_key);
    StringsKey(row.descKey, s->desc_key_section, s->desc_key);
    // The source direction is optional and skipped at 0 protocols, while the destination is
    // required below. Returning null at either step destroys s, including a source list already
    // filled.
    if (row.src.protocols && BuiltInPorts(row, row.src, false, s->src) != Got::kPorts) {
        return nullptr;
    }
    if (BuiltInPorts(row, row.dst, true, s->dst) != Got::kPorts) {
        return nullptr;
    }
    return s;
}

// A registry port list as texts "N" or "N-M" with its items' protocols.
bool RegistryPorts(const VEXO_SERVICE_CONF_PORT *list, VEXO_FIREWALL_PORTS &out) {
    Ports ports;
    int protocols = 0;
    for (const VEXO_SERVICE_CONF_PORT *p = list; p; p = p->next) {
        // The protocols of all items are merged for the whole direction. A TCP item 80 and a UDP
        // item 5000-5010 give the texts "80" and "5000-5010" with protocols 3, and which port had
        // which protocol is no longer recorded.
        protocols |= p->protocols;
        ports.push_back(p->is_range ? Span(p->port, p->port_end) : std::to_string(p->port));
    }
    return SetPorts(out, protocols, ports);
}

ServicePtr FromRegistry(const VEXO_SERVICE_CONF &file, const VEXO_SERVICE_CONF_SECTION &sec) {
    ServicePtr s = NewService();
    netsvc::CopyCut(s->name, netsvc::Member(sec.name));
    // The support key belongs to the file, so every section of one file gets the same answer.
    s->supported = Supported(file.support_key);
    s->port_forward = sec.port_forward;
    netsvc::CopyCut(s->title_key_section, netsvc::Member(sec.title_key_section));
    netsvc::CopyCut(s->title_key, netsvc::Member(sec.title_key));
    netsvc::CopyCut(s->title, netsvc::Member(sec.title));
    netsvc::CopyCut(s->desc_key_section, netsvc::Member(sec.desc_key_section));
    netsvc::CopyCut(s->desc_key, netsvc::Member(sec.desc_key));
    netsvc::CopyCut(s->desc, netsvc::Member(sec.desc));
    // A section without source ports is accepted and its src stays zeroed; one without destination
    // ports is logged and left out below.
    if (sec.src_ports && !RegistryPorts(sec.src_ports, s->src)) {
        VLIBC_LOG(LOG_ERR, "Failed to parse section [%s] src ports for firewall services, vexoerr=[0x%04X %s:%d]",
                  sec.name, VLIBC_ERR_ARGS);
        return nullptr;
    }
    if (!sec.dst_ports || !RegistryPorts(sec.dst_ports, s->dst)) {
        VLIBC_LOG(LOG_ERR, "Failed to parse section [%s] dst ports for firewall services, vexoerr=[0x%04X %s:%d]",
                  sec.name, VLIBC_ERR_ARGS);
        return nullptr;
    }
    return s;
}

}  // namespace

// *ppList must hold NULL or a valid list on entry, because new records are put in front of what is
// there. The count covers only the records added by this call. An exception does not unlink
// records added before it, so they remain the caller's to free.
extern "C" int VEXOFirewallServiceEnum(VEXO_FIREWALL_SERVICE **ppList) try {
    if (!ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int count = 0;
    // A null pointer stands for a service left out, so it is neither counted nor treated as an
    // error.
    auto keep = [&](ServicePtr s) {
        if (s) {
            // Once next is set, the deleter would free the caller's list too, so ownership is
            // given up in the very next statement.
            s->next = *ppList;
            *ppList = s.release();
            ++count;
        }
    };
    for (const BuiltIn &row : kBuiltIns) {
        keep(FromBuiltIn(row));
    }
    VEXO_SERVICE_CONF *files = nullptr;
    // Set up before the call that fills files and captured by reference, so the list is freed on
    // return and on an exception from FromRegistry.
    vlibc::ScopeExit freeFiles([&] { VEXOServiceConfFree(files); });
    // The result is not looked at: if files stays NULL, the loop adds nothing and the built-in
    // services are still returned.
    VEXOServiceConfEnum(&files, VEXO_SERVICE_CONF_LOC_SYSTEM | VEXO_SERVICE_CONF_LOC_LOCAL);
    for (const VEXO_SERVICE_CONF *f = files; f; f = f->next) {
        for (const VEXO_SERVICE_CONF_SECTION *sec = f->sections; sec; sec = sec->next) {
            keep(FromRegistry(*f, *sec));
        }
    }
    return count;
}
VLIBC_CATCH_ALL(-1)
