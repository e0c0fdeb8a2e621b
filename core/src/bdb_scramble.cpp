// The scrambling of stored values, with the scrambler's database table set.
#include <limits.h>

#include "bdb_internal.h"
#include "vlibc/crypt.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_scramble");

namespace vlibc::bdb {

bool Scramble(const void *in, size_t n, void *out) {
    int cb = static_cast<int>(n);
    if (n > INT_MAX || VEXOBdbBufCrypt(in, cb, out, &cb) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return false;
    }
    return true;
}

}  // namespace vlibc::bdb
