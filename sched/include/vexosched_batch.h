// Saving many stored tasks of the task file as one, for the maker's own
// libraries (not the public interface).
//
// While a SchedTaskBatch is open, the task-file back end reads its working
// copy once and keeps it in memory: loads, lists and the next free id are
// answered from it, an edit of a section it holds changes it there, a new
// section is held there too (to be added at the end of the file), and the
// crontab sync waits.
// The "task_scheduler" plug-ins run before each change as they always do;
// their stage after the change runs at Commit, once the change is written,
// with the result it had.  Commit writes both task files once and syncs the
// crontab once.  Any other write (a removal, a write while there is no working
// copy) first writes what the batch holds and then goes to the files as it
// always does.
#ifndef VEXOSCHED_BATCH_H
#define VEXOSCHED_BATCH_H

class SchedTaskBatch {
public:
    // Opens the batch, unless one is open already: this one then does nothing.
    SchedTaskBatch();
    SchedTaskBatch(const SchedTaskBatch &) = delete;
    SchedTaskBatch &operator=(const SchedTaskBatch &) = delete;
    // Commits what Commit has not.
    ~SchedTaskBatch();
    // Writes what the batch holds, syncs the crontab, runs the plug-ins' later
    // stages and closes the batch: the number of saves that the write or the
    // sync made fail (0 when all went well).
    int Commit();

private:
    bool owner_;
};

#endif
