// The protocols part of a port text.
#include <strings.h>

#include <string>

#include "servconf_internal.h"
#include "vlibc/impl/unit.h"

// A comma-separated list of protocol names is folded into a bit mask, with case and surrounding
// blanks ignored. Null or blank text means both protocols, and one unknown word fails the whole
// text.
VLIBC_UNIT("service_conf_protocol_parse");

extern "C" int VEXOServiceConfProtocolParse(const char *szText) try {
    const std::string_view text = szText ? netsvc::TrimBlanks(szText) : std::string_view();
    if (text.empty()) {
        return VEXO_SERVICE_PROTO_TCP | VEXO_SERVICE_PROTO_UDP;
    }
    int bits = 0;
    size_t pos = 0;
    // The loop also visits the empty word after a trailing comma, so "tcp," is an error.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string word(netsvc::TrimBlanks(text.substr(pos, comma - pos)));
        // A repeated name sets the same bit again: "tcp,TCP" equals "tcp".
        if (strcasecmp(word.c_str(), "tcp") == 0) {
            bits |= VEXO_SERVICE_PROTO_TCP;
        } else if (strcasecmp(word.c_str(), "udp") == 0) {
            bits |= VEXO_SERVICE_PROTO_UDP;
        } else {
            VLIBC_ERR(VLIBC_E_ARG);
            VLIBC_LOG(LOG_ERR,
                      "protocol format error (%s)! It should be \"tcp\" or \"udp\" or \"tcp,udp\", vexoerr=[0x%04X %s:%d]",
                      std::string(text).c_str(), VLIBC_ERR_ARGS);
            return -1;
        }
        pos = comma + 1;
    }
    return bits;
}
VLIBC_CATCH_ALL(-1)
