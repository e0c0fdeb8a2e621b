// /etc/crontab read once for the lookups and removals of many program lines,
// for the maker's own libraries (not the public interface).
//
// A CrontabImage answers VEXOScheduleGet as /etc/crontab would answer it
// after the removals asked for before and, once Synced is called, without the
// task-runner lines a crontab sync drops; Commit then removes the lines of the
// removed commands in one rewrite, as VEXOScheduleRemove of each in turn
// would, and signals the cron daemon once.  Meant for the commands that a
// SchedTaskBatch turns into tasks: its sync comes before Commit.
#ifndef VEXOSCHEDULE_IMAGE_H
#define VEXOSCHEDULE_IMAGE_H

#include <memory>
#include <string>
#include <vector>

#include "vexoschedule.h"

class CrontabImage {
public:
    // Reads /etc/crontab.  The commands looked up quickly are those made of
    // one of the prefixes, a text without '"' and a closing '"'; any other is
    // searched line by line.
    explicit CrontabImage(std::vector<std::string> prefixes);
    CrontabImage(const CrontabImage &) = delete;
    CrontabImage &operator=(const CrontabImage &) = delete;
    ~CrontabImage();
    // VEXOScheduleGet of the command: 1 found, 0 not, -1 failed.
    int Get(const char *szCommand, PVEXOSCHEDULE pSchedule);
    // A crontab sync has dropped the task-runner lines.
    void Synced();
    // VEXOScheduleRemove of the command, made at Commit.
    void Remove(const char *szCommand);
    // Removes the lines, then signals the cron daemon; 0, or -1 when the
    // rewrite failed (the file then as it was).
    int Commit();

    struct Lines;

private:
    std::vector<std::string> prefixes_;
    std::unique_ptr<Lines> lines_;
    std::vector<std::string> removed_;
};

#endif
