/*
 * Builds the disk of a pretend appliance and an update patch for it, runs the updater there, and
 * reads back what the run left behind. BuildAppliance and BuildPatch come first and return at once
 * inside the sandbox; RunUpdater then sets the preload environment and starts the binary through
 * bash. The remaining readers turn the progress record, the update log and file system images into
 * plain strings and maps to compare. Scratch directories beside the sandbox root link the builders
 * to BuiltBootFiles and PatchTar, which find them by the same fixed names. Host-side failures are
 * thrown as runtime_error.
 */
#include "tools/appliance.h"
#include "tools/get_key_value_standin.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/cksum_list.h"
#include "tools/sfdisk_standin.h"

#ifndef VEXO_SLEEPSHIM
// The build passes the shim's path; without it the name is empty and UseUpdaterEnv has no sleep
// shim to add.
#define VEXO_SLEEPSHIM ""
#endif
#ifndef VEXO_PROGRESSREC
#define VEXO_PROGRESSREC ""
#endif

namespace vexotest {

namespace {

// A path as seen inside the sandbox: UseUpdaterEnv hands it to the recorder and ProgressRecord
// reads it back, so both must use this one constant.
constexpr char kProgressRecord[] = "/tmp/progress.record";

[[noreturn]] void Throw(const std::string &what) { throw std::runtime_error("appliance: " + what); }

std::string ReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Throw("cannot read " + path);
    }
    std::ostringstream s;
    // For an empty file this only sets the fail bit of s, which throws nothing, so the result is
    // an empty string.
    s << in.rdbuf();
    return s.str();
}

void WriteHostFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        Throw("cannot write " + path);
    }
}

void MakeHostDir(const std::string &path) {
    // A directory that already exists is accepted with whatever it holds, so Scratch can be called
    // again for the same name.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        Throw("cannot make " + path);
    }
}

// A host tool that builds the fixture.  Compressing the main job's archive takes a
// minute or more on a busy machine; building the fixture is not part of any timing.
void Tool(const std::vector<std::string> &argv) {
    RunResult r = RunTool(argv, std::nullopt, std::chrono::seconds(900));
    if (!r.ok()) {
        Throw(argv[0] + (r.timed_out ? " timed out: " : " failed: ") + r.out + r.err);
    }
}

// A host directory beside the fixture root, removed with the sandbox.
std::string Scratch(const Sandbox &sb, const std::string &name) {
    std::string dir = sb.root() + "/../" + name;
    MakeHostDir(dir);
    return dir;
}

// The text of a VERSION file; more is appended as it stands, so it must bring its own line ends.
std::string VersionText(int major, int minor, int build, const std::string &more = "") {
    return "majorversion=\"" + std::to_string(major) + "\"\nminorversion=\"" + std::to_string(minor) +
           "\"\nbuildphase=\"0\"\nbuildnumber=\"" + std::to_string(build) + "\"\nsmallfixnumber=\"0\"\n" + more;
}

// Quotes text as one word for the shell. A single quote closes the quoting, is added escaped, and
// opens it again: it's becomes 'it'\''s'. Empty text becomes '', which still counts as an
// argument.
std::string ShellWord(const std::string &text) {
    std::string q = "'";
    for (char c : text) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Adds everything below host to files, keyed by its path relative to the start. A directory gets a
// key with a trailing slash and no content, so a/b gives "a/" and "a/b". A directory that cannot
// be opened adds nothing. The file system's own lost+found is passed over at the top level only.
void ReadTree(const std::string &host, const std::string &rel, std::map<std::string, std::string> &files) {
    DIR *d = opendir(host.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && !(rel.empty() && n == "lost+found")) {
            names.push_back(n);
        }
    }
    // The names are collected and the stream closed before going deeper, so a deep tree holds only
    // one directory open at a time.
    closedir(d);
    for (const std::string &n : names) {
        std::string h = host + "/" + n;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (lstat(h.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            files[r + "/"] = "";
            ReadTree(h, r, files);
        } else {
            files[r] = ReadHostFile(h);
        }
    }
}

}  // namespace

// Repeatable filler from a 32-bit xorshift generator: the same size and seed give the same bytes,
// and a shorter text is a prefix of a longer one. A state of 0 would stay 0 for good; the added
// constant keeps seed 0 from starting there.
std::string FillerBytes(size_t cb, uint32_t seed) {
    std::string s(cb, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < cb; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x & 0xff);
    }
    return s;
}

const std::map<std::string, std::string> &OldBootFiles() {
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> f;
        f["zImage"] = FillerBytes(40 * 1024, 1);
        f["rd.gz"] = FillerBytes(30 * 1024, 2);
        f["grub_cksum.vexo"] = "old grub checksum\n";
        f["vender"] = FillerBytes(1000, 3);
        f["updater"] = FillerBytes(5000, 4);
        // Uses the fixed kApplianceBuild, while /etc.defaults/VERSION takes opt.build, so a test
        // that changes the build changes only the latter.
        f["VERSION"] = VersionText(5, 0, kApplianceBuild);
        return f;
    }();
    return files;
}

// Reads the host directory that BuildAppliance filled, which can hold the checksum list besides
// OldBootFiles. Before BuildAppliance has run the map is empty.
std::map<std::string, std::string> BuiltBootFiles(const Sandbox &sb) {
    std::map<std::string, std::string> files;
    ReadTree(sb.root() + "/../appliance-oldboot", "", files);
    return files;
}

void BuildAppliance(Sandbox &sb, const ApplianceOptions &opt) {
    if (sb.inside()) {
        return;  // the outer run made the fixture
    }
    sb.WriteFile("/etc.defaults/VERSION", VersionText(5, 0, opt.build));
    sb.WriteFile("/etc.defaults/vexoinfo.conf",
                 "unique=\"" + std::string(kApplianceModel) +
                     "\"\n"
                     "company_title=\"Vexo\"\n"
                     "upnpmodelname=\"KM412+\"\n"
                     "supportraid=\"no\"\n"
                     "scramblekey=\"Vx7mQ2pLa\"\n"
                     "scramblesalt=\"Kx\"\n"
                     "dbscramblekey=\"Db3nR8wTe\"\n"
                     "dbscramblesalt=\"dQ\"\n"
                     "share_enc_crypt_setting=\"$1$Kq3vTz8w\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", "enableRCPower=\"" + opt.enableRCPower + "\"\n");
    if (!opt.installer) {
        sb.MakeDir("/initrd");
    }
    sb.MakeDir("/volume1");
    sb.MakeDir("/var/log");
    sb.UseProcSys();
    sb.WriteFile("/proc/sys/kernel/vexo_install_flag", "0\n");
    sb.WriteFile("/proc/sys/kernel/vexo_hw_version", "KM412+\n");
    // Without a revision the file still exists but is empty, not even holding a line end.
    sb.WriteFile("/proc/sys/kernel/vexo_hw_revision", opt.revision.empty() ? "" : opt.revision + "\n");

    // The boot partition with the old images and their list.
    std::string old = Scratch(sb, "appliance-oldboot");
    std::vector<std::string> names;
    for (const auto &[name, content] : OldBootFiles()) {
        WriteHostFile(old + "/" + name, content);
        names.push_back(name);
    }
    // The list covers exactly the old files and has to be written before the directory is handed
    // over as the content of boot partition 2.
    WriteChecksumList(old, names);
    sb.AddBootPartition(1, BootFs::kExt2, 8);
    sb.AddBootPartition(2, BootFs::kExt2, opt.bootMiB, old);
    sb.AddBlockDevice("/dev/sda1", BootFs::kExt2, 16);

    // The entries must fit together: partition 3 starts where partition 1 ends, 2048 + 8388608 =
    // 8390656.
    sb.PlaceProgram("/usr/sbin/sfdisk", SfdiskStandin({{"hda", 1, 2048, 8388608, 0x83},
                                                       {"hda", 3, 8390656, 1048576, 0x83}}));
    sb.WriteFile("/usr/bin/cksum", ReadHostFile(VEXO_CKSUM_STANDIN), 0755);
    // The maker's settings reader, which the capability questions run.
    sb.PlaceProgram(kGetKeyValuePath, kGetKeyValueStandin);
}

void BuildPatch(Sandbox &sb, const PatchOptions &opt) {
    if (sb.inside()) {
        return;
    }
    const std::string dir = opt.dir;
    sb.MakeDir(dir);
    auto wanted = [&](const std::string &name) { return opt.leaveOut.count(name) == 0; };
    std::vector<std::string> listed;
    // Writes one patch file unless it is left out, and notes it for the checksum list unless it is
    // unlisted. A cut keeps the first bytes: 10 turns "new grub checksum" into "new grub c"; a cut
    // beyond the end changes nothing.
    auto put = [&](const std::string &name, const std::string &content) {
        if (wanted(name)) {
            auto cut = opt.cut.find(name);
            sb.WriteFile(dir + "/" + name, cut == opt.cut.end() ? content : content.substr(0, cut->second));
            if (opt.unlisted.count(name) == 0) {
                listed.push_back(name);
            }
        }
    };

    put("zImage", FillerBytes(48 * 1024, 11));
    put("rd.gz", FillerBytes(36 * 1024, 12));
    put("grub_cksum.vexo", "new grub checksum\n");
    put("vender", FillerBytes(1200, 13));
    put("updater", FillerBytes(6000, 14));

    // The system archive: a tar of a few files, compressed with xz on the host.
    int64_t tarKb = 0;
    // Checked here as well as in put, so that a patch without the archive skips the slow
    // compression; tarKb then stays 0.
    if (wanted("hda1.tgz")) {
        std::string src = Scratch(sb, "appliance-archive");
        int64_t left = opt.archiveKb * 1024;
        for (int i = 0; left > 0; ++i) {
            // Two parts take just over half of what is left and the third takes the rest. For 1
            // KiB that is 513, 256 and 255 bytes.
            int64_t cb = i < 2 ? left / 2 + 1 : left;
            WriteHostFile(src + "/part" + std::to_string(i), FillerBytes(size_t(cb), 100 + uint32_t(i)));
            left -= cb;
        }
        std::string tar = Scratch(sb, "appliance-tar") + "/hda1.tar";
        Tool({"tar", "-C", src, "-cf", tar, "."});
        struct stat st;
        if (stat(tar.c_str(), &st) != 0) {
            Throw("no tar made");
        }
        // Rounds up to whole KiB: a tar of 10241 bytes counts as 11.
        tarKb = (int64_t(st.st_size) + 1023) / 1024;
        // -k keeps the plain tar, which PatchTar points to; -f replaces a compressed file left by
        // an earlier build.
        Tool({"xz", "-T0", "-z", "-k", "-f", tar});
        put("hda1.tgz", ReadHostFile(tar + ".xz"));
    }
    // A negative option means the tar's real size; zero or more is written as given, so a test can
    // claim another size.
    int64_t extract = opt.extractsize >= 0 ? opt.extractsize : tarKb;
    put("VERSION", VersionText(5, 1, opt.build,
                               "unique=\"" + std::string(kApplianceModel) + "\"\nextractsize=\"" +
                                   std::to_string(extract) + "\"\npackageextractsize=\"" +
                                   std::to_string(opt.packageextractsize) + "\"\nindexdbextractsize=\"" +
                                   std::to_string(opt.indexdbextractsize) + "\"\n"));
    if (wanted("packages")) {
        // Written without put, so this file never enters the checksum list, and it is left out by
        // the directory's name, "packages".
        sb.WriteFile(dir + "/packages/base.spk", FillerBytes(3000, 15));
    }
    put("indexdb.tgz", FillerBytes(2000, 16));
    // Going through put makes leaveOut, cut and unlisted work for the extra files too.
    for (const auto &[name, content] : opt.extra) {
        put(name, content);
    }
    if (wanted("checksum.vexo")) {
        WriteChecksumList(sb.HostPath(dir), listed);
    }
    // Damage comes after the list is written, so the list still describes the undamaged bytes.
    // Flipping bits of the first byte keeps the size and always changes the content: 'n' becomes
    // '4'. Naming a file that was left out throws.
    for (const std::string &name : opt.corrupt) {
        std::string host = sb.HostPath(dir + "/" + name);
        std::string content = ReadHostFile(host);
        if (content.empty()) {
            Throw("cannot corrupt the empty " + name);
        }
        content[0] = char(content[0] ^ 0x5a);
        WriteHostFile(host, content);
    }
}

std::string PatchTar(const Sandbox &sb) { return sb.root() + "/../appliance-tar/hda1.tar"; }

// exec -a makes the program see <dir>/updater as its own name although binary is what runs. It is
// a bash feature, hence /bin/bash in RunUpdater, and exec lets the updater take over the shell's
// process.
std::string UpdaterCommand(const std::string &binary, const std::vector<std::string> &args, const std::string &dir) {
    std::string cmd = "exec -a " + ShellWord(dir + "/updater") + " " + ShellWord(binary);
    for (const std::string &a : args) {
        cmd += " " + ShellWord(a);
    }
    return cmd;
}

// The caller's libraries come first, so their versions of a function are found before those of the
// recorder and the sleep shim. ASAN options already set are kept in front of the added one.
void UseUpdaterEnv(Sandbox &sb, const std::vector<std::string> &preload) {
    std::string libs;
    for (const std::string &p : preload) {
        libs += p + ":";
    }
    libs += std::string(VEXO_PROGRESSREC) + ":" + VEXO_SLEEPSHIM;
    sb.SetEnv("LD_PRELOAD", libs);
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    sb.SetEnv("VEXO_PROGRESS_RECORD", kProgressRecord);
}

RunResult RunUpdater(Sandbox &sb, const std::string &binary, const std::vector<std::string> &args,
                     const UpdaterOptions &opt) {
    UseUpdaterEnv(sb, opt.preload);
    return sb.Run({"/bin/bash", "-c", UpdaterCommand(binary, args, opt.dir)}, std::nullopt, opt.limit);
}

// No record gives no lines. The recorder appends and nothing here empties the file, so a second
// run in the same sandbox adds to the first one's lines.
std::vector<std::string> ProgressRecord(const Sandbox &sb) {
    std::vector<std::string> lines;
    std::istringstream in(sb.ReadFile(kProgressRecord).value_or(""));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text up to and including its second colon, as in the record: "P:60:x" gives "P:60:". A
// missing file or fewer than two colons gives an empty string.
std::string ProgressText(const Sandbox &sb) {
    std::string text = sb.ReadFile("/tmp/update.progress").value_or("");
    size_t first = text.find(':');
    size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    return second == std::string::npos ? "" : text.substr(0, second + 1);
}

std::vector<std::string> UpdateLogTexts(const Sandbox &sb) {
    std::vector<std::string> texts;
    std::istringstream in(sb.ReadFile("/var/log/vexoupdate.log").value_or(""));
    for (std::string line; std::getline(in, line);) {
        // Drops everything through the first tab; later tabs stay, and a line without one is kept
        // whole.
        size_t tab = line.find('\t');
        texts.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return texts;
}

std::map<std::string, std::string> ImageFiles(const std::string &image) {
    const char *tmp = getenv("TMPDIR");
    std::string out = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-image-XXXXXX";
    // mkdtemp writes the chosen name over the X's in out itself, so out is the real directory from
    // here on.
    if (mkdtemp(out.data()) == nullptr) {
        Throw("mkdtemp " + out);
    }
    RunResult r = RunTool({"debugfs", "-R", "rdump / " + out, image});
    std::map<std::string, std::string> files;
    if (r.ok()) {
        ReadTree(out, "", files);
    }
    // Removed before the failure is reported, so a debugfs error does not leave the directory
    // behind.
    RunTool({"rm", "-rf", out});
    if (!r.ok()) {
        Throw("debugfs failed on " + image + ": " + r.err);
    }
    return files;
}

}  // namespace vexotest
