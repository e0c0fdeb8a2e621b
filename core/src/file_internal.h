// Shared by the key=value, [section] and line file units: the parse of a key=value
// line, the checks before a write, the section writer and the creation of a new file.
// The line helpers and the rewrite through a temporary file are in vlibc/impl/.
#ifndef VLIBC_FILE_INTERNAL_H
#define VLIBC_FILE_INTERNAL_H

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "vlibc/szhash.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/text.h"
#include "vlibc_internal.h"

namespace vlibc {

// The key field and value of a key=value line.  The line is split at '=';
// the first non-empty piece is the key field (the whole text when the line has
// no '='); the value is everything after the '=' that ends the key field.
struct KeyLine {
    bool hasKey = false;        // false: the line is nothing but '=' characters
    std::string_view key;       // trimmed and unquoted key field
    size_t keyEnd = std::string_view::npos;  // offset of the '=' ending the key field
    bool hasValue = false;      // something follows that '=' before the line end
    std::string_view value;     // trimmed and unquoted value
};
KeyLine ParseKeyLine(std::string_view line);

// A key or value that a setter writes must stay one line of that key: a line
// feed would start a line of its own (and could set any other key), a '=' in
// a key would make the line read back as another key.
inline bool IsWritableKey(std::string_view key) {
    return key.find_first_of("=\n") == std::string_view::npos;
}
inline bool IsWritableValue(std::string_view value) { return value.find('\n') == std::string_view::npos; }

// Every pair of a hash to be written stays one line of its key.
inline bool IsWritableHash(const VLIBC_SZHASH *hash) {
    for (int i = 0; hash && i < hash->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &s = hash->slots[i];
        if (s.szKey && (!IsWritableKey(s.szKey) || !IsWritableValue(s.szValue))) {
            return false;
        }
    }
    return true;
}

// A section to be written: its header must stay one line, its pairs lines of
// their keys.
inline bool IsWritableSection(std::string_view name, const VLIBC_SZHASH *hash) {
    return name.find('\n') == std::string_view::npos && IsWritableHash(hash);
}

// The number (from 1) of the first line of data that VLIBCFileLineMatch
// accepts, or with VLIBC_FILE_LAST in flags the last one; 0 when none does.
long FindMatchingLine(std::string_view data, const char *pattern, int flags);

// Sets the pair of a key=value line into the hash (VLIBCStrSepPair: split at
// the first '=', both sides trimmed), with *ppWork and text as scratch.
// 1: set; 0: the line holds no '=' or an empty key; -1: failed.
int SetPairFromLine(std::string_view line, VLIBC_SZLIST **ppWork, std::string &text, VLIBC_SZHASH **ppHash);

// A key=value line split at its first '=', both sides trimmed and unquoted,
// as views of the line; false when it holds no '=' or the key is empty.
inline bool SplitPairView(std::string_view line, std::string_view &key, std::string_view &value) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = TrimSpaceView(line.substr(0, eq));
    value = TrimSpaceView(line.substr(eq + 1));
    return !key.empty();
}

// The pair SetPairFromLine would set, cut out of a copy of the line in text:
// 1 and the key and value (both in text); 0 when the line holds no pair; -1
// when VLIBCStrSepPair refuses it (SetPairFromLine then fails).
int SplitPairLine(std::string_view line, std::string &text, const char *&key, const char *&value);

// Creates a file that does not exist yet, with the process's default mode,
// through a temporary file beside it that takes the name only when written
// and synced whole (never over a file that appeared meanwhile: that would lose
// its content).  1, or -1 with 0x0900 (cannot create), 0x0B00 or 0x2800 at the
// caller's unit; a failure leaves no file behind.
int CreateNewFile(const char *unit, const char *path, std::string_view content);

}  // namespace vlibc

#endif
