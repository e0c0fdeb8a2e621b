// Growing a logical volume, by a size or into all the group's free room.
#include "lvm_internal.h"

// Runs lvextend on one logical volume, aiming at a size or, for 0, at the whole group. The text in
// cmd serves only the length check and the log; the word list is what runs.
VLIBC_UNIT("lvm_lv_expand");

extern "C" int VEXOLvmLvExpand(const char *szVgPath, const char *szLvName, uint64_t ullSizeMiB) try {
    if (!szVgPath || !szLvName || vlibc::IsOptionText(szVgPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string size = "-l100%VG";
    if (ullSizeMiB != 0) {
        vlibc::FormatFit(size, 64, "--size %lluM", static_cast<unsigned long long>(ullSizeMiB));
    }
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf,
                                      "/sbin/lvextend --alloc inherit %s/%s %s > /var/log/lv_log_expand 2>&1",
                                      szVgPath, szLvName, size.c_str());
    const std::string lv = std::string(szVgPath) + "/" + szLvName;
    std::vector<std::string> words{"/sbin/lvextend", "--alloc", "inherit", lv};
    // The line holds the option and its number as one text, but the tool needs them as two words:
    // 2048 gives --size and 2048M. Without a plus sign lvextend takes that as the new total, not
    // as an addition.
    if (ullSizeMiB != 0) {
        words.insert(words.end(), {"--size", std::to_string(ullSizeMiB) + "M"});
    } else {
        words.push_back(size);
    }
    // path-ok: LVM paths under /dev and numbers
    if (vlibc::ProcRunLine(fit, words, vlibc::RedirectBoth("/var/log/lv_log_expand", false)) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", fit ? cmd.c_str() : "/sbin/lvextend");
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
