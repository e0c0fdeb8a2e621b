// The network services' readers of sectioned files at growing numbers of
// sections, each beside the same reading done section by section (every
// section read from the whole file again, as they read before) in the same run:
//   - the port-conflict test against the port-forward rules;
//   - the rules of one network adapter;
//   - one description file of the service registry.
// The files live at fixed paths, so each side runs in the test sandbox (see
// sandbox_bench.h) and writes its n sections there before its clock starts.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "task_file_bench.h"
#include "vexo/firewall.h"
#include "vexo/service_conf.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

using benchbits::Ns;

// The same name goes to RunInnerIfAsked and to the appliance, since the outer run sets this
// variable and the inner run looks it up to learn which side to time.
constexpr char kInnerEnv[] = "VEXO_NETSVC_SECTIONS_BENCH_INNER";
constexpr char kRules[] = "/etc/portforward/rule.conf";
constexpr char kAdapterDir[] = "/etc/firewall";
// Must stay the eth0 file inside kAdapterDir: Adapter asks for the folder and "eth0" separately,
// while AdapterRef opens this path directly.
constexpr char kAdapter[] = "/etc/firewall/eth0.conf";
constexpr char kServices[] = "/usr/vexo/etc/services.d/many.sc";

// --- inside the sandbox

bool PlaceRules(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        // The remainder keeps ports within 1024 to 61023, so even the range end, port + 2, is a
        // valid port number. Rule 1 gets s_port 1025 and r_port 1025-1027; up to 3,000 rules
        // nothing wraps and each s_port is distinct.
        const int port = 1024 + i % 60000;
        text += "[rule" + std::to_string(i) + "]\nservice_id=\"svc" + std::to_string(i) +
                "\"\nprotocol name=\"tcp\"\ns_port=\"" + std::to_string(port) + "\"\nr_port=\"" +
                std::to_string(port) + "-" + std::to_string(port + 2) + "\"\n";
    }
    return taskbench::WriteWhole(kRules, text);
}

bool PlaceAdapter(int n) {
    // The leading [ADAPTER] section carries a policy but no ports key, so a file for n rules has n
    // + 1 sections and readers must not count this one.
    std::string text = "[ADAPTER]\npolicy=\"1\"\n";
    for (int i = 1; i <= n; ++i) {
        // Odd rules name services and even ones give numeric ports with a range, so both forms are
        // parsed. Splitting i at 250 keeps both address parts in range and each source distinct:
        // rule 251 gets 10.0.1.1.
        text += "[RULE_" + std::to_string(i) + "]\nports=\"" + (i % 2 ? "SYS:ssh,ftp" : "22,80:90") +
                "\"\nenabled=\"1\"\nsource=\"10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
                "\"\nprotocol=\"1\"\nallow=\"1\"\n";
    }
    return taskbench::WriteWhole(kAdapter, text);
}

bool PlaceServices(int n) {
    // The [global] section comes on top of the n services and is left out of the counts both sides
    // check.
    std::string text = "[global]\nversion=\"2\"\nsupport_key=\"supportfoo\"\n";
    for (int i = 1; i <= n; ++i) {
        text += "[svc" + std::to_string(i) + "]\ntitle=\"Service " + std::to_string(i) + "\"\ndesc=\"d\"\n" +
                "port_forward=\"yes\"\ndst.ports=\"" + std::to_string(1024 + i % 60000) + "/tcp\"\n";
    }
    return taskbench::WriteWhole(kServices, text);
}

// The names of a file's sections, or NULL.
VLIBC_SZLIST *Names(const char *path) {
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    // The list goes in by address, so the pointer is used only as the call leaves it. On failure
    // the list is freed here; otherwise the caller must free it.
    if (names && VLIBCFileEnumSection(path, &names) < 0) {
        VLIBCSzListFree(names);
        return nullptr;
    }
    return names;
}

int64_t Rules(int n) {
    if (!PlaceRules(n)) {
        return -1;
    }
    VEXO_SERVICE_CONF_PORT *conflict = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    // Service svc7 is also the owner of rule 7 in the placed file. Only a return of 0 counts as a
    // valid run, and the result is freed after the second clock reading so its release is not
    // timed.
    const int rc = VEXOServiceIsPortConflict("svc7", "1", "tcp", VEXO_PORT_CHECK_RULES, &conflict);
    auto t1 = std::chrono::steady_clock::now();
    VEXOServiceConfPortFree(conflict);
    return rc == 0 ? Ns(t1 - t0) : -1;
}

// The rules read section by section with the keys the test looks at.
int64_t RulesRef(int n) {
    if (!PlaceRules(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    VLIBC_SZLIST *names = Names(kRules);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    int read = 0;
    for (int i = 0; names && hash && i < names->nItem; ++i) {
        // One table serves all sections, so it is emptied first; otherwise keys left from the
        // previous section could make an incomplete one pass the test below.
        VLIBCSzHashClear(hash);
        if (VLIBCFileGetSection(kRules, VLIBCSzListGet(names, i), &hash) > 0 &&
            VLIBCSzHashGetValue(hash, "service_id") && VLIBCSzHashGetValue(hash, "s_port") &&
            VLIBCSzHashGetValue(hash, "r_port")) {
            ++read;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    VLIBCSzHashFree(hash);
    VLIBCSzListFree(names);
    // A failed allocation or enumeration skips the loop and leaves read at 0, so for any positive
    // n it ends as -1 rather than as a very short time.
    return read == n ? Ns(t1 - t0) : -1;
}

int64_t Adapter(int n) {
    if (!PlaceAdapter(n)) {
        return -1;
    }
    VEXO_FW_ADAPTER *rec = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    const int rc = VEXOFirewallRuleGetByAdapter(kAdapterDir, "eth0", &rec);
    auto t1 = std::chrono::steady_clock::now();
    VEXOFirewallAdapterRulesFree(rec);
    // The return value must be the number of rules, n, which also shows that [ADAPTER] was not
    // taken for a rule.
    return rc == n ? Ns(t1 - t0) : -1;
}

// The service list and the adapter's sections read section by section.
int64_t AdapterRef(int n) {
    if (!PlaceAdapter(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    VEXO_FIREWALL_SERVICE *services = nullptr;
    // Listing the services is inside the timed part, and an empty or failed listing stops the
    // loop, so the side then reports -1 for any positive n.
    const int nServices = VEXOFirewallServiceEnum(&services);
    VLIBC_SZLIST *names = Names(kAdapter);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    int read = 0;
    for (int i = 0; nServices > 0 && names && hash && i < names->nItem; ++i) {
        VLIBCSzHashClear(hash);
        // [ADAPTER] is read and paid for like the others, but having no ports it is not counted,
        // so read ends at n and not n + 1.
        if (VLIBCFileGetSection(kAdapter, VLIBCSzListGet(names, i), &hash) > 0 && VLIBCSzHashGetValue(hash, "ports")) {
            ++read;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    VLIBCSzHashFree(hash);
    VLIBCSzListFree(names);
    VEXOFirewallServiceFree(services);
    return read == n ? Ns(t1 - t0) : -1;
}

// Walks the next links to the end; a null list counts as 0.
int Count(const VEXO_SERVICE_CONF_SECTION *s) {
    int n = 0;
    for (; s; s = s->next) {
        ++n;
    }
    return n;
}

int64_t Services(int n) {
    if (!PlaceServices(n)) {
        return -1;
    }
    VEXO_SERVICE_CONF *files = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    const int rc = VEXOServiceConfGet(kServices, &files);
    auto t1 = std::chrono::steady_clock::now();
    // Counted after the clock stops, so the walk is not timed, and before the free below releases
    // the sections.
    const bool ok = rc == 0 && files && Count(files->sections) == n;
    VEXOServiceConfFree(files);
    return ok ? Ns(t1 - t0) : -1;
}

// The services read one by one with the one-service reader.
int64_t ServicesRef(int n) {
    if (!PlaceServices(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    VLIBC_SZLIST *names = Names(kServices);
    VEXO_SERVICE_CONF_SECTION *sections = nullptr;
    for (int i = 0; names && i < names->nItem; ++i) {
        const char *name = VLIBCSzListGet(names, i);
        // Names returns [global] too; skipping it leaves the n service sections.
        if (strcmp(name, "global") != 0) {
            // The same list head is passed each time and gathers the sections across calls. The
            // return value is not looked at here: a section that could not be added shows up as a
            // count below n after the loop.
            VEXOServiceConfSectionGet(kServices, name, &sections);
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    const bool ok = Count(sections) == n;
    VEXOServiceConfSectionFree(sections);
    VLIBCSzListFree(names);
    return ok ? Ns(t1 - t0) : -1;
}

// The registration at the end names only rules, adapter and services; each has its reference here
// under the same name with _ref added, so the strings must be kept in step.
const taskbench::SizedSide kSides[] = {
    {"rules", Rules},       {"rules_ref", RulesRef},       {"adapter", Adapter},
    {"adapter_ref", AdapterRef}, {"services", Services}, {"services_ref", ServicesRef},
};

// Runs as a static initializer, before main. It has to come after kSides, which it reads, and it
// stands ahead of gRegistered, as initialization within a file follows the order of definition.
[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside

void Place(vexotest::Sandbox &sb) {
    // This runs once for the whole appliance, so it holds only what does not depend on n: the
    // folders and the settings files. The sectioned files are written by each side for its own n.
    sb.SetEnv("LC_COLLATE", "C");
    sb.MakeDir("/etc/portforward");
    sb.MakeDir("/etc/firewall");
    sb.MakeDir("/usr/vexo/etc/services.d");
    sb.WriteFile("/etc/vexoinfo.conf", "");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportmysql=\"no\"\nsupportNFS=\"YES\"\nmaxservices=\"128\"\n");
}

benchbits::BenchAppliance &Appliance() {
    // A function-local static is built at the first call and shared by all three operations, so
    // the sandbox is prepared once. Files from one side remain for the next, which is why every
    // side places its own file anew.
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the sectioned files could not be placed");
    return appliance;
}

// Tenfold steps make the growth visible: a reference reads the whole file once per section, so
// going from 300 to 3,000 sections costs it about 100 times the reading, where a single pass would
// cost 10 times.
[[maybe_unused]] const bool gRegistered = taskbench::RegisterOperations(
    Appliance, {
                   {"NetPortConflictRules", "rules", {30, 300, 3000}},
                   {"NetFirewallAdapterRules", "adapter", {30, 300, 3000}},
                   {"NetServiceConfFile", "services", {30, 300, 3000}},
               });

}  // namespace
