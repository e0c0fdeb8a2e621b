// What the md and LVM tools print, as the storage library reads it: mdadm's
// super block report, the pvs and vgs listings, and the word reader of the
// kernel's md status texts.  The tools are stand-ins that print the input.
#include <stdio.h>

#include <string>

#include "../fuzz_target.h"
#include "raid_internal.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"

extern "C" int FuzzToolOutput(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_FUZZ_TOOL_OUTPUT, input));

    RAID_SUPERBLOCK sb{};
    VEXORaidSuperblockGet("/dev/sda5", &sb);
    LVM_PV_SB_LIST *pvs = nullptr;
    if (VEXOLvmPvSbEnum(&pvs) >= 0) {
        VEXOLvmPvSbListFree(pvs);
    }
    LVM_VG_SB_LIST *vgs = nullptr;
    if (VEXOLvmVgSbEnum(&vgs) > 0) {
        VEXOLvmVgSbListFree(vgs);
    }
    char buf[256];
    VEXOLvmLvUuidGet("/dev/vg1/volume_1", buf, sizeof buf);
    VEXOLvmGetLvPath("/dev/md2", buf, sizeof buf);

    // Every line as a physical volume line, and the whole text as words.
    const std::string text(input);
    size_t pos = 0;
    for (int n = 0; pos < text.size() && n < 256; ++n) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        LVM_PV_SB pv{};
        VEXOLvmPvParseLine(line.c_str(), &pv);
    }
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (fp) {
        vexoraid::WordReader words(fp);
        std::string word;
        for (int n = 0; n < 100000 && words.Next(&word); ++n) {
        }
        fclose(fp);
    }
    return 0;
}
