// Stand-ins for the appliance's daemons and programs in service tests.
//
// A recording stand-in is a shell script for a program the code under test
// runs (an rc script, the maker's tools): it appends one line, its file name
// and its arguments separated by blanks, to kStandinLog, and exits with the
// status written to kStandinStatusDir/<name> (0 when there is none; "kill"
// makes it end by SIGKILL, so that no status comes back), after printing
// kStandinStatusDir/<name>.out on its standard output when there is one.  The programs run
// with PATH alone in their environment, so the log and the statuses live in
// fixed files.
//
// A SignalRecorder is a process of the test, with a command line and a name
// of choice (what a daemon that sets its title shows), that records the
// signals it gets.  Received() tells them without waiting on the clock: it
// sends a real-time marker, which the kernel delivers after every standard
// signal already sent.
#ifndef VEXOTEST_SERVICE_STANDINS_H
#define VEXOTEST_SERVICE_STANDINS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest {

inline constexpr char kStandinLog[] = "/tmp/standin.log";
inline constexpr char kStandinStatusDir[] = "/tmp/standin.status";

// The script text of a recording stand-in.
std::string RecordingStandin();
// Places recording stand-ins at the paths (set-up, before the body).
void PlaceRecordingStandins(Sandbox &sb, const std::vector<std::string> &paths);

// In the body: the lines logged since the last take, in order.
std::vector<std::string> TakeStandinCalls();
// In the body: the exit status of the stand-in of that file name ("" for 0).
void SetStandinStatus(const std::string &name, const std::string &status);
// In the body: what the stand-in of that file name prints ("" for nothing).
void SetStandinOutput(const std::string &name, const std::string &text);
void ClearStandinStatuses();

class SignalRecorder {
public:
    // title: the command line the process shows (its arguments joined by
    // blanks in a listing); name: what /proc/<pid>/comm says ("" for the
    // title's first 15 bytes).
    explicit SignalRecorder(const std::string &title, const std::string &name = "");
    ~SignalRecorder();
    SignalRecorder(const SignalRecorder &) = delete;
    SignalRecorder &operator=(const SignalRecorder &) = delete;
    pid_t pid() const { return pid_; }
    // The signals received since the last call, in the order they came.
    std::vector<int> Received();

private:
    pid_t pid_ = -1;
    int fromChild_ = -1;
};

}  // namespace vexotest

#endif
