// The path of one stream file of a file, in either layout.
#include <errno.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vexo/ea.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_path");

namespace {

// The longest name a flat stream file keeps of its file's name: fixed at the
// first use for the life of the process.
int NameLimit() {
    static int limit = -1;
    if (limit < 0) {
        limit = 242;
    }
    return limit;
}

// Exactly 60 characters: index 0 is "1", index 42 is "[".
constexpr std::string_view kShortAlphabet = "1234567890abcdefghijklmnopqrstuvwxyz-_=+';[]{}~`.!@#$%^&*() ";
static_assert(kShortAlphabet.size() == 60);

// A name longer than the limit: its head, one character for the bytes cut
// away, and its extension (the last "." of its final six bytes onward), so
// that names that differ only past the head still differ.
std::string Shorten(std::string_view name, size_t limit) {
    unsigned long sum = 0;
    for (size_t i = limit - 1; i < name.size(); ++i) {
        sum += static_cast<unsigned char>(name[i]);
    }
    const char c = kShortAlphabet[sum % kShortAlphabet.size()];
    std::string_view tail = name.substr(name.size() - 6);
    const size_t dot = tail.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : tail.substr(dot);
    std::string out(name.substr(0, limit - 1 - ext.size()));
    out += c;
    out.append(ext);
    return out;
}

}  // namespace

extern "C" int EAPath(int layout, const char *szPath, const char *szStream, char *szOut, int cbOut) try {
    if (!szPath || !szStream || !szOut || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string path(szPath);
    if (path.back() == '/') {
        path.pop_back();
    }
    const size_t cchStream = strlen(szStream);
    // Measured before shortening: "/@eaDir/", the "@" or "/" before the stream, and the NUL.
    const size_t need = path.size() + cchStream + 9;
    if (cbOut < 0 || need > static_cast<size_t>(cbOut) || need > VEXO_EA_PATH_MAX) {
        VLIBC_ERR(VEXO_E_EA_TOO_LONG);
        errno = ENAMETOOLONG;
        return -1;
    }
    const size_t slash = path.rfind('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(at);
    const size_t limit = static_cast<size_t>(NameLimit());
    if (layout == VEXO_EA_LAYOUT_FLAT && name.size() > limit) {
        name = Shorten(name, limit);
        path.replace(at, std::string::npos, name);
    }
    if (EADirPath(layout, path.c_str(), szOut, cbOut) != 0) {
        return -1;
    }
    std::string rest = "/";
    if (layout == VEXO_EA_LAYOUT_FLAT) {
        rest.append(name).append("@");
    }
    rest.append(szStream);
    const size_t cchDir = strlen(szOut);
    memcpy(szOut + cchDir, rest.c_str(), rest.size() + 1);
    return 0;
} VLIBC_CATCH_ALL(-1)
