/*
 * Reads the whole lines appended to a file since a remembered position. Both public calls share
 * one reader and one mark, kept per path text for the life of the process, and only the taking
 * call moves the mark.
 */
#include "tools/record_lines.h"

#include <stdio.h>
#include <sys/stat.h>

#include <map>

namespace vexotest {

namespace {

struct TakenUpTo {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t offset = 0;
};

std::map<std::string, TakenUpTo> g_taken;

std::string Lines(const char *path, bool take) {
    std::string text;
    FILE *f = fopen(path, "re");
    if (!f) {
        return text;
    }
    TakenUpTo &mark = g_taken[path];
    struct stat st {};
    off_t from = 0;
    // A file made anew, or cut shorter than what was taken, is taken from its start.
    if (fstat(fileno(f), &st) == 0 && st.st_dev == mark.dev && st.st_ino == mark.ino && st.st_size >= mark.offset) {
        from = mark.offset;
    }
    if (fseeko(f, from, SEEK_SET) == 0) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) {
            text.append(buf, n);
        }
    }
    fclose(f);
    // Given "a\nbc", 2 bytes are kept and the mark moves by 2, so "bc" is read again once its line
    // end has come.
    const size_t end = text.rfind('\n');
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (take) {
        mark = {st.st_dev, st.st_ino, from + static_cast<off_t>(text.size())};
    }
    return text;
}

}  // namespace

std::string TakeRecordLines(const char *path) { return Lines(path, true); }

std::string UntakenRecordLines(const char *path) { return Lines(path, false); }

}  // namespace vexotest
