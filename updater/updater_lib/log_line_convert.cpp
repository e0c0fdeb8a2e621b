// One record of an old event log as one line of the text log.
//
// Body (little-endian): level (2), time (4), lengths of text A and text B
// (2 each), event code (4), lengths of the four parameters (2 each), then the
// six texts back to back without terminators.  Every field and text is
// checked against the bytes left before it is read: a record whose lengths
// do not fit its body gives no line.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vlibc/log.h"

UPDLIB_UNIT();

namespace {

// Reads the body front to back.
class BodyReader {
public:
    BodyReader(const unsigned char *p, size_t cb) : p_(p), left_(cb) {}
    bool U16(uint32_t *out) { return Le(2, out); }
    bool U32(uint32_t *out) { return Le(4, out); }
    // A copy of the next cch bytes with a NUL after them, or nullptr.
    char *Text(size_t cch) {
        if (cch > left_) {
            return nullptr;
        }
        char *s = static_cast<char *>(calloc(cch + 1, 1));
        if (s) {
            memcpy(s, p_, cch);
            p_ += cch;
            left_ -= cch;
        }
        return s;
    }

private:
    bool Le(size_t n, uint32_t *out) {
        if (n > left_) {
            return false;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v |= static_cast<uint32_t>(p_[i]) << (8 * i);
        }
        *out = v;
        p_ += n;
        left_ -= n;
        return true;
    }
    const unsigned char *p_;
    size_t left_;
};

const char *LevelWord(uint32_t level) {
    switch (level) {
    case 3:
        return "err";
    case 2:
        return "warning";
    default:
        return "info";
    }
}

}  // namespace

extern "C" int LogLineConvert(FILE *fp, const char *pBody, int cbBody) {
    if (!fp || !pBody || cbBody < 0) {
        return 0;
    }
    BodyReader r(reinterpret_cast<const unsigned char *>(pBody), static_cast<size_t>(cbBody));
    uint32_t level = 0, time = 0, cchA = 0, cchB = 0, code = 0;
    uint32_t cchArg[4] = {};
    if (!r.U16(&level) || !r.U32(&time) || !r.U16(&cchA) || !r.U16(&cchB) || !r.U32(&code)) {
        return 0;
    }
    for (uint32_t &cch : cchArg) {
        if (!r.U16(&cch)) {
            return 0;
        }
    }
    // Text A, text B and the four parameters.
    const uint32_t lengths[6] = {cchA, cchB, cchArg[0], cchArg[1], cchArg[2], cchArg[3]};
    char *texts[6] = {};
    vlibc::ScopeExit freeTexts([&texts] {
        for (char *t : texts) {
            free(t);
        }
    });
    for (int i = 0; i < 6; ++i) {
        if (!(texts[i] = r.Text(lengths[i]))) {
            return 0;
        }
    }
    char *event = VEXOLogEventTextGet(static_cast<long>(code), "enu", texts[2], texts[3], texts[4], texts[5]);
    if (event && *event) {
        fprintf(fp, "%s\t%s\t%s:\t%s\n", LevelWord(level), VEXOLogTimeStrGet(static_cast<time_t>(time)), texts[1],
                event);
    }
    free(event);
    return 0;
}
