// Writes the record of one space into the layer status file.
#include <sys/file.h>

#include "vlibc/file.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_set");

namespace {

constexpr char kLineFormat[] = "%s=\"%s\"\n";

// A value holding a comma or a line break would break the space's line apart
// (and could forge pairs or lines of other spaces).
bool Writable(const VLIBC_SZHASH *hash, const char *name) {
    const char *value = VLIBCSzHashGetValue(hash, name);
    return !value || !strpbrk(value, ",\n\r");
}

bool AllWritable(const VLIBC_SZHASH *hash) {
    if (!Writable(hash, "SPACE") || !Writable(hash, "REFERENCE")) {
        return false;
    }
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        if (!Writable(hash, row->name)) {
            return false;
        }
    }
    return true;
}

bool HoldsLayer(const VLIBC_SZHASH *hash) {
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        if (VLIBCSzHashGetValue(hash, row->name)) {
            return true;
        }
    }
    return false;
}

// Sets the line of the empty key, which the key=value writer cannot address
// (it reads the quoted entry as the key of such a line): the first line that
// begins with '="' is replaced, or the line is added.
int SetEmptyKeyLine(const std::string &entry) {
    const std::string line = "=\"" + entry + "\"";
    const int rc = VLIBCFileSetLine(VSPACE_LAYER_STATUS_FILE, "=\"", line.c_str(), VLIBC_FILE_PREFIX);
    if (rc != 0) {
        return rc;
    }
    return VLIBCFileAddLine(VSPACE_LAYER_STATUS_FILE, nullptr, line.c_str(), 0);
}

}  // namespace

extern "C" int VEXOVSpaceLayerSet(const char *szKey, const VLIBC_SZHASH *pHash) try {
    if (!szKey || !pHash || !AllWritable(pHash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (pHash->nItem == 0) {
        return 0;
    }
    char *text = VEXOVSpaceLayerEntryToStr(pHash);
    if (!text) {
        return -1;
    }
    const std::string entry(text);
    free(text);

    vexovspace::LayerLock lock;
    if (lock.Take(LOCK_EX) != 0) {
        return -1;
    }
    if (!HoldsLayer(pHash)) {
        const int rc = vexovspace::RemoveLine(szKey);
        if (rc < 0) {
            return -1;
        }
    } else {
        const int rc = *szKey ? VLIBCFileSetKeyValue(VSPACE_LAYER_STATUS_FILE, szKey, entry.c_str(), kLineFormat)
                              : SetEmptyKeyLine(entry);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "failed to set key value (%s/%s) into %s. [0x%04X %s:%d]", szKey, entry.c_str(),
                      VSPACE_LAYER_STATUS_FILE, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    VEXOVSpaceLayerUnlock(lock.addr());
    if (VEXOVSpaceLayerArchive() != 0) {
        VLIBC_LOG(LOG_ERR, "failed to archive layer file for space[%s]. [0x%04X %s:%d]", szKey, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
