// One description file of the registry.
#include <stdlib.h>

#include <string>

#include "net_internal.h"
#include "servconf_internal.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_conf_get");

namespace {

constexpr char kGlobal[] = "global";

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

// [global]: version (1 when absent), support_key, run_key; false when the
// section cannot be read (the record keeps version 0 and empty keys).
bool ReadGlobal(const char *path, VEXO_SERVICE_CONF &conf) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(512);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    if (VLIBCFileGetSection(path, kGlobal, &hash) < 0) {
        return false;
    }
    const char *version = VLIBCSzHashGetValue(hash, "version");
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
    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    vlibc::ScopeExit freeNames([&] { VLIBCSzListFree(names); });
    if (!names) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    const int n = VLIBCFileEnumSection(szPath, &names);
    if (n <= 0) {
        VLIBC_LOG(LOG_ERR,
                  "Failed to VLIBCFileEnumSection %s(ret: %d) or 0 section, vexoerr=[0x%04X %s:%d]", szPath, n,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    int others = 0;
    for (int i = 0; i < names->nItem; ++i) {
        others += strcmp(VLIBCSzListGet(names, i), kGlobal) != 0;
    }
    if (others == 0) {
        VLIBC_LOG(LOG_ERR,
                  "Configure file format error! (file: %s) Only [global] section, you should add at least one service section in the file. vexoerr=[0x%04X %s:%d]",
                  szPath, VLIBC_ERR_ARGS);
        return -1;
    }
    auto *conf = static_cast<VEXO_SERVICE_CONF *>(calloc(1, sizeof(VEXO_SERVICE_CONF)));
    if (!conf) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeConf([&] { VEXOServiceConfFree(conf); });
    for (int i = 0; i < names->nItem; ++i) {
        const char *name = VLIBCSzListGet(names, i);
        if (!IsServiceName(name)) {
            if (!*name) {
                VLIBC_ERR(VLIBC_E_ARG);
            }
            VLIBC_LOG(LOG_ERR,
                      "Section name format error (File: %s, Section Name: [%s])! It can not be empty, and just can composed of a~z, 0~9, `-`, '_', vexoerr=[0x%04X %s:%d]",
                      szPath, name, VLIBC_ERR_ARGS);
            continue;
        }
        if (strcmp(name, kGlobal) == 0) {
            if (!ReadGlobal(szPath, *conf)) {
                VLIBC_LOG(LOG_ERR, "Failed to get [global] of %s, vexoerr=[0x%04X %s:%d]", szPath, VLIBC_ERR_ARGS);
            }
            continue;
        }
        VEXOServiceConfSectionGet(szPath, name, &conf->sections);  // a bad service is left out
    }
    if (!conf->sections) {
        VLIBC_LOG(LOG_ERR, "Get service section fail. (file: %s), vexoerr=[0x%04X %s:%d]", szPath, VLIBC_ERR_ARGS);
        return -1;
    }
    freeConf.dismiss();
    conf->next = *ppList;
    *ppList = conf;
    return 0;
}
VLIBC_CATCH_ALL(-1)
