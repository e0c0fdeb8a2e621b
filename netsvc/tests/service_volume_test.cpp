// The service data folders: the records, their links, placing a service on
// a volume and moving a database folder, on tmpfs volumes.
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../shares/tests/share_fixture.h"
#include "vexo/fs.h"
#include "vexo/service_data.h"
#include "vexo/volume.h"
#include "vlibc/err.h"

using coretest::ReadText;
using coretest::WriteText;
using sharetest::PlainShare;

namespace {

const std::string kConf = std::string(sharetest::kGlobal) + PlainShare("Photo", "/volume1/Photo") +
                          PlainShare("docs", "/volume1/docs");

#define SERVICE_SANDBOX_BODY(factory)                                                                \
    VEXO_REQUIRE_SANDBOX();                                                                          \
    vexotest::Sandbox sb;                                                                            \
    accounttest::PlaceAccounts(sb, {{sharetest::kSmbConf, kConf},                                    \
                                    {"/etc.defaults/vexoinfo.conf",                                  \
                                     std::string(accounttest::kFactory) + (factory)}});              \
    for (const char *dir : {"/volume1", "/volume2", "/volume3", "/volumeUSB1/usbshare"}) {          \
        sb.MakeDir(dir);                                                                             \
    }                                                                                                \
    VEXO_SANDBOX_BODY(sb)

void Link(const char *target, const char *link) {
    mkdir("/var/services", 0777);
    unlink(link);
    ASSERT_EQ(0, symlink(target, link)) << link;
}

void MkdirP(const std::string &path) {
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        mkdir(path.substr(0, at).c_str(), 0777);
    }
    mkdir(path.c_str(), 0777);
}

void Fill(const std::string &path, size_t bytes) { WriteText(path, std::string(bytes, 'x')); }

TEST(ServiceData, LinkTargetsAndRecords) {
    SERVICE_SANDBOX_BODY("supportphoto=\"yes\"\nsupportmysql=\"yes\"\n");
    MkdirP("/volume2/@database/mysql");
    MkdirP("/volume1/Photo");
    MkdirP("/volumeUSB1/usbshare/@download");
    Link("/volume2/@database/mysql", "/var/services/mysql");
    Link("/volume1/Photo", "/var/services/photo");
    Link("/volumeUSB1/usbshare/@download", "/var/services/download");
    Link("/volume3/web", "/var/services/web");  // no such folder
    WriteText("/var/services/NetBackup", "not a link");

    char target[64], volume[64];
    struct Case {
        const char *link;
        int rc;
        const char *target, *volume;
    } cases[] = {
        {"/var/services/mysql", 1, "/volume2/@database/mysql", "/volume2"},
        {"/var/services/photo", 1, "/volume1/Photo", "/volume1"},
        {"/var/services/web", 0, "/volume3/web", "/volume3"},
        {"/var/services/none", 0, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rc, VEXOServiceVolumeGetByLink(c.link, target, sizeof target, volume, sizeof volume)) << c.link;
        EXPECT_STREQ(c.target, target) << c.link;
        EXPECT_STREQ(c.volume, volume) << c.link;
    }
    EXPECT_EQ(-1, VEXOServiceVolumeGetByLink("/var/services/NetBackup", target, sizeof target, volume, sizeof volume));
    EXPECT_EQ(0xE200, VLIBCErrGet());
    // A volume that does not fit is refused, never cut to another volume's name; the
    // target is shown as far as it fits.
    EXPECT_EQ(1, VEXOServiceVolumeGetByLink("/var/services/photo", target, 8, volume, 9));
    EXPECT_STREQ("/volume", target);
    EXPECT_EQ(-1, VEXOServiceVolumeGetByLink("/var/services/photo", target, 15, volume, 8));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_STREQ("", target);

    VEXO_SERVICE_SETTING s;
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_MYSQL, &s));
    EXPECT_STREQ("@database/mysql", s.share_name);
    EXPECT_STREQ("/volume2", s.volume);
    EXPECT_EQ(1, s.supported);
    EXPECT_EQ(0, s.on_external);
    EXPECT_EQ(1, s.volume_kinds);
    EXPECT_EQ(0, s.excluded_fs);
    // A shared folder: the share's stored name.
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_PHOTO, &s));
    EXPECT_STREQ("Photo", s.share_name);
    EXPECT_STREQ("runphoto", s.run_key);
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_DOWNLOAD, &s));
    EXPECT_STREQ("@download", s.share_name);
    EXPECT_EQ(1, s.on_external);
    EXPECT_EQ(0, s.supported);
    EXPECT_EQ(13, s.volume_kinds);
    ASSERT_EQ(0, VEXOServiceSettingGet(VEXO_SERVICE_ID_SPOOL, &s));
    EXPECT_EQ(1, s.supported);  // the table's own value
    EXPECT_STREQ("/var/services/printer", s.link_path);
    EXPECT_STREQ("", s.run_key);
    EXPECT_EQ(-1, VEXOServiceSettingGet(12, &s));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    char small[8];
    s.share_type = 2;
    EXPECT_EQ(16, VEXOServiceShareNameGet(&s, small, sizeof small));  // "@database/spool"
    EXPECT_EQ(0x0200, VLIBCErrGet());
    s.share_type = 3;
    EXPECT_EQ(-1, VEXOServiceShareNameGet(&s, small, sizeof small));
    EXPECT_TRUE(sb.SyslogHas("Unknown share type [3]"));

    char holder[64];
    EXPECT_EQ(1, VEXOServiceVolumeGetByShare("photo", holder, sizeof holder));
    EXPECT_STREQ("/volume1", holder);
    EXPECT_EQ(-1, VEXOServiceVolumeGetByShare("photo", holder, 8));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    EXPECT_EQ(0, VEXOServiceVolumeGetByShare("nothere", holder, sizeof holder));

    struct Empty {
        const char *path;
        int rc, code;
    } empties[] = {{"/volume3", 1, -1}, {"/volume2", 0, -1}, {"/volume9", 0, 0xA100},
                   {"/var/services/NetBackup", 0, 0xA100}, {"", 0, 0x0D00}};
    for (const Empty &e : empties) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(e.rc, VEXOServiceFolderIsEmpty(e.path)) << e.path;
        if (e.code >= 0) {
            EXPECT_EQ(e.code, VLIBCErrGet()) << e.path;
        }
    }
}

TEST(ServiceData, UsbVolumeModelsChangeTheTable) {
    SERVICE_SANDBOX_BODY("support_usb_volume=\"yes\"\n");
    VEXO_SERVICE_SETTING s;
    for (int id = 1; id <= VEXO_SERVICE_ID_MAX; ++id) {
        ASSERT_EQ(0, VEXOServiceSettingGet(id, &s)) << id;
        EXPECT_EQ(id == VEXO_SERVICE_ID_PGSQL ? 1 : 4, s.volume_kinds) << id;
        EXPECT_EQ(503, s.excluded_fs) << id;
    }
}

TEST(ServiceData, LinksFollowShares) {
    SERVICE_SANDBOX_BODY("supportphoto=\"yes\"\nsupportweb=\"yes\"\n");
    // No /var/services folder: made, root's alone (0755: its links steer root's removals).
    ASSERT_EQ(0, VEXOServiceLinkSet(VEXO_SERVICE_ID_PHOTO, "/volume1/Photo"));
    struct stat st {};
    ASSERT_EQ(0, stat("/var/services", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    char target[64] = "";
    ASSERT_EQ(14, readlink("/var/services/photo", target, sizeof target));
    EXPECT_EQ(-1, VEXOServiceLinkSet(VEXO_SERVICE_ID_PHOTO, ""));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // Renamed away from the service name: the link goes; renamed to one: it comes.
    EXPECT_EQ(0, VEXOServiceShareUpdate("photo", "pictures", "/volume1/pictures"));
    EXPECT_NE(0, lstat("/var/services/photo", &st));
    EXPECT_EQ(0, VEXOServiceShareUpdate("docs", "web", "/volume2/web"));
    ASSERT_EQ(12, readlink("/var/services/web", target, sizeof target));
    EXPECT_EQ(std::string("/volume2/web"), std::string(target, 12));
    // Not a supported service: nothing.
    EXPECT_EQ(0, VEXOServiceShareUpdate("a", "music", "/volume1/music"));
    EXPECT_NE(0, lstat("/var/services/music", &st));
    EXPECT_EQ(-1, VEXOServiceShareUpdate(nullptr, "web", "/x"));
    EXPECT_EQ(0, VEXOServiceLinkRemove(VEXO_SERVICE_ID_WEB));
    EXPECT_EQ(0, VEXOServiceLinkRemove(VEXO_SERVICE_ID_WEB));
    EXPECT_NE(0, lstat("/var/services/web", &st));
}

TEST(ServiceData, PlacingAServiceOnAVolume) {
    SERVICE_SANDBOX_BODY("support_download=\"yes\"\n");
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=4m"));
    ASSERT_EQ(0, mount("tmpfs", "/volume2", "tmpfs", 0, "size=4m"));
    // No link yet: the folder is made (owner 1024:100, mode 0755) and linked.
    ASSERT_EQ(0, VEXOServiceSet(VEXO_SERVICE_ID_DOWNLOAD, "/volume1"));
    struct stat st {};
    ASSERT_EQ(0, stat("/volume1/@download", &st));
    EXPECT_EQ(1024u, st.st_uid);
    EXPECT_EQ(100u, st.st_gid);
    EXPECT_EQ(0755u, st.st_mode & 07777);
    char target[64] = "";
    ASSERT_GT(readlink("/var/services/download", target, sizeof target), 0);
    EXPECT_STREQ("/volume1/@download", target);
    // The same volume with a valid link: nothing to do.
    ASSERT_EQ(0, rmdir("/volume1/@download"));
    ASSERT_EQ(0, mkdir("/volume1/@download", 0700));
    ASSERT_EQ(0, VEXOServiceSet(VEXO_SERVICE_ID_DOWNLOAD, "/volume1"));
    ASSERT_EQ(0, stat("/volume1/@download", &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    // A database folder on a fresh volume.
    ASSERT_EQ(0, VEXOServiceSet(VEXO_SERVICE_ID_PGSQL, "/volume2"));
    EXPECT_EQ(0, stat("/volume2/@database/pgsql", &st));
    // Removing a folder of a service: what its link points at goes.
    VEXO_SERVICE_SETTING s;
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_DOWNLOAD, &s));
    WriteText("/volume1/@download/f", "x");
    ASSERT_EQ(0, VEXOServiceShareRemove(&s));
    EXPECT_NE(0, stat("/volume1/@download", &st));
    EXPECT_EQ(0, VEXOServiceShareRemove(&s));  // nothing left to remove
    // A shared folder goes through the share delete, with its data.
    ASSERT_EQ(0, VEXOServiceSettingGet(VEXO_SERVICE_ID_PHOTO, &s));
    MkdirP("/volume1/Photo");
    WriteText("/volume1/Photo/p.jpg", "x");
    ASSERT_EQ(0, VEXOServiceShareRemove(&s));
    EXPECT_NE(0, stat("/volume1/Photo", &st));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOServiceShareRemove(&s));
    EXPECT_EQ(0x1400, VLIBCErrGet());
    // The share setter finds no volume for the path (the fixture has no volume spaces).
    EXPECT_EQ(-1, VEXOServiceSet(VEXO_SERVICE_ID_WEB, "/volume2"));
    EXPECT_TRUE(sb.SyslogHas("[600] failed to Set share"));
    EXPECT_EQ(-1, VEXOServiceSet(VEXO_SERVICE_ID_WEB, ""));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOServiceShareSetByName("Web"));  // the names are exact
}

// Another user's link in /var/services (a folder that older builds left open to all) never
// names what root removes; setting the link makes it root's and the folder root's alone.
TEST(ServiceData, AnotherUsersLinkSteersNoRemoval) {
    SERVICE_SANDBOX_BODY("support_download=\"yes\"\n");
    MkdirP("/srv/victim");
    WriteText("/srv/victim/keep", "x");
    mkdir("/var/services", 0777);
    ASSERT_EQ(0, chmod("/var/services", 0777));
    Link("/srv/victim", "/var/services/download");
    ASSERT_EQ(0, lchown("/var/services/download", 65534, 65534));
    VEXO_SERVICE_SETTING s;
    EXPECT_EQ(0, VEXOServiceSettingGet(VEXO_SERVICE_ID_DOWNLOAD, &s));
    EXPECT_STREQ("", s.link_target);
    EXPECT_EQ(0, VEXOServiceShareRemove(&s));
    struct stat st {};
    EXPECT_EQ(0, stat("/srv/victim/keep", &st));
    EXPECT_TRUE(sb.SyslogHas("/var/services/download is a link of user 65534: not followed"));
    // Set again: root's link, and the folder narrowed on its own descriptor.
    MkdirP("/volume1/@download");
    ASSERT_EQ(0, VEXOServiceLinkSet(VEXO_SERVICE_ID_DOWNLOAD, "/volume1/@download"));
    ASSERT_EQ(0, lstat("/var/services/download", &st));
    EXPECT_EQ(0u, st.st_uid);
    ASSERT_EQ(0, stat("/var/services", &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    // Made afresh it is 0755 whatever the umask.
    ASSERT_EQ(0, unlink("/var/services/download"));
    ASSERT_EQ(0, rmdir("/var/services"));
    const mode_t old = umask(0);
    EXPECT_EQ(0, VEXOServiceLinkSet(VEXO_SERVICE_ID_DOWNLOAD, "/volume1/@download"));
    umask(old);
    ASSERT_EQ(0, stat("/var/services", &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST(ServiceData, DatabaseMoveChecksTheRoomFirst) {
    SERVICE_SANDBOX_BODY("supportmysql=\"yes\"\n");
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=16m"));
    ASSERT_EQ(0, mount("tmpfs", "/volume2", "tmpfs", 0, "size=2m"));
    ASSERT_EQ(0, mount("tmpfs", "/volume3", "tmpfs", 0, "size=16m"));
    MkdirP("/volume1/@database/mysql/db");
    Fill("/volume1/@database/mysql/db/t1", 3 << 20);
    Fill("/volume1/@database/mysql/t2", 1000);
    Link("/volume1/@database/mysql", "/var/services/mysql");
    VEXO_SERVICE_SETTING s;
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_MYSQL, &s));

    // Too little room: 0x2500 before anything is copied.
    EXPECT_EQ(1, CheckTargetFolderSize("mysql", "@database", "/volume1", "/volume2"));
    EXPECT_EQ(0, CheckTargetFolderSize("mysql", "@database", "/volume1", "/volume3"));
    EXPECT_EQ(-1, CheckTargetFolderSize(nullptr, nullptr, "/volume1", "/volume2"));
    EXPECT_EQ(-1, VEXOServiceVolumeChange(&s, "/volume2"));
    EXPECT_EQ(0x2500, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to get check free space. [Volume /volume2] "));
    struct stat st {};
    EXPECT_NE(0, stat("/volume2/@database/mysql", &st));
    EXPECT_NE(0, stat("/volume2/@tmp", &st));

    // Room enough: copied through "@tmp", the old copy removed, the link moved.
    ASSERT_EQ(0, VEXOServiceSet(VEXO_SERVICE_ID_MYSQL, "/volume3"));
    EXPECT_EQ(std::string(1000, 'x'), ReadText("/volume3/@database/mysql/t2"));
    EXPECT_EQ(0, stat("/volume3/@database/mysql/db/t1", &st));
    EXPECT_EQ(3u << 20, static_cast<unsigned>(st.st_size));
    EXPECT_EQ(0, stat("/volume3/@tmp", &st));
    EXPECT_TRUE(st.st_mode & S_ISVTX) << "no other user renames the work folder there";
    EXPECT_NE(0, stat("/volume3/@tmp/mysql", &st));
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_MYSQL, &s));
    EXPECT_STREQ("/volume3", s.volume);
    // The old copy stays where the volume records do not say its volume may
    // be written (this /volume1 is no volume space), and goes where they do.
    EXPECT_EQ(0, VEXOVolumeIsWritable("/volume1"));
    EXPECT_EQ(0, stat("/volume1/@database/mysql/t2", &st));
    ASSERT_EQ(0, mount("tmpfs", "/volumeUSB1/usbshare", "tmpfs", 0, "size=16m"));
    ASSERT_EQ(1, VEXOVolumeIsWritable("/volumeUSB1/usbshare"));
    MkdirP("/volumeUSB1/usbshare/@database/mysql");
    Fill("/volumeUSB1/usbshare/@database/mysql/t3", 1000);
    snprintf(s.volume, sizeof s.volume, "/volumeUSB1/usbshare");
    ASSERT_EQ(0, VEXOServiceVolumeChange(&s, "/volume2"));
    EXPECT_EQ(std::string(1000, 'x'), ReadText("/volume2/@database/mysql/t3"));
    EXPECT_NE(0, stat("/volumeUSB1/usbshare/@database/mysql", &st));

    // Nothing to move: the folder is made on the new volume.
    ASSERT_EQ(0, VEXOServiceSettingGet(VEXO_SERVICE_ID_PGSQL, &s));
    snprintf(s.volume, sizeof s.volume, "/volume1");
    ASSERT_EQ(0, VEXOServiceVolumeChange(&s, "/volume3"));
    EXPECT_EQ(0, stat("/volume3/@database/pgsql", &st));
    EXPECT_EQ(-1, VEXOServiceVolumeChange(&s, "/tmp"));  // not a volume
}

TEST(ServiceData, DownloadFolderMovesToAUsbVolume) {
    SERVICE_SANDBOX_BODY("support_download=\"yes\"\n");
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=8m"));
    ASSERT_EQ(0, mount("tmpfs", "/volumeUSB1/usbshare", "tmpfs", 0, "size=8m"));
    MkdirP("/volume1/@download/part");
    WriteText("/volume1/@download/part/file", "bits");
    Link("/volume1/@download", "/var/services/download");
    ASSERT_EQ(0, VEXOServiceSet(VEXO_SERVICE_ID_DOWNLOAD, "/volumeUSB1/usbshare"));
    EXPECT_EQ("bits", ReadText("/volumeUSB1/usbshare/@download/part/file"));
    struct stat st {};
    EXPECT_NE(0, stat("/volume1/@download", &st));
    VEXO_SERVICE_SETTING s;
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_DOWNLOAD, &s));
    EXPECT_STREQ("/volumeUSB1/usbshare", s.volume);
    EXPECT_EQ(1, s.on_external);
}

TEST(ServiceData, HiddenFolderMoveBetweenInternalVolumesGoesThroughTheShareMove) {
    SERVICE_SANDBOX_BODY("support_download=\"yes\"\n");
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=8m"));
    ASSERT_EQ(0, mount("tmpfs", "/volume2", "tmpfs", 0, "size=8m"));
    MkdirP("/volume1/@download/part");
    WriteText("/volume1/@download/part/file", "bits");
    Link("/volume1/@download", "/var/services/download");
    // The share move needs the new volume's record (none here: no volume
    // space backs this /volume2): it refuses before copying, and the data
    // and the service's volume stay as they were.
    EXPECT_EQ(-1, VEXOServiceSet(VEXO_SERVICE_ID_DOWNLOAD, "/volume2"));
    EXPECT_EQ("bits", ReadText("/volume1/@download/part/file"));
    struct stat st {};
    EXPECT_NE(0, stat("/volume2/@download/part", &st));
    EXPECT_NE(0, stat("/volume2/@tmp/@download", &st));
    VEXO_SERVICE_SETTING s;
    ASSERT_EQ(1, VEXOServiceSettingGet(VEXO_SERVICE_ID_DOWNLOAD, &s));
    EXPECT_STREQ("/volume1", s.volume);
}

// A volume list made by hand: the search and the choice look only at it.
struct Volumes {
    std::vector<VEXOVOLINFOLIST> nodes;
    void Add(const char *path, int kind, int fsType, int writable) {
        VEXOVOLINFOLIST n{};
        n.info.kind = kind;
        n.info.fsType = fsType;
        n.info.mounted = 1;
        n.info.writable = writable;
        snprintf(n.info.szMountPath, sizeof n.info.szMountPath, "%s", path);
        nodes.push_back(n);
    }
    const VEXOVOLINFOLIST *get() {
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            nodes[i].pNext = &nodes[i + 1];
        }
        return nodes.empty() ? nullptr : &nodes[0];
    }
};

TEST(ServiceData, SearchAndChooseAmongVolumes) {
    SERVICE_SANDBOX_BODY("supportmysql=\"yes\"\nsupportraidcross=\"yes\"\n");
    Volumes v;
    v.Add("/volume1", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT4, 0);
    v.Add("/volume2", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT3, 1);
    v.Add("/volume3", VOLUME_TYPE_INTERNAL, FS_TYPE_EXT4, 1);
    v.Add("/volumeUSB1/usbshare", VOLUME_TYPE_USB, FS_TYPE_EXT4, 1);
    const VEXOVOLINFOLIST *list = v.get();
    VEXO_SERVICE_SETTING s;
    ASSERT_EQ(0, VEXOServiceSettingGet(VEXO_SERVICE_ID_MYSQL, &s));
    char buf[64];
    // The data where it is, on a volume that may hold it.
    MkdirP("/volume1/@database/mysql");
    MkdirP("/volume3/@database/mysql");
    EXPECT_EQ(1, VEXOServiceDataSearch(list, &s, buf, sizeof buf));
    EXPECT_STREQ("/volume3", buf);  // /volume1 is read-only
    EXPECT_EQ(-1, VEXOServiceDataSearch(list, &s, buf, 8));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    ASSERT_EQ(0, rmdir("/volume3/@database/mysql"));
    EXPECT_EQ(0, VEXOServiceDataSearch(list, &s, buf, sizeof buf));
    // Nowhere yet: the first volume that fits.
    EXPECT_EQ(1, VEXOServiceNewVolumeDecide(list, &s, buf, sizeof buf));
    EXPECT_STREQ("/volume2", buf);
    EXPECT_EQ(-1, VEXOServiceNewVolumeDecide(list, &s, buf, 8));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    s.excluded_fs = 503;  // ext4 only
    EXPECT_EQ(1, VEXOServiceNewVolumeDecide(list, &s, buf, sizeof buf));
    EXPECT_STREQ("/volume3", buf);
    s.volume_kinds = VOLUME_TYPE_USB;
    EXPECT_EQ(1, VEXOServiceNewVolumeDecide(list, &s, buf, sizeof buf));
    EXPECT_STREQ("/volumeUSB1/usbshare", buf);
    // Without RAIDs across units an internal volume needs a space on internal
    // disks only: here no space holds them, and the USB volume is taken.
    WriteText("/etc.defaults/vexoinfo.conf", std::string(accounttest::kFactory) + "supportmysql=\"yes\"\n");
    s.volume_kinds = VOLUME_TYPE_INTERNAL | VOLUME_TYPE_USB;
    s.excluded_fs = 0;
    EXPECT_EQ(1, VEXOServiceNewVolumeDecide(list, &s, buf, sizeof buf));
    EXPECT_STREQ("/volumeUSB1/usbshare", buf);
    s.volume_kinds = VOLUME_TYPE_SATA;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VEXOServiceNewVolumeDecide(list, &s, buf, sizeof buf));
    EXPECT_EQ(0x8300, VLIBCErrGet());
    // A shared folder: the folder that holds the share.
    ASSERT_EQ(0, VEXOServiceSettingGet(VEXO_SERVICE_ID_PHOTO, &s));
    EXPECT_EQ(1, VEXOServiceDataSearch(list, &s, buf, sizeof buf));
    EXPECT_STREQ("/volume1", buf);
    s.share_type = 7;
    EXPECT_EQ(-1, VEXOServiceDataSearch(list, &s, buf, sizeof buf));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

}  // namespace
