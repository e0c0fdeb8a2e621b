// The command's options, jobs and exit status, run as the real binary.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "vexo/config_update.h"
#include "vexo/updater.h"

namespace {

using vexotest::Sandbox;

// Starts the updater binary in a sandbox and judges it from outside, by exit status, printed text,
// progress file, update log and syslog. BaseFixture makes the folders the runs write to, and RunAs
// picks the path the program believes it was started by, which decides its update directory. The
// last test leaves the binary aside and calls UPDTConfigUpgrade in this process, with handler
// tables of its own and the shared gUpdt filled in by hand.
const std::string kBin = VEXO_UPDATER_BIN;

// A minimal unit: the places the command writes, nothing of a patch.
void BaseFixture(Sandbox &sb) {
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var/log");
    sb.MakeDir("/volume1");
}

// Runs the command with the given argument 0 (the path it was started by).
vexotest::RunResult RunAs(Sandbox &sb, const std::string &arg0, const std::vector<std::string> &args) {
    // With bash -c the first word after the script becomes $0 and the rest "$@", so arg0 and the
    // arguments reach the program unchanged, blanks included. Only kBin is pasted into the script
    // text and must hold nothing special to the shell. exec replaces bash, so the exit status is
    // the program's own.
    std::vector<std::string> argv = {"/bin/bash", "-c", "exec -a \"$0\" " + kBin + " \"$@\"", arg0};
    argv.insert(argv.end(), args.begin(), args.end());
    return sb.Run(argv);
}

std::string Progress(const Sandbox &sb) { return sb.ReadFile("/tmp/update.progress").value_or("<none>"); }

TEST(UpdaterCommand, HelpPrintsUsageAndStillOpensTheRun) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    BaseFixture(sb);
    // The invalid -z after -h does no harm: options are taken in order and -h ends the run with 0.
    // The -g -h run below shows that an earlier valid option does not change this.
    auto r = sb.Run({kBin, "-h", "-z"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string lines =
        "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]\n"
        " -g: for group update\n"
        " -c: Do configuration upgrade\n"
        " -p: version file path for '-c' option \n"
        " -v: specify an avaible volume for upgrade task.\n"
        " -x: decompress hda1.tgz to VexoUpgrade.tar, default to mv hda1.tgz to VexoUpgrade.tar.gz\n"
        " -d: specify an upd@ter path and check version of system on disk.\n";
    ASSERT_GT(r.out.size(), lines.size());
    size_t nl = r.out.find('\n');
    EXPECT_EQ(r.out.substr(nl + 1), lines);  // one banner line, then the seven
    EXPECT_EQ(Progress(sb), "A:0:      ");
    std::string log = sb.ReadFile("/var/log/vexoupdate.log").value_or("");
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\tStart of the update\.\.\.\n)")))
        << log;
    EXPECT_TRUE(sb.SyslogHas("Start of the updater..."));

    EXPECT_EQ(sb.Run({kBin, "-g", "-h"}).exit_code, 0);
}

TEST(UpdaterCommand, BadOptionsExit255WithTheParsersAnswer) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    BaseFixture(sb);
    // One unknown option and one option lacking its argument. getopt answers '?' to both, so the
    // two messages are the same and the count below must reach exactly 2.
    for (const std::vector<std::string> &args : {std::vector<std::string>{kBin, "-z"},
                                                 std::vector<std::string>{kBin, "-g", "-v"}}) {
        auto r = sb.Run(args);
        EXPECT_EQ(r.exit_code, 255) << args.back();
    }
    EXPECT_EQ(sb.SyslogTexts().size() >= 2, true);
    int n = 0;
    for (const std::string &t : sb.SyslogTexts()) {
        n += t == "updater: invalid option [?]";
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Progress(sb), "A:0:      ");  // stage "A" with 0 only
}

TEST(UpdaterCommand, DiskCheckOutsideTheInstallerRefusesWithoutMounting) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    BaseFixture(sb);
    sb.MakeDir("/initrd");
    auto r = sb.Run({kBin, "-d", "/volume1/upd@te"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(sb.SyslogHas("Bad parameters: is network install: 0"));
    EXPECT_FALSE(sb.Exists("/tmpRoot"));
    EXPECT_EQ(Progress(sb), "A:0:      ");
}

TEST(UpdaterCommand, UpdateDirectoryFromTheCommandPath) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    BaseFixture(sb);
    // Only "/" as the first character: an empty update directory cannot be entered.
    auto r = RunAs(sb, "/updater", {});
    EXPECT_EQ(r.exit_code, 3);
    // The progress file holds the error code with its sign turned: exit status 3 is shown as -3,
    // and 7 as -7 in the next test.
    EXPECT_EQ(Progress(sb), "A:-3:      ");
    EXPECT_TRUE(sb.SyslogHas("fail to chdir, errno = 2, No such file or directory"));
    EXPECT_TRUE(sb.SyslogHas("Failed to accomplish the update! (errno = 3)"));
    std::string log = sb.ReadFile("/var/log/vexoupdate.log").value_or("");
    EXPECT_NE(log.find("\tFailed to accomplish the update! (errno = 3)\n"), std::string::npos) << log;
}

TEST(UpdaterCommand, BareNameWorksInTheVolumesUpdateFolderWithTheVolumeCut) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    BaseFixture(sb);
    sb.MakeDir("/volume1/upd@te");
    const std::string vol40 = "/volume2" + std::string(32, 'v');  // 40 characters
    ASSERT_EQ(vol40.size(), 40u);
    // Only the folder under the 31-character name is made. The 40-character volume can reach a
    // missing VERSION file, exit 7, only if the command cuts it to that length; an update
    // directory that cannot be entered ends with 3 instead.
    const std::string vol31 = vol40.substr(0, 31);
    sb.MakeDir(vol31 + "/upd@te");
    // No patch in either folder: the analysis names the VERSION it looked for.
    auto r = RunAs(sb, "updater", {});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_TRUE(sb.SyslogHas("the file [/volume1/upd@te/VERSION]"));
    r = RunAs(sb, "updater", {"-v", vol40});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_TRUE(sb.SyslogHas("the file [" + vol31 + "/upd@te/VERSION]"));
    EXPECT_EQ(Progress(sb), "A:-7:      ");
}

TEST(UpdaterCommand, UpdateLogTrimmedPastTenThousandBytes) {
    VEXO_REQUIRE_SANDBOX();
    // The sizes sit on both sides of the limit: at 10000 bytes the old text stays, at 10001 it is
    // thrown away before the new line is written. Each size gets a fresh sandbox so that no log
    // carries over.
    for (size_t size : {size_t(10000), size_t(10001)}) {
        Sandbox sb;
        BaseFixture(sb);
        sb.WriteFile("/var/log/vexoupdate.log", std::string(size - 1, 'x') + "\n");
        EXPECT_EQ(sb.Run({kBin, "-h"}).exit_code, 0);
        std::string log = sb.ReadFile("/var/log/vexoupdate.log").value_or("");
        const std::string tail = "\tStart of the update...\n";
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        // 19 is the length of the time stamp "YYYY/MM/DD HH:MM:SS" and the tail has 24 characters,
        // so the log ends at 10043 bytes when kept and at 43 when emptied.
        EXPECT_EQ(log.size(), (size == 10000 ? size : 0) + 19 + tail.size()) << size;
    }
}

TEST(UpdaterCommand, ConfigUpgradeJobThroughTheCommand) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    BaseFixture(sb);
    sb.WriteFile("/etc.defaults/VERSION", "buildnumber=\"3800\"\n");
    // No row runs at this event; at the service start the handlers find no
    // configuration here (no time zone, no smb.conf) and fail.
    EXPECT_EQ(sb.Run({kBin, "-c", "before_vcemd_start", "-p", "/etc.defaults/VERSION"}).exit_code, 0);
    EXPECT_EQ(sb.Run({kBin, "-c", "before_service_start", "-p", "/etc.defaults/VERSION"}).exit_code, 255);
    // The trailing blank is deliberate: event names must match exactly, so "all " is refused.
    EXPECT_EQ(sb.Run({kBin, "-c", "all ", "-p", "/etc.defaults/VERSION"}).exit_code, 255);
    EXPECT_EQ(sb.Run({kBin, "-c", "all", "-p", "/etc.defaults/missing"}).exit_code, 255);
    EXPECT_EQ(Progress(sb), "A:0:      ");
}

// Handlers of the test tables record the order they ran in.
std::string gRan;
// Records itself before failing, so gRan shows that it ran whatever the driver makes of the -1.
int FailA() { gRan += "a"; return -1; }
int OkB() { gRan += "b"; return 0; }

TEST(UpdaterCommand, ConfigUpgradeRunsTableBAfterATableAFailure) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);  // the driver logs to syslog
    // A row without a handler ends each table. Rows with build 0 run here although the version
    // file says 3000.
    const CONFIG_UPDATE_ROW a[] = {{0, FailA, CONFIG_UPDATE_BEFORE_SERVICE_START}, {0, nullptr, CONFIG_UPDATE_ALL}};
    const CONFIG_UPDATE_ROW b[] = {{0, OkB, CONFIG_UPDATE_BEFORE_SERVICE_START}, {0, nullptr, CONFIG_UPDATE_ALL}};
    char tmpl[] = "/tmp/updt-version.XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "buildnumber=3000\n", 17), 17);
    close(fd);
    // gUpdt is shared by the whole process, so it is copied here and put back at the end. The
    // checks in between are EXPECTs because a failing ASSERT would return before the restore.
    UPDT_RUN saved = gUpdt;
    snprintf(gUpdt.szVersionFile, sizeof gUpdt.szVersionFile, "%s", tmpl);
    snprintf(gUpdt.szEvent, sizeof gUpdt.szEvent, "%s", "before_service_start");
    gRan.clear();
    // Both halves matter: table B still runs after A's failure, and B's success does not hide the
    // -1.
    EXPECT_EQ(UPDTConfigUpgrade(a, b), -1);
    EXPECT_EQ(gRan, "ab");
    gRan.clear();
    EXPECT_EQ(UPDTConfigUpgrade(b, b), 0);
    EXPECT_EQ(gRan, "bb");
    gUpdt = saved;
    unlink(tmpl);
}

}  // namespace
