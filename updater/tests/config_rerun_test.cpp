// The configuration upgrade started again with the same old build, as the
// next boot does after a power cut in the last rows: every file ends as one
// run left it.
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/old_config.h"

namespace {

using vexotest::Sandbox;

const std::string kBin = VEXO_UPDATER_BIN;

// Every regular file and link of the fixture, /tmp, /var/log (the run's
// logs) and the database check's records of sound files (a cache of which
// opens found a file sound) left out.
std::map<std::string, std::string> *g_tree;
std::string g_root;

int AddEntry(const char *path, const struct stat *st, int type, struct FTW *) {
    std::string rel = std::string(path).substr(g_root.size());
    if (rel.rfind("/tmp/", 0) == 0 || rel.rfind("/kill/", 0) == 0 || rel.rfind("/var/log/", 0) == 0 ||
        rel.rfind("/var/run/bdb_checked/", 0) == 0) {
        return 0;
    }
    if (type == FTW_SL) {
        char target[4096];
        ssize_t n = readlink(path, target, sizeof target);
        (*g_tree)[rel] = "-> " + std::string(target, n > 0 ? size_t(n) : 0);
    } else if (type == FTW_F && S_ISREG(st->st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        (*g_tree)[rel] = s.str();
    }
    return 0;
}

std::map<std::string, std::string> Tree(const Sandbox &sb) {
    std::map<std::string, std::string> tree;
    g_tree = &tree;
    g_root = sb.root();
    nftw(g_root.c_str(), AddEntry, 32, FTW_PHYS);
    return tree;
}

enum class Runs { kOnce, kTwice, kKilledThenAgain };

// The old release converted at service start (every row from build 1000),
// with the SNMP daemon running, as the runs say.
std::map<std::string, std::string> Upgrade(Runs runs, std::string *log) {
    Sandbox sb;
    vexotest::WriteOldConfig(sb, "", "runsnmpd=\"yes\"\n");
    vexotest::WriteOldVersion(sb, 1000);
    sb.WriteFile("/usr/vexo/etc/snmpd.conf", "syslocation rack 2\n");
    sb.MakeDir("/kill");
    vexotest::PreloadShim(sb, std::string(VEXO_KILLSHIM) + ":" + VEXO_TZSHIM);
    sb.SetEnv("VEXO_TZSHIM_LOG", "/tmp/tz.log");
    const std::string run = kBin + " -c before_service_start -p " + vexotest::kOldVersionFile;
    std::string script;
    if (runs == Runs::kKilledThenAgain) {
        // Killed once the row of the DDNS passwords (the 34th row of this
        // walk) is noted as finished, before the last two rows.
        sb.SetEnv("VEXO_KILL_EVENT", "rename");
        sb.SetEnv("VEXO_KILL_MATCH", "/etc/.vexo_config_update_done");
        sb.SetEnv("VEXO_KILL_NTH", "34");
        sb.SetEnv("VEXO_KILL_HOW", "after");
        script = "(VEXO_KILL_DIR=/kill; export VEXO_KILL_DIR; exec " + run + ")\necho $? > /tmp/first.status\n"
                 "cp /etc/.vexo_config_update_done /tmp/killed.record\n";
    } else {
        script = run + "\n";
    }
    script += runs == Runs::kOnce ? "exit $?\n" : run + "\n";
    vexotest::RunResult r = sb.Run({"/bin/bash", "-c", script});
    *log = r.out + r.err;
    for (const std::string &t : sb.SyslogTexts()) {
        *log += t + "\n";
    }
    EXPECT_EQ(r.exit_code, 0) << *log;
    if (runs == Runs::kKilledThenAgain) {
        EXPECT_EQ(sb.ReadFile("/tmp/first.status").value_or(""), "137\n") << *log;
        EXPECT_NE(sb.ReadFile("/kill/fired").value_or("").find(".vexo_config_update_done"), std::string::npos);
        // The record is whole: the old build and the 34 rows noted up to the kill.
        const std::string record = sb.ReadFile("/tmp/killed.record").value_or("");
        EXPECT_EQ(record.rfind("build=1000\nrows=2170:UpdateServerCACert,2173:UpdateBkpConf,", 0), 0u) << record;
        EXPECT_NE(record.find(",3798:UpdateDDNSPasswdCrypt\n"), std::string::npos) << record;
        EXPECT_EQ(std::count(record.begin(), record.end(), ','), 33) << record;
    }
    return Tree(sb);
}

TEST(ConfigUpgradeAgain, EveryFileEndsAsOneRunLeftIt) {
    VEXO_REQUIRE_SANDBOX();
    std::string log;
    const std::map<std::string, std::string> once = Upgrade(Runs::kOnce, &log);
    // What the named rows convert, by name: after one run it is converted once.
    ASSERT_TRUE(once.count("/etc/ddns.conf")) << log;
    EXPECT_EQ(once.at("/usr/vexo/etc/snmpd.conf"), "syslocation rack 2\n\nrocommunity mobe localhost\n");
    const std::string &info = once.at("/etc/vexoinfo.conf");
    EXPECT_NE(info.find("usb_disk_warning_percent=\"10\"\nsdcard_warning_percent=\"15\"\n"
                        "esata_disk_warning_percent=\"5\"\n"),
              std::string::npos)
        << info;
    const std::string &site = once.at("/usr/vexo/etc/sites-enabled/web.alt_port.conf");
    EXPECT_EQ(site, "RewriteEngine on\nRewriteOptions Inherit\n");

    for (Runs runs : {Runs::kTwice, Runs::kKilledThenAgain}) {
        const char *name = runs == Runs::kTwice ? "run twice" : "killed after row A38 and run again";
        std::map<std::string, std::string> again = Upgrade(runs, &log);
        for (const char *file : {"/etc/ddns.conf", "/etc/vexoinfo.conf", "/usr/vexo/etc/sites-available/web.alt_port.conf",
                                 "/usr/vexo/etc/sites-enabled/web.alt_port.conf", "/usr/vexo/etc/snmpd.conf"}) {
            EXPECT_EQ(again[file], once.at(file)) << name << ": " << file << "\n" << log;
        }
        for (const auto &[path, content] : once) {
            auto it = again.find(path);
            if (it == again.end()) {
                ADD_FAILURE() << name << ": " << path << " is missing";
            } else if (it->second != content) {
                ADD_FAILURE() << name << ": " << path << " differs";
            }
        }
        for (const auto &[path, content] : again) {
            EXPECT_TRUE(once.count(path)) << name << ": " << path << " is new";
        }
    }
}

// A walk from build 3816 at service start: its rows with a build are the LUN
// backup row (3816) and the profile row (3827).
constexpr char kRecord[] = "/etc/.vexo_config_update_done";
constexpr char kLunTasks[] = "/usr/vexo/etc/lunbkp/lunbkptask.conf";

void NewestRows(Sandbox &sb) {
    vexotest::WriteOldConfig(sb);
    vexotest::WriteOldVersion(sb, 3816);
    vexotest::PreloadShim(sb, VEXO_TZSHIM);
    sb.SetEnv("VEXO_TZSHIM_LOG", "/tmp/tz.log");
    sb.WriteFile(kLunTasks, "[lunnet]\n\tfull_path=\"lunbkp\"\n\tdest_type=\"1\"\n");
}

int Upgrade(Sandbox &sb) {
    return sb.Run({kBin, "-c", "before_service_start", "-p", vexotest::kOldVersionFile}).exit_code;
}

// The texts the driver logged about the rows with a build, from the first:
// "ran 3816" or "skipped 3816".
std::vector<std::string> RowTexts(const Sandbox &sb, size_t from) {
    std::vector<std::string> rows;
    const std::vector<std::string> texts = sb.SyslogTexts();
    for (size_t i = from; i < texts.size(); ++i) {
        int build = 0;
        char tail[64] = {};
        if (sscanf(texts[i].c_str(), "update config for version: %d", &build) == 1) {
            rows.push_back("ran " + std::to_string(build));
        } else if (sscanf(texts[i].c_str(), "config for version: %d already %63s", &build, tail) == 2) {
            rows.push_back("skipped " + std::to_string(build));
        }
    }
    return rows;
}

std::string Record() { return coretest::ReadText(kRecord); }

// The copy of the LUN task file fails (a full /tmp) in the first walk: the
// row is not noted, the walk fails, and the next walk, with room again,
// converts the file instead of skipping the row.
TEST(ConfigUpgradeAgain, AFailedRowRunsAgainOnceItsCauseIsGone) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    NewestRows(sb);
    sb.PlaceProgram("/usr/bin/cp",
                    "#!/bin/sh\n[ \"$1\" = -f ] && shift\n"
                    "case \"$2\" in /tmp/lunbkptask.conf) [ -e /tmp/full ] && exit 1;; esac\n"
                    "cat -- \"$1\" > \"$2\"\n");
    VEXO_SANDBOX_BODY(sb);
    coretest::WriteText("/tmp/full", "");
    EXPECT_EQ(Upgrade(sb), 255);
    EXPECT_EQ(RowTexts(sb, 0), (std::vector<std::string>{"ran 3816", "ran 3827"}));
    EXPECT_TRUE(sb.SyslogHas("failed to exec 3816"));
    EXPECT_EQ(Record(), "build=3816\nrows=3827:UpdateProfileConf\n");
    EXPECT_NE(coretest::ReadText(kLunTasks).find("dest_type=\"1\""), std::string::npos);

    unlink("/tmp/full");
    size_t seen = sb.SyslogTexts().size();
    EXPECT_EQ(Upgrade(sb), 0);
    EXPECT_EQ(RowTexts(sb, seen), (std::vector<std::string>{"ran 3816", "skipped 3827"}));
    EXPECT_NE(coretest::ReadText(kLunTasks).find("dest_type=network"), std::string::npos)
        << coretest::ReadText(kLunTasks);
    EXPECT_EQ(Record(), "build=3816\nrows=3827:UpdateProfileConf,3816:UpdateLunBkpDestType\n");

    seen = sb.SyslogTexts().size();
    EXPECT_EQ(Upgrade(sb), 0);
    EXPECT_EQ(RowTexts(sb, seen), (std::vector<std::string>{"skipped 3816", "skipped 3827"}));
}

// A record names a row by its build and handler: rows of a table that had a
// row more, or a row with another build, match none of this table's rows.
// An older record that numbered the rows of this table from 0 still holds.
TEST(ConfigUpgradeAgain, RecordedRowsAreKnownByBuildAndHandler) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    NewestRows(sb);
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *record;
        std::vector<std::string> rows;
    } const cases[] = {
        {"build=3816\nrows=3817:UpdateNewRow,3815:UpdateLunBkpDestType,3827:UpdateProfileConf\n",
         {"ran 3816", "skipped 3827"}},
        {"build=3815\nrows=3816:UpdateLunBkpDestType,3827:UpdateProfileConf\n", {"ran 3816", "ran 3827"}},
        {"build=3816\nrows=40\n", {"ran 3816", "skipped 3827"}},
        {"build=3816\nrows=4,39,41,x\n", {"skipped 3816", "ran 3827"}},
    };
    for (const Case &c : cases) {
        coretest::WriteText(kRecord, c.record);
        const size_t seen = sb.SyslogTexts().size();
        EXPECT_EQ(Upgrade(sb), 0) << c.record;
        EXPECT_EQ(RowTexts(sb, seen), c.rows) << c.record;
    }
    // What the last walk left: the older rows by name, the unknown kept.
    EXPECT_EQ(Record(), "build=3816\nrows=2170:UpdateServerCACert,3816:UpdateLunBkpDestType,x,3827:UpdateProfileConf\n");
}

}  // namespace
