// The scrambler's table sets: key material from the factory settings, the
// tables grown from it, and the transform.
#include <crypt.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "crypt_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_tables");

namespace vlibc {

namespace {

// The running value: r = (r * kMultiplier + seed character) mod kModulus,
// starting at kStart, taking the seed's characters in turn (wrapping).
constexpr uint64_t kStart = 362436069;
constexpr uint64_t kMultiplier = 16807;
constexpr uint64_t kModulus = 2147483647;
constexpr size_t kSeedLength = 13;

class Running {
public:
    explicit Running(std::string_view seed) : seed_(seed) {}
    uint64_t Next() {
        r_ = (r_ * kMultiplier + static_cast<unsigned char>(seed_[n_ % seed_.size()])) % kModulus;
        ++n_;
        return r_;
    }

private:
    std::string_view seed_;
    uint64_t r_ = kStart;
    size_t n_ = 0;
};

struct KeyMaterial {
    bool loaded = false;
    std::string key;
    std::string salt;
};

bool IsSaltChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// One setting of the factory settings into *value; false (logged) when absent.
bool ReadSetting(const char *name, std::string *value) {
    char buf[256];
    int n = VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, name, buf, sizeof buf, 0);
    if (n <= 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get scrambler setting %s from %s", name, VLIBC_INFO_DEFAULTS_CONF);
        return false;
    }
    value->assign(buf);
    return true;
}

// The set's key and salt, read on first success and kept for the process.
const KeyMaterial *Material(ScrambleSet set) {
    static KeyMaterial sets[2];
    KeyMaterial &m = sets[set == ScrambleSet::kString ? 0 : 1];
    if (m.loaded) {
        return &m;
    }
    const char *keyName = set == ScrambleSet::kString ? "scramblekey" : "dbscramblekey";
    const char *saltName = set == ScrambleSet::kString ? "scramblesalt" : "dbscramblesalt";
    std::string key, salt;
    if (!ReadSetting(keyName, &key) || !ReadSetting(saltName, &salt)) {
        return nullptr;
    }
    if (salt.size() != 2 || !IsSaltChar(salt[0]) || !IsSaltChar(salt[1])) {
        VLIBC_LOG(LOG_ERR, "Invalid scrambler setting %s in %s", saltName, VLIBC_INFO_DEFAULTS_CONF);
        return nullptr;
    }
    m.key = std::move(key);
    m.salt = std::move(salt);
    m.loaded = true;
    return &m;
}

}  // namespace

// P: a Fisher-Yates shuffle of the identity, position i from 255 down to 1
// swapped with position r mod (i + 1).  T: the smallest value not yet paired
// is paired with the value at r mod n of the n other unpaired values (in
// ascending order).  r is the running value, stepped once per choice.
void ScrambleTablesFromSeed(std::string_view seed, ScrambleTables *tables) {
    Running r(seed);
    for (int x = 0; x < 256; ++x) {
        tables->p[x] = static_cast<uint8_t>(x);
    }
    for (int i = 255; i > 0; --i) {
        size_t k = r.Next() % static_cast<uint64_t>(i + 1);
        std::swap(tables->p[i], tables->p[k]);
    }
    for (int x = 0; x < 256; ++x) {
        tables->pInv[tables->p[x]] = static_cast<uint8_t>(x);
    }
    uint8_t unpaired[256];
    size_t n = 256;
    for (size_t x = 0; x < n; ++x) {
        unpaired[x] = static_cast<uint8_t>(x);
    }
    while (n >= 2) {
        uint8_t a = unpaired[0];
        n -= 1;
        memmove(unpaired, unpaired + 1, n);
        size_t k = r.Next() % n;
        uint8_t b = unpaired[k];
        n -= 1;
        memmove(unpaired + k, unpaired + k + 1, n - k);
        tables->t[a] = b;
        tables->t[b] = a;
    }
    ScrambleTablesFold(tables);
}

void ScrambleTablesFold(ScrambleTables *tables) {
    for (int z = 0; z < 256; ++z) {
        tables->first[z] = tables->pInv[tables->t[tables->p[z]]];
    }
}

bool ScrambleTablesBuild(ScrambleSet set, ScrambleTables *tables) {
    const KeyMaterial *m = Material(set);
    if (!m) {
        return false;
    }
    auto data = std::make_unique<struct crypt_data>();
    const char *seed = crypt_r(m->key.c_str(), m->salt.c_str(), data.get());
    if (!seed || strlen(seed) != kSeedLength || seed[0] == '*') {
        VLIBC_LOG(LOG_ERR, "Failed to make the scrambler seed");
        return false;
    }
    ScrambleTablesFromSeed(std::string_view(seed, kSeedLength), tables);
    return true;
}

namespace {

// One run of n <= 256 bytes through its folded table: out[j] = fold[in[j] + j] - j.
void FoldRun(const uint8_t *fold, const uint8_t *in, size_t n, uint8_t *out) {
    for (size_t j = 0; j < n; ++j) {
        out[j] = static_cast<uint8_t>(fold[(in[j] + j) & 0xFF] - j);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same, 64 bytes at a time, where the processor looks bytes up in a
// 128-byte table pair (AVX-512 VBMI): two lookups and a choice by the top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void FoldRunWide(const uint8_t *fold, const uint8_t *in,
                                                                          size_t n, uint8_t *out) {
    const __m512i t0 = _mm512_loadu_si512(fold), t1 = _mm512_loadu_si512(fold + 64);
    const __m512i t2 = _mm512_loadu_si512(fold + 128), t3 = _mm512_loadu_si512(fold + 192);
    alignas(64) static const uint8_t kFirst[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    __m512i j = _mm512_load_si512(kFirst);
    const __m512i step = _mm512_set1_epi8(64);
    for (size_t at = 0; at < n; at += 64) {
        const __mmask64 m = n - at >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - at)) - 1;
        const __m512i x = _mm512_add_epi8(_mm512_maskz_loadu_epi8(m, in + at), j);
        const __m512i lo = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i hi = _mm512_permutex2var_epi8(t2, x, t3);
        const __m512i r = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
        _mm512_mask_storeu_epi8(out + at, m, _mm512_sub_epi8(r, j));
        j = _mm512_add_epi8(j, step);
    }
}

#endif

using FoldFn = void (*)(const uint8_t *, const uint8_t *, size_t, uint8_t *);

// Set by the tests to run the byte loop on processors that have the wide one.
std::atomic<bool> gPlainRuns{false};

// Chosen at the first use, which may come before this file's static
// initialisation (from another file's).
FoldFn Fold() {
    if (gPlainRuns.load(std::memory_order_relaxed)) {
        return FoldRun;
    }
#if defined(__GNUC__) && defined(__x86_64__)
    static const FoldFn fn = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") ? FoldRunWide : FoldRun;
    }();
    return fn;
#else
    return FoldRun;
#endif
}

}  // namespace

void ScrambleUsePlainRuns(bool plain) { gPlainRuns.store(plain, std::memory_order_relaxed); }

void ScrambleTransform(const ScrambleTables &tb, const uint8_t *in, size_t len, uint8_t *out) {
    // Within a run of 256 bytes i is fixed, so the three lookups fold into
    // one table of z = x + j: pInv[t[p[z] + i] - i].  The first run's table is
    // made with the tables; the others' when the run is long enough to pay.
    constexpr size_t kFoldFrom = 64;
    uint8_t folded[256];
    const FoldFn foldRun = Fold();
    for (size_t start = 0; start < len; start += 256) {
        const size_t n = std::min<size_t>(256, len - start);
        const unsigned i = (start >> 8) & 0xFF;
        const uint8_t *fold = tb.first;
        if (i != 0) {
            if (n < kFoldFrom) {
                for (size_t j = 0; j < n; ++j) {
                    unsigned a = tb.p[(in[start + j] + j) & 0xFF];
                    unsigned b = tb.t[(a + i) & 0xFF];
                    out[start + j] = static_cast<uint8_t>(tb.pInv[(b - i) & 0xFF] - j);
                }
                continue;
            }
            for (unsigned z = 0; z < 256; ++z) {
                folded[z] = tb.pInv[(tb.t[(tb.p[z] + i) & 0xFF] - i) & 0xFF];
            }
            fold = folded;
        }
        foldRun(fold, in + start, n, out + start);
    }
}

bool ScrambleBuffersOk(const char *unit, const char *func, const void *pIn, int cbIn, const void *pOut,
                       const int *pcbOut) {
    if (!pIn || !pOut || !pcbOut || cbIn < 0) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", unit, func, __LINE__);
        return false;
    }
    if (*pcbOut < cbIn) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", unit, func, __LINE__);
        return false;
    }
    // In place works: each byte is read before its own position is written.
    // An output that starts elsewhere inside the input would overwrite bytes
    // not read yet.
    auto in = reinterpret_cast<uintptr_t>(pIn), out = reinterpret_cast<uintptr_t>(pOut);
    if (in != out && in < out + static_cast<size_t>(*pcbOut) && out < in + static_cast<size_t>(cbIn)) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", unit, func, __LINE__);
        return false;
    }
    return true;
}

void ScrambleOut(const ScrambleTables &tables, const void *pIn, int cbIn, void *pOut, int cbOut) {
    auto *out = static_cast<uint8_t *>(pOut);
    ScrambleTransform(tables, static_cast<const uint8_t *>(pIn), static_cast<size_t>(cbIn), out);
    memset(out + cbIn, 0, static_cast<size_t>(cbOut - cbIn));
}

}  // namespace vlibc
