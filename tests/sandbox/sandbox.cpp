// The sandbox: fixture tree, bubblewrap command line, runs and the body run.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <linux/magic.h>

#include <sys/file.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "sandbox/sandbox_internal.h"

#ifndef VEXO_SOURCE_DIR
#define VEXO_SOURCE_DIR ""
#endif
#ifndef VEXO_BINARY_DIR
#define VEXO_BINARY_DIR ""
#endif

namespace vexotest {

using namespace internal;

namespace {

constexpr const char kInsideEnv[] = "VEXO_SANDBOX_INSIDE";

bool InsideSandbox() {
    const char *v = getenv(kInsideEnv);
    return v && strcmp(v, "1") == 0;
}

std::string Bwrap() {
    const char *path = getenv("PATH");
    return FindProgram("bwrap", std::string(path ? path : "") + ":/usr/bin:/usr/local/bin");
}

std::string SelfExe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : "";
}

bool Under(std::string_view path, std::string_view dir) {
    return !dir.empty() && path.substr(0, dir.size()) == dir &&
           (path.size() == dir.size() || path[dir.size()] == '/' || dir == "/");
}

// Where the sandbox shows the host's source and build trees and the test binary: a folder of its
// own at the top, which none of the appliance's folders (/tmp, /var, /etc, /volume1 ...) holds,
// so that nothing a test does to those folders (snapshots, wipes) reaches them or copies them,
// wherever they lie on the host.
constexpr char kTreesInside[] = "/.vexotest";

struct HostTree {
    std::string host;    // the tree's path on the host
    std::string inside;  // where the sandbox shows it
};

// The trees bound into every sandbox, the longest host path first.
const std::vector<HostTree> &HostTrees() {
    static const std::vector<HostTree> trees = [] {
        std::vector<HostTree> t;
        const std::string base = kTreesInside;
        for (const auto &[host, inside] : {std::pair<std::string, std::string>{VEXO_SOURCE_DIR, base + "/source"},
                                           {VEXO_BINARY_DIR, base + "/build"}}) {
            if (host.size() > 1 && host[0] == '/') {
                t.push_back({host, inside});
            }
        }
        // A test binary outside the build tree (a copy, a link that resolves elsewhere) is bound on
        // its own.  Inside, the binary is already where the sandbox shows it.
        std::string exe = SelfExe();
        if (!exe.empty() && !Under(exe, kTreesInside) && std::none_of(t.begin(), t.end(), [&](const HostTree &h) {
                return exe.compare(0, h.host.size() + 1, h.host + "/") == 0;
            })) {
            t.push_back({exe, base + "/bin/" + exe.substr(exe.rfind('/') + 1)});
        }
        std::sort(t.begin(), t.end(),
                  [](const HostTree &a, const HostTree &b) { return a.host.size() > b.host.size(); });
        return t;
    }();
    return trees;
}

// A character that ends a path in a command line, a shell script or a list of paths.
bool PathBreak(char c) { return c != '\0' && strchr(" \t\n:;=,'\"()`|&<>", c) != nullptr; }

// The text with every host path below a bound tree written as the sandbox shows it: in an
// argument, an environment variable's value (LD_PRELOAD's list) or a shell script, also where a
// single-quoted shell word has the path's quotes as '\''.
std::string ToInside(std::string text) {
    for (const HostTree &t : HostTrees()) {
        std::string quoted;
        for (char c : t.host) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        for (const std::string &form : {t.host, quoted}) {
            for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at)) {
                size_t end = at + form.size();
                if ((at == 0 || PathBreak(text[at - 1])) &&
                    (end == text.size() || text[end] == '/' || PathBreak(text[end]))) {
                    text.replace(at, form.size(), t.inside);
                    end = at + t.inside.size();
                }
                at = end;
            }
            if (quoted == t.host) {
                break;
            }
        }
    }
    return text;
}

// An absolute path without "//", "." or trailing '/'; ".." is refused.
std::string Clean(std::string_view path) {
    if (path.empty() || path[0] != '/') {
        Fail("not an absolute path: " + std::string(path));
    }
    std::string out;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part == "..") {
            Fail("\"..\" in a fixture path: " + std::string(path));
        }
        if (!part.empty() && part != ".") {
            out += "/";
            out += part;
        }
    }
    return out.empty() ? "/" : out;
}

bool EmptyDir(int fd) {
    DIR *d = fdopendir(dup(fd));
    if (!d) {
        return false;
    }
    int n = 0;
    while (dirent *e = readdir(d)) {
        n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    }
    closedir(d);
    return n == 0;
}

void Add(std::vector<std::string> &a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
}

// The mkfs command for a file system, without its target.
std::vector<std::string> MkfsArgs(BootFs fs, const std::string &populate_from) {
    if (fs == BootFs::kVfat) {
        if (!populate_from.empty()) {
            Fail("a vfat image cannot be filled from a directory");
        }
        return {"mkfs.vfat"};
    }
    if (fs == BootFs::kNone) {
        Fail("no file system to make");
    }
    if (fs == BootFs::kNtfs) {
        if (!populate_from.empty()) {
            Fail("an ntfs image cannot be filled from a directory");
        }
        return {"mkntfs", "-F", "-f", "-q"};  // -f: no zeroing, -F: an image file is fine
    }
    std::vector<std::string> mkfs = {fs == BootFs::kExt2 ? "mkfs.ext2" : fs == BootFs::kExt3 ? "mkfs.ext3" : "mkfs.ext4",
                                     "-q", "-F"};
    if (!populate_from.empty()) {
        Add(mkfs, {"-d", populate_from});
    }
    return mkfs;
}

// The tests' files, where the sandboxes' trees and images are made.
std::string TestsTmp() {
    const char *tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// "tmpfs /x: 11900 of 12000 MiB used" when the file system of the tests' files is all but full
// (less than 5 % or 32 MiB free), else "": the one line that says why a step failed when it ran
// out of room there, before whatever fails later for want of what it did not write.
std::string FullNote(const std::string &dir = TestsTmp()) {
    struct statvfs v {};
    struct statfs f {};
    if (statvfs(dir.c_str(), &v) != 0 || statfs(dir.c_str(), &f) != 0 || v.f_blocks == 0) {
        return "";
    }
    const uint64_t mib = 1 << 20, size = uint64_t(v.f_blocks) * v.f_frsize, avail = uint64_t(v.f_bavail) * v.f_frsize;
    if (avail >= size / 20 && avail >= 32 * mib) {
        return "";
    }
    const uint64_t used = (uint64_t(v.f_blocks) - v.f_bfree) * v.f_frsize;
    return std::string(f.f_type == TMPFS_MAGIC ? "tmpfs " : "file system ") + dir + ": " +
           std::to_string((used + mib - 1) / mib) + " of " + std::to_string(size / mib) + " MiB used";
}

// Fails a set-up step, with the note above first when it ran out of room.
[[noreturn]] void FailStep(const std::string &what) {
    const std::string full = FullNote();
    Fail(full.empty() ? what : full + "; " + what);
}

}  // namespace

std::string SandboxUnavailable() {
    static const std::string why = []() -> std::string {
        if (InsideSandbox()) {
            return "";
        }
        if (geteuid() != 0) {
            return "sandbox unavailable: the test sandbox needs root (namespaces, mounts, loop devices)";
        }
        std::string bwrap = Bwrap();
        if (bwrap.empty()) {
            return "sandbox unavailable: bubblewrap (bwrap) is not installed";
        }
        RunResult r = Spawn({{bwrap, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                              "--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
                              "--die-with-parent", "--cap-add", "ALL", "--", "true"},
                             BaseEnv(), std::nullopt, std::chrono::seconds(30), {}, {}});
        if (!r.ok()) {
            std::string first = r.err.substr(0, r.err.find('\n'));
            return "sandbox unavailable: bubblewrap cannot make its namespaces here (" + first + ")";
        }
        return "";
    }();
    return why;
}

std::string LoopUnavailable() {
    std::string why = SandboxUnavailable();
    if (!why.empty() || InsideSandbox()) {
        return why;
    }
    static const std::string loop = LoopProbe();
    return loop;
}

std::string NtfsUnavailable() {
    std::string why = LoopUnavailable();
    if (!why.empty() || InsideSandbox()) {
        return why;
    }
    struct stat st {};
    if (stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode)) {
        return "NTFS through FUSE unavailable: no /dev/fuse on this machine";
    }
    for (const char *tool : {"mkntfs", "ntfs-3g"}) {
        if (FindProgram(tool, "/usr/sbin:/usr/bin").empty()) {
            return std::string("NTFS through FUSE unavailable: ") + tool + " is not installed (package ntfs-3g)";
        }
    }
    return "";
}

struct Sandbox::State {
    // Declared first, destroyed last: the tree goes once everything else has let go of it.
    std::optional<Reaper> reaper;
    bool inside = false;
    bool body = false;  // inside, and the body has begun
    std::string top;    // the temporary directory (outside)
    std::string root;   // top + "/root"; "/" inside
    Fd rootfd;
    Fd standinfd;        // top + "/standin"
    std::string procsys;  // host directory bound at /proc/sys, "" for the host's (read-only)
    Fd procsysfd;
    bool fixture_sys = false;
    std::map<std::string, std::string> standins;  // inside path -> host file bound over it
    struct Boot {
        std::string image;
        Loop loop;
        uint64_t offset = 0;     // a partition's place in its disk's image
        uint64_t sizelimit = 0;
    };
    std::map<std::string, Boot> boots;  // inside device path -> image and loop device
    std::map<std::string, std::string> nodes;  // inside device path -> host node bound there
    std::map<std::string, std::string> procfiles;  // inside /proc path -> host file bound over it
    std::vector<std::string> env;
    std::chrono::seconds body_limit{120};
    bool skipped = false;
    std::string skip_reason;
    std::unique_ptr<SyslogSink> sink;  // destroyed before the loop devices and the tree

    // Set-up calls inside, before the body, do nothing: the outer run made the fixture.
    bool Acting() const { return !inside || body; }

    enum class Spot { kTree, kProcSys, kStandin };
    Spot Classify(const std::string &p, bool dir) const;
    void WriteStandin(const std::string &p, std::string_view content, mode_t mode);
    // The host's /usr in the fixture, mounted before bwrap starts (where bwrap would read the
    // mount table again for every mount of its own): an entry of the host's /usr that the
    // fixture lacks is bound read-only over its mount point in the fixture, and a directory of
    // /usr where the fixture has entries of its own beside the host's (/usr/bin with the
    // maker's programs) is one overlay: the host's directory, read-only, under the fixture's.
    // Where overlays cannot be had, such a directory is merged entry by entry instead, with a
    // bind for every host entry the fixture lacks (over a thousand in /usr/bin).
    void BindHost(SpawnSpec &spec, const std::string &dir, int fixture_dirfd);
    // The work directory of an overlay at the fixture's copy of the host directory dir, made
    // on first use; "" when no overlay can be had for it.
    std::string OverlayWork(const std::string &dir);
    std::vector<std::string> BwrapArgs(bool body_run, SpawnSpec &spec);
    std::vector<std::string> Env(bool body_run) const;
};

// Where an inside path lives on the host.  Below the host's /usr a path that the host does not
// have belongs to the fixture; an existing host file gets a stand-in bound over it.
Sandbox::State::Spot Sandbox::State::Classify(const std::string &p, bool dir) const {
    if (standins.count(p)) {
        return Spot::kStandin;
    }
    if (Under(p, "/proc/sys") && !procsys.empty()) {
        return Spot::kProcSys;
    }
    for (const char *own : {"/proc", "/dev", "/sys"}) {
        if (Under(p, own) && !(fixture_sys && Under(p, "/sys"))) {
            Fail("cannot place " + p + ": the sandbox mounts its own " + own +
                 (std::string(own) == "/dev" ? "" : " (see UseProcSys / UseFixtureSys)"));
        }
    }
    if (Under(p, kTreesInside)) {
        Fail("cannot place " + p + ": the source and build trees are bound read-only there");
    }
    if (!Under(p, "/usr") || p == "/usr") {
        return Spot::kTree;
    }
    for (size_t pos = 4; pos != std::string::npos;) {
        pos = p.find('/', pos + 1);
        std::string q = p.substr(0, pos);
        struct stat st;
        if (lstat(q.c_str(), &st) != 0) {
            return Spot::kTree;  // not on the host: the fixture's own
        }
        bool last = pos == std::string::npos;
        if (last && S_ISREG(st.st_mode) && !dir) {
            return Spot::kStandin;
        }
        if (last && S_ISDIR(st.st_mode) && dir) {
            return Spot::kTree;
        }
        if (last || !S_ISDIR(st.st_mode)) {
            Fail("cannot place " + p + ": " + q + " on the host is " +
                 (S_ISLNK(st.st_mode) ? "a symlink" : S_ISDIR(st.st_mode) ? "a directory" : "a file") +
                 ", and the host's /usr is bound read-only");
        }
    }
    return Spot::kTree;
}

void Sandbox::State::WriteStandin(const std::string &p, std::string_view content, mode_t mode) {
    auto [it, fresh] = standins.try_emplace(p);
    std::string name = std::to_string(standins.size()) + "-" + p.substr(p.rfind('/') + 1);
    if (fresh) {
        it->second = top + "/standin/" + name;
    }
    WriteIn(standinfd.get(), it->second.substr(top.size() + 9), content, mode);
}

std::string Sandbox::State::OverlayWork(const std::string &dir) {
    const std::string works = top + "/overlay-work", work = works + "/" + dir.substr(dir.rfind('/') + 1);
    // The mount options cannot carry these.
    for (std::string_view p : {std::string_view(dir), std::string_view(root), std::string_view(work)}) {
        if (p.find_first_of(",:\\") != std::string::npos) {
            return "";
        }
    }
    if (!OverlayUsable() || (mkdir(works.c_str(), 0755) != 0 && errno != EEXIST) ||
        (mkdir(work.c_str(), 0755) != 0 && errno != EEXIST)) {
        return "";
    }
    return work;
}

// Binds the entries of the host directory dir (below /usr) that the fixture does not have.
// A directory of /usr that both have is an overlay (or, without overlays, merged one level
// down); an empty directory or empty file in the fixture is a mount point left by an earlier
// run and hides nothing.
void Sandbox::State::BindHost(SpawnSpec &spec, const std::string &dir, int fixture_dirfd) {
    DIR *d = opendir(dir.c_str());
    if (!d) {
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string h = dir + "/" + name;
        struct stat hs, fs;
        if (lstat(h.c_str(), &hs) != 0) {
            continue;
        }
        bool have = fstatat(fixture_dirfd, name.c_str(), &fs, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISLNK(hs.st_mode)) {
            char target[4096];
            ssize_t n = readlink(h.c_str(), target, sizeof target);
            if (!have && n > 0) {
                symlinkat(std::string(target, size_t(n)).c_str(), fixture_dirfd, name.c_str());
            }
            continue;
        }
        Fd sub;
        if (have && S_ISDIR(fs.st_mode)) {
            sub = Fd(openat(fixture_dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        bool placeholder = have && (S_ISDIR(hs.st_mode) ? sub && EmptyDir(sub.get())
                                                        : S_ISREG(fs.st_mode) && fs.st_size == 0);
        if (!have) {
            // The mount point, as bwrap would make it: empty, so later runs take it for one.
            if (S_ISDIR(hs.st_mode)) {
                mkdirat(fixture_dirfd, name.c_str(), 0755);
            } else {
                Fd made(openat(fixture_dirfd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0444));
            }
        }
        if (!have || placeholder) {
            spec.binds.emplace_back(h, root + h);
        } else if (S_ISDIR(hs.st_mode) && sub) {
            if (std::string work = dir == "/usr" ? OverlayWork(h) : ""; !work.empty()) {
                spec.overlays.push_back(
                    {root + h, "lowerdir=" + h + ",upperdir=" + root + h + ",workdir=" + work + ",index=off"});
            } else {
                BindHost(spec, h, sub.get());
            }
        }  // else the fixture's own entry stands in for the host's
    }
}

std::vector<std::string> Sandbox::State::BwrapArgs(bool body_run, SpawnSpec &spec) {
    std::vector<std::string> a = {Bwrap(), "--bind", root, "/"};
    Fd usr = OpenIn(rootfd.get(), "usr", O_RDONLY | O_DIRECTORY);
    BindHost(spec, "/usr", usr.get());
    for (const auto &[inside_path, host] : standins) {
        Add(a, {"--ro-bind", host, inside_path});
    }
    struct stat st;
    Fd alt_entry = OpenIn(rootfd.get(), "etc/alternatives", O_PATH | O_NOFOLLOW);
    Fd alt = OpenIn(rootfd.get(), "etc/alternatives", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (stat("/etc/alternatives", &st) == 0 && (!alt_entry || (alt && EmptyDir(alt.get())))) {
        Add(a, {"--ro-bind", "/etc/alternatives", "/etc/alternatives"});  // awk, editor, ...
    }
    Add(a, {"--dev", "/dev"});
    if (!body_run) {
        Add(a, {"--bind", top + "/log.sock", "/dev/log"});  // inside, the body binds its own
    }
    for (const auto &[dev, boot] : boots) {
        Add(a, {"--dev-bind", boot.loop.dev, dev});
    }
    for (const auto &[dev, node] : nodes) {
        Add(a, {"--dev-bind", node, dev});
    }
    Add(a, {"--proc", "/proc"});
    for (const auto &[inside_path, host] : procfiles) {
        Add(a, {"--ro-bind", host, inside_path});
    }
    if (!procsys.empty()) {
        Add(a, {"--bind", procsys, "/proc/sys"});
    } else {
        Add(a, {"--ro-bind", "/proc/sys", "/proc/sys"});  // bwrap leaves it writable for root
    }
    if (!fixture_sys) {
        Add(a, {"--ro-bind", "/sys", "/sys"});
    }
    // The source and build trees (and this test binary) read-only in the sandbox's own folder.
    for (const HostTree &t : HostTrees()) {
        if (stat(t.host.c_str(), &st) == 0) {
            Add(a, {"--ro-bind", t.host, t.inside});
        }
    }
    // The loader's variables (LD_PRELOAD with the shims) are for the programs inside, which see
    // their paths: bwrap itself starts without them.
    for (auto it = spec.env.begin(); it != spec.env.end();) {
        if (it->rfind("LD_", 0) == 0 && it->find('=') != std::string::npos) {
            size_t eq = it->find('=');
            Add(a, {"--setenv", it->substr(0, eq), it->substr(eq + 1)});
            it = spec.env.erase(it);
        } else {
            ++it;
        }
    }
    Add(a, {"--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts", "--die-with-parent",
            "--cap-add", "ALL", "--chdir", "/", "--"});
    return a;
}

std::vector<std::string> Sandbox::State::Env(bool body_run) const {
    std::vector<std::string> e = BaseEnv();
    for (const std::string &set : env) {  // a variable set by the test replaces the plain one
        std::string prefix = set.substr(0, set.find('=') + 1);
        std::erase_if(e, [&](const std::string &have) { return have.rfind(prefix, 0) == 0; });
        e.push_back(set);
    }
    if (body_run) {
        e.push_back(std::string(kInsideEnv) + "=1");
    }
    if (!inside) {
        for (std::string &v : e) {
            v = ToInside(std::move(v));
        }
    }
    return e;
}

Sandbox::Sandbox() : s_(std::make_unique<State>()) {
    State &s = *s_;
    s.inside = InsideSandbox();
    if (s.inside) {
        s.root = "/";
        s.rootfd = Fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        s.sink = std::make_unique<SyslogSink>("/dev/log");  // /dev is the sandbox's own
        return;
    }
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-sandbox-XXXXXX";
    if (!mkdtemp(templ.data())) {
        Fail("mkdtemp " + templ, errno);
    }
    s.top = templ;
    s.reaper.emplace(s.top);
    s.root = s.top + "/root";
    for (const std::string &d : {s.root, s.top + "/standin"}) {
        if (mkdir(d.c_str(), 0755) != 0) {
            Fail("mkdir " + d, errno);
        }
    }
    s.rootfd = Fd(open(s.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    s.standinfd = Fd(open((s.top + "/standin").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const char *d : {"etc", "var/log", "var/run", "run", "dev", "proc", "sys", "usr"}) {
        MakeDirsIn(s.rootfd.get(), d);
    }
    MakeDirsIn(s.rootfd.get(), "tmp", 01777);
    MakeDirsIn(s.rootfd.get(), "root", 0700);
    fchmodat(s.rootfd.get(), "tmp", 01777, 0);
    for (const char *d : {"bin", "sbin", "lib", "lib64"}) {
        SymlinkIn(s.rootfd.get(), std::string("usr/") + d, d);
    }
    WriteIn(s.rootfd.get(), "etc/passwd", "root:x:0:0:root:/root:/bin/sh\n", 0644);
    WriteIn(s.rootfd.get(), "etc/group", "root:x:0:\n", 0644);
    s.sink = std::make_unique<SyslogSink>(s.top + "/log.sock");
}

namespace {

// A mount point as /proc/self/mounts writes it, its blank, tab, newline and
// backslash as octal escapes.
std::string UnescapeMountField(std::string_view f) {
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\\' && f.size() - i > 3) {
            out.push_back(static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(f[i]);
        }
    }
    return out;
}

// FUSE file systems the body mounted, unmounted while their daemons still
// run.  Left to the end of the namespace, a daemon killed with it drops the
// last reference to its own block-device mount and waits forever for its own
// answer to the unmount, with the super block lock held: every sync() on the
// machine then hangs.
void UnmountFuse() {
    std::vector<std::string> points;
    if (FILE *f = fopen("/proc/self/mounts", "re")) {
        char line[8192];
        while (fgets(line, sizeof line, f)) {
            char dev[4096], dir[4096], type[256];
            if (sscanf(line, "%4095s %4095s %255s", dev, dir, type) == 3 && strncmp(type, "fuse", 4) == 0) {
                points.push_back(UnescapeMountField(dir));
            }
        }
        fclose(f);
    }
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (umount2(it->c_str(), 0) != 0) {
            umount2(it->c_str(), MNT_DETACH);
        }
    }
}

}  // namespace

Sandbox::~Sandbox() {
    if (s_ && s_->inside && s_->body) {
        UnmountFuse();
    }
}

bool Sandbox::inside() const { return s_->inside; }
const std::string &Sandbox::root() const { return s_->root; }
bool Sandbox::skipped() const { return s_->skipped; }
const std::string &Sandbox::skip_reason() const { return s_->skip_reason; }
void Sandbox::set_body_limit(std::chrono::seconds limit) { s_->body_limit = limit; }
void Sandbox::SetEnv(const std::string &name, const std::string &value) { s_->env.push_back(name + "=" + value); }

std::string Sandbox::HostPath(std::string_view path) const {
    std::string p = Clean(path);
    if (s_->inside) {
        return p;
    }
    if (auto it = s_->standins.find(p); it != s_->standins.end()) {
        return it->second;
    }
    if (Under(p, "/proc/sys") && !s_->procsys.empty()) {
        return s_->procsys + p.substr(9);
    }
    return p == "/" ? s_->root : s_->root + p;
}

void Sandbox::WriteFile(std::string_view path, std::string_view content, mode_t mode) {
    std::string p = Clean(path);
    if (!s_->Acting()) {
        return;
    }
    switch (s_->inside ? State::Spot::kTree : s_->Classify(p, false)) {
    case State::Spot::kStandin:
        return s_->WriteStandin(p, content, mode);
    case State::Spot::kProcSys:
        return WriteIn(s_->procsysfd.get(), p.substr(10), content, mode);
    case State::Spot::kTree:
        return WriteIn(s_->rootfd.get(), p.substr(1), content, mode);
    }
}

void Sandbox::PlaceProgram(std::string_view path, std::string_view content) { WriteFile(path, content, 0755); }

void Sandbox::MakeDir(std::string_view path, mode_t mode) {
    std::string p = Clean(path);
    if (!s_->Acting()) {
        return;
    }
    State::Spot spot = s_->inside ? State::Spot::kTree : s_->Classify(p, true);
    if (spot == State::Spot::kStandin) {
        Fail("cannot make directory " + p + ": a file stands in there");
    }
    bool ps = spot == State::Spot::kProcSys;
    MakeDirsIn(ps ? s_->procsysfd.get() : s_->rootfd.get(), p.substr(ps ? 10 : 1), mode);
}

void Sandbox::Symlink(std::string_view target, std::string_view path) {
    std::string p = Clean(path);
    if (!s_->Acting()) {
        return;
    }
    if (!s_->inside && s_->Classify(p, false) != State::Spot::kTree) {
        Fail("cannot place a symlink at " + p + ": only in the fixture tree");
    }
    SymlinkIn(s_->rootfd.get(), std::string(target), p.substr(1));
}

std::string Sandbox::UseProcSys() {
    if (s_->inside) {
        return "/proc/sys";
    }
    if (s_->procsys.empty()) {
        s_->procsys = s_->top + "/procsys";
        if (mkdir(s_->procsys.c_str(), 0755) != 0) {
            Fail("mkdir " + s_->procsys, errno);
        }
        s_->procsysfd = Fd(open(s_->procsys.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return s_->procsys;
}

void Sandbox::WriteProcFile(std::string_view path, std::string_view content) {
    std::string p = Clean(path);
    if (!s_->Acting()) {
        return;
    }
    if (s_->inside) {
        Fail("/proc files are set up before the body");
    }
    if (!Under(p, "/proc") || p == "/proc" || Under(p, "/proc/sys")) {
        Fail("not a /proc entry outside /proc/sys: " + p);
    }
    auto [it, fresh] = s_->procfiles.try_emplace(p);
    if (fresh) {
        std::string name = p.substr(6);
        std::replace(name.begin(), name.end(), '/', '_');
        it->second = s_->top + "/proc-" + name;
    }
    Fd fd(open(it->second.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd || write(fd.get(), content.data(), content.size()) != ssize_t(content.size())) {
        Fail("cannot write " + it->second, errno);
    }
}

std::string Sandbox::UseFixtureSys() {
    s_->fixture_sys = s_->fixture_sys || !s_->inside;
    return HostPath("/sys");
}

void Sandbox::AddBootPartition(int index, BootFs fs, int size_mib, const std::string &populate_from) {
    if (index != 1 && index != 2) {
        Fail("bad boot partition " + std::to_string(index));
    }
    AddBlockDevice("/dev/vexoboot" + std::to_string(index), fs, size_mib, populate_from);
}

void Sandbox::AddBlockDevice(std::string_view dev_path, BootFs fs, int size_mib,
                             const std::string &populate_from) {
    AddImageDevice(dev_path, fs, size_mib > 0 ? uint64_t(size_mib) << 20 : 0, populate_from);
}

void Sandbox::AddDiskDevice(std::string_view dev_path, uint64_t sectors) {
    AddImageDevice(dev_path, BootFs::kNone, sectors * 512, "");
}

void Sandbox::AddImageDevice(std::string_view dev_path, BootFs fs, uint64_t bytes, const std::string &populate_from) {
    if (!s_->Acting()) {
        return;
    }
    if (s_->inside) {
        Fail("block devices are set up before the body");
    }
    std::string dev = Clean(dev_path);
    if (!Under(dev, "/dev") || dev == "/dev" || bytes == 0 || s_->boots.count(dev) || s_->nodes.count(dev)) {
        Fail("bad or repeated block device " + dev);
    }
    if (fs == BootFs::kNone && !populate_from.empty()) {
        Fail("an image without a file system cannot be filled from a directory");
    }
    std::string name = dev.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    std::string image = s_->top + "/" + name + ".img";
    {
        Fd fd(open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd || ftruncate(fd.get(), off_t(bytes)) != 0) {
            Fail("cannot make " + image, errno);
        }
    }
    if (fs != BootFs::kNone) {
        std::vector<std::string> mkfs = MkfsArgs(fs, populate_from);
        mkfs.push_back(image);
        RunResult r = RunTool(mkfs);
        if (!r.ok()) {
            FailStep(mkfs[0] + " failed on " + image + ": " + r.out + r.err);
        }
    }
    s_->boots[dev] = State::Boot{image, AttachLoop(image)};
}

void Sandbox::AddPartitionDevice(std::string_view dev_path, std::string_view disk_path, uint64_t start_sector,
                                 uint64_t sectors, BootFs fs) {
    if (!s_->Acting()) {
        return;
    }
    if (s_->inside) {
        Fail("block devices are set up before the body");
    }
    std::string dev = Clean(dev_path);
    auto disk = s_->boots.find(Clean(disk_path));
    if (!Under(dev, "/dev") || dev == "/dev" || s_->boots.count(dev) || s_->nodes.count(dev) ||
        disk == s_->boots.end() || sectors == 0 || fs == BootFs::kVfat) {
        Fail("bad or repeated partition device " + dev + " of " + std::string(disk_path));
    }
    const std::string image = disk->second.image;
    Loop loop = AttachLoop(image, start_sector * 512, sectors * 512);
    if (fs != BootFs::kNone) {
        std::vector<std::string> mkfs = MkfsArgs(fs, "");
        mkfs.push_back(loop.dev);
        RunResult r = RunTool(mkfs);
        if (!r.ok()) {
            FailStep(mkfs[0] + " failed on " + loop.dev + ": " + r.out + r.err);
        }
    }
    s_->boots[dev] = State::Boot{image, std::move(loop), start_sector * 512, sectors * 512};
}

void Sandbox::AddDeviceNode(std::string_view dev_path, mode_t type, unsigned major, unsigned minor) {
    if (!s_->Acting()) {
        return;
    }
    if (s_->inside) {
        Fail("device nodes are set up before the body");
    }
    std::string dev = Clean(dev_path);
    if (!Under(dev, "/dev") || dev == "/dev" || s_->boots.count(dev) || s_->nodes.count(dev) ||
        (type != S_IFBLK && type != S_IFCHR)) {
        Fail("bad or repeated device node " + dev);
    }
    std::string name = dev.substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    std::string node = s_->top + "/" + name + ".node";
    if (mknod(node.c_str(), type | 0600, makedev(major, minor)) != 0) {
        Fail("mknod " + node, errno);
    }
    s_->nodes[dev] = node;
}

std::string Sandbox::DeviceImage(std::string_view dev_path) const {
    auto it = s_->boots.find(Clean(dev_path));
    return it == s_->boots.end() ? "" : it->second.image;
}

std::string Sandbox::BootImage(int index) const {
    return DeviceImage("/dev/vexoboot" + std::to_string(index));
}

std::string Sandbox::LoopDevice(int index) const {
    auto it = s_->boots.find("/dev/vexoboot" + std::to_string(index));
    return it == s_->boots.end() ? "" : it->second.loop.dev;
}

std::string Sandbox::DeviceLoop(std::string_view dev_path) const {
    auto it = s_->boots.find(Clean(dev_path));
    return it == s_->boots.end() ? "" : it->second.loop.dev;
}

std::optional<std::string> Sandbox::ReadFile(std::string_view path) const {
    std::string p = Clean(path);
    if (!s_->inside) {
        if (auto it = s_->standins.find(p); it != s_->standins.end()) {
            return ReadIn(s_->standinfd.get(), it->second.substr(s_->top.size() + 9));
        }
        if (Under(p, "/proc/sys") && !s_->procsys.empty()) {
            return ReadIn(s_->procsysfd.get(), p.substr(10));
        }
    }
    return ReadIn(s_->rootfd.get(), p.substr(1));
}

bool Sandbox::Exists(std::string_view path) const {
    std::string p = Clean(path);
    if (!s_->inside && s_->standins.count(p)) {
        return true;
    }
    bool ps = !s_->inside && Under(p, "/proc/sys") && !s_->procsys.empty();
    return bool(OpenIn(ps ? s_->procsysfd.get() : s_->rootfd.get(), p.substr(ps ? 10 : 1), O_PATH | O_NOFOLLOW));
}

RunResult Sandbox::Run(const std::vector<std::string> &argv, const std::optional<std::string> &input,
                       std::chrono::seconds limit) {
    if (argv.empty()) {
        Fail("Run without a program");
    }
    if (s_->inside) {
        return Spawn({argv, s_->Env(false), input, limit, {}, {}});
    }
    if (std::string why = SandboxUnavailable(); !why.empty()) {
        Fail(why);
    }
    SpawnSpec spec{{}, s_->Env(false), input, limit, {}, {}};
    spec.argv = s_->BwrapArgs(false, spec);
    for (const std::string &arg : argv) {
        spec.argv.push_back(ToInside(arg));
    }
    RunResult r = Spawn(spec);
    if (!r.ok()) {
        if (std::string full = FullNote(); !full.empty()) {
            ADD_FAILURE() << full << " (" << argv[0] << " ended with " << r.exit_code << ")";
        }
    }
    return r;
}

bool Sandbox::RunBody() {
    if (s_->inside) {
        s_->body = true;
        return true;
    }
    if (std::string why = SandboxUnavailable(); !why.empty()) {
        s_->skipped = true;
        s_->skip_reason = why;
        return false;
    }
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    SpawnSpec spec{{}, s_->Env(true), std::nullopt, s_->body_limit, {}, {}};
    spec.argv = s_->BwrapArgs(true, spec);
    Add(spec.argv,
        {ToInside(SelfExe()), "--gtest_filter=" + name, "--gtest_color=no", "--gtest_also_run_disabled_tests"});
    RunResult r = Spawn(spec);
    std::string output = r.out + r.err;
    if (std::string full = r.exit_code != 0 ? FullNote() : ""; !full.empty()) {
        ADD_FAILURE() << full;
    }
    if (r.timed_out) {
        ADD_FAILURE() << "the test inside the sandbox did not end within " << s_->body_limit.count()
                      << " s; its output:\n" << output;
    } else if (r.exit_code > 128) {
        ADD_FAILURE() << "the test inside the sandbox was killed by signal " << r.exit_code - 128 << " ("
                      << strsignal(r.exit_code - 128) << "); its output:\n" << output;
    } else if (r.exit_code != 0) {
        ADD_FAILURE() << "the test inside the sandbox failed (exit status " << r.exit_code << "):\n" << output;
    } else if (output.find("[ RUN      ] " + name + "\n") == std::string::npos) {
        ADD_FAILURE() << "the test did not run inside the sandbox:\n" << output;
    } else if (size_t at = output.find("[  SKIPPED ] " + name + " "); at != std::string::npos) {
        size_t why = output.find("Skipped\n");
        s_->skipped = true;
        s_->skip_reason = "skipped inside the sandbox";
        if (why != std::string::npos && why < at) {
            s_->skip_reason += ": " + output.substr(why + 8, output.find('\n', why + 8) - why - 8);
        }
    }
    return false;
}

std::vector<SyslogLine> Sandbox::Syslog() const {
    std::vector<SyslogLine> lines;
    for (const std::string &d : s_->sink->Datagrams()) {
        lines.push_back(ParseSyslog(d));
    }
    return lines;
}

std::vector<std::string> Sandbox::SyslogTexts() const {
    std::vector<std::string> texts;
    for (const SyslogLine &l : Syslog()) {
        texts.emplace_back(StripUnitPrefix(l.text));
    }
    return texts;
}

bool Sandbox::SyslogHas(std::string_view text) const {
    std::vector<std::string> texts = SyslogTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool Sandbox::SyslogStarts(std::string_view head) const {
    for (const std::string &t : SyslogTexts()) {
        if (std::string_view(t).substr(0, head.size()) == head) {
            return true;
        }
    }
    return false;
}

// --- fixtures made once (StartFrom) ---

namespace {

constexpr char kFixtureManifest[] = "set-up";

// What a fixture made from the build depends on: this test binary and every file the build
// makes for the tests (shims and stand-ins, which set-up may copy into the tree).
std::string BuildStamp() {
    std::string stamp;
    auto add = [&](const std::string &path) {
        struct stat st {};
        bool have = stat(path.c_str(), &st) == 0;
        stamp += path + " " +
                 (have ? std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec)
                       : std::string("-")) +
                 "\n";
    };
    add(SelfExe());
    for (const char *const *p = vexo_built_all; *p != nullptr; ++p) {
        add(*p);
    }
    return stamp;
}

// The entries of a directory, without "." and "..".
std::vector<std::string> Entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies the host paths from into the directory to: owners, modes, links and device nodes
// kept, holes kept, blocks shared where the file system can.
void CopyInto(const std::vector<std::string> &from, const std::string &to) {
    if (from.empty()) {
        return;
    }
    std::vector<std::string> cp = {"cp", "-a", "--reflink=auto", "--sparse=always"};
    cp.insert(cp.end(), from.begin(), from.end());
    cp.push_back(to);
    RunResult r = RunTool(cp, std::nullopt, std::chrono::seconds(300));
    if (!r.ok()) {
        FailStep("cannot copy a fixture to " + to + ": " + r.out + r.err);
    }
}

// A text of one manifest line's field: no tab, no line break.
const std::string &Field(const std::string &text) {
    if (text.find_first_of("\t\n") != std::string::npos) {
        Fail("a fixture's set-up cannot keep a tab or a line break: " + text);
    }
    return text;
}

}  // namespace

void Sandbox::SaveFixture(const std::string &dir) const {
    const State &s = *s_;
    auto rel = [&](const std::string &host) {
        if (host.compare(0, s.top.size() + 1, s.top + "/") != 0) {
            Fail("a fixture keeps only files of its own tree, not " + host);
        }
        return Field(host.substr(s.top.size() + 1));
    };
    std::ostringstream m;
    for (const auto &[inside_path, host] : s.standins) {
        m << "standin\t" << Field(inside_path) << "\t" << rel(host) << "\n";
    }
    if (!s.procsys.empty()) {
        m << "procsys\n";
    }
    if (s.fixture_sys) {
        m << "fixture-sys\n";
    }
    for (const auto &[dev, boot] : s.boots) {
        m << "block\t" << Field(dev) << "\t" << rel(boot.image) << "\t" << boot.offset << "\t" << boot.sizelimit
          << "\n";
    }
    for (const auto &[dev, node] : s.nodes) {
        m << "node\t" << Field(dev) << "\t" << rel(node) << "\n";
    }
    for (const auto &[inside_path, host] : s.procfiles) {
        m << "proc\t" << Field(inside_path) << "\t" << rel(host) << "\n";
    }
    for (const std::string &e : s.env) {
        m << "env\t" << Field(e) << "\n";
    }
    m << "limit\t" << s.body_limit.count() << "\n";
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir((dir + "/tree").c_str(), 0755) != 0) {
        Fail("mkdir " + dir, errno);
    }
    std::vector<std::string> from;
    for (const std::string &name : Entries(s.top)) {
        if (name != "log.sock" && name != "overlay-work") {  // every sandbox has its own
            from.push_back(s.top + "/" + name);
        }
    }
    for (const auto &[dev, boot] : s.boots) {
        fsync(boot.loop.fd.get());  // what was written through the device reaches its image
    }
    CopyInto(from, dir + "/tree");
    Fd out(open((dir + "/" + kFixtureManifest).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    const std::string text = m.str();
    if (!out || write(out.get(), text.data(), text.size()) != ssize_t(text.size())) {
        Fail("cannot write the set-up of " + dir, errno);
    }
}

void Sandbox::LoadFixture(const std::string &dir) {
    State &s = *s_;
    std::vector<std::string> from;
    for (const std::string &name : Entries(dir + "/tree")) {
        from.push_back(dir + "/tree/" + name);
    }
    CopyInto(from, s.top);
    std::istringstream m(ReadIn(Fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)).get(),
                                (dir + "/" + kFixtureManifest).substr(1))
                             .value_or(""));
    for (std::string line; std::getline(m, line);) {
        std::vector<std::string> f;
        for (size_t start = 0;;) {
            size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        const std::string &kind = f[0];
        if (kind == "standin" && f.size() == 3) {
            s.standins[f[1]] = s.top + "/" + f[2];
        } else if (kind == "procsys") {
            s.procsys = s.top + "/procsys";
            s.procsysfd = Fd(open(s.procsys.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!s.procsysfd) {
                Fail("cannot open " + s.procsys, errno);
            }
        } else if (kind == "fixture-sys") {
            s.fixture_sys = true;
        } else if (kind == "block" && f.size() == 5) {
            std::string image = s.top + "/" + f[2];
            uint64_t offset = std::stoull(f[3]), sizelimit = std::stoull(f[4]);
            s.boots[f[1]] = State::Boot{image, AttachLoop(image, offset, sizelimit), offset, sizelimit};
        } else if (kind == "node" && f.size() == 3) {
            s.nodes[f[1]] = s.top + "/" + f[2];
        } else if (kind == "proc" && f.size() == 3) {
            s.procfiles[f[1]] = s.top + "/" + f[2];
        } else if (kind == "env" && f.size() == 2) {
            s.env.push_back(f[1]);
        } else if (kind == "limit" && f.size() == 2) {
            s.body_limit = std::chrono::seconds(std::stol(f[1]));
        } else {
            Fail("a fixture's set-up that this sandbox cannot read: " + line);
        }
    }
}

void Sandbox::StartFrom(const std::string &name, const std::function<void(Sandbox &)> &make) {
    State &s = *s_;
    if (s.inside) {
        return;  // the outer run made the fixture
    }
    if (!s.standins.empty() || !s.boots.empty() || !s.nodes.empty() || !s.procfiles.empty() ||
        !s.procsys.empty() || !s.env.empty()) {
        Fail("a sandbox starts from a fixture before any other set-up");
    }
    if (name.empty() || name.find('/') != std::string::npos) {
        Fail("bad fixture name " + name);
    }
    std::string exe = SelfExe();
    const std::string base = std::string(VEXO_BINARY_DIR).empty() ? "/tmp" : VEXO_BINARY_DIR;
    const std::string cache = base + "/test-fixtures";
    if (mkdir(cache.c_str(), 0755) != 0 && errno != EEXIST) {
        Fail("mkdir " + cache, errno);
    }
    const std::string dir = cache + "/" + exe.substr(exe.rfind('/') + 1) + "-" + name;
    // One process makes it; the others wait for it here.
    Fd lock(open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    while (lock && flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    if (!lock) {
        Fail("cannot lock " + dir, errno);
    }
    const std::string stamp = BuildStamp();
    Fd root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (ReadIn(root.get(), (dir + "/stamp").substr(1)) != stamp) {
        RemoveTree(dir);
        const std::string made = dir + ".new";
        RemoveTree(made);
        {
            Sandbox first;
            make(first);
            first.SaveFixture(made);
        }
        WriteIn(root.get(), (made + "/stamp").substr(1), stamp, 0644);
        if (rename(made.c_str(), dir.c_str()) != 0) {
            Fail("cannot rename " + made, errno);
        }
    }
    LoadFixture(dir);
}

}  // namespace vexotest

// A path the build made for the tests, as this process sees it: inside the sandbox, where the
// sandbox shows the build tree (also in a program run there without the body's mark).
extern "C" const char *vexo_built(const char *path) {
    static const bool inside = vexotest::InsideSandbox() || access(vexotest::kTreesInside, F_OK) == 0;
    if (!inside) {
        return path;
    }
    static std::mutex lock;
    static std::map<std::string, std::string> seen;  // nodes stay put: their texts can be handed out
    std::lock_guard<std::mutex> hold(lock);
    auto [it, fresh] = seen.try_emplace(path);
    if (fresh) {
        it->second = vexotest::ToInside(path);
    }
    return it->second.c_str();
}
