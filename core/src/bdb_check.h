// The soundness check of a database file before it is opened.  Kept apart from
// bdb_internal.h: the check uses the db library's own interface, whose header
// cannot be included together with the 1.85 one.
#ifndef VLIBC_BDB_CHECK_H
#define VLIBC_BDB_CHECK_H

namespace vlibc::bdb {

// The db library trusts the pages it reads, so a file damaged inside its pages
// can make it read out of bounds; an existing file is therefore checked before
// it is opened.  kBad only when the check found damage; a file that cannot be
// read is left to the open to report.  A file found sound is not checked again
// in this process while its identity, size and time stamps stay the same.
enum class Soundness { kSound, kBad, kUnchecked };
Soundness CheckFile(const char *szPath);

// The file at szPath as it is now passes the next CheckFile without being
// read, once.  false when it cannot be stat'ed.
bool TrustNextCheck(const char *szPath);

}  // namespace vlibc::bdb

#endif
