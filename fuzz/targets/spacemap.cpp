// The space map file: an XML document of spaces, arrays and volume groups.
#include <string>

#include "../fuzz_target.h"
#include "vexo/space.h"
#include "vexo/space_map.h"

extern "C" int FuzzSpaceMap(const uint8_t *data, size_t size) {
    const std::string path = vexofuzz::WriteScratch("space_mapping.xml", vexofuzz::Text(data, size));
    SPACE_INFO *list = nullptr;
    int n = SpaceMapFileParse(path.c_str(), &list);
    int count = 0;
    for (const SPACE_INFO *s = list; s; s = s->pNext) {
        ++count;
    }
    VEXO_FUZZ_CHECK(n < 0 ? list == nullptr : n == count);
    VEXOSpaceInfoFree(list);
    return 0;
}
