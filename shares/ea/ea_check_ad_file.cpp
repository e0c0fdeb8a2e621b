// Whether a path is a valid AppleDouble companion of an entry beside it.
#include <fcntl.h>
#include <libgen.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_check_ad_file");

extern "C" int EACheckAdFile(const char *szPath) try {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string forBase(szPath);
    const std::string base = basename(forBase.data());
    if (base.compare(0, 2, "._") != 0) {
        return -2;
    }
    // Anyone who can write the share can put an entry at the name or on the way to it: no link
    // below the share's folder is followed, a FIFO never blocks the open, and only a regular
    // file can be a companion.
    std::string adName;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &adName);
    // path-ok: a name in the folder opened without links, no link, no FIFO, checked below
    vlibc::UniqueFd fd(holder ? openat(holder.get(), adName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                              : -1);
    struct stat fileSt {};
    if (fd && (fstat(fd.get(), &fileSt) != 0 || !S_ISREG(fileSt.st_mode))) {
        fd.reset();
    }
    unsigned char magic[4];
    if (!fd || vlibc::ReadFull(fd.get(), magic, sizeof magic) != static_cast<ssize_t>(sizeof magic) ||
        (uint32_t(magic[0]) << 24 | uint32_t(magic[1]) << 16 | uint32_t(magic[2]) << 8 | magic[3]) !=
            VEXO_EA_AD_MAGIC) {
        return -3;
    }
    const std::string name = base.substr(2);
    struct stat st {};
    if (name.empty() || fstatat(holder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -4;
    }
    return 0;
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, true);
    return -1;
}
