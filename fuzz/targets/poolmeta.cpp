// The pool metadata area of a volume group: opened from the input, every pair
// read, and the record operations run on a copy.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../fuzz_target.h"
#include "vexo/space_pool_meta.h"
#include "vlibc/szhash.h"

// Puts the input in place as the reserved area of a scratch volume group, then works on it by
// path, through an open handle and by path again. One pair taken from the enumeration drives the
// lookups, the update and both deletes; with no pair found, fuzz_key and fuzz_value stand in.
extern "C" int FuzzPoolMeta(const uint8_t *data, size_t size) {
    const std::string vg = vexofuzz::ScratchDir() + "/vg";
    mkdir(vg.c_str(), 0755);
    const std::string area = vg + "/vexo_vg_reserved_area";
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(area, vexofuzz::Text(data, size)));

    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    int n = VEXOSpacePoolMetaEnum(vg.c_str(), &hash);
    std::string someKey = "fuzz_key", someValue = "fuzz_value";
    // A failed enumeration skips the scan. Empty slots have a null szKey, so the first filled one
    // is taken.
    for (int i = 0; n >= 0 && i < hash->nSlot; ++i) {
        if (hash->slots[i].szKey) {
            someKey = hash->slots[i].szKey;
            someValue = hash->slots[i].szValue;
            break;
        }
    }
    char buf[1100];
    POOL_META_QUERY byKey{someKey.c_str(), nullptr};
    POOL_META_QUERY byValue{nullptr, someValue.c_str()};
    VEXOSpacePoolMetaGet(vg.c_str(), &byKey, buf, sizeof buf);
    VEXOSpacePoolMetaGet(vg.c_str(), &byValue, buf, sizeof buf);

    POOL_META meta;
    POOL_META_OPS ops;
    if (VEXOSpacePoolMetaOpen(vg.c_str(), O_RDWR, &meta, &ops) == 0) {
        // The record operations start at the descriptor's current offset and may move it, so the
        // offset left by the open is kept and restored between calls.
        const off_t start = lseek(meta.fd, 0, SEEK_CUR);
        auto again = [&] { lseek(meta.fd, start, SEEK_SET); };
        ops.pfnGetByKey(&meta, someKey.c_str(), buf, sizeof buf);
        again();
        ops.pfnGetByValue(&meta, someValue.c_str(), buf, sizeof buf);
        again();
        ops.pfnUpdate(&meta, someKey.c_str(), "updated");
        again();
        if (ops.pfnInsert(&meta, "fuzz_new", "inserted") == 0) {
            again();
            VEXO_FUZZ_CHECK(ops.pfnGetByKey(&meta, "fuzz_new", buf, sizeof buf) == 1 && strcmp(buf, "inserted") == 0);
        }
        again();
        ops.pfnDelete(&meta, someKey.c_str());
        again();
        // The hash still holds the enumerated pairs; it is emptied before the handle's reader
        // fills it.
        VLIBCSzHashClear(hash);
        ops.pfnReadAll(&meta, &hash);
        VEXOSpacePoolMetaClose(&meta);
    }
    VEXOSpacePoolMetaDelete(vg.c_str(), someKey.c_str());
    VLIBCSzHashFree(hash);
    return 0;
}
