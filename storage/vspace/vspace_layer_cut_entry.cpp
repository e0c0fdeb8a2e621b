// The entry of a status-file line as the line-by-line readers cut it.
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Cuts each line's entry out by position, without checking for quotes, and hands it with an
// emptied hash to a callback while the status file is locked.
bool vexovspace::CutEntry(std::string_view line, std::string &entry) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    // In k="SPACE:/a" plus line feed, 13 characters, the "=" is at 1, so the entry starts at 3 and
    // has 13 - 3 - 2 = 8 characters.
    const size_t from = eq + 2;
    entry.assign(from + 2 <= line.size() ? line.substr(from, line.size() - from - 2) : std::string_view());
    return true;
}

int vexovspace::ForEachEntry(const std::function<bool(const std::string &entry, VLIBC_SZHASH **ppHash)> &fn) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        return VLIBC_E_NOMEM;
    }
    LayerLock lock;
    vlibc::UniqueFile fp(VEXOVSpaceLayerOpen(lock.addr(), "r"));
    if (!fp) {
        return VLIBC_E_SYSTEM2;
    }
    std::string entry;
    ForEachLine(fp.get(), [&](std::string_view line) {
        if (!CutEntry(line, entry)) {
            return true;
        }
        VLIBCSzHashClear(hash);
        return fn(entry, &hash);
    });
    // Release hands the stream over, since the close call does the fclose and then drops the lock.
    VEXOVSpaceLayerClose(fp.release(), lock.addr());
    return 0;
}
