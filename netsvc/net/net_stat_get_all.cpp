// The interface counters of /proc/net/dev.
#include <fcntl.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vexo/net.h"

// Reads /proc/net/dev as one text and turns its interface lines into records in the caller's
// array, sorted by name. Each line past the header is parsed straight into the next free slot, and
// a line that is refused leaves that slot for the next one. The array bounds the result, so it
// holds the first nItem accepted interfaces in file order, and sorting comes after that choice.
VLIBC_UNIT("net_stat_get_all");

namespace {

constexpr int kHeaderLines = 2;

// One interface line: "  name: rxBytes rxPackets ... (8 received) txBytes txPackets ...".
bool ParseLine(std::string_view line, VEXO_NET_STAT &rec) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view name = line.substr(0, colon);
    // For a name of blanks only the search gives npos, which min turns into the whole length.
    name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
    if (name.find("mon.") != std::string_view::npos) {
        return false;
    }
    const std::string numbers(line.substr(colon + 1));
    // Eight received counters come first, so transmitted bytes and packets are at 8 and 9.
    int64_t v[10] = {};
    const char *p = numbers.c_str();
    for (int64_t &n : v) {
        char *end = nullptr;
        // When the numbers run out strtoll leaves end at p, and the remaining values become 0.
        n = strtoll(p, &end, 10);
        p = end;
    }
    rec = VEXO_NET_STAT{};
    rec.valid = 1;
    const size_t len = std::min(name.size(), sizeof rec.szName - 1);
    if (len > 0) {  // an empty view may have no data at all
        memcpy(rec.szName, name.data(), len);
    }
    rec.rxBytes = v[0];
    rec.rxPackets = v[1];
    rec.txBytes = v[8];
    rec.txPackets = v[9];
    return true;
}

}  // namespace

extern "C" int VLIBNetStatGetAll(VEXO_NET_STAT *pStat, int nItem) try {
    if (!pStat || nItem <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd(open("/proc/net/dev", O_RDONLY | O_CLOEXEC));  // path-ok: /proc
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    std::string data;
    if (!vlibc::ReadAll(fd.get(), data)) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return -1;
    }
    int lineNo = 0;
    int count = 0;
    vlibc::ForEachLine(data, [&](std::string_view line) {
        if (++lineNo > kHeaderLines && ParseLine(line, pStat[count])) {
            ++count;
        }
        // The walk must end when count reaches nItem, or the next line would be parsed into
        // pStat[nItem].
        return count < nItem;
    });
    // Byte order, so "eth10" comes before "eth2".
    std::sort(pStat, pStat + count,
              [](const VEXO_NET_STAT &a, const VEXO_NET_STAT &b) { return strcmp(a.szName, b.szName) < 0; });
    return count;
}
VLIBC_CATCH_ALL(-1)
