// Shared by the key=value, [section] and line file units: line parsing and the
// rewrite of a file through a temporary file.
#ifndef VLIBC_FILE_INTERNAL_H
#define VLIBC_FILE_INTERNAL_H

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "vlibc/szhash.h"
#include "vlibc_internal.h"

namespace vlibc {

// Blank, tab, LF or CR: one test of a bit where the byte is at most a blank.
inline bool IsSpaceChar(char c) {
    constexpr uint64_t kSpaces = 1ULL << ' ' | 1ULL << '\t' | 1ULL << '\n' | 1ULL << '\r';
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && (kSpaces >> u & 1) != 0;
}

// Trims tab, LF, CR and blank at both ends and removes one enclosing pair of
// double quotes: the rule of VLIBCStrTrimSpace, on a view.  Inline: it runs
// for every line of every file read.
inline std::string_view TrimSpaceView(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsSpaceChar(s[b])) {
        ++b;
    }
    size_t e = s.size();
    while (e > b && IsSpaceChar(s[e - 1])) {
        --e;
    }
    s = s.substr(b, e - b);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
    }
    return s;
}

// A comment line has '#' or ';' as its very first character.
inline bool IsCommentLine(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

// The text of a line as the C string functions see it: up to its first NUL.
inline std::string_view CText(std::string_view line) {
    size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

// A line without its final "\n".
inline std::string_view StripNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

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

// Splits a file image into lines, each with its "\n" when it has one.
// fn(line) returns false to stop.
template <typename Fn>
void ForEachLine(std::string_view data, Fn &&fn) {
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
        if (!fn(data.substr(pos, end - pos))) {
            return;
        }
        pos = end;
    }
}

// The number (from 1) of the first line of data that VLIBCFileLineMatch
// accepts, or with VLIBC_FILE_LAST in flags the last one; 0 when none does.
long FindMatchingLine(std::string_view data, const char *pattern, int flags);

// Sets the pair of a key=value line into the hash (VLIBCStrSepPair: split at
// the first '=', both sides trimmed), with *ppWork and text as scratch.
// 1: set; 0: the line holds no '=' or an empty key; -1: failed.
int SetPairFromLine(std::string_view line, VLIBC_SZLIST **ppWork, std::string &text, VLIBC_SZHASH **ppHash);

// Reads a whole descriptor into out; false with errno on a read error.
bool ReadAll(int fd, std::string &out);

// Reads a whole file for a reader: 0x0900 when it cannot be opened or is no
// regular file (OpenRegular), 0x0A00 on a read error, 0x0200 when it is larger than INT_MAX
// bytes or its image cannot be allocated, recorded at the caller's unit.
bool ReadFileImage(const char *unit, const char *path, std::string &data);

// Appends fmt applied to (key, value); false when formatting failed.
bool AppendFormat(std::string &out, const char *fmt, const char *key, const char *value);
bool AppendFormat(std::string &out, const char *fmt, std::string_view key, std::string_view value);

// Appends a section exactly as VLIBCSzHash2File writes it to a stream (header
// "[%s]\n", the pairs in slot order through fmt); false when that failed.
bool AppendSection(std::string &out, const char *section, const VLIBC_SZHASH *hash, const char *fmt);

// Writes all of data to fd; false with errno on failure.
bool WriteAll(int fd, std::string_view data);

// The mode a file created now gets: 0666 less the process's creation mask.
mode_t CreationMode();

// Syncs the folder that holds path, so that a name just made or renamed there
// survives a power loss.  false with errno when that failed.
bool SyncParentDir(const std::string &path);

// Creates a file that does not exist yet, with the process's default mode,
// through a temporary file beside it that takes the name only when written
// and synced whole (never over a file that appeared meanwhile: that would lose
// its content).  1, or -1 with 0x0900 (cannot create), 0x0B00 or 0x2800 at the
// caller's unit; a failure leaves no file behind.
int CreateNewFile(const char *unit, const char *path, std::string_view content);

// Puts content at path whatever is there now: a temporary file beside it
// (mode, this process's owner) renamed over the name, so that a link there is
// replaced and never written through, and a FIFO never written into.  1, or -1
// with the code of CreateNewFile at the caller's unit (0x2800 also when the
// name holds a directory); a failure leaves path as it was.
int ReplaceFile(const char *unit, const char *path, std::string_view content, mode_t mode);
// ReplaceFile with the content of the regular file from (ReadFileImage's codes).
int ReplaceWithCopy(const char *unit, const char *from, const char *to, mode_t mode);

// The rewrite through a temporary file.  A writer opens the target, reads its
// image, builds the new content in out() and commits; nothing touches the
// target before the final rename, so a failure at any step leaves it intact.
//
//   FileRewrite rw(kUnit);
//   if (rw.Open(path) != 1) ...;          // status, directory check, temporary file
//   if (!rw.Read(codeOnReadError)) ...;
//   ... rw.data() -> rw.out() ...
//   return rw.Commit() ? result : -1;
class FileRewrite {
public:
    explicit FileRewrite(const char *unit) : unit_(unit) {}
    FileRewrite(const FileRewrite &) = delete;
    FileRewrite &operator=(const FileRewrite &) = delete;
    ~FileRewrite() { Abort(); }

    // Opens the target for reading (OpenRegular), reads its status (0x2700),
    // refuses anything but a regular file (0x0900) and makes the temporary file "<path>.XXXXXX" (0x0900).
    // 1: ready; 0: the target does not exist (no code set); -1: failed with
    // the code set (0x0900 also for a target that exists but cannot be read,
    // which a writer must never create anew and so lose).
    int Open(const char *path);
    // As Open, for writers that never create: a missing target is 0x0900 too.
    // 1: ready; -1: failed with the code set.
    int OpenExisting(const char *path);
    // For a target that does not exist: the new file gets mode and owner as
    // given (-1 keeps the owner the temporary file was made with).  Commit then
    // never replaces a file that took the name meanwhile, unless replace.
    int OpenNew(const char *path, mode_t mode, uid_t uid, gid_t gid, bool replace = false);
    // Reads the target whole; sets code and fails on a read error.
    bool Read(int code);

    std::string_view data() const { return data_; }
    // The temporary file's name, also after a failure ("" before it is made).
    const std::string &temp() const { return temp_; }
    std::string &out() { return out_; }
    const char *path() const { return path_.c_str(); }
    const struct stat &status() const { return st_; }

    // Writes out(), syncs, gives the temporary file the target's owner and
    // permission bits, closes it, renames it over the target and syncs the
    // folder.  When the close or the rename fails the temporary file stays,
    // unless removeAlways or the target is new.  A failed folder sync (0x0B00)
    // comes after the rename: the file is changed but may not survive a power
    // loss.
    bool Commit(bool removeAlways = false);
    // Drops the temporary file.
    void Abort();

private:
    int MakeTemp();
    bool Keep(bool remove);

    const char *unit_;
    std::string path_;
    std::string temp_;
    bool tempMade_ = false;
    bool create_ = false;
    bool replace_ = false;
    UniqueFd in_;
    UniqueFd tmp_;
    struct stat st_ {};
    std::string data_;
    std::string out_;
};

}  // namespace vlibc

#endif
