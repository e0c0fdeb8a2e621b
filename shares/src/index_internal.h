// Shared by the units of the index interface.
#ifndef VEXO_INDEX_INTERNAL_H
#define VEXO_INDEX_INTERNAL_H

#include <stddef.h>

#include <string>
#include <string_view>

struct VEXO_SHARE;

namespace vexoindex {

// An absolute form of a path: unchanged when it begins with '/', else the
// working directory, "/" and the path (a leading "./" dropped); resolved with
// realpath when that succeeds.  "" when the working directory cannot be had.
std::string FindexPathAbsGet(const char *szPath, bool fResolve = true);
// "/volume<n>/" and more, without the metadata and index files in it.
bool FindexPathIsIndexable(std::string_view path);
// The part after the share path and its '/' begins with "#recycle", then '/' or the end.
bool FindexPathInRecycle(std::string_view sharePath, std::string_view path);
// The most that a look for a pending line reads of a queue, and the longest line it takes
// for one (an entry of two paths and its mode fits).
inline constexpr size_t kPendingScanMax = size_t(8) << 20;
inline constexpr size_t kPendingLineMax = 8299;
// Whether a queue holds a pending line: one whose text ends with suffix, in any case.  The
// queue is opened as its writers open it (OpenNoLinksBelow of szQueue below its first
// cbTrusted bytes: no link, FIFO or device), and only root's file or this user's own with one
// link counts; it is read in pieces, up to the first such line and never past
// kPendingScanMax bytes (a larger file ends the look at once).  A queue that cannot be read
// or is refused holds none; why is logged ("Failed to read %s (%s).").
bool QueueHasPending(const char *szQueue, size_t cbTrusted, std::string_view suffix);
// Whether the queue open at fd is a regular file of root's or this user's own with one link,
// or with none left (removed since it was opened: no other name of another file).
bool QueueFileIsOurs(int fd);
// Takes an exclusive flock on an open queue without ever waiting inside
// flock(): while another holds it, tries again every 10 ms for up to 2 s (a
// writer holds it for one write).  A queue file whose lock was not had in that
// time is waited for only 50 ms from then on, until its lock is had again (the
// last eight such files are kept): a lock another process keeps costs a
// process's entries one wait of 2 s, not one each.  A lock that one of root's
// own processes holds (one exclusive lock, its holder seen working as root) is root's traffic: it is waited for up to
// 2 s each time and never shortens a later wait.  false with errno
// (EWOULDBLOCK: still held).
bool LockQueue(int fd);
// How many times a writer opens a queue again that was moved away or replaced
// between its open and its lock, before the entry is given up (and logged).
constexpr int kReplacedRounds = 32;
// The line of a queue entry as a log shows it, without its line break.
inline std::string_view EntryText(std::string_view line) {
    return line.substr(0, line.find('\n'));
}
// Whether a path holds a carriage return or a line feed: queue lines are one
// per path, so such a path is refused (it would forge further lines).
inline bool HoldsLineBreak(std::string_view path) {
    return path.find_first_of("\r\n") != std::string_view::npos;
}
inline bool HoldsLineBreak(const char *szPath) {
    return szPath && HoldsLineBreak(std::string_view(szPath));
}
// VEXOShareGetByAttrStr of a path that a queue entry names.  A lookup that fails for another
// reason than that no share holds the path (0x1400) or a bad path (a lock not had in time, the
// share list rebuilt by another process at that moment) is made again, up to 4 times 100 ms
// apart, and one that still fails is logged ("Failed to find the share of %s. [0x%04X]"): an
// entry is never dropped for it unsaid.  0, or -1 with the lookup's code.
int ShareOfPath(const char *szPath, VEXO_SHARE **ppShare);
// Appends one line of the media queue; the daemon is signalled after.  A path
// or old path holding a line break is refused with 0x0D00.
int IndexQueueWrite(const char *szPath, const char *szOldPath, int mode);

}  // namespace vexoindex

#endif
