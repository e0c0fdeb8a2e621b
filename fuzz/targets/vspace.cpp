// The virtual-space layer entries: one line per space in the layer status
// file.  An entry is parsed, written as text, and that text parses and writes
// back the same; the status file is read by UUID and by space path.
#include <stdlib.h>

#include <string>

#include "../fuzz_target.h"
#include "vexo/vspace.h"
#include "vlibc/szhash.h"

namespace {

std::string ToStr(const VLIBC_SZHASH *h) {
    char *s = VEXOVSpaceLayerEntryToStr(h);
    std::string out = s ? s : "";
    free(s);
    return out;
}

}  // namespace

extern "C" int FuzzVSpaceLayer(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string entry = vexofuzz::CText(data, size);
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
    VSPACE_LAYER_NODE *nodes = nullptr;
    if (VEXOVSpaceLayerEntryParse(entry.c_str(), &h, &nodes) == 0) {
        const std::string text = ToStr(h);
        if (!text.empty()) {
            VLIBC_SZHASH *again = VLIBCSzHashAlloc(1024);
            VEXO_FUZZ_CHECK(VEXOVSpaceLayerEntryParse(text.c_str(), &again, nullptr) == 0);
            VEXO_FUZZ_CHECK(ToStr(again) == text);
            VLIBCSzHashFree(again);
        }
    }
    VEXOVSpaceLayerNodeListFree(&nodes);

    // The input as a status file.
    const std::string file = vexofuzz::WriteScratch("vspace_layer.status", input);
    std::string uuid(input.substr(0, input.find_first_of(std::string_view("=:\n\0", 4))));
    for (VSPACE_LAYER_QUERY q : {VSPACE_LAYER_QUERY{uuid.c_str(), nullptr}, VSPACE_LAYER_QUERY{nullptr, "/volume1"}}) {
        VLIBCSzHashClear(h);
        VEXOVSpaceLayerGet(file.c_str(), &q, &h, &nodes);
        VEXOVSpaceLayerNodeListFree(&nodes);
    }
    VLIBCSzHashFree(h);
    return 0;
}
