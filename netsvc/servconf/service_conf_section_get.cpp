// One service section of a description file.
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "net_internal.h"
#include "servconf_internal.h"
#include "vlibc/szhash.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// The key and value pairs of one section of a description file are turned into a section record,
// which is put at the front of the caller's list. VEXOServiceConfSectionGet reads the pairs into a
// hash and hands them, with the pair count, to ServiceSectionFromPairs, which can also be fed from
// another source. title, desc and dst.ports must be present; the other keys are optional.
VLIBC_UNIT("service_conf_section_get");

namespace {

// "section:key" split at the first ':', each part trimmed when asked.
template <size_t A, size_t B>
void SplitKey(const char *value, bool trim, char (&section)[A], char (&key)[B]) {
    const std::string_view text(value);
    const size_t colon = text.find(':');
    // Without a colon both outputs stay as they were, which for a record from calloc means empty
    // strings.
    if (colon == std::string_view::npos) {
        return;
    }
    std::string_view s = text.substr(0, colon);
    std::string_view k = text.substr(colon + 1);
    netsvc::CopyCut(section, trim ? netsvc::TrimBlanks(s) : s);
    netsvc::CopyCut(key, trim ? netsvc::TrimBlanks(k) : k);
}

}  // namespace

int netsvc::ServiceSectionFromPairs(const char *szPath, const char *szSection, int n, const VLIBC_SZHASH *hash,
                                    VEXO_SERVICE_CONF_SECTION **ppList) {
    // A negative count means the read failed, so its error code is kept; just a count of 0 gets a
    // code here.
    if (n <= 0) {
        if (n == 0) {
            VLIBC_ERR(VLIBC_E_NOSECTION);
        }
        return -1;
    }
    // The zeroed record matters: skipped optional fields read as empty, and
    // VEXOServiceConfPortsGet refuses a list pointer that is not null.
    auto *sec = static_cast<VEXO_SERVICE_CONF_SECTION *>(calloc(1, sizeof(VEXO_SERVICE_CONF_SECTION)));
    if (!sec) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeSec([&] { VEXOServiceConfSectionFree(sec); });
    netsvc::CopyCut(sec->name, szSection);
    if (const char *v = VLIBCSzHashGetValue(hash, "title_key")) {
        SplitKey(v, true, sec->title_key_section, sec->title_key);
    }
    const char *title = VLIBCSzHashGetValue(hash, "title");
    if (!title) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        VLIBC_LOG(LOG_ERR, "Get key \"title\" fail! (file: %s, section name: %s), vexoerr=[0x%04X %s:%d]", szPath,
                  szSection, VLIBC_ERR_ARGS);
        return -1;
    }
    netsvc::CopyCut(sec->title, title);
    // Blanks are kept here, unlike in title_key: "a: b" gives the key " b".
    if (const char *v = VLIBCSzHashGetValue(hash, "desc_key")) {
        SplitKey(v, false, sec->desc_key_section, sec->desc_key);
    }
    const char *desc = VLIBCSzHashGetValue(hash, "desc");
    if (!desc) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        VLIBC_LOG(LOG_ERR, "Get key \"desc\" fail! (file: %s, section name: %s), vexoerr=[0x%04X %s:%d]", szPath,
                  szSection, VLIBC_ERR_ARGS);
        return -1;
    }
    netsvc::CopyCut(sec->desc, desc);
    const char *fwd = VLIBCSzHashGetValue(hash, "port_forward");
    // An absent key or any word but "yes", in any case, turns forwarding off.
    sec->port_forward = fwd && strcasecmp(std::string(netsvc::TrimBlanks(fwd)).c_str(), "yes") == 0 ? 1 : 0;
    if (const char *v = VLIBCSzHashGetValue(hash, "src.ports")) {
        if (VEXOServiceConfPortsGet(v, VEXO_SERVICE_PORT_SRC, &sec->src_ports) != 0) {
            VLIBC_LOG(LOG_ERR,
                      "Service get port error, filepath: %s, section name: %s, target: srcPort, vexoerr=[0x%04X %s:%d]",
                      szPath, szSection, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    const char *dst = VLIBCSzHashGetValue(hash, "dst.ports");
    // The error code is set just for a missing key; after a failed parse the code from the parser
    // stands.
    if (!dst || VEXOServiceConfPortsGet(dst, VEXO_SERVICE_PORT_DST, &sec->dst_ports) != 0) {
        if (!dst) {
            VLIBC_ERR(VLIBC_E_NOTFOUND);
        }
        VLIBC_LOG(LOG_ERR,
                  "Service get port error, filepath: %s, section name: %s, target: dstPort, vexoerr=[0x%04X %s:%d]",
                  szPath, szSection, VLIBC_ERR_ARGS);
        return -1;
    }
    // The guard is released before the record is linked, since from here on it belongs to the
    // list. A failed call leaves the list unchanged.
    freeSec.dismiss();
    sec->next = *ppList;
    *ppList = sec;
    return 0;
}

extern "C" int VEXOServiceConfSectionGet(const char *szPath, const char *szSection,
                                         VEXO_SERVICE_CONF_SECTION **ppList) try {
    if (!szPath || !szSection || !ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    // The guard holds hash by reference, so it frees the pointer as it stands after
    // VLIBCFileGetSection has been given its address.
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // path-ok: a registry file in root's own services folders
    const int n = VLIBCFileGetSection(szPath, szSection, &hash);
    return netsvc::ServiceSectionFromPairs(szPath, szSection, n, hash, ppList);
}
VLIBC_CATCH_ALL(-1)
