// Writing the space meta file.
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "space_internal.h"
#include "vexo/space_meta.h"

VLIBC_UNIT("space_meta_dump2file");

namespace {

// One pair of a section: a tab and a blank before the key, the value in double quotes.
constexpr char kPair[] = "\t %s=\"%s\"\n";

// A record's text field up to its NUL or its end.
template <size_t N>
std::string_view MetaText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// A line break in a field would end its line and could start a section of its own.
bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The whole file is written to a temporary file beside it and renamed into place: a full /tmp
// leaves the old file, never a cut one.
extern "C" int VEXOSpaceMetaDump2File(const SPACE_META *pList) try {
    for (const SPACE_META *m = pList; m; m = m->pNext) {
        if (HoldsLineBreak(MetaText(m->szName)) || HoldsLineBreak(MetaText(m->szDesc)) ||
            HoldsLineBreak(MetaText(m->szReuseSpaceId))) {
            const std::string_view name = MetaText(m->szName);
            VLIBC_LOG(LOG_ERR, "a line break in the space meta of [%.*s]", int(name.find_first_of("\r\n")),
                      name.data());
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    vexospace::SpaceTmpFolderUsable();  // another user's folder there is not written into
    vlibc::FileRewrite rw(kUnit);
    int ready = rw.Open(SPACE_META_FILE);
    if (ready == 0) {
        // Shared with the other storage processes, written by root alone, whatever the umask.
        ready = rw.OpenNew(SPACE_META_FILE, 0644, -1, -1, true);
    }
    std::string &out = rw.out();
    for (const SPACE_META *m = pList; m; m = m->pNext) {
        out += "[";
        out += MetaText(m->szName);
        out += "]\n";
        if (!vlibc::AppendFormat(out, kPair, "desc", MetaText(m->szDesc)) ||
            !vlibc::AppendFormat(out, kPair, "reuse_space_id", MetaText(m->szReuseSpaceId))) {
            VLIBC_LOG(LOG_ERR, "failed to write space meta file [%s], errno=%m", SPACE_META_FILE);
            return -1;
        }
    }
    if (ready != 1 || !rw.Commit(true)) {
        VLIBC_LOG(LOG_ERR, "failed to write space meta file [%s], errno=%m", SPACE_META_FILE);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
