// Rewriting the power schedule file: one section replaced, the other kept.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"
#include "sched_internal.h"

VLIBC_UNIT("autopower_conf_set");

namespace {

// Both sections, power-on first, into one text.
bool Compose(const VEXO_AUTO_POWER_ENTRY *on, int nOn, const VEXO_AUTO_POWER_ENTRY *off, int nOff,
             std::string &out) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    if (!mem) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    bool written = AutoPowerSectionWrite(mem, VEXO_AUTO_POWER_ON, nOn, on) == 0 &&
                   AutoPowerSectionWrite(mem, VEXO_AUTO_POWER_OFF, nOff, off) == 0;
    bool closed = fclose(mem) == 0;
    vlibc::UniqueMalloc<char> guard(buf);
    if (!written || !closed) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    out.assign(buf, len);
    return true;
}

}  // namespace

// The new file is made beside the old one and takes its place by rename, with
// the old file's owner and mode (0644 for a first file): a failed write leaves
// the old file, and nothing is written through a name someone else placed.
extern "C" int VEXOAutoPowerConfSet(int section, int count, const VEXO_AUTO_POWER_ENTRY *entries) try {
    VLIBC_CHECK_ARG(0 <= count, -1);
    VLIBC_CHECK_ARG(NULL != entries || 0 == count, -1);
    const bool off = section != VEXO_AUTO_POWER_ON;
    VEXO_AUTO_POWER_ENTRY other[VEXO_AUTO_POWER_MAX];
    int nOther = VEXOAutoPowerConfGet(off ? VEXO_AUTO_POWER_ON : VEXO_AUTO_POWER_OFF, VEXO_AUTO_POWER_MAX, other);
    if (nOther < 0) {
        nOther = 0;  // a section that cannot be read is empty
    }
    vlibc::FileRewrite rw(kUnit);
    int rc = rw.Open(VEXO_AUTO_POWER_CONF);
    if (rc == 0) {
        rc = rw.OpenNew(VEXO_AUTO_POWER_CONF, 0644, geteuid(), getegid());
    }
    bool ok = rc == 1 && (off ? Compose(other, nOther, entries, count, rw.out())
                              : Compose(entries, count, other, nOther, rw.out())) &&
              rw.Commit(true);
    if (!ok) {
        VLIBC_LOG(LOG_ERR, "Failed to write [%s]. " VLIBC_ERR_FMT, VEXO_AUTO_POWER_CONF, VLIBC_ERR_ARGS);
        return -1;
    }
    return count + nOther;
} VLIBC_CATCH_ALL(-1)
