// The UUID of a logical volume.
#include "vlibc/impl/child.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "lvm_internal.h"

// Asks lvs for the UUID of one volume and copies it, trimmed of the tool's blanks, into the
// caller's buffer.
VLIBC_UNIT("lvm_lv_uuid_get");

extern "C" int VEXOLvmLvUuidGet(const char *szLvPath, char *szBuf, int cbBuf) try {
    if (!szLvPath || !szBuf || cbBuf < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string cmd;
    // This text is not what runs: it lets a path too long for kCmdBuf be refused before the tool
    // is started.
    if (!vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "lvs --noheading -o lv_uuid %s", szLvPath)) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s', errno=%m", "lvs --noheading -o lv_uuid");
        return -1;
    }
    const bool ran = vexolvm::ForEachOutputLine({"lvs", "--noheading", "-o", "lv_uuid", szLvPath},
                                               [&](std::string_view line) {
                                                   const std::string_view uuid = vlibc::TrimSpaceView(line);
                                                   // A view need not end in a null, so the precision
                                                   // bounds the read. snprintf cuts to cbBuf and ends
                                                   // the text: a 38-character UUID needs 39 bytes.
                                                   snprintf(szBuf, size_t(cbBuf), "%.*s", int(uuid.size()),
                                                            uuid.data());
                                                   return false;
                                               });
    if (!ran) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s', errno=%m", cmd.c_str());
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
