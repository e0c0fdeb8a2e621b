// The USB and SD copy destination, the share-to-share tools and the LUN
// backup task reader.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "share_fixture.h"
#include "tools/service_standins.h"
#include "vexo/backup.h"
#include "vexo/backup_lun_batch.h"
#include "vlibc/err.h"
#include "vlibc/file.h"

using sharetest::PlainShare;
using sharetest::Share;
using vexotest::SignalRecorder;
using coretest::ReadText;
using coretest::WriteText;
using vexotest::TakeStandinCalls;

namespace {

using Calls = std::vector<std::string>;

// Reads a key back from /etc/vexoinfo.conf and keeps three outcomes apart: a positive result gives
// the value, 0 gives "<absent>" and a negative one "<error>". A key that is present with an empty
// value therefore comes back as "", which the tests below rely on to tell a cleared setting from a
// missing one.
std::string Setting(const char *key) {
    char buf[128] = "";
    const int n = VLIBCFileGetKeyValue("/etc/vexoinfo.conf", key, buf, sizeof buf, 0);
    return n > 0 ? buf : n == 0 ? "<absent>" : "<error>";
}

// A file of that many MiB.
void Fill(const std::string &path, int mib) {
    // Whole blocks are written instead of just setting a length, so the file really takes up space
    // on its tmpfs and counts when room is compared.
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, fp);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < mib; ++i) {
        fwrite(block.data(), 1, block.size(), fp);
    }
    fclose(fp);
}

// "public" and "small" sit on /volume1 and "large" on /volume2, so a test can give the
// destinations different amounts of room by mounting each volume with its own size.
const std::string kShares = std::string(sharetest::kGlobal) + PlainShare("public", "/volume1/public") +
                            PlainShare("small", "/volume1/small") + PlainShare("large", "/volume2/large");

void CopyFixture(vexotest::Sandbox &sb, const char *factory) {
    vexotest::PlaceRecordingStandins(sb, {"/usr/vexo/bin/vexousbcam"});
    for (const char *dir : {"/volume1", "/volume2", "/volumeUSB1/usbshare", "/var/run"}) {
        sb.MakeDir(dir);
    }
    (void)factory;
}

// Everything up to the last line sets the sandbox up, and the statements after the macro in a test
// are its body. An entry in files_ replaces the fixture's whole file, so the extra factory
// settings are appended to kFactory; passing them alone would drop the key material that
// PlaceAccounts normally puts there.
#define COPY_SANDBOX_BODY(factory)                                                                   \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    vexotest::Sandbox sb;                                                                            \
    {                                                                                                \
        std::map<std::string, std::string> files_ = {                                               \
            {sharetest::kSmbConf, kShares},                                                          \
            {"/etc.defaults/vexoinfo.conf", std::string(accounttest::kFactory) + (factory)}};        \
        accounttest::PlaceAccounts(sb, files_);                                                      \
    }                                                                                                \
    CopyFixture(sb, factory);                                                                        \
    VEXO_SANDBOX_BODY(sb)

TEST(UsbCopy, SignalByRoomOnTheDestination) {
    COPY_SANDBOX_BODY("usbcopy=\"yes\"\n");
    // The mounts come before the mkdir and Fill calls, since a mount hides whatever was already in
    // the directory beneath it.
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=4m"));
    ASSERT_EQ(0, mount("tmpfs", "/volume2", "tmpfs", 0, "size=32m"));
    ASSERT_EQ(0, mount("tmpfs", "/volumeUSB1/usbshare", "tmpfs", 0, "size=16m"));
    mkdir("/volume1/small", 0777);
    mkdir("/volume2/large", 0777);
    Fill("/volumeUSB1/usbshare/data", 8);
    // The recorder plays the copy daemon: its pid goes into the daemon's pid file, so signals
    // meant for the daemon end up here. Received() hands over what came since the last call, which
    // is why each check below expects just the newest signal.
    SignalRecorder vcemd("/usr/vexo/sbin/vcemd");
    WriteText(VEXO_USBCOPY_DAEMON_PID, std::to_string(vcemd.pid()) + "\n");
    WriteText(VEXO_USBCOPY_APPLYING, "usbcopydev=\"sdq1\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n");

    Share small, large;
    ASSERT_TRUE(sharetest::Get("small", &small));
    ASSERT_TRUE(sharetest::Get("large", &large));
    // 8 MiB on the device: a 4 MiB volume has no room, a 32 MiB one has.
    ASSERT_EQ(0, USBCopySetDestFolder(VEXO_USBCOPY_USB, small.p));
    EXPECT_EQ("small", Setting("usbcopyfolder"));
    EXPECT_EQ(std::vector<int>{SIGUSR2}, vcemd.Received());
    ASSERT_EQ(0, USBCopySetDestFolder(VEXO_USBCOPY_USB, large.p));
    EXPECT_EQ(std::vector<int>{SIGUSR1}, vcemd.Received());
    // Checks the raw line, because Setting() returns the value without its quotes and would not
    // show a change in how the line is written.
    EXPECT_NE(std::string::npos, ReadText("/etc/vexoinfo.conf").find("usbcopyfolder=\"large\"\n"));
    // Cleared: SIGUSR2.
    ASSERT_EQ(0, USBCopySetDestFolder(VEXO_USBCOPY_USB, nullptr));
    // Clearing leaves the key in the file with an empty value; a removed key would read
    // "<absent>". USBCopyGetDestFolder treats the two differently, falling back to the default
    // share just for the missing key.
    EXPECT_EQ("", Setting("usbcopyfolder"));
    EXPECT_EQ(std::vector<int>{SIGUSR2}, vcemd.Received());
    // A device of the other kind is being applied: its mount path is not
    // looked at; without a device the camera detection runs and nothing is sent.
    TakeStandinCalls();
    ASSERT_EQ(0, USBCopySetDestFolder(VEXO_USBCOPY_SD, large.p));
    EXPECT_EQ("large", Setting("sdcopyfolder"));
    EXPECT_EQ(std::vector<int>{}, vcemd.Received());
    // Recorded calls consist of the tool's base name and its arguments, without the directory.
    // Taking them also empties the record, so the next check starts from nothing.
    EXPECT_EQ((Calls{"vexousbcam --detect"}), TakeStandinCalls());
    // A device with no mount path: nothing is sent.
    WriteText(VEXO_USBCOPY_APPLYING, "usbcopydev=\"sdq1\"\n");
    ASSERT_EQ(0, USBCopySetDestFolder(VEXO_USBCOPY_USB, large.p));
    EXPECT_EQ(std::vector<int>{}, vcemd.Received());
    EXPECT_EQ(Calls{}, TakeStandinCalls());

    for (int kind : {0, 3, -1}) {
        // The error code is reset in each round, so 0x0D00 must come from this call and cannot be
        // left over from the previous kind.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, USBCopySetDestFolder(kind, large.p)) << kind;
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_TRUE(sb.SyslogHas("Bad parameter"));
}

TEST(UsbCopy, NoSignalWithoutUsbOrSdCopy) {
    COPY_SANDBOX_BODY("sdcopy=\"no\"\n");
    SignalRecorder vcemd("/usr/vexo/sbin/vcemd");
    WriteText(VEXO_USBCOPY_DAEMON_PID, std::to_string(vcemd.pid()) + "\n");
    // With neither kind of copy enabled, setting the destination still succeeds, and so does the
    // direct send after it: a suppressed signal counts as success, not as an error.
    ASSERT_EQ(0, USBCopySetDestFolder(VEXO_USBCOPY_USB, nullptr));
    EXPECT_EQ(0, USBCopySignalSend(SIGUSR1));
    EXPECT_EQ(std::vector<int>{}, vcemd.Received());
    // SD copy alone is enough; other signals are never sent.
    WriteText("/etc.defaults/vexoinfo.conf", std::string(accounttest::kFactory) + "sdcopy=\"YES\"\n");
    // The changed factory file takes effect within the same process, and "YES" counts like "yes".
    // SIGHUP is sent first and also returns 0; the single SIGUSR1 received afterwards proves that
    // it was dropped.
    EXPECT_EQ(0, USBCopySignalSend(SIGHUP));
    EXPECT_EQ(0, USBCopySignalSend(SIGUSR1));
    EXPECT_EQ(std::vector<int>{SIGUSR1}, vcemd.Received());
}

TEST(UsbCopy, DestinationFallsBackToTheDefaultShare) {
    COPY_SANDBOX_BODY("");
    char buf[64];
    // Unset: the default share.
    ASSERT_EQ(0, USBCopyGetDestFolder(VEXO_USBCOPY_USB, buf, sizeof buf));
    EXPECT_STREQ("public", buf);
    // A deleted share: the default again.
    ASSERT_EQ(1, VLIBCFileSetKeyValue("/etc/vexoinfo.conf", "usbcopyfolder", "gone", "%s=\"%s\"\n"));
    ASSERT_EQ(0, USBCopyGetDestFolder(VEXO_USBCOPY_USB, buf, sizeof buf));
    EXPECT_STREQ("public", buf);
    // Present but empty: as it is.
    ASSERT_EQ(1, VLIBCFileSetKeyValue("/etc/vexoinfo.conf", "sdcopyfolder", "", "%s=\"%s\"\n"));
    ASSERT_EQ(0, USBCopyGetDestFolder(VEXO_USBCOPY_SD, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    // The result is 1 when the default share exists and its name was stored, 0 when there is no
    // such share and -1 on failure.
    ASSERT_EQ(1, CheckUsbDefaultFolderExist(VEXO_USBCOPY_USB, buf, sizeof buf));
    EXPECT_STREQ("public", buf);
    // "public" has 6 characters and needs 7 bytes with its NUL, so a buffer of 6 is refused
    // instead of getting a cut name.
    EXPECT_EQ(-1, CheckUsbDefaultFolderExist(VEXO_USBCOPY_USB, buf, 6));
    EXPECT_EQ(-1, USBCopyGetDestFolder(VEXO_USBCOPY_USB, nullptr, 4));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // Deleting another share that is the destination: back to "public".
    ASSERT_EQ(1, VLIBCFileSetKeyValue("/etc/vexoinfo.conf", "usbcopyfolder", "small", "%s=\"%s\"\n"));
    // "Small" differs from the setting in case alone, and that is enough to leave it untouched. 0
    // means nothing was changed, 1 that the setting was rewritten.
    EXPECT_EQ(0, USBCopyResetShareFolder(VEXO_USBCOPY_USB, "small", "Small"));
    EXPECT_EQ("small", Setting("usbcopyfolder"));
    EXPECT_EQ(1, USBCopyResetShareFolder(VEXO_USBCOPY_USB, "small", "small"));
    EXPECT_EQ("public", Setting("usbcopyfolder"));
    // Deleting "public" while it is the destination: none.
    EXPECT_EQ(1, USBCopyResetShareFolder(VEXO_USBCOPY_USB, "public", "public"));
    EXPECT_EQ("", Setting("usbcopyfolder"));
    EXPECT_EQ(-1, USBCopyResetShareFolder(VEXO_USBCOPY_USB, nullptr, "public"));
}

TEST(UsbCopy, WithoutTheDefaultShareTheDestinationIsEmptied) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The share list has no "public", which takes away the fallback that the previous test depends
    // on.
    accounttest::PlaceAccounts(sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) +
                                                              PlainShare("small", "/volume1/small")}});
    vexotest::PlaceRecordingStandins(sb, {"/usr/vexo/bin/vexousbcam"});
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(1, VLIBCFileSetKeyValue("/etc/vexoinfo.conf", "usbcopyfolder", "gone", "%s=\"%s\"\n"));
    // Starts non-empty, so the empty string checked below must have been written by the call.
    char buf[64] = "x";
    ASSERT_EQ(0, USBCopyGetDestFolder(VEXO_USBCOPY_USB, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(0, CheckUsbDefaultFolderExist(VEXO_USBCOPY_SD, buf, sizeof buf));
}

// The share-to-share tools as recording stand-ins.
constexpr const char *kS2S[] = {"/usr/vexo/bin/s2s_rmWatchedShare", "/usr/vexo/bin/s2s_addWatchedShare",
                                "/usr/vexo/bin/s2s_syncShareRealtimeTask"};

// Builds a share record from these three fields, with the others left zero. The casts are needed
// because the record's pointers are not const; the literals behind them must not be written to.
VEXO_SHARE *Record(const char *name, const char *path, uint32_t status) {
    VEXO_SHARE t{};
    t.szName = const_cast<char *>(name);
    t.szPath = const_cast<char *>(path);
    t.status = status;
    return VEXOShareAlloc(&t);
}

TEST(ShareToShare, ToolsHearOfRealPathAndAutoMountChanges) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "support_s2s=\"yes\"\n");
    vexotest::PlaceRecordingStandins(sb, std::vector<std::string>(std::begin(kS2S), std::end(kS2S)));
    VEXO_SANDBOX_BODY(sb);
    // Each record differs from a in one respect, apart from encAuto, which adds automatic
    // decryption to enc. A case thus shows which kind of change makes the tools run.
    Share a, comment, renamed, moved, enc, encAuto;
    a.p = Record("a", "/volume1/a", 0);
    comment.p = Record("a", "/volume1/a", VEXO_SHARE_STATUS_RECYCLE_BIN);
    renamed.p = Record("b", "/volume1/b", 0);
    moved.p = Record("a", "/volume2/a", 0);
    enc.p = Record("a", "/volume1/a", VEXO_SHARE_STATUS_ENCRYPTED);
    encAuto.p = Record("a", "/volume1/a", VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_AUTODECRYPT);
    // Removal gets the old name, the old path, an encryption flag and a last flag that is 0 for an
    // update and 1 for a deletion. Adding gets the old name, the new name, the new path and the
    // new encryption flag. The first case expects no calls: a change of the recycle bin bit does
    // not concern the tools.
    struct Case {
        const VEXO_SHARE *from, *to;
        Calls calls;
    } cases[] = {
        {a.p, comment.p, {}},
        {a.p, renamed.p, {"s2s_rmWatchedShare a /volume1/a 0 0", "s2s_addWatchedShare a b /volume1/b 0"}},
        {a.p, moved.p, {"s2s_rmWatchedShare a /volume1/a 0 0", "s2s_addWatchedShare a a /volume2/a 0"}},
        // Encrypting: the data goes to the lower folder.
        {a.p, enc.p, {"s2s_rmWatchedShare a /volume1/a 0 0", "s2s_addWatchedShare a a /volume1/a 1"}},
        {enc.p, encAuto.p, {"s2s_syncShareRealtimeTask a"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(0, VEXOBackupS2SWatchedShareUpdate(c.from, c.to));
        EXPECT_EQ(c.calls, TakeStandinCalls()) << c.to->szPath << " " << c.to->status;
    }
    EXPECT_EQ(0, VEXOBackupS2SWatchedShareDelete(enc.p));
    EXPECT_EQ((Calls{"s2s_rmWatchedShare a /volume1/a 1 1"}), TakeStandinCalls());
    EXPECT_EQ(-1, VEXOBackupS2SWatchedShareUpdate(a.p, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOBackupS2SWatchedShareDelete(nullptr));

    // A missing tool, or no support: nothing runs.
    ASSERT_EQ(0, unlink(kS2S[2]));
    EXPECT_EQ(0, VEXOBackupS2SWatchedShareUpdate(a.p, renamed.p));
    EXPECT_EQ(0, VEXOBackupS2SWatchedShareDelete(a.p));
    // Two operations ran before this check, but one call was recorded. The rename did nothing
    // although it would not have used the missing sync tool, so an update gives up as a whole; the
    // deletion still ran its removal tool.
    EXPECT_EQ((Calls{"s2s_rmWatchedShare a /volume1/a 0 1"}), TakeStandinCalls());
    WriteText("/etc.defaults/vexoinfo.conf", "support_s2s=\"no\"\n");
    EXPECT_EQ(0, VEXOBackupS2SWatchedShareDelete(a.p));
    EXPECT_EQ(Calls{}, TakeStandinCalls());
}

TEST(LunBackupTask, ReaderTable) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/usr/vexo/etc/lunbkp");
    VEXO_SANDBOX_BODY(sb);
    // The same record is passed to every lookup in this test, so values from one task stay visible
    // in the next wherever that task lacks the key.
    VEXO_LUNBKP_TASK task{};
    snprintf(task.lunname, sizeof task.lunname, "kept");
    task.stage = 7;
    // No task file: 0 and the record untouched.
    EXPECT_EQ(0, VEXOLunBkpTaskConfigGet("task1", &task));
    EXPECT_STREQ("kept", task.lunname);
    EXPECT_EQ(7, task.stage);

    WriteText(VEXO_LUNBKP_TASK_CONF,
              "[task1]\nlunname=LUN-1\nfull_path=/volume1/@iSCSI/LUN-1\nbackup_user=admin\n"
              "last_bkp_time=2026/01/02 03:04\nbkp_server=backup.example\nbkp_ip=10.0.0.9\n"
              "server_passwd=\"s3cr3t pass\"\nlast_bkp_result=-3\nstage=2\ndest_type=network\n"
              "lunsize=8589934592\nschedule_id=12\n"
              "[task2]\ndest_type=NETWORK\n"
              "[task3]\ndest_type=external\nbkp_ip=10.0.0.10.and.far.too.long.for.the.field\n"
              "[task4]\ndest_type=internal\nlunname=only\n");
    // The result is the number of keys found: [task1] has twelve. That its schedule_id is also 12
    // is a coincidence.
    ASSERT_EQ(12, VEXOLunBkpTaskConfigGet("task1", &task));
    EXPECT_STREQ("LUN-1", task.lunname);
    EXPECT_STREQ("/volume1/@iSCSI/LUN-1", task.full_path);
    EXPECT_STREQ("2026/01/02 03:04", task.last_bkp_time);
    EXPECT_STREQ("s3cr3t pass", task.server_passwd);
    EXPECT_EQ(-3, task.last_bkp_result);
    EXPECT_EQ(2, task.stage);
    EXPECT_EQ(1, task.dest_type);
    // 8589934592 is 2 to the power 33, so a size kept in 32 bits would not survive.
    EXPECT_EQ(8589934592LL, task.lunsize);
    EXPECT_EQ(12, task.schedule_id);
    struct Case {
        const char *task;
        // The order matters. "NETWORK" in capitals is not recognised and turns the 1 left by task1
        // into 0, while its key still counts. "external" gives 3 and "internal" gives 2; the
        // absent task finds no key and leaves that 2 in place.
        int rc, dest;
    } cases[] = {{"task2", 1, 0}, {"task3", 2, 3}, {"task4", 2, 2}, {"absent", 0, 2}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.rc, VEXOLunBkpTaskConfigGet(c.task, &task)) << c.task;
        EXPECT_EQ(c.dest, task.dest_type) << c.task;
    }
    // The value comes from task3, as task4 has no bkp_ip. 19 characters remain, followed by the
    // NUL.
    EXPECT_STREQ("10.0.0.10.and.far.t", task.bkp_ip);  // cut to the field
    EXPECT_STREQ("only", task.lunname);
    EXPECT_EQ(2, task.stage);  // absent keys keep their values
    EXPECT_EQ(-1, VEXOLunBkpTaskConfigGet(nullptr, &task));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // The task's password must not show up in any log message, whichever lookup wrote it.
    for (const std::string &t : sb.SyslogTexts()) {
        EXPECT_EQ(std::string::npos, t.find("s3cr3t")) << t;
    }
}

// The batch reader gives every task the result, the record and the error
// that the single reader gives it: a task met twice (its first section), an
// empty section, comments, a missing task, and no file at all.
TEST(LunBackupTask, BatchReaderAnswersAsTheSingleReader) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/usr/vexo/etc/lunbkp");
    VEXO_SANDBOX_BODY(sb);
    // Compares whole records, including the bytes behind each string's NUL, so both readers must
    // also leave the unused parts of a field alike. That works because both records start out
    // zeroed.
    auto same = [](const VEXO_LUNBKP_TASK &a, const VEXO_LUNBKP_TASK &b) { return memcmp(&a, &b, sizeof a) == 0; };
    const char *const names[] = {"task1", "empty", "task2", "absent", "task1", "a]b", ""};
    auto compare = [&](const char *what) {
        // One reader answers all the names of a round, including the repeated "task1", so anything
        // it keeps between calls is tested too. Each round makes a new one, and the second round
        // therefore meets the file written after the first.
        vexoshare::LunBkpTaskReader reader;
        for (const char *name : names) {
            VEXO_LUNBKP_TASK one{}, batch{};
            // Both records start with stage 5, so a reader that resets a field whose key is absent
            // is caught; with 0 that would go unnoticed.
            one.stage = batch.stage = 5;
            VLIBCErrCodeSet(0);
            const int rcOne = VEXOLunBkpTaskConfigGet(name, &one);
            // The code is saved before the reset below, so that each reader is judged by the error
            // of its own call.
            const int errOne = VLIBCErrGet();
            VLIBCErrCodeSet(0);
            EXPECT_EQ(rcOne, reader.Get(name, &batch)) << what << " " << name;
            EXPECT_EQ(errOne, VLIBCErrGet()) << what << " " << name;
            EXPECT_TRUE(same(one, batch)) << what << " " << name;
        }
        VEXO_LUNBKP_TASK task{};
        EXPECT_EQ(-1, reader.Get(nullptr, &task));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    };
    compare("no file");
    WriteText(VEXO_LUNBKP_TASK_CONF,
              "[task1]\nlunname=LUN-1\nbkp_server=backup.example\nstage=2\ndest_type=network\nlunsize=8589934592\n"
              "# a comment\nschedule_id=12\n[empty]\n[task2]\n; another\ndest_type=internal\nbkp_ip=10.0.0.9\n"
              "[a]b]\nlunname=bracket\n[task1]\nlunname=second\n");
    compare("file");
}

}  // namespace
