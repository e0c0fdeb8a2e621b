// The extended stat of the appliance kernel: a file's standard status together
// with its birth time and its DOS attribute word, optionally looked up without
// regard to case, and the call that sets a birth time.
//
// Here it runs on statx(2).  The birth time is the one the file system keeps;
// a file system that keeps none gives {0, 0}.  The DOS attribute word (archive,
// hidden, system) is kept in the user extended attribute kDosAttrXattr as a
// 32-bit little-endian word; a file without it (or on a file system without
// user extended attributes) has the word 0.  Linux cannot set a birth time.
#ifndef PLATFORM_XSTAT_H
#define PLATFORM_XSTAT_H

#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

namespace platform {

// Request bits, as the appliance's calls take them.
inline constexpr int kXstatBasic = 0x1;            // the standard status fields
inline constexpr int kXstatAttrWords = 0x2;        // the further attribute words
inline constexpr int kXstatBirthTime = 0x8;        // the birth time
inline constexpr int kXstatCaseless = 0x10000000;  // look the path up without regard to case

// The further attribute words: word 0 is the DOS attribute word, the others are 0.
inline constexpr int kXstatAttrWordCount = 3;
inline constexpr uint32_t kDosArchive = 0x2;
inline constexpr uint32_t kDosHidden = 0x4;
inline constexpr uint32_t kDosSystem = 0x8;
inline constexpr char kDosAttrXattr[] = "user.vexo.dosattr";

// Where an extended stat puts what it was asked for.  A field is written only
// when its request bit is set and its pointer is not null.
struct XstatOut {
    struct stat *st = nullptr;             // kXstatBasic
    struct timespec *birthTime = nullptr;  // kXstatBirthTime: {0, 0} when the file system keeps none
    uint32_t *attrWords = nullptr;         // kXstatAttrWords: kXstatAttrWordCount words
};

enum class XstatLink { kFollow, kNoFollow };

// Extended stat of a path (a relative path starts at the current directory).
// With kXstatCaseless each component that does not exist as spelled is taken
// as the entry of its folder whose name matches it without regard to case
// (Unicode simple case mapping; the first such name in byte order).
// 0, or -1 with errno; nothing is written on failure.
int XstatPath(const char *path, XstatLink link, int flags, const XstatOut &out);
// Extended stat of an open descriptor; kXstatCaseless has no meaning here and
// is ignored.  0, or -1 with errno.
int XstatFd(int fd, int flags, const XstatOut &out);

// Sets the birth time of a path.  Linux has no way to: -1 with ENOSYS for a
// path that exists, -1 with the lookup's errno for one that does not.
int BirthTimeSet(const char *path, const struct timespec *birthTime);

}  // namespace platform

#endif
