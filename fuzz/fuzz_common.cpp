// The helpers of the fuzz targets: scratch files, fixed folders made private.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace vexofuzz {

// Gives the fuzz targets their surroundings: lookup in the target table, scratch files, whole-file
// reads and writes, and private mounts over fixed system folders. A driver finds its target, calls
// EnterPrivateDirs and then PlaceStandins. That order matters, because PlaceStandins replaces
// files at system paths and relies on the private folders to keep the change from the host. Setup
// errors in those two return false with a message, while a failed scratch write or check aborts
// the process.
const Target *FindTarget(std::string_view name) {
    for (const Target *t = kTargets; t->name; ++t) {
        if (name == t->name) {
            return t;
        }
    }
    return nullptr;
}

// abort does not run exit handlers, so the scratch folder stays on disk after a failed check.
void CheckFailed(const char *file, int line, const char *what) {
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    fflush(stderr);
    abort();
}

const std::string &ScratchDir() {
    // Never destroyed: the handler that removes the folder at exit reads it.
    static const std::string &dir = *[] {
        const char *base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would be made directly below the
        // root.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vexofuzz.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer, and
        // tmpl holds the real path afterwards.
        if (!mkdtemp(tmpl.data())) {
            CheckFailed(__FILE__, __LINE__, "mkdtemp of the scratch folder");
        }
        atexit([] {
            std::error_code ec;
            // The error_code form reports file system errors without throwing, since an exception
            // leaving an exit handler would end the process.
            std::filesystem::remove_all(ScratchDir(), ec);
        });
        return new std::string(tmpl);
    }();
    return dir;
}

bool WriteFile(const std::string &path, std::string_view content, int mode) {
    unlink(path.c_str());  // a link or folder left there by an earlier input is not followed
    // With the old file unlinked this creates a new one, so mode (less the umask) takes effect;
    // O_CREAT ignores it for a file that exists.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    while (ok && !content.empty()) {
        ssize_t n = write(fd, content.data(), content.size());
        // A short write continues with the rest. A return of 0 counts as failure, which keeps the
        // loop from spinning.
        ok = n > 0;
        if (ok) {
            content.remove_prefix(static_cast<size_t>(n));
        }
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return close(fd) == 0 && ok;
}

std::string WriteScratch(const char *name, std::string_view content) {
    std::string path = ScratchDir() + "/" + name;
    if (!WriteFile(path, content)) {
        CheckFailed(__FILE__, __LINE__, "write of a scratch file");
    }
    return path;
}

bool ReadFile(const std::string &path, std::string &out) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // 0 means end of file and -1 a read error; after an error, out holds the part read so far.
    return n == 0;
}

namespace {

bool MakeDirs(const std::string &path) {
    // For "/tmp/lock" this makes "/" and "/tmp", both normally answered with EEXIST, and the last
    // line makes the full path. The path has to be absolute.
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// The deepest existing folder of path ("/" at worst).
std::string ExistingAncestor(std::string path) {
    struct stat st;
    while (path.size() > 1 && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        // With just /usr present, "/usr/vexo/etc" shrinks to "/usr/vexo" and then "/usr". When the
        // last slash is the first character, that one character is kept, giving "/".
        path.resize(path.rfind('/') == 0 ? 1 : path.rfind('/'));
    }
    return path;
}

bool Below(const std::string &path, const std::string &dir) {
    // The slash test keeps "/tmpfoo" from counting as below "/tmp".
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

}  // namespace

bool EnterPrivateDirs(const Target &target, bool emptyOnly) {
    // A new namespace can still share mount events with the host; making the whole tree private
    // stops the mounts below from spreading there.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fprintf(stderr, "%s: no private mount namespace: %s\n", target.name, strerror(errno));
        return false;
    }
    // The messages of the code under test go nowhere: a fuzzer would flood
    // the system log.
    struct stat logSt;
    if (!emptyOnly && lstat("/dev/log", &logSt) == 0 && mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
        fprintf(stderr, "%s: cannot quieten /dev/log: %s\n", target.name, strerror(errno));
        return false;
    }
    if (!target.dirs || !target.dirs[0].path) {
        return true;
    }
    // The upper layers of the overlays live on a tmpfs of their own, made
    // before any folder is covered, over a folder that is left for good (no
    // trace of it outlives this namespace).
    std::string scratch = "/dev/shm";
    struct stat st;
    if (stat(scratch.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        scratch = "/mnt";
    }
    if (mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=01777") != 0) {
        fprintf(stderr, "%s: no tmpfs for the private folders: %s\n", target.name, strerror(errno));
        return false;
    }
    scratch += "/vexofuzz-layers";
    struct Cover {
        // An overlay needs its upper and work folders on the same file system, so both are made on
        // the tmpfs above.
        std::string at, upper, work;
        FixedDir::Kind kind;
    };
    std::vector<Cover> covers;
    std::vector<std::string> wanted;
    int n = 0;
    for (const FixedDir *d = target.dirs; d->path; ++d) {
        if (emptyOnly && d->kind != FixedDir::kEmpty) {
            continue;
        }
        wanted.push_back(d->path);
        // All ancestors are looked up before anything is covered, so they reflect the real tree.
        std::string at = ExistingAncestor(d->path);
        bool covered = false;
        for (const Cover &c : covers) {
            // One mount serves nested folders: once "/tmp" is covered, "/tmp/lock" needs none of
            // its own and takes the kind of the entry listed first.
            covered = covered || Below(at, c.at);
        }
        if (covered) {
            continue;
        }
        if (at == "/") {
            fprintf(stderr, "%s: %s has no folder to cover but the root\n", target.name, d->path);
            return false;
        }
        Cover c{at, scratch + "/" + std::to_string(n) + "u", scratch + "/" + std::to_string(n) + "w", d->kind};
        ++n;
        if (!MakeDirs(c.upper) || !MakeDirs(c.work)) {
            fprintf(stderr, "%s: cannot make %s: %s\n", target.name, c.upper.c_str(), strerror(errno));
            return false;
        }
        covers.push_back(c);
    }
    for (const Cover &c : covers) {
        int rc;
        if (c.kind == FixedDir::kKeep) {
            const std::string opts = "lowerdir=" + c.at + ",upperdir=" + c.upper + ",workdir=" + c.work;
            // Commas and colons separate parts of overlay options, so covered paths must contain
            // neither.
            rc = mount("overlay", c.at.c_str(), "overlay", 0, opts.c_str());
        } else {
            rc = mount("tmpfs", c.at.c_str(), "tmpfs", 0, "mode=0755");
        }
        if (rc != 0) {
            fprintf(stderr, "%s: cannot cover %s: %s\n", target.name, c.at.c_str(), strerror(errno));
            return false;
        }
    }
    for (const std::string &w : wanted) {
        // An empty tmpfs over "/tmp" hides any "lock" folder inside it, and a covered ancestor may
        // lack the wanted folder altogether, so the full paths are made again.
        if (!MakeDirs(w)) {
            fprintf(stderr, "%s: cannot make %s: %s\n", target.name, w.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

bool PlaceStandins(const Target &target, const char *library) {
    for (const Standin *s = target.standins; s && s->path; ++s) {
        std::string content;
        if (s->script) {
            content = s->script;
        } else if (!library || !ReadFile(library, content)) {
            fprintf(stderr, "%s: cannot read the library for %s\n", target.name, s->path);
            return false;
        }
        // WriteFile creates no folders, so the parent must exist by now; 0755 lets a script be run
        // as a program.
        if (!WriteFile(s->path, content, 0755)) {
            fprintf(stderr, "%s: cannot write %s: %s\n", target.name, s->path, strerror(errno));
            return false;
        }
    }
    return true;
}

}  // namespace vexofuzz
