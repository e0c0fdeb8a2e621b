// Stores the firewall's description of the TFTP service in the system
// service registry.
#include <sys/stat.h>

#include <cerrno>

#include "updater_lib_internal.h"
#include "vexo/service_conf.h"

// Builds the description from the inside out: one port entry is composed into a list, the list is
// attached to a section, and the composed section goes to the registry with a set request. Scope
// guards release both composed objects on every later return. A failed compose or store returns
// -1.
UPDLIB_UNIT();

extern "C" int UpdateTftpServiceConf(void) {
    constexpr char kDir[] = "/usr/vexo/etc/services.d/";
    struct stat st;
    // A directory that cannot be created is only logged; the result rests on the steps below.
    if (stat(kDir, &st) != 0 && mkdir(kDir, 0777) != 0) {  // path-ok: root's own /usr/vexo/etc
        UPDLIB_LOG("failed to mkdir %s", kDir);
    }
    VEXO_SERVICE_CONF_PORT port{};
    port.direction = VEXO_SERVICE_PORT_DST;
    port.is_range = 0;
    port.protocols = VEXO_SERVICE_PROTO_UDP;
    // A single port, not a range: UDP 69, the standard TFTP port, so port_end stays 0.
    port.port = 69;
    port.port_end = 0;
    VEXO_SERVICE_CONF_PORT *ports = nullptr;
    if (VEXOServiceComposePortInfo(&port, &ports) == -1) {
        return -1;
    }
    vlibc::ScopeExit freePorts([&ports] { VEXOServiceConfPortFree(ports); });

    VEXO_SERVICE_CONF_SECTION section{};
    snprintf(section.name, sizeof(section.name), "%s", "TFTP");
    snprintf(section.title_key_section, sizeof(section.title_key_section), "%s", "firewall");
    snprintf(section.title_key, sizeof(section.title_key), "%s", "firewall_service_opt_tftp");
    snprintf(section.title, sizeof(section.title), "%s", "TFTP");
    snprintf(section.desc_key_section, sizeof(section.desc_key_section), "%s", "firewall");
    snprintf(section.desc_key, sizeof(section.desc_key), "%s", "firewall_service_desc_tftp");
    snprintf(section.desc, sizeof(section.desc), "%s", "TFTP");
    section.port_forward = 1;
    section.dst_ports = ports;
    VEXO_SERVICE_CONF_SECTION *sections = nullptr;
    if (VEXOServiceComposeSectionInfo(&section, &sections) == -1) {
        return -1;
    }
    // Guards unwind in reverse, so the sections are freed before the ports they were composed
    // from, and both outlive the store call below.
    vlibc::ScopeExit freeSections([&sections] { VEXOServiceConfSectionFree(sections); });

    VEXO_SERVICE_CONF_SET set{};
    set.action = 1;
    set.restart_flags = 1;
    set.operation = 1;
    set.steps = 4;
    snprintf(set.file_name, sizeof(set.file_name), "%s", "vexo_tftpsys.sc");
    snprintf(set.section_name, sizeof(set.section_name), "%s", "TFTP");
    set.location = VEXO_SERVICE_CONF_LOC_SYSTEM;
    if (VEXOServiceConfSectionSet(&set, sections) < 0) {
        UPDLIB_LOG("set section fail! (%s, %s)\n", set.file_name, strerror(errno));
        return -1;
    }
    return 0;
}
