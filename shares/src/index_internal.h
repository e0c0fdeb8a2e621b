// Shared by the units of the index interface.
#ifndef VEXO_INDEX_INTERNAL_H
#define VEXO_INDEX_INTERNAL_H

#include <string>
#include <string_view>

namespace vexoindex {

// An absolute form of a path: unchanged when it begins with '/', else the
// working directory, "/" and the path (a leading "./" dropped); resolved with
// realpath when that succeeds.  "" when the working directory cannot be had.
std::string FindexPathAbsGet(const char *szPath, bool fResolve = true);
// "/volume<n>/" and more, without the metadata and index files in it.
bool FindexPathIsIndexable(std::string_view path);
// The part after the share path and its '/' begins with "#recycle", then '/' or the end.
bool FindexPathInRecycle(std::string_view sharePath, std::string_view path);
// Whether a file names a pending line: one whose text ends with szSuffix, in any case.
bool QueueHasPending(const char *szQueue, const std::string &suffix);
// Takes an exclusive flock on an open queue without ever waiting inside
// flock(): while another holds it, tries again every 10 ms for up to 2 s (a
// writer holds it for one write).  false with errno (EWOULDBLOCK: still held).
bool LockQueue(int fd);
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
// Appends one line of the media queue; the daemon is signalled after.  A path
// or old path holding a line break is refused with 0x0D00.
int IndexQueueWrite(const char *szPath, const char *szOldPath, int mode);

}  // namespace vexoindex

#endif
