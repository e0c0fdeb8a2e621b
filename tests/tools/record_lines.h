// Records that stand-ins append to a file, one line each, taken by the test
// a piece at a time.  The file is never removed or cut under the writers: a
// child that outlives its caller may append at any time, and a record written
// between a read and a removal would be lost.  The test remembers instead how
// far it has taken the file.
#ifndef VEXOTEST_RECORD_LINES_H
#define VEXOTEST_RECORD_LINES_H

#include <string>

namespace vexotest {

// The whole lines appended to path since the last take of it; a line still
// being written (no line end yet) is left for the next take.  A file made
// anew, or one cut shorter than what was taken, is taken from its start.
std::string TakeRecordLines(const char *path);
// The same lines, left for the next take.
std::string UntakenRecordLines(const char *path);

}  // namespace vexotest

#endif
