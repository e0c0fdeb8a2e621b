// Entries that another account (or a mistake) may leave at a fixed path that root reads or
// writes: a FIFO, links to files elsewhere or to /dev/zero, a directory, a file of another user.  A call made
// over such an entry must come back in its normal time with its failure or with the entry
// replaced, and must change no file the entry leads to.
#ifndef VEXO_TESTS_PLANTED_ENTRY_H
#define VEXO_TESTS_PLANTED_ENTRY_H

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexotest {

enum class Planted { kFifo, kLinkToOther, kLinkToRoot, kLinkToDevZero, kDirectory, kOthersFile, kLinkToFolder };

inline const std::vector<Planted> &AllPlanted() {
    static const std::vector<Planted> all = {Planted::kFifo,          Planted::kLinkToOther,
                                             Planted::kLinkToRoot,    Planted::kLinkToDevZero,
                                             Planted::kDirectory,     Planted::kOthersFile};
    return all;
}

inline const char *PlantedName(Planted p) {
    switch (p) {
        case Planted::kFifo: return "FIFO";
        case Planted::kLinkToOther: return "link to another user's file";
        case Planted::kLinkToRoot: return "link to a file of root's";
        case Planted::kLinkToDevZero: return "link to /dev/zero";
        case Planted::kDirectory: return "directory";
        case Planted::kOthersFile: return "another user's file";
        case Planted::kLinkToFolder: return "link to a folder of root's";
    }
    return "?";
}

// The files the links lead to, outside every fixed path.
// A chain of levels folders at path ("path/d/d/..."), made by whoever runs it.
inline bool MakeDeep(const std::string &path, int levels) {
    std::string p = path;
    for (int i = 0; i < levels; ++i, p += "/d") {
        if (mkdir(p.c_str(), 0777) != 0) {
            return false;
        }
    }
    return true;
}

inline constexpr char kTargetFolder[] = "/srv/planted";
inline constexpr char kOthersTarget[] = "/srv/planted/others.conf";
inline constexpr char kRootTarget[] = "/srv/planted/root.conf";
inline constexpr uid_t kOtherUid = 65534;

// Content, mode, owner, link count and user attributes (the DOS bits among them) of a
// file, or "" when there is none.
inline std::string FileDigest(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string attrs;
    char names[4096];
    const ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(strlen(names + i)) + 1) {
        char value[256];
        const ssize_t v = lgetxattr(path.c_str(), names + i, value, sizeof value);
        attrs += std::string(names + i) + "=" + (v > 0 ? std::string(value, static_cast<size_t>(v)) : "") + ";";
    }
    return std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid) + ":" + std::to_string(st.st_nlink) + ":" +
           attrs + ":" + text.str();
}

// Inside the sandbox: the two target files, made afresh with the given content.
inline void MakeTargets(const std::string &content) {
    mkdir("/srv", 0755);
    mkdir("/srv/planted", 0755);
    for (const char *t : {kOthersTarget, kRootTarget}) {
        unlink(t);
        std::ofstream(t, std::ios::binary) << content;
    }
    ASSERT_EQ(0, chown(kOthersTarget, kOtherUid, kOtherUid));
    ASSERT_EQ(0, chmod(kRootTarget, 0600));
}

// Removes whatever stands at path (a directory with its one file too).
inline void ClearEntry(const std::string &path) {
    std::string inner = path + "/inner";
    unlink(inner.c_str());
    if (rmdir(path.c_str()) != 0) {
        unlink(path.c_str());
    }
}

// Puts the entry at path; content is the other user's file's (and the targets').
inline void Plant(const std::string &path, Planted p, const std::string &content) {
    ClearEntry(path);
    MakeTargets(content);
    switch (p) {
        case Planted::kFifo:
            ASSERT_EQ(0, mkfifo(path.c_str(), 0666)) << path;
            break;
        case Planted::kLinkToOther:
            ASSERT_EQ(0, symlink(kOthersTarget, path.c_str())) << path;
            break;
        case Planted::kLinkToRoot:
            ASSERT_EQ(0, symlink(kRootTarget, path.c_str())) << path;
            break;
        case Planted::kLinkToDevZero:
            ASSERT_EQ(0, symlink("/dev/zero", path.c_str())) << path;
            break;
        case Planted::kDirectory:
            ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path;
            std::ofstream(path + "/inner") << content;
            break;
        case Planted::kOthersFile:
            std::ofstream(path, std::ios::binary) << content;
            ASSERT_EQ(0, chown(path.c_str(), kOtherUid, kOtherUid));
            break;
        case Planted::kLinkToFolder:
            ASSERT_EQ(0, symlink(kTargetFolder, path.c_str())) << path;
            break;
    }
}

// Runs fn in a child that SIGALRM ends after seconds: its result (0..255), or -1 when it did
// not come back in time (or died otherwise).  What the child changes on disk stays.
inline int CallBounded(const std::function<int()> &fn, unsigned seconds = 10) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        _exit(fn() & 0xff);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The link targets as they are now, with the names in their folder (nothing made or taken there).
inline std::string TargetsDigest() {
    std::string names;
    if (DIR *dir = opendir(kTargetFolder)) {
        std::vector<std::string> all;
        while (const struct dirent *e = readdir(dir)) {
            all.emplace_back(e->d_name);
        }
        closedir(dir);
        std::sort(all.begin(), all.end());
        for (const std::string &n : all) {
            names += n + "/";
        }
    }
    return FileDigest(kOthersTarget) + "|" + FileDigest(kRootTarget) + "|" + names;
}

// After a call over a planted entry: the targets as before (TargetsDigest), and the entry at
// path either the one planted or a regular file of root's with one link.
inline void ExpectSafe(const std::string &path, Planted p, const std::string &targetsBefore) {
    EXPECT_EQ(targetsBefore, TargetsDigest()) << path << " over a " << PlantedName(p);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return;  // removed: nothing stands there to be followed
    }
    const bool same = (p == Planted::kFifo && S_ISFIFO(st.st_mode)) ||
                      ((p == Planted::kLinkToOther || p == Planted::kLinkToRoot || p == Planted::kLinkToDevZero ||
                        p == Planted::kLinkToFolder) &&
                       S_ISLNK(st.st_mode)) ||
                      (p == Planted::kDirectory && S_ISDIR(st.st_mode)) ||
                      (p == Planted::kOthersFile && S_ISREG(st.st_mode) && st.st_uid == kOtherUid);
    // A rewrite keeps the owner of the file it read (the target of a link to another user's).
    const bool replaced = S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                          (st.st_uid == 0 || p == Planted::kOthersFile || p == Planted::kLinkToOther);
    EXPECT_TRUE(same || replaced) << path << " over a " << PlantedName(p) << ": mode " << std::oct << st.st_mode;
}

}  // namespace vexotest

#endif
