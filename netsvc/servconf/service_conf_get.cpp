// One description file of the registry.
#include <stdlib.h>

#include <string>
#include <vector>

#include "net_internal.h"
#include "servconf_internal.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"

// Parses one description file into a service record and puts it at the head of the caller's list.
// The file is split into sections once; [global] fills the record's own fields, and each other
// section with a valid name is handed on as key pairs to be added to the record's sections. A bad
// section is logged and skipped, but a record that ends up with no service section is dropped.
// Until the record is linked in, a guard owns it, so an early return or an exception frees it.
VLIBC_UNIT("service_conf_get");

namespace {

constexpr char kGlobal[] = "global";

// Accepts ASCII letters, digits, '_', '-' and '.', whatever the locale; an empty name is refused.
bool IsServiceName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// [global] from its body: version (1 when absent), support_key, run_key;
// false when the section cannot be read (the record keeps version 0 and empty
// keys).
bool ReadGlobal(std::string_view body, VEXO_SERVICE_CONF &conf) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(512);
    // The guard holds hash by reference, so it frees the pointer that is current at the end, even
    // if GetSectionPairs, which gets its address, changes it.
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    if (vlibc::GetSectionPairs(body, &hash) < 0) {
        return false;
    }
    const char *version = VLIBCSzHashGetValue(hash, "version");
    // An absent key gives 1, while a value that does not start with a number gives 0.
    conf.version = version ? static_cast<int>(strtol(version, nullptr, 10)) : 1;
    if (const char *v = VLIBCSzHashGetValue(hash, "support_key")) {
        netsvc::CopyCut(conf.support_key, v);
    }
    if (const char *v = VLIBCSzHashGetValue(hash, "run_key")) {
        netsvc::CopyCut(conf.run_key, v);
    }
    return true;
}

}  // namespace

extern "C" int VEXOServiceConfGet(const char *szPath, VEXO_SERVICE_CONF **ppList) try {
    if (!szPath || !ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The file is read once; each section is taken from that image.
    std::string data;
    std::vector<vlibc::SectionSpan> sections;
    const int n = vlibc::ReadSections(szPath, data, sections) ? static_cast<int>(sections.size()) : -1;
    // -1 stands for a file that could not be read, 0 for one without sections; both are failures.
    if (n <= 0) {
        VLIBC_LOG(LOG_ERR,
                  "Failed to VLIBCFileEnumSection %s(ret: %d) or 0 section, vexoerr=[0x%04X %s:%d]", szPath, n,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    int others = 0;
    for (const vlibc::SectionSpan &section : sections) {
        // Counts by name only, so a section with an invalid name passes this check and is refused
        // in the loop below.
        others += section.name != kGlobal;
    }
    if (others == 0) {
        VLIBC_LOG(LOG_ERR,
                  "Configure file format error! (file: %s) Only [global] section, you should add at least one service section in the file. vexoerr=[0x%04X %s:%d]",
                  szPath, VLIBC_ERR_ARGS);
        return -1;
    }
    // Zeroed memory gives the version 0 and empty keys that remain when [global] is missing or
    // unreadable, and the null section list tested at the end.
    auto *conf = static_cast<VEXO_SERVICE_CONF *>(calloc(1, sizeof(VEXO_SERVICE_CONF)));
    if (!conf) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeConf([&] { VEXOServiceConfFree(conf); });
    // A failed allocation is not fatal at this point: [global] uses a hash of its own, and the
    // service sections report the lack of memory one by one.
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    std::string name;
    for (const vlibc::SectionSpan &section : sections) {
        name.assign(section.name);
        if (!IsServiceName(name)) {
            if (name.empty()) {
                VLIBC_ERR(VLIBC_E_ARG);
            }
            VLIBC_LOG(LOG_ERR,
                      "Section name format error (File: %s, Section Name: [%s])! It can not be empty, and just can composed of a~z, 0~9, `-`, '_', vexoerr=[0x%04X %s:%d]",
                      szPath, name.c_str(), VLIBC_ERR_ARGS);
            continue;
        }
        // [global] may stand anywhere among the sections, since it writes only to the record and
        // not to the section list.
        if (name == kGlobal) {
            if (!ReadGlobal(section.body, *conf)) {
                VLIBC_LOG(LOG_ERR, "Failed to get [global] of %s, vexoerr=[0x%04X %s:%d]", szPath, VLIBC_ERR_ARGS);
            }
            continue;
        }
        // A bad service is left out.
        if (!hash) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            continue;
        }
        // The hash is reused, and without clearing it keys of the previous section would show up
        // in this one.
        VLIBCSzHashClear(hash);
        const int nPairs = vlibc::GetSectionPairs(section.body, &hash);
        netsvc::ServiceSectionFromPairs(szPath, name.c_str(), nPairs, hash, &conf->sections);
    }
    // Reached with no sections when each service was skipped or failed; the guard then frees the
    // record and *ppList stays as it was.
    if (!conf->sections) {
        VLIBC_LOG(LOG_ERR, "Get service section fail. (file: %s), vexoerr=[0x%04X %s:%d]", szPath, VLIBC_ERR_ARGS);
        return -1;
    }
    // From here the caller's list owns the record, so the guard must no longer free it.
    freeConf.dismiss();
    conf->next = *ppList;
    *ppList = conf;
    return 0;
}
VLIBC_CATCH_ALL(-1)
