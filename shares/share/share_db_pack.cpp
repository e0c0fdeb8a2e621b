// A share record and its stored value, which keeps the 32-bit record image.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "vlibc/impl/bdb_store.h"
#include "vlibc/impl/unit.h"
#include "vlibc/err.h"
#include "vlibc/str.h"
#include "share_internal.h"

// Converts between a share record and one flat run of bytes: a header of fixed 32-bit words, then
// the strings. Packing measures the strings, sizes the value, then writes it in one pass, with an
// offset in place of each pointer. Unpacking checks the lengths and offsets before it touches the
// caller's record, then copies the strings behind the record and turns offsets back into pointers.
// Both directions go through the same slot table, so a change to its order or to a word's place
// alters the stored format.
VLIBC_UNIT("share_db_pack");

using vlibc::bdb::Get32;
using vlibc::bdb::Put32;

namespace {

// The two headers must differ by 4: string offsets leave out the value's first word, while
// positions in the value count it.
constexpr size_t kValueHeader = VEXO_SHARE_DB_VALUE_HEADER;
constexpr size_t kImageHeader = VEXO_SHARE_DB_IMAGE_HEADER;

// Byte places of the words in a stored value.
enum : size_t {
    kOffName = 4,
    kOffComment = 8,
    kOffPath = 12,
    kOffDeny = 16,
    kOffWrite = 20,
    kOffRead = 24,
    kAtType = 28,
    kAtBrowseable = 32,
    kAtFtp = 36,
    kAtStatus = 40,
    kAtValueLength = 44,
    kAtImageLength = 48,
    kAtLenEncKey = 52,
};

// The strings in stored order and the offset word of each: the record's
// strings from its last field to its first.
struct StringSlot {
    char *VEXO_SHARE::*member;
    size_t offsetWord;
};
constexpr StringSlot kStored[] = {
    {&VEXO_SHARE::szReadList, kOffRead}, {&VEXO_SHARE::szWriteList, kOffWrite}, {&VEXO_SHARE::szDenyList, kOffDeny},
    {&VEXO_SHARE::szPath, kOffPath},     {&VEXO_SHARE::szComment, kOffComment}, {&VEXO_SHARE::szName, kOffName},
};
constexpr size_t kNameSlot = 5;
static_assert(vexoshare::kShareStrings == 6);

// The length of the string of a stored slot.
size_t SlotLength(const vexoshare::ShareLengths &len, size_t slot) {
    // Lengths are kept in the opposite order to the slots: slot 0 takes n[5], and slot 5, the
    // name, takes n[0].
    return len.n[vexoshare::kShareStrings - 1 - slot];
}

// The bytes the strings take: the name's NUL is always there (the last
// byte, which empty strings designate).
size_t StringBytes(const vexoshare::ShareLengths &len) {
    size_t cb = 0;
    for (size_t i = 0; i < 6; ++i) {
        const size_t n = SlotLength(len, i);
        // With name "a", path "/v" and the rest empty, this adds 3 for the path and 2 for the
        // name, 5 in all.
        if (n || i == kNameSlot) {
            cb += n + 1;
        }
    }
    return cb;
}

}  // namespace

namespace vexoshare {

size_t PackedLength(const void *pValue) {
    // VEXOShareDBPack returns a bare pointer, so Store learns how many bytes to write from this
    // word.
    return static_cast<uint32_t>(Get32(static_cast<const unsigned char *>(pValue) + kAtValueLength));
}

size_t PackedSize(const ShareLengths &len) {
    const size_t cbValue = kValueHeader + StringBytes(len);
    // Zero means too large: lengths are stored in 32 bits and unpacked as an int.
    return cbValue > INT32_MAX ? 0 : cbValue;
}

// The caller provides PackedSize(len) bytes at v, and len must hold the strings' true lengths,
// since they are copied by it without another check.
void PackInto(const VEXO_SHARE *pShare, const ShareLengths &len, unsigned char *v) {
    const size_t cbStrings = StringBytes(len);
    const size_t cbValue = kValueHeader + cbStrings;
    Put32(v, 0);
    // The name is stored last, so this is its NUL. For "/v" and "a" it is kImageHeader + 4, and
    // each empty string points there instead of taking a byte.
    const uint32_t lastByte = static_cast<uint32_t>(kImageHeader + cbStrings - 1);
    size_t at = kValueHeader;
    for (size_t i = 0; i < 6; ++i) {
        const size_t n = SlotLength(len, i);
        if (!n && i != kNameSlot) {
            Put32(v + kStored[i].offsetWord, lastByte);
            continue;
        }
        memcpy(v + at, Str(pShare->*kStored[i].member), n + 1);
        Put32(v + kStored[i].offsetWord, static_cast<uint32_t>(at - 4));
        at += n + 1;
    }
    Put32(v + kAtType, static_cast<uint32_t>(pShare->fType));
    Put32(v + kAtBrowseable, static_cast<uint32_t>(pShare->fBrowseable));
    Put32(v + kAtFtp, static_cast<uint32_t>(pShare->fFtpDisable));
    Put32(v + kAtStatus, pShare->status);
    Put32(v + kAtValueLength, static_cast<uint32_t>(cbValue));
    Put32(v + kAtImageLength, static_cast<uint32_t>(cbValue - 4));
    Put32(v + kAtLenEncKey, static_cast<uint32_t>(pShare->lenEncKey));
}

}  // namespace vexoshare

extern "C" void *VEXOShareDBPack(const VEXO_SHARE *pShare) {
    if (!pShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    vexoshare::ShareLengths len;
    for (int i = 0; i < vexoshare::kShareStrings; ++i) {
        len.n[i] = strlen(vexoshare::Str(pShare->*vexoshare::kShareString[i]));
    }
    const size_t cbValue = vexoshare::PackedSize(len);
    if (!cbValue) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    // Every byte is written.
    auto *v = static_cast<unsigned char *>(malloc(cbValue));
    if (!v) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    vexoshare::PackInto(pShare, len, v);
    return v;
}

extern "C" int VEXOShareDBUnPack(const void *pValue, int cbValue, VEXO_SHARE **ppShare) {
    // The caller passes either a null *ppShare or a record from an earlier call, whose block is
    // then reused; cbAlloc tells how large it is.
    if (!pValue || !ppShare || (*ppShare && (*ppShare)->cbAlloc < static_cast<int32_t>(sizeof(VEXO_SHARE)))) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const auto *v = static_cast<const unsigned char *>(pValue);
    // Nothing is taken on trust: every string lies inside the value and ends in it.
    if (cbValue < static_cast<int>(kValueHeader) || Get32(v + kAtValueLength) != cbValue || v[cbValue - 1] != '\0') {
        VLIBC_ERR(VEXO_E_SHARE_FORMAT);
        return -1;
    }
    const size_t cbImage = static_cast<size_t>(cbValue) - 4;
    uint32_t offset[6];
    for (size_t i = 0; i < 6; ++i) {
        offset[i] = static_cast<uint32_t>(Get32(v + kStored[i].offsetWord));
        // With the value's last byte known to be NUL, an offset in this range is enough to make a
        // string end inside the value.
        if (offset[i] < kImageHeader || offset[i] >= cbImage) {
            VLIBC_ERR(VEXO_E_SHARE_FORMAT);
            return -1;
        }
    }
    const size_t cbStrings = static_cast<size_t>(cbValue) - kValueHeader;
    const size_t need = sizeof(VEXO_SHARE) + cbStrings;
    if (need > INT32_MAX) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Record and strings share one block, so a single free releases both, and a walk can reuse it
    // for each share.
    void *block = *ppShare;
    size_t cbAlloc = block ? static_cast<size_t>((*ppShare)->cbAlloc) : 0;
    if (VLIBCCheckAndRealloc(&block, &cbAlloc, need) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCCheckAndRealloc failed. vexoerr=0x%04X", VLIBCErrGet());
        *ppShare = nullptr;  // a record that could not grow is gone
        return -1;
    }
    auto *p = static_cast<VEXO_SHARE *>(block);
    char *strings = reinterpret_cast<char *>(p + 1);
    memcpy(strings, v + kValueHeader, cbStrings);
    for (size_t i = 0; i < 6; ++i) {
        // Offsets count from the image's start and the copy begins at its first string, so an
        // offset of kImageHeader + 3 becomes strings + 3.
        p->*kStored[i].member = strings + (offset[i] - kImageHeader);
    }
    p->fType = Get32(v + kAtType);
    p->fBrowseable = Get32(v + kAtBrowseable);
    p->fFtpDisable = Get32(v + kAtFtp);
    p->status = static_cast<uint32_t>(Get32(v + kAtStatus));
    // The real capacity is kept, which may exceed what this share needs, so that the next unpack
    // knows when it must grow.
    p->cbAlloc = static_cast<int32_t>(cbAlloc);
    p->cbUsed = static_cast<int32_t>(need);
    p->lenEncKey = Get32(v + kAtLenEncKey);
    *ppShare = p;
    return 0;
}
