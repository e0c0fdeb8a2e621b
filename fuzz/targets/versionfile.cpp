// VERSION files and checksum lists: the running system's and the patch's
// version records read from the input (also as the settings file beside
// them), compared, and the input read as the patch's checksum list.
#include <sys/stat.h>

#include <string>

#include "../fuzz_target.h"
#include "vexo/updater.h"

extern "C" int FuzzVersionFile(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    const std::string root = vexofuzz::ScratchDir() + "/root";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/etc.defaults").c_str(), 0755);
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(root + "/etc.defaults/VERSION", input));
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(root + "/etc.defaults/vexoinfo.conf", input));
    const std::string patch = vexofuzz::ScratchDir() + "/patch";
    mkdir(patch.c_str(), 0755);
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(patch + "/VERSION", input));
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(patch + "/" UPDT_CKSUM_LIST, input));
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(patch + "/zImage", "kernel"));

    UPDT_VERSION_INFO sys{};
    UPDT_PATCH_INFO info{};
    int err = 0;
    const int sysRc = SysInfoGet(root.c_str(), &sys, &err);
    const int patchRc = PatchInfoGet(patch.c_str(), &info, &err);
    if (sysRc == 0 && patchRc == 0) {
        for (int skip : {0, 1}) {
            VersionCheck(&sys, &info, skip, skip, &err);
        }
    }
    CksumDirVerify(patch.c_str(), static_cast<int>(size & 1));
    int32_t offset = 0, spot = 0, cb = 0;
    CksumSpotSum((patch + "/VERSION").c_str(), &offset, &spot, &cb);
    return 0;
}
