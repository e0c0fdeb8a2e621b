// Share encryption: the nine actions over Debian's passphrase tools, with
// stand-ins for the appliance's mount.ecryptfs, umount, keyctl and the
// notification tool, on a tmpfs volume.
#include <crypt.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enc_fixture.h"
#include "share_fixture.h"
#include "tools/hostile_texts.h"
#include "tools/service_standins.h"
#include "vexo/fs.h"
#include "vexo/share_enc.h"
#include "vlibc/err.h"
#include "vlibc/file.h"

using coretest::ReadText;
using coretest::WriteText;
using sharetest::PlainShare;
using sharetest::Share;
using vexotest::TakeStandinCalls;
using namespace enctest;

namespace {

using Calls = std::vector<std::string>;

const std::string kConf = std::string(sharetest::kGlobal) +
                          PlainShare("secret", "/volume1/secret", {{"encryption", "show"}}) +
                          PlainShare("auto", "/volume1/auto", {{"encryption", "show"}, {"autodecrypt", "yes"}}) +
                          PlainShare("plain", "/volume1/plain");

#define ENC_SANDBOX_BODY()                                                                           \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    if (access("/usr/bin/ecryptfs-wrap-passphrase", X_OK) != 0) {                                    \
        GTEST_SKIP() << "ecryptfs-utils is not installed";                                          \
    }                                                                                                \
    vexotest::Sandbox sb;                                                                            \
    accounttest::PlaceAccounts(                                                                      \
        sb, {{sharetest::kSmbConf, kConf},                                                           \
             {"/etc.defaults/vexoinfo.conf",                                                         \
              std::string(accounttest::kFactory) + "share_enc_crypt_setting=\"" + kSetting + "\"\n"}}); \
    PlaceEncTools(sb);                                                                               \
    VEXO_SANDBOX_BODY(sb);                                                                           \
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=8m"))

SHARE_ENC_REQUEST Request(const char *name, int mode, const char *key = "", VEXO_SHARE *share = nullptr) {
    SHARE_ENC_REQUEST r{};
    snprintf(r.szName, sizeof r.szName, "%s", name);
    snprintf(r.szKey, sizeof r.szKey, "%s", key);
    r.keyMode = mode;
    r.keyLen = 32;
    r.pShare = share;
    return r;
}

bool Mounted(const char *path) {
    FS_INFO *info = nullptr;
    const int n = FSInfoGet(path, &info);
    FSInfoFree(info);
    return n == 1;
}

std::vector<std::string> Entries(const char *dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Crypt(const char *text, const char *setting) {
    struct crypt_data data {};
    return crypt_r(text, setting, &data);
}

// No key and no passphrase in any argument vector, stand-in record or log line.
void ExpectNoSecrets(const vexotest::Sandbox &sb, const std::vector<std::string> &secrets) {
    std::vector<std::string> texts = sb.SyslogTexts();
    texts.push_back(ReadText(kArgs));
    texts.push_back(ReadText(vexotest::kStandinLog));
    for (const std::string &t : texts) {
        for (const std::string &s : secrets) {
            EXPECT_EQ(std::string::npos, t.find(s)) << s << " in " << t;
        }
    }
}

TEST(ShareEnc, SaveMountLockCycle) {
    ENC_SANDBOX_BODY();
    Share rec;
    ASSERT_TRUE(sharetest::Get("secret", &rec));
    ASSERT_EQ(3u, rec.p->status & 3);
    const std::string pass = Crypt("secret", kSetting);
    char buf[64];
    ASSERT_EQ(0, VEXOShareEncKeyPassGet("secret", buf, sizeof buf));
    EXPECT_EQ(pass, buf);
    EXPECT_EQ(-1, VEXOShareEncKeyPassGet("secret", buf, 8));

    // The first key saved (mode 3: its MD5-crypt) and a backup of the key file.
    SHARE_ENC_REQUEST save = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &save));
    EXPECT_STREQ("/usr/vexo/etc/.encrypt/secret", save.szKeyFile);
    struct stat st {};
    ASSERT_EQ(0, stat(kKeyDir, &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    std::vector<std::string> keys = Entries(kKeyDir);
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ("secret", keys[0]);
    EXPECT_EQ(0u, keys[1].rfind("secret@", 0));
    EXPECT_TRUE(sb.SyslogHas("first mount enc share[secret], backup key file[/usr/vexo/etc/.encrypt/secret]"));
    // The file holds the crypt form, wrapped with the share's passphrase, as Debian's tool reads it.
    vexotest::RunResult unwrapped =
        sb.Run({"/usr/bin/ecryptfs-unwrap-passphrase", "/usr/vexo/etc/.encrypt/secret"}, pass + "\n");
    EXPECT_NE(std::string::npos, unwrapped.out.find("\n" + Crypt(kKey, pass.c_str()) + "\n")) << unwrapped.out;

    // A wrong key: 0xA800 (kept through the plug-ins), still locked, nothing mounted.
    TakeStandinCalls();
    SHARE_ENC_REQUEST wrong = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, "open sesame 1", rec.p);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &wrong));
    EXPECT_EQ(0xA800, VLIBCErrGet());
    EXPECT_EQ((Calls{"plugin --pre secret /volume1/secret decrypt 0",
                     "plugin --post secret /volume1/secret decrypt -1"}),
              TakeStandinCalls());
    EXPECT_EQ(3u, rec.p->status & 3);
    EXPECT_FALSE(Mounted("/volume1/secret"));

    // The right key: the lower folder over the share folder.
    SHARE_ENC_REQUEST right = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey, rec.p);
    right.keyLen = 16;
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &right));
    EXPECT_EQ(2u, rec.p->status & 3);
    EXPECT_EQ(16, rec.p->lenEncKey);
    EXPECT_TRUE(Mounted("/volume1/secret"));
    ASSERT_EQ(0, stat("/volume1/@secret@", &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    WriteText("/volume1/secret/doc.txt", "data");
    EXPECT_EQ("data", ReadText("/volume1/@secret@/doc.txt"));
    EXPECT_EQ(std::string(kKey) + "\n", ReadText(kPassSeen));
    const std::string args = ReadText(kArgs);
    EXPECT_NE(std::string::npos,
              args.find("mount.ecryptfs /volume1/@secret@ /volume1/secret -o "
                        "key=passphrase:passphrase_passwd_file=/usr/vexo/etc/.encrypt/.mount."))
        << args;
    EXPECT_NE(std::string::npos, args.find(",ecryptfs_cipher=aes,ecryptfs_key_bytes=16,ecryptfs_passthrough=n,"
                                           "no_sig_cache,ecryptfs_enable_filename_crypto\n"));
    EXPECT_EQ(keys, Entries(kKeyDir));  // the passphrase file is gone

    // Mounting a mounted share changes nothing.
    EXPECT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &right));
    EXPECT_TRUE(sb.SyslogHas("[secret] is not an encrypted share."));

    // Lock: unmounted, the keyring cleared, the empty mount point removed.
    TakeStandinCalls();
    SHARE_ENC_REQUEST lock = Request("secret", 0, "", rec.p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_LOCK, &lock));
    EXPECT_EQ(3u, rec.p->status & 3);
    EXPECT_FALSE(Mounted("/volume1/secret"));
    EXPECT_NE(std::string::npos, ReadText(kArgs).find("umount -fk /volume1/secret\n"));
    EXPECT_EQ((Calls{"plugin --pre secret /volume1/secret encrypt 0", "keyctl clear @u",
                     "plugin --post secret /volume1/secret encrypt 0"}),
              TakeStandinCalls());
    EXPECT_EQ("data", ReadText("/volume1/@secret@/doc.txt"));
    // Locking a locked share changes nothing.
    const std::string before = ReadText(kArgs);
    EXPECT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_LOCK, &lock));
    EXPECT_EQ(before, ReadText(kArgs));
    EXPECT_TRUE(sb.SyslogHas("[secret] is not a decrypted share."));

    // Mode 1 verifies against the share's own key file in the form its
    // auto-decrypt bit gives (here the crypt form).
    SHARE_ENC_REQUEST own = Request("secret", VEXO_SHARE_KEY_MODE_SHARE, kKey, rec.p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &own));
    EXPECT_EQ(VEXO_SHARE_KEY_MODE_CRYPT, own.keyMode);
    EXPECT_EQ("data", ReadText("/volume1/secret/doc.txt"));
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_LOCK, &lock));

    ExpectNoSecrets(sb, {kKey, pass, Crypt(kKey, pass.c_str())});
}

TEST(ShareEnc, AutoDecryptMountsFromTheKeyFile) {
    ENC_SANDBOX_BODY();
    Share rec;
    ASSERT_TRUE(sharetest::Get("auto", &rec));
    // Mode 2 with no key file: the key file is made from the key.
    SHARE_ENC_REQUEST first = Request("auto", VEXO_SHARE_KEY_MODE_PLAIN, kKey);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &first));
    EXPECT_TRUE(sb.SyslogHas("/usr/vexo/etc/.encrypt/auto not found!"));
    EXPECT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &first));
    // At start-up: mode 4, no key given; the plug-ins run around the mount.
    TakeStandinCalls();
    SHARE_ENC_REQUEST boot = Request("auto", VEXO_SHARE_KEY_MODE_READ, "", rec.p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &boot));
    EXPECT_EQ((Calls{"plugin --pre auto /volume1/auto decrypt 0", "plugin --post auto /volume1/auto decrypt 0"}),
              TakeStandinCalls());
    EXPECT_STREQ(kKey, boot.szKey);
    EXPECT_TRUE(Mounted("/volume1/auto"));
    EXPECT_EQ(std::string(kKey) + "\n", ReadText(kPassSeen));
    EXPECT_NE(std::string::npos, ReadText(kArgs).find("ecryptfs_key_bytes=32,"));
    // Save in mode 4: the key read out of the file, stored in its crypt form.
    const std::string pass = Crypt("auto", kSetting);
    SHARE_ENC_REQUEST upgrade = Request("auto", VEXO_SHARE_KEY_MODE_READ);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &upgrade));
    SHARE_ENC_REQUEST check = Request("auto", VEXO_SHARE_KEY_MODE_CRYPT, kKey);
    EXPECT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &check));
    EXPECT_TRUE(sb.SyslogHas("share[auto] restore key file"));
    ExpectNoSecrets(sb, {kKey, pass});
}

TEST(ShareEnc, KeyModesAndArguments) {
    ENC_SANDBOX_BODY();
    SHARE_ENC_REQUEST r = Request("secret", VEXO_SHARE_KEY_MODE_READ);
    // No key file: mode 4 fails with 0xA900; mode 3 makes the file.
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &r));
    EXPECT_EQ(0xA900, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("/usr/vexo/etc/.encrypt/secret not found"));
    r = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &r));
    struct Case {
        int mode;
        const char *key;
        int rc, code;
    } cases[] = {
        {VEXO_SHARE_KEY_MODE_CRYPT, kKey, 0, 0},
        {VEXO_SHARE_KEY_MODE_CRYPT, "Open Sesame", -1, 0xA800},
        {VEXO_SHARE_KEY_MODE_PLAIN, kKey, -1, 0xA800},  // the file holds the crypt form
        {VEXO_SHARE_KEY_MODE_SHARE, kKey, 0, 0},        // no auto-decrypt bit: crypt form
        {VEXO_SHARE_KEY_MODE_READ, "", 0, 0},
        {0, kKey, -1, 0x0D00},
        {6, kKey, -1, 0x0D00},
    };
    for (const Case &c : cases) {
        SHARE_ENC_REQUEST v = Request("secret", c.mode, c.key);
        EXPECT_EQ(c.rc, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &v)) << c.mode << " " << c.key;
        EXPECT_EQ(c.code, VLIBCErrGet()) << c.mode << " " << c.key;
    }
    // A key file that is not one: the key cannot be read.
    WriteText("/usr/vexo/etc/.encrypt/plain", "garbage");
    SHARE_ENC_REQUEST g = Request("plain", VEXO_SHARE_KEY_MODE_PLAIN, kKey);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &g));
    EXPECT_EQ(0xA800, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("output error [/usr/vexo/etc/.encrypt/plain]. error=[61/No data available]"));

    SHARE_ENC_REQUEST bad = Request("../etc", VEXO_SHARE_KEY_MODE_PLAIN, kKey);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &bad));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    SHARE_ENC_REQUEST none = Request("", VEXO_SHARE_KEY_MODE_PLAIN, kKey);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &none));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, nullptr));
    EXPECT_EQ(-1, VEXOShareEncryptionAction(42, &r));
    EXPECT_EQ(0x8000, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Unknown action: 42"));

    // The lower folder of a path, and of a path without "/".
    Share rec;
    VEXO_SHARE t{};
    t.szName = const_cast<char *>("a b");
    t.szPath = const_cast<char *>("/volume2/a b");
    rec.p = VEXOShareAlloc(&t);
    SHARE_ENC_REQUEST p = Request("a b", 0, "", rec.p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_PATH_GET, &p));
    EXPECT_STREQ("/volume2/@a b@", p.szEncPath);
    snprintf(p.szEncPath, sizeof p.szEncPath, "/kept");
    ASSERT_EQ(0, VEXOShareEncPathGet(&p));
    EXPECT_STREQ("/kept", p.szEncPath);
    p.pShare = nullptr;
    EXPECT_EQ(-1, VEXOShareEncPathGet(&p));

    // The record read by the action goes back through the share setter, which
    // finds no volume for its path here (the fixture has no volume spaces).
    SHARE_ENC_REQUEST m = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &m));
    EXPECT_EQ(0x0600, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("VEXOShareSet(secret) failed, vexoerr=0x0600"));
}

// A key is one line of the wrapping tool's input: one with a line break is
// refused before anything is written; every other key comes back from
// Debian's unwrapping tool as it was given.
TEST(ShareEnc, KeysWithLineBreaksAreRefused) {
    ENC_SANDBOX_BODY();
    const std::string pass = Crypt("secret", kSetting);
    for (const vexotest::HostileText &h : vexotest::HostileTexts()) {
        SCOPED_TRACE(h.what);
        const std::string key = h.text.substr(0, 63);  // what the request holds
        for (const std::string &name : Entries(kKeyDir)) {
            unlink((std::string(kKeyDir) + "/" + name).c_str());
        }
        SHARE_ENC_REQUEST save = Request("secret", VEXO_SHARE_KEY_MODE_PLAIN, key.c_str());
        VLIBCErrCodeSet(0);
        const int rc = VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &save);
        if (h.HasLineBreak()) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(0x0D00, VLIBCErrGet());
            EXPECT_TRUE(Entries(kKeyDir).empty());
            continue;
        }
        ASSERT_EQ(0, rc);
        vexotest::RunResult unwrapped =
            sb.Run({"/usr/bin/ecryptfs-unwrap-passphrase", "/usr/vexo/etc/.encrypt/secret"}, pass + "\n");
        EXPECT_EQ(0, unwrapped.exit_code) << unwrapped.err;
        EXPECT_NE(std::string::npos, unwrapped.out.find("\n" + key + "\n")) << unwrapped.out;
    }
    // The export file the same way.
    SHARE_ENC_REQUEST exported = Request("secret", VEXO_SHARE_KEY_MODE_EXPORT, "abc\nevil");
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &exported));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_FALSE(sb.Exists("/tmp/.exportkey.secret"));
}

TEST(ShareEnc, ExportAndImport) {
    ENC_SANDBOX_BODY();
    SHARE_ENC_REQUEST own = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &own));
    // A link planted at the export name is replaced, never written through.
    WriteText("/tmp/target", "mine");
    ASSERT_EQ(0, symlink("/tmp/target", "/tmp/.exportkey.secret"));
    SHARE_ENC_REQUEST exp = Request("secret", VEXO_SHARE_KEY_MODE_EXPORT, kKey);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &exp));
    EXPECT_EQ("mine", ReadText("/tmp/target"));
    struct stat st {};
    ASSERT_EQ(0, lstat("/tmp/.exportkey.secret", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(0u, st.st_uid);
    const std::string wrapped = ReadText("/tmp/.exportkey.secret");
    vexotest::RunResult unwrapped = sb.Run({"/usr/bin/ecryptfs-unwrap-passphrase", "/tmp/.exportkey.secret"},
                                           std::string(kSetting) + "\n");
    EXPECT_NE(std::string::npos, unwrapped.out.find(std::string("\n") + kKey + "\n"));

    // The download: two header lines, a blank line, the file; then it is gone.
    fflush(stdout);
    const int saved = dup(1);
    FILE *out = fopen("/tmp/download", "w");
    dup2(fileno(out), 1);
    SHARE_ENC_REQUEST send = Request("secret", 0);
    const int rc = VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_EXPORT, &send);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(out);
    ASSERT_EQ(0, rc);
    EXPECT_EQ("Content-Type:application/octet-stream\nContent-Disposition:inline; filename=\"secret.key\"\n\n" + wrapped,
              ReadText("/tmp/download"));
    EXPECT_NE(0, access("/tmp/.exportkey.secret", F_OK));
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_EXPORT, &send));
    EXPECT_EQ(0x0700, VLIBCErrGet());

    // Import (mode 5): the key comes out of the uploaded file, which is
    // deleted, and must match the share's own key file.
    WriteText("/tmp/upload", wrapped);
    SHARE_ENC_REQUEST imp = Request("secret", VEXO_SHARE_KEY_MODE_EXPORT);
    snprintf(imp.szKeyFile, sizeof imp.szKeyFile, "/tmp/upload");
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &imp));
    EXPECT_STREQ(kKey, imp.szKey);
    EXPECT_NE(0, access("/tmp/upload", F_OK));
    // Another key exported is refused by the share's key file.  Another user's folder at the
    // export name is replaced.
    ASSERT_EQ(0, mkdir("/tmp/.exportkey.secret", 0777));
    WriteText("/tmp/.exportkey.secret/theirs", "theirs");
    ASSERT_EQ(0, lchown("/tmp/.exportkey.secret/theirs", 65534, 65534));
    ASSERT_EQ(0, lchown("/tmp/.exportkey.secret", 65534, 65534));
    SHARE_ENC_REQUEST other = Request("secret", VEXO_SHARE_KEY_MODE_EXPORT, "Another key");
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &other));
    ASSERT_EQ(0, lstat("/tmp/.exportkey.secret", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    SHARE_ENC_REQUEST imp2 = Request("secret", VEXO_SHARE_KEY_MODE_EXPORT);
    snprintf(imp2.szKeyFile, sizeof imp2.szKeyFile, "/tmp/.exportkey.secret");
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &imp2));
    EXPECT_EQ(0xA800, VLIBCErrGet());
    ExpectNoSecrets(sb, {kKey, "Another key", kSetting});
}

TEST(ShareEnc, RenameKeyOnlyAfterAGoodRewrap) {
    ENC_SANDBOX_BODY();
    SHARE_ENC_REQUEST save = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &save));
    Share rec;
    ASSERT_TRUE(sharetest::Get("secret", &rec));
    // The same name: nothing runs.
    const std::string before = ReadText(kArgs);
    SHARE_ENC_REQUEST same = Request("secret", 0, "", rec.p);
    EXPECT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_RENAME, &same));
    EXPECT_EQ(before, ReadText(kArgs));
    // A failed rewrap keeps the old name.
    WriteText(kRewrapFail, "");
    SHARE_ENC_REQUEST to = Request("vault", 0, "", rec.p);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_RENAME, &to));
    EXPECT_TRUE(sb.SyslogHas("rewrap key failed."));
    EXPECT_NE(0, access("/usr/vexo/etc/.encrypt/vault", F_OK));
    EXPECT_EQ(0, access("/usr/vexo/etc/.encrypt/secret", F_OK));
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &save));  // the stand-in broke it
    unlink(kRewrapFail);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_RENAME, &to));
    EXPECT_NE(0, access("/usr/vexo/etc/.encrypt/secret", F_OK));
    SHARE_ENC_REQUEST check = Request("vault", VEXO_SHARE_KEY_MODE_CRYPT);
    // The key file now opens with the new name's passphrase (the crypt form
    // was made with the old one).
    snprintf(check.szKey, sizeof check.szKey, "%s", kKey);
    check.keyMode = VEXO_SHARE_KEY_MODE_READ;
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_VERIFY, &check));
    EXPECT_EQ(Crypt(kKey, Crypt("secret", kSetting).c_str()), check.szKey);
    ExpectNoSecrets(sb, {kKey, Crypt("secret", kSetting), Crypt("vault", kSetting)});
}

// A mounted share, its key file and a backup.
void MountSecret(Share *rec) {
    ASSERT_TRUE(sharetest::Get("secret", rec));
    SHARE_ENC_REQUEST r = Request("secret", VEXO_SHARE_KEY_MODE_CRYPT, kKey, rec->p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_MOUNT, &r));
    WriteText("/volume1/secret/doc.txt", "data");
    ASSERT_EQ(3u, Entries(kKeyDir).size() + 1);
}

TEST(ShareEnc, UnmountFailureStopsLockAndRemoval) {
    ENC_SANDBOX_BODY();
    Share rec;
    MountSecret(&rec);
    WriteText(kUmountFail, "");
    SHARE_ENC_REQUEST lock = Request("secret", 0, "", rec.p);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_LOCK, &lock));
    EXPECT_EQ(0x2C00, VLIBCErrGet());
    EXPECT_EQ(2u, rec.p->status & 3);
    // Clean-up before deletion through a live mount: nothing is removed.
    SHARE_ENC_REQUEST clean = Request("secret", 0, "", rec.p);
    EXPECT_EQ(-1, VEXOShareEncryptionAction(VEXO_SHARE_ENC_CLEANUP, &clean));
    EXPECT_EQ(0x2C00, VLIBCErrGet());
    EXPECT_EQ("data", ReadText("/volume1/@secret@/doc.txt"));
    EXPECT_EQ(2u, Entries(kKeyDir).size());
    // Decrypting for good keeps the data at the share path.
    unlink(kUmountFail);
    SHARE_ENC_REQUEST remove = Request("secret", 0, "", rec.p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_REMOVE, &remove));
    EXPECT_FALSE(Mounted("/volume1/secret"));
    EXPECT_EQ("data", ReadText("/volume1/secret/doc.txt"));
    EXPECT_NE(0, access("/volume1/@secret@", F_OK));
    EXPECT_EQ(std::vector<std::string>{}, Entries(kKeyDir));
}

TEST(ShareEnc, CleanupBeforeDeletion) {
    ENC_SANDBOX_BODY();
    Share rec;
    MountSecret(&rec);
    // Something left in the share folder under the mount.
    SHARE_ENC_REQUEST clean = Request("secret", 0, "", rec.p);
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_CLEANUP, &clean));
    EXPECT_EQ(std::vector<std::string>{}, Entries(kKeyDir));
    EXPECT_EQ("data", ReadText("/volume1/secret/doc.txt"));  // the lower folder took the share path
    EXPECT_NE(0, access("/volume1/@secret@", F_OK));
    EXPECT_EQ((std::vector<std::string>{"secret"}), Entries("/volume1"));
}

TEST(ShareEnc, StaleMountPointMovedAside) {
    ENC_SANDBOX_BODY();
    ASSERT_EQ(0, mkdir("/volume1/secret", 0777));
    WriteText("/volume1/secret/left", "x");
    SHARE_ENC_REQUEST r = Request("secret", 0);
    TakeStandinCalls();
    ASSERT_EQ(0, VEXOShareEncStaleMountClean("/volume1/secret", &r));
    std::vector<std::string> entries = Entries("/volume1");
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0u, entries[0].rfind("secret_", 0));
    EXPECT_EQ(13u, entries[0].size());
    EXPECT_EQ("x", ReadText("/volume1/" + entries[0] + "/left"));
    EXPECT_EQ((Calls{"vexokxmnotify @administrators syschecker:title syschecker:service_link_invalid secret"}),
              TakeStandinCalls());
    // Empty or absent: removed, or nothing to do.
    ASSERT_EQ(0, mkdir("/volume1/secret", 0777));
    EXPECT_EQ(0, VEXOShareEncStaleMountClean("/volume1/secret", &r));
    EXPECT_EQ(0, VEXOShareEncStaleMountClean("/volume1/secret", &r));
    EXPECT_EQ(1u, Entries("/volume1").size());
    EXPECT_EQ(-1, VEXOShareEncStaleMountClean(nullptr, &r));
    // Not on a volume.
    ASSERT_EQ(0, mkdir("/tmp/x", 0777));
    WriteText("/tmp/x/f", "");
    EXPECT_EQ(-1, VEXOShareEncStaleMountClean("/tmp/x", &r));
    EXPECT_TRUE(sb.SyslogHas("failed to get volId from /tmp/x"));
}

TEST(ShareEnc, KeyBackupFind) {
    ENC_SANDBOX_BODY();
    ASSERT_EQ(0, mkdir("/tmp/keys", 0700));
    for (const char *f : {"other@1", "Secret", "sec@ret", "SECRET@1700000000", "secret@1800000000"}) {
        WriteText(std::string("/tmp/keys/") + f, "");
    }
    char buf[64];
    ASSERT_EQ(1, VEXOShareEncKeyBackupFind("/tmp/keys", "secret", buf, sizeof buf));
    EXPECT_EQ(0, strncasecmp(buf, "secret@", 7)) << buf;
    EXPECT_EQ(1, VEXOShareEncKeyBackupFind("/tmp/keys", "sec", buf, sizeof buf));
    EXPECT_STREQ("sec@ret", buf);
    EXPECT_EQ(0, VEXOShareEncKeyBackupFind("/tmp/keys", "none", buf, sizeof buf));
    EXPECT_EQ(-1, VEXOShareEncKeyBackupFind("/tmp/none", "secret", buf, sizeof buf));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareEncKeyBackupFind("/tmp/keys", nullptr, buf, sizeof buf));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

}  // namespace
