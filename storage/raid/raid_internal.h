// Shared by the units of the md layer.
#ifndef VEXO_RAID_INTERNAL_H
#define VEXO_RAID_INTERNAL_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vexo/raid.h"

namespace vexoraid {

inline constexpr char kMdadm[] = "/sbin/mdadm";

// Runs the words of a command line whose text the logs show (vlibc::ProcRunLine).
inline int RunLine(bool fit, std::initializer_list<std::string_view> words,
                   const vlibc::ProcRedirect &redirect = vlibc::kRedirectQuiet, int *pWait = nullptr) {
    // path-ok: the words of the callers' lines, each marked there
    return vlibc::ProcRunLine(fit, words, redirect, pWait);
}

// N of a path that scans as "/dev/md%d"; false for any other path.
inline bool MdNumberOf(const char *path, int *md) { return path && sscanf(path, "/dev/md%d", md) == 1; }

// The level bit of a kernel level number (0 -> RAID 0, 1, 5, 6, 10, -1 ->
// linear); false for the levels without one.
inline bool LevelBit(int kernelLevel, uint32_t *bit) {
    switch (kernelLevel) {
    case 0: *bit = RAID_LEVEL_0; return true;
    case 1: *bit = RAID_LEVEL_1; return true;
    case 5: *bit = RAID_LEVEL_5; return true;
    case 6: *bit = RAID_LEVEL_6; return true;
    case 10: *bit = RAID_LEVEL_10; return true;
    case -1: *bit = RAID_LEVEL_LINEAR; return true;
    }
    return false;
}

// How reading the first line of a file went.
enum class Line { kOk, kOpenFailed, kNoLine };
// Reads the first line of a file, at most cb - 1 characters, its line feed
// kept when it fits.
Line FirstLine(const char *path, char *buf, int cb);

// The member size of the array open on fd from sysfs, in sectors; 0 when it
// cannot be read.  Partitionable arrays (the "mdp" major of /proc/devices,
// read once per process) are found under md_d<minor / 64>.
uint64_t RaidComponentSizeGet(int fd);

// A member status that is neither faulty, nor in error, nor absent.
inline bool RaidDiskStatusIsGood(int status) {
    return status != RAID_DISK_FAULTY && status != RAID_DISK_ERROR && status != RAID_DISK_NOT_MEMBER;
}

// The words of the kernel's device and md status texts (/proc/devices,
// /proc/mdstat).  Words end at blanks, tabs and line ends; a word that begins
// with '#' comments out the rest of its line; single or double quotes enclose
// text that belongs to one word (blanks included).  For the md status text, a
// '(' right after a word ending in "active" ends that word, and the word
// "auto-read-only)" reads as "(auto-read-only)".
class WordReader {
public:
    explicit WordReader(FILE *fp) : fp_(fp) {}
    // The next word; false at the end of the text.
    bool Next(std::string *word);

private:
    FILE *fp_;
};

}  // namespace vexoraid

#endif
