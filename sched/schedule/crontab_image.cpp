// /etc/crontab read once for many lookups and removals of program lines.
#include <string.h>
#include <sys/stat.h>

#include <string_view>
#include <unordered_map>

#include "sched_internal.h"
#include "vexoschedule_image.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// Holds one reading of the crontab in memory so that many commands can be looked up and dropped
// without reopening the file each time. The constructor splits the text into lines and indexes
// them by quoted command, Get parses the line it finds, and Remove marks a line and queues the
// command. Nothing reaches the disk until Commit, which reads the file afresh and replays the
// queue on that content. Once Synced is called, lines naming the task runner no longer count for
// lookups.
VLIBC_UNIT("crontab_image");

// The lines of one image of the file, and for the commands of the prefixes'
// form the lines that hold each, in file order.
struct CrontabImage::Lines {
    bool readable = false;
    vlibc::ErrState unread;  // why it could not be read
    // The entries of raw and the index keys are views into this text, so it must not change once
    // Build has run.
    std::string data;
    std::vector<std::string_view> raw;  // each line with its newline
    std::vector<char> removed, runner;
    bool synced = false;
    struct Holders {
        std::vector<size_t> lines;
        size_t next = 0;  // the ones before are gone for good
    };
    std::unordered_map<std::string_view, Holders> index;

    void Build(const std::vector<std::string> &prefixes) {
        vlibc::ForEachLine(data, [&](std::string_view line) {
            const size_t i = raw.size();
            raw.push_back(line);
            removed.push_back(0);
            runner.push_back(line.find(SCHED_TASK_RUNNER) != std::string_view::npos);
            const std::string_view text = vlibc::CText(line);
            if (vlibc::IsCommentLine(text)) {
                return true;  // never matched
            }
            for (const std::string &q : prefixes) {
                for (size_t p = text.find(q); p != std::string_view::npos; p = text.find(q, p + 1)) {
                    // With the prefix run " the text run "a" gives the key run "a", its closing
                    // quote included.
                    const size_t end = text.find('"', p + q.size());
                    if (end == std::string_view::npos) {
                        // A later occurrence of the prefix could find no closing quote either.
                        break;
                    }
                    std::vector<size_t> &at = index[text.substr(p, end - p + 1)].lines;
                    // Lines are visited in order, so a look at the last entry is enough to list a
                    // line once when it holds the command twice.
                    if (at.empty() || at.back() != i) {
                        at.push_back(i);
                    }
                }
            }
            return true;
        });
    }
    // A line that is gone stays gone: marks are only ever set and synced is never cleared. Find
    // relies on this when it moves next forward for good.
    bool Gone(size_t i) const { return removed[i] || (synced && runner[i]); }
    // The first line still there that VLIBCFileLineMatch takes for the command.
    size_t Find(const std::vector<std::string> &prefixes, std::string_view cmd) {
        for (const std::string &q : prefixes) {
            if (cmd.size() > q.size() && cmd.starts_with(q) && cmd.back() == '"' &&
                cmd.substr(q.size(), cmd.size() - q.size() - 1).find('"') == std::string_view::npos) {
                // Build indexed every command of this form outside comment lines, so a miss here
                // is final and needs no scan.
                auto it = index.find(cmd);
                if (it == index.end()) {
                    return std::string_view::npos;
                }
                Holders &h = it->second;
                while (h.next < h.lines.size() && Gone(h.lines[h.next])) {
                    ++h.next;
                }
                return h.next < h.lines.size() ? h.lines[h.next] : std::string_view::npos;
            }
        }
        for (size_t i = 0; i < raw.size(); ++i) {
            const std::string_view text = vlibc::CText(raw[i]);
            if (!Gone(i) && !vlibc::IsCommentLine(text) && text.find(cmd) != std::string_view::npos) {
                return i;
            }
        }
        return std::string_view::npos;
    }
};

CrontabImage::CrontabImage(std::vector<std::string> prefixes)
    : prefixes_(std::move(prefixes)), lines_(std::make_unique<Lines>()) {
    Lines &l = *lines_;
    l.readable = vlibc::ReadFileImage(kUnit, VEXO_CRONTAB_PATH, l.data);
    if (!l.readable) {
        l.unread = vlibc::ErrState();
        return;
    }
    l.Build(prefixes_);
}

// Defined here because destroying lines_ needs the complete Lines type.
CrontabImage::~CrontabImage() = default;

int CrontabImage::Get(const char *szCommand, PVEXOSCHEDULE pSchedule) {
    if (!szCommand || !pSchedule) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Lines &l = *lines_;
    if (!l.readable) {
        l.unread.Restore();
        SchedScheduleLineUnread("VEXOScheduleGet");
        return -1;
    }
    const size_t i = l.Find(prefixes_, szCommand);
    if (i == std::string_view::npos) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    const std::string_view text = vlibc::StripNewline(vlibc::CText(l.raw[i]));
    char line[1024] = {};
    if (text.size() + 1 > sizeof line) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        SchedScheduleLineUnread("VEXOScheduleGet");
        return -1;
    }
    memcpy(line, text.data(), text.size());
    return SchedScheduleFromLine("VEXOScheduleGet", line, pSchedule);
}

void CrontabImage::Synced() { lines_->synced = true; }

void CrontabImage::Remove(const char *szCommand) {
    if (!szCommand) {
        return;
    }
    // Queued even when the image has no such line, since Commit searches the content the file has
    // by then.
    removed_.emplace_back(szCommand);
    if (lines_->readable) {
        if (size_t i = lines_->Find(prefixes_, szCommand); i != std::string_view::npos) {
            lines_->removed[i] = 1;
        }
    }
}

int CrontabImage::Commit() try {
    if (removed_.empty()) {
        return 0;
    }
    std::vector<std::string> removed;
    // The queue is emptied before the work, so a failed Commit is not tried again by the next
    // call.
    removed.swap(removed_);
    // The file as the sync left it, its task-runner lines among the rest.
    vlibc::FileRewrite rw(kUnit);
    bool ok = rw.OpenExisting(VEXO_CRONTAB_PATH) == 1 && rw.Read(VLIBC_E_READ);
    if (ok) {
        // In this second image synced stays false, so runner lines can match here too.
        Lines now;
        now.data.assign(rw.data());
        now.Build(prefixes_);
        for (const std::string &cmd : removed) {
            if (size_t i = now.Find(prefixes_, cmd); i != std::string_view::npos) {
                now.removed[i] = 1;
            }
        }
        std::string &out = rw.out();
        for (size_t i = 0; i < now.raw.size(); ++i) {
            if (!now.removed[i]) {
                out.append(now.raw[i]);
            }
        }
        // Lines are only ever left out, so equal sizes mean that none was dropped.
        if (out.size() == now.data.size()) {
            rw.Abort();  // no line held a command: the file stays untouched
        } else {
            ok = rw.Commit();
        }
    }
    if (!ok) {
        for (size_t i = 0; i < removed.size(); ++i) {
            syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", "VEXOScheduleRemove", __LINE__);
        }
        return -1;
    }
    chmod(VEXO_CRONTAB_PATH, 0644);  // path-ok: root's own /etc
    if (SchedCrondHup() != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", "VEXOCrontabUpdate", __LINE__);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
