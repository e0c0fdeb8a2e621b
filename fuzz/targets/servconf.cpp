// Service description files (services.d): every service of the file, the
// port texts written back as text and read again to the same ports, and the
// port-range sets.
#include <string>

#include "../fuzz_target.h"
#include "vexo/service_conf.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

namespace {

// Takes one text through the port parser, back to text and through the parser again, then builds
// range sets from it. The protocol parser gets the whole text whether or not it parsed as ports.
void Ports(const char *text) {
    VEXO_SERVICE_CONF_PORT *ports = nullptr;
    if (VEXOServiceConfPortsGet(text, VEXO_SERVICE_PORT_DST, &ports) == 0) {
        char portText[4096], protoText[64];
        if (VEXOServiceConfPortsToStr(ports, portText, sizeof portText, protoText, sizeof protoText) == 0) {
            VEXO_SERVICE_CONF_PORT *again = nullptr;
            // The parser takes ports and protocol in one string, so "80" and "tcp" are joined to
            // "80/tcp".
            const std::string joined = std::string(portText) + "/" + protoText;
            VEXOServiceConfPortsGet(joined.c_str(), VEXO_SERVICE_PORT_DST, &again);
            VEXOServiceConfPortFree(again);
        }
        VLIB_PORT_RANGE *set = VLIBPortRangeCreate();
        VLIB_PORT_RANGE *other = VLIBPortRangeCreate();
        VLIB_PORT_RANGE *both = VLIBPortRangeCreate();
        // A null set ends the loop before anything is added.
        for (const VEXO_SERVICE_CONF_PORT *p = ports; p && set; p = p->next) {
            VLIBPortRangeAdd(set, p);
        }
        // The set above was filled from the parsed ports, this one straight from the text, so the
        // overlap brings both ways of building a set together.
        VLIBPortRangeImport(other, text);
        VLIBPortRangeOverlap(set, other, both);
        VLIBPortRangeJoin(both, other);
        VLIBPortRangeFree(set);
        VLIBPortRangeFree(other);
        VLIBPortRangeFree(both);
    }
    VEXOServiceConfPortFree(ports);
    VEXOServiceConfProtocolParse(text);
}

}  // namespace

extern "C" int FuzzServiceConf(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string file = vexofuzz::WriteScratch("fuzz.sc", input);
    VEXO_SERVICE_CONF *conf = nullptr;
    VEXOServiceConfGet(file.c_str(), &conf);
    // conf starts as null, so the free has a defined pointer even when the read fails.
    VEXOServiceConfFree(conf);

    VLIBC_SZLIST *names = VLIBCSzListAlloc(512);
    if (VLIBCFileEnumSection(file.c_str(), &names) > 0) {
        // At most 16 sections are read, which bounds the work for an input with very many.
        for (int i = 0; i < names->nItem && i < 16; ++i) {
            VEXO_SERVICE_CONF_SECTION *sections = nullptr;
            VEXOServiceConfSectionGet(file.c_str(), names->ppszItem[i], &sections);
            VEXOServiceConfSectionFree(sections);
        }
    }
    VLIBCSzListFree(names);

    // Each line of the input as a port text.
    const std::string text(input.substr(0, input.find('\0')));
    size_t pos = 0;
    // Takes at most 64 lines, empty ones included: "80/tcp\n\n53" gives "80/tcp", "" and "53",
    // with pos going 0, 7, 8 and then 10, the size, which ends the loop.
    for (int n = 0; pos < text.size() && n < 64; ++n) {
        size_t nl = text.find('\n', pos);
        Ports(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos).c_str());
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return 0;
}
