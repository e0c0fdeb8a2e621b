// The super block at the front of a disk: read from the input, written in its
// version's layout, and read back to the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include "../fuzz_target.h"
#include "space_block_internal.h"
#include "vexo/space_block.h"
#include "vexo/space_pool_meta.h"
#include "vlibc/szlist.h"

namespace {

struct Block {
    VEXO_BLOCK *b = VEXOSpaceBlockAlloc();
    ~Block() { VEXOSpaceBlockFree(b); }
};

int ReadFrom(const std::string &path, VEXO_BLOCK *block) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    VEXO_FUZZ_CHECK(fd >= 0);
    int rc = vexoblock::ReadBlock(fd, "fuzz", block);
    close(fd);
    return rc;
}

}  // namespace

extern "C" int FuzzSuperBlock(const uint8_t *data, size_t size) {
    const std::string path = vexofuzz::WriteScratch("block", vexofuzz::Text(data, size));
    Block first;
    if (ReadFrom(path, first.b) != 1) {
        return 0;
    }
    // The name of a pool's logical volume is told from the block.
    char name[256];
    int type = 0;
    VEXO_POOL_LV_NAME_PARAM p{first.b, "volume_1", first.b->szVgPath};
    VEXOSpacePoolLvNameParse(&p, name, sizeof name, &type);

    // Version 1 kept its numbers in the machine's byte order, told apart by
    // their first byte: a large number written back does not read the same.
    vexoblock::DISK_SUPER_BLOCK disk;
    if (first.b->version == 1 || !vexoblock::Encode(*first.b, &disk)) {
        return 0;
    }
    const std::string again = vexofuzz::WriteScratch(
        "block2", std::string_view(reinterpret_cast<const char *>(disk.bytes.data()), disk.bytes.size()));
    Block second;
    VEXO_FUZZ_CHECK(ReadFrom(again, second.b) == 1);
    vexoblock::DISK_SUPER_BLOCK disk2;
    VEXO_FUZZ_CHECK(vexoblock::Encode(*second.b, &disk2) && disk2.bytes == disk.bytes);
    return 0;
}
