// The LUN backup tasks of the task file read for many tasks in turn, as
// VEXOLunBkpTaskConfigGet reads each: the file read once and its lock taken
// once for the batch.
#ifndef VEXO_BACKUP_LUN_BATCH_H
#define VEXO_BACKUP_LUN_BATCH_H

#include <string>
#include <string_view>
#include <unordered_map>

#include "vexo/backup.h"

namespace vexoshare {

class LunBkpTaskReader {
public:
    LunBkpTaskReader() = default;
    LunBkpTaskReader(const LunBkpTaskReader &) = delete;
    LunBkpTaskReader &operator=(const LunBkpTaskReader &) = delete;

    // VEXOLunBkpTaskConfigGet of one task, with its results and logs.  The
    // first call reads the file under its lock (exclusive, up to 300 s) and
    // gives the lock back; the later ones answer from that image.  A lock that
    // could not be had fails every task without another wait; a file that
    // cannot be read whole sends each task to VEXOLunBkpTaskConfigGet itself.
    int Get(const char *szTask, VEXO_LUNBKP_TASK *pTask);

private:
    enum class State { kUnread, kMissing, kUnlocked, kSingle, kRead };
    void Read();

    State state_ = State::kUnread;
    int lockErr_ = 0;  // the error code of a lock that could not be had
    std::string data_;
    std::unordered_map<std::string_view, std::string_view> bodies_;  // the first section of each name
};

}  // namespace vexoshare

#endif
