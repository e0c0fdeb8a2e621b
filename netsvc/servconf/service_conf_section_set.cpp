// Storing one service in the registry.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "net_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "servconf_internal.h"
#include "service_internal.h"
#include "vexo/firewall.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

// A request to store a service is checked, its port lists are turned into text, and the ports are
// tested for conflicts before anything is written. The steps bits then choose the work, in this
// order: description file, firewall check, router rule. With action 2 the affected services are
// reloaded at the end. A guard removes a description file that this call created when a later step
// fails.
VLIBC_UNIT("service_conf_section_set");

namespace {

constexpr char kPairFormat[] = "%s=\"%s\"\n";
constexpr char kExceedRouterRule[] = "Exceed max router rule";

// The fixed-size text fields must be terminated, as later code uses them as C strings. Section
// name, file name, title, desc and destination ports must not be empty; source ports may be
// missing.
bool ValidRequest(const VEXO_SERVICE_CONF_SET *set, const VEXO_SERVICE_CONF_SECTION *sec) {
    if (!set || !sec) {
        return false;
    }
    const std::string_view file = netsvc::Member(set->file_name);
    // The file is named inside its registry folder, never a path of its own.
    const bool fileOk = netsvc::Terminated(set->file_name) && !file.empty() &&
                        file.find('/') == std::string_view::npos && file != "." && file != "..";
    return set->action >= 1 && set->action <= 2 && set->restart_flags >= 1 && set->restart_flags <= 31 &&
           set->operation >= 1 && set->operation <= 3 && set->steps >= 1 && set->steps <= 31 &&
           set->location >= 1 && set->location <= 3 && fileOk && netsvc::Terminated(set->section_name) &&
           set->section_name[0] && sec->dst_ports && netsvc::Terminated(sec->name) && sec->name[0] &&
           netsvc::Terminated(sec->desc) && sec->desc[0] && netsvc::Terminated(sec->title) && sec->title[0];
}

struct PortText {
    char ports[1024] = "";
    char protocols[32] = "";
    // This is the form VEXOServiceConfPortsGet reads back, for example "80,443:445/tcp".
    std::string Whole() const { return std::string(ports) + "/" + protocols; }
};

template <size_t A, size_t B>
std::string JoinKey(const char (&section)[A], const char (&key)[B]) {
    // Both halves are needed; with one missing the result is empty and BuildPairs leaves the pair
    // out.
    if (!section[0] || !key[0]) {
        return {};
    }
    return std::string(netsvc::Member(section)) + ":" + std::string(netsvc::Member(key));
}

// The pairs of the section, each value in double quotes when written.
bool BuildPairs(const VEXO_SERVICE_CONF_SECTION &sec, const PortText &dst, const PortText *src, VLIBC_SZHASH **hash) {
    // The hash is passed by address to the setter, so the caller's pointer must be the one used
    // and freed afterwards.
    auto set = [&](const char *key, const std::string &value) {
        if (VLIBCSzHashSetValue(hash, key, value.c_str()) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed ot set %s into Hash", key);
            return false;
        }
        return true;
    };
    const std::string descKey = JoinKey(sec.desc_key_section, sec.desc_key);
    const std::string titleKey = JoinKey(sec.title_key_section, sec.title_key);
    // The chain stops at the first pair that cannot be set. src.ports is written just when the
    // service has source ports.
    return set("port_forward", sec.port_forward ? "yes" : "no") && set("desc", sec.desc) &&
           (descKey.empty() || set("desc_key", descKey)) && set("title", sec.title) &&
           (titleKey.empty() || set("title_key", titleKey)) && set("dst.ports", dst.Whole()) &&
           (!src || set("src.ports", src->Whole()));
}

// Writes the section into the description file; created tells whether this
// call made the file.
bool WriteFile(const VEXO_SERVICE_CONF_SET &set, const VEXO_SERVICE_CONF_SECTION &sec, const PortText &dst,
               const PortText *src, const std::string &path, bool &created) {
    const char *dir = netsvc::RegistryDir(set.location);
    // The folder is made before the file is touched, because touching a file in a missing folder
    // would fail.
    if (!VLIBCFileExist(path.c_str())) {  // path-ok: a registry file in root's own services folders
        // path-ok: a registry folder in root's own /usr/vexo/etc or /usr/local/etc
        const std::string mkdir = std::string("/bin/mkdir -p ") + dir;
        if (netsvc::ShellRun(mkdir.c_str()) != 0) {
            VLIBC_ERR(VLIBC_E_CHILD);
            VLIBC_LOG(LOG_ERR, "%s failed.(errno:%d/%m)", mkdir.c_str(), errno);
            return false;
        }
        if (VLIBCFileTouch(path.c_str()) != 0) {  // path-ok: a registry file in root's own services folders
            VLIBC_LOG(LOG_ERR, "Failed to touch %s", path.c_str());
            return false;
        }
        // This is set only after the touch worked, so the caller's guard never unlinks a file that
        // was there before.
        created = true;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    vlibc::ScopeExit freeNames([&] { VLIBCSzListFree(names); });
    if (!hash || !names) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    // path-ok: a registry file in root's own services folders
    if (VLIBCFileGetSection(path.c_str(), set.section_name, &hash) < 0 ||
        VLIBCFileEnumSection(path.c_str(), &names) < 0) {  // path-ok: a registry file in root's own services folders
        VLIBC_LOG(LOG_ERR, "failed to get section(%s) from %s", set.section_name, path.c_str());
        return false;
    }
    // A count of 0 from the read passes the test above, so a new file or a new section is no
    // error. The list of names decides between modify and add.
    const bool present = VLIBCSzListFind(names, set.section_name) >= 0;
    // The old pairs are dropped, so the hash holds just what BuildPairs sets. An old desc_key that
    // the new section lacks is not carried over.
    VLIBCSzHashClear(hash);
    if (!BuildPairs(sec, dst, src, &hash)) {
        return false;
    }
    // Operations 2 and 3 end here: the pairs have been built, which can still fail, but no section
    // is written.
    if (set.operation != 1) {
        return true;
    }
    // path-ok: a registry file in root's own services folders
    return (present ? VLIBCFileModifySection(path.c_str(), set.section_name, sec.name, hash, 1, kPairFormat)
                    // path-ok: a registry file in root's own services folders
                    : VLIBCFileAddSection(path.c_str(), sec.name, hash, kPairFormat)) >= 0;
}

// Asks the router tool for a port-forward rule of the service.
bool RouterRule(const VEXO_SERVICE_CONF_SET &set, const PortText &dst) {
    std::string ports(dst.ports);
    // The tool is given ranges with a dash: "80,443:445" becomes "80,443-445".
    for (char &c : ports) {
        c = c == ':' ? '-' : c;
    }
    vlibc::ProcArgv argv(VEXO_ROUTER_TOOL);
    argv.Push("--set");
    argv.Push(set.section_name);
    argv.Push(ports.c_str());
    argv.Push(dst.protocols);
    argv.Push((set.restart_flags & VEXO_SERVICE_CONF_RESTART_ROUTER) ? "yes" : "no");
    vlibc::ProcReader tool;
    if (!tool.Open(VEXO_ROUTER_TOOL, argv.get())) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "popen failed (%s)[0x%04X %s:%d]", VEXO_ROUTER_TOOL, VLIBC_ERR_ARGS);
        return false;
    }
    char line[1024];
    // One line of answer is required; a tool that prints nothing counts as a failure.
    if (!fgets(line, sizeof line, tool.get())) {
        VLIBC_ERR(VLIBC_E_READ);
        VLIBC_LOG(LOG_ERR, "get line failed: %m[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        tool.Close();
        return false;
    }
    // The line end must go, or the exact comparison with the limit message below would not match.
    line[strcspn(line, "\r\n")] = '\0';
    // A failed close is just logged; the line that was read decides the result.
    if (tool.Close() < 0) {
        VLIBC_LOG(LOG_ERR, "pclose fail (%s)[0x%04X %s:%d]", VEXO_ROUTER_TOOL, VLIBC_ERR_ARGS);
    }
    if (strcmp(line, kExceedRouterRule) == 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Exceed max router rules![0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOServiceConfSectionSet(const VEXO_SERVICE_CONF_SET *pSet,
                                         const VEXO_SERVICE_CONF_SECTION *pSection) try {
    if (!ValidRequest(pSet, pSection)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VEXO_SERVICE_CONF_SET &set = *pSet;
    const VEXO_SERVICE_CONF_SECTION &sec = *pSection;
    PortText dst;
    PortText src;
    // Both lists are converted up front, so a list with mixed protocols fails before any file is
    // touched.
    if (VEXOServiceConfPortsToStr(sec.dst_ports, dst.ports, sizeof dst.ports, dst.protocols, sizeof dst.protocols) !=
            0 ||
        (sec.src_ports &&
         VEXOServiceConfPortsToStr(sec.src_ports, src.ports, sizeof src.ports, src.protocols, sizeof src.protocols) !=
             0)) {
        VLIBC_LOG(LOG_ERR, "Port to Str fail![0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    VEXO_SERVICE_CONF_PORT *conflict = nullptr;
    vlibc::ScopeExit freeConflict([&] { VEXOServiceConfPortFree(conflict); });
    // The section name is the skip list, so the service does not clash with its own ports. The
    // steps bits also serve as the mask of checks to run; both have the range 1 to 31.
    const int clash = VEXOServiceIsPortConflict(set.section_name, dst.ports, dst.protocols, set.steps, &conflict);
    if (clash < 0) {
        return -1;
    }
    if (clash > 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "Port conflict with existing ports! (port: %s)[0x%04X %s:%d]", dst.ports,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    bool created = false;
    std::string path;
    // The guard reads created and path by reference when the function ends, so it works although
    // both are set later. It covers just a new file; a change to an existing file is not undone
    // here.
    vlibc::ScopeExit removeCreated([&] {
        if (created) {
            unlink(path.c_str());  // path-ok: the file this call made in a registry folder of root's own
        }
    });
    if (set.steps & VEXO_SERVICE_CONF_STEP_FILE) {
        path = std::string(netsvc::RegistryDir(set.location)) + "/" + set.file_name;
        if (!WriteFile(set, sec, dst, sec.src_ports ? &src : nullptr, path, created)) {
            return -1;
        }
    }
    // Only a negative result stops the request; a service that is not found passes if the call
    // reports that as 0.
    if ((set.steps & VEXO_SERVICE_CONF_STEP_FIREWALL) && VEXOFirewallServCheckExist(set.section_name) < 0) {
        return -1;
    }
    if ((set.steps & VEXO_SERVICE_CONF_STEP_ROUTER) && !RouterRule(set, dst)) {
        return -1;
    }
    // A failed restart is logged and the call still returns 0, because the registry change is
    // already made.
    if (set.action == 2 && VEXOServiceConfServRestart(set.restart_flags) != 0) {
        VLIBC_LOG(LOG_ERR, "Restart service fail[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    // Clearing the flag disarms the guard, so the new file stays.
    created = false;
    return 0;
}
VLIBC_CATCH_ALL(-1)
