// Writing the space map in the sandbox: shapes of spaces written and read back, one small map
// and its dated copy byte for byte, the dated copies pruned, and a full /tmp/space.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/hostile_texts.h"
#include "space_map_fixture.h"
#include "vexo/space.h"
#include "vexo/space_lock.h"
#include "vexo/space_map.h"
#include "vexo/space_meta.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/lock.h"

namespace {

constexpr char kWeird[] = "a\"b&<c";  // a LUN name holding every character markup gives meaning

struct RaidSpec {
    std::string path;
    uint32_t level;
    std::string uuid;
    int spares = 0;
    std::vector<std::pair<std::string, int>> members = {};  // path, status
};

// Builds an array record by hand, with the version fixed at 1.2. The caller owns the result, or
// hands it on by pushing it to a list.
RAID_INFO *Raid(const RaidSpec &s) {
    RAID_INFO *r = VEXORaidInfoAlloc();
    snprintf(r->szDevPath, sizeof r->szDevPath, "%s", s.path.c_str());
    // Takes the number out of the path, so "/dev/md3" gives 3. Another form of path leaves mdNum
    // as the allocator set it.
    sscanf(r->szDevPath, "/dev/md%d", &r->mdNum);
    snprintf(r->szUuid, sizeof r->szUuid, "%s", s.uuid.c_str());
    r->level = s.level;
    r->majorVersion = 1;
    r->minorVersion = 2;
    r->spareDisks = s.spares;
    // tail points at the link to be filled next: first pDisks, then the pNext of the last member.
    // That keeps the members in the order given without a special case for the first one.
    RAID_DISK_LIST **tail = &r->pDisks;
    int slot = 0;
    for (const auto &[path, status] : s.members) {
        // The zeroed memory leaves pNext null, which ends the list after the last member.
        auto *d = static_cast<RAID_DISK_LIST *>(calloc(1, sizeof(RAID_DISK_LIST)));
        snprintf(d->szDevPath, sizeof d->szDevPath, "%s", path.c_str());
        d->status = status;
        // Slots count up from 0 in the order of the members, so in the byte-for-byte test sda5
        // gets slot 0 and sdk5 slot 1.
        d->slot = slot++;
        *tail = d;
        tail = &d->pNext;
    }
    return r;
}

struct LvSpec {
    int type;
    std::string ref;
    std::string name;
};

struct SpaceSpec {
    std::string spacePath;
    std::string reference;  // as the dump gives it
    int type;
    std::vector<RaidSpec> raids;
    std::string vgPath = "";  // "": no group
    std::vector<LvSpec> lvs = {};
};

// Turns a description into a fresh space record. The caller must free it or push it to a list that
// is freed, which the tests do mostly through Spaces.
SPACE_INFO *Make(const SpaceSpec &s) {
    SPACE_INFO *p = VEXOSpaceInfoAlloc();
    snprintf(p->szSpacePath, sizeof p->szSpacePath, "%s", s.spacePath.c_str());
    snprintf(p->szReferencePath, sizeof p->szReferencePath, "%s", s.reference.c_str());
    p->spaceType = s.type;
    for (const RaidSpec &r : s.raids) {
        VEXORaidListPush(&p->pRaidList, Raid(r));
    }
    if (!s.vgPath.empty()) {
        LVM_VG_INFO *vg = VEXOLvmVgInfoAlloc();
        snprintf(vg->szPath, sizeof vg->szPath, "%s", s.vgPath.c_str());
        // The 5 skips "/dev/", so "/dev/vg1" gives the name "vg1". A group path in a test
        // therefore has to start with "/dev/".
        snprintf(vg->szName, sizeof vg->szName, "%s", s.vgPath.c_str() + 5);
        // Reads the name set just above, so the order matters: vg1 gets the id "UUID-vg1", which
        // the expected texts spell out.
        snprintf(vg->szUuid, sizeof vg->szUuid, "UUID-%s", vg->szName);
        // One physical volume for each array: the pool on md3 and md4 gets 2.
        vg->designedPvCount = int(s.raids.size());
        vg->normal = 1;
        vg->ullTotalSize = 8000000000000ULL;  // beyond 32 bits
        vg->ullFreeSize = 1000;
        vg->ullPeSize = 4194304;
        for (const LvSpec &l : s.lvs) {
            LVM_LV_INFO *lv = VEXOLvmLvInfoAlloc();
            lv->type = l.type;
            snprintf(lv->szRefPath, sizeof lv->szRefPath, "%s", l.ref.c_str());
            snprintf(lv->szName, sizeof lv->szName, "%s", l.name.c_str());
            // Joins the group's path and the volume's name, both of which must be set by now:
            // "/dev/vg1" and "volume_1" give "/dev/vg1/volume_1".
            snprintf(lv->szDevPath, sizeof lv->szDevPath, "%s/%s", vg->szPath, lv->szName);
            VEXOLvmLvInfoListPush(&vg->pLvList, lv);
        }
        p->pVg = vg;
    }
    return p;
}

// Frees the list when the scope ends, also when a failed ASSERT leaves the test early. It must not
// be copied, since both copies would free the same records. A list that was never filled passes
// null to the free function.
struct Spaces {
    SPACE_INFO *p = nullptr;
    ~Spaces() { VEXOSpaceInfoFree(p); }
};

// What the reader gives back of a record, as text.
std::string Describe(const SPACE_INFO *s) {
    // Flattens a record to one line so that a mismatch shows at a glance. Member disks, spare
    // counts and the group's and volumes' bare names are left out, so a difference in those goes
    // unseen here.
    std::string t = std::string(s->szSpacePath) + " type " + std::to_string(s->spaceType) + " ref [" +
                    s->szReferencePath + "]";
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        t += " raid " + std::string(n->pInfo->szDevPath) + " " + n->pInfo->szUuid + " " +
             std::to_string(n->pInfo->level);
    }
    if (const LVM_VG_INFO *vg = s->pVg) {
        t += " vg " + std::string(vg->szPath) + " " + vg->szUuid + " " + std::to_string(vg->designedPvCount) + " " +
             std::to_string(vg->normal) + " " + std::to_string(vg->ullTotalSize) + " " +
             std::to_string(vg->ullFreeSize) + " " + std::to_string(vg->ullPeSize);
        for (const LVM_LV_INFO *lv = vg->pLvList; lv; lv = lv->pNext) {
            t += " lv " + std::to_string(lv->type) + " [" + lv->szRefPath + "] " + lv->szDevPath;
        }
    }
    return t;
}

// Entries starting with a dot are skipped, and the names are sorted because readdir promises no
// order. A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> Dir(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> DatedCopies() {
    std::vector<std::string> v;
    for (const std::string &n : Dir("/etc/space")) {
        // A search from the end that may only match at position 0 is a test of the prefix. The
        // folder "space_history_folder" fails on the ending and the file "space_history" on its
        // missing underscore, so neither counts as a dated copy.
        if (n.rfind("space_history_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".xml") {
            v.push_back(n);
        }
    }
    return v;
}

TEST(SpaceMapWrite, ShapesReadBackAsWritten) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    const RaidSpec md3{"/dev/md3", RAID_LEVEL_5, "R3"};
    // The one spare goes into the level text of the map, as in "raid1+spare" further down. The
    // reader has to drop that suffix again: the expected level is 4 for md4 just as for md3.
    const RaidSpec md4{"/dev/md4", RAID_LEVEL_5, "R4", 1};
    struct Case {
        const char *what;
        SpaceSpec space;
        // Not always what was written: "@ssd_cache:/volume1" comes back as "/volume1" with type 8,
        // and the volume on its own group comes back without its logical volume.
        std::string readBack;
    } cases[] = {
        {"a pool with a volume and a LUN",
         {"/dev/vg1", "@storage_pool", SPACE_TYPE_POOL, {md3, md4}, "/dev/vg1",
          {{SPACE_TYPE_VOLUME, "/volume1", "volume_1"}, {SPACE_TYPE_ISCSI, "lun-1", "iscsi_1"}}},
         "/dev/vg1 type 4 ref [@storage_pool] raid /dev/md3 R3 4 raid /dev/md4 R4 4 vg /dev/vg1 UUID-vg1 2 1 "
         "8000000000000 1000 4194304 lv 1 [/volume1] /dev/vg1/volume_1 lv 2 [lun-1] /dev/vg1/iscsi_1"},
        {"a volume on md2 without a group",
         {"/dev/md2", "/volume1", SPACE_TYPE_VOLUME, {{"/dev/md2", RAID_LEVEL_1, "R2"}}},
         "/dev/md2 type 1 ref [/volume1] raid /dev/md2 R2 2"},
        {"a volume on its own group",
         {"/dev/vg3/lv", "/volume3", SPACE_TYPE_VOLUME, {{"/dev/md8", RAID_LEVEL_6, "R8"}}, "/dev/vg3",
          {{SPACE_TYPE_VOLUME, "/volume3", "lv"}}},
         "/dev/vg3/lv type 1 ref [/volume3] raid /dev/md8 R8 8 vg /dev/vg3 UUID-vg3 1 1 8000000000000 1000 4194304"},
        {"an SSD cache", {"/dev/md5", "@ssd_cache:/volume1", SPACE_TYPE_SSD_CACHE, {{"/dev/md5", RAID_LEVEL_0, "R5"}}},
         "/dev/md5 type 8 ref [/volume1] raid /dev/md5 R5 1"},
        {"unused space", {"/dev/md6", "@unused", SPACE_TYPE_UNUSED, {{"/dev/md6", RAID_LEVEL_LINEAR, "R6"}}},
         "/dev/md6 type 16 ref [@unused] raid /dev/md6 R6 32"},
        {"a LUN named with markup characters", {"/dev/md7", kWeird, SPACE_TYPE_ISCSI, {{"/dev/md7", RAID_LEVEL_10, "R7"}}},
         "/dev/md7 type 2 ref [a\"b&<c] raid /dev/md7 R7 16"},
        {"a pool LUN named with markup characters",
         {"/dev/vg9", "@storage_pool", SPACE_TYPE_POOL, {md3}, "/dev/vg9", {{SPACE_TYPE_ISCSI, kWeird, "iscsi_2"}}},
         "/dev/vg9 type 4 ref [@storage_pool] raid /dev/md3 R3 4 vg /dev/vg9 UUID-vg9 1 1 8000000000000 1000 "
         "4194304 lv 2 [a\"b&<c] /dev/vg9/iscsi_2"},
    };
    Spaces all;
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Spaces one;
        one.p = Make(c.space);
        ASSERT_EQ(SpaceMapFileWrite(one.p, nullptr), 0);
        Spaces back;
        ASSERT_EQ(SpaceMapFileParse(SPACE_MAP_FILE, &back.p), 1);
        EXPECT_EQ(Describe(back.p), c.readBack);
        // A second record is made for the big list. The first one belongs to the Spaces of this
        // round, and sharing it would free it twice.
        VEXOSpaceInfoPush(&all.p, Make(c.space));
        expected.push_back(c.readBack);
    }
    // All of them in one map, in list order; the markup in a name injects no element.
    ASSERT_EQ(SpaceMapFileWrite(all.p, nullptr), 0);
    Spaces back;
    ASSERT_EQ(SpaceMapFileParse(SPACE_MAP_FILE, &back.p), int(expected.size()));
    std::vector<std::string> got;
    for (const SPACE_INFO *s = back.p; s; s = s->pNext) {
        got.push_back(Describe(s));
    }
    // Comparing the whole vectors checks the order as well as the records, and shows that no space
    // changes when others stand beside it.
    EXPECT_EQ(got, expected);
    // Looks at the raw text too, because a writer and a reader that both left out the escapes
    // might still agree with each other. The quote, the ampersand and the less-than sign each have
    // to appear as an entity.
    EXPECT_NE(coretest::ReadText(SPACE_MAP_FILE).find("reference=\"a&quot;b&amp;&lt;c\" >"), std::string::npos);
    EXPECT_FALSE(sb.Exists("/tmp/space/space_mapping.xml.tmp"));

    // A link left at the temporary name is replaced, not followed.
    ASSERT_EQ(symlink("/etc/elsewhere", "/tmp/space/space_mapping.xml.tmp"), 0);
    ASSERT_EQ(SpaceMapFileWrite(all.p, nullptr), 0);
    // Had the write gone through the link, the target would have been created.
    EXPECT_FALSE(sb.Exists("/etc/elsewhere"));
    EXPECT_FALSE(sb.Exists("/tmp/space/space_mapping.xml.tmp"));
}

// Checks the exact text of both files the writer leaves: the map, which has no member disks, and
// the dated copy, which has them.
TEST(SpaceMapWrite, MapAndDatedCopyByteForByte) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    sb.WriteFile(disktest::kFactory, "internalportcfg=0xffff\nusbportcfg=0xff0000\nsupportraid=\"yes\"\n");
    sb.MakeDir("/sys/class/scsi_host");
    // sda is the one disk that exists here. sdk is missing on purpose, so that its member sdk5
    // cannot be looked up.
    sb.AddBlockDevice("/dev/sda", vexotest::BootFs::kNone, 2);
    sb.WriteFile("/sys/block/sda/device/model", "WDC WD40EFRX-68N\n");
    VEXO_SANDBOX_BODY(sb);

    // A known mask for the mode checks below. The old one is kept and put back after the write.
    const mode_t old = umask(022);
    Spaces spaces;
    spaces.p = Make({"/dev/md2", "/volume1", SPACE_TYPE_VOLUME,
                     {{"/dev/md2", RAID_LEVEL_1, "U-2", 1, {{"/dev/sda5", RAID_DISK_IN_SYNC}, {"/dev/sdk5", RAID_DISK_SPARE}}}}});
    // The pool's member has the status RAID_DISK_SPARE_SLOT, which the copy must show as
    // "rebuilding", while the in-sync member of md2 shows as "normal". Its spare count is 0, so
    // the level stays a plain "raid5".
    VEXOSpaceInfoPush(&spaces.p, Make({"/dev/vg1", "@storage_pool", SPACE_TYPE_POOL,
                                       {{"/dev/md3", RAID_LEVEL_5, "U-3", 0, {{"/dev/sda6", RAID_DISK_SPARE_SLOT}}}},
                                       "/dev/vg1",
                                       {{SPACE_TYPE_VOLUME, "/volume2", "volume_2"}}}));
    SPACE_META *metas = VEXOSpaceMetaAlloc();
    snprintf(metas->szName, sizeof metas->szName, "/dev/md2");
    snprintf(metas->szDesc, sizeof metas->szDesc, "data");
    ASSERT_EQ(SpaceMapFileWrite(spaces.p, metas), 0);
    VEXOSpaceMetaFree(metas);
    umask(old);

    // The expected text is cut in three just after the opening tag of each raid element. The map
    // is the three parts joined; the dated copy has a disks element in each of the two gaps.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<spaces>\n"
                             "\t<space path=\"/dev/md2\" reference=\"/volume1\" >\n"
                             "\t\t<device>\n"
                             "\t\t\t<raid path=\"/dev/md2\" uuid=\"U-2\" level=\"raid1+spare\" version=\"1.2\">\n";
    const std::string middle = "\t\t\t</raid>\n"
                               "\t\t</device>\n"
                               "\t\t<reference>\n"
                               "\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/md2\">\n"
                               "\t\t\t</volume>\n"
                               "\t\t</reference>\n"
                               "\t</space>\n"
                               "\t<space path=\"/dev/vg1\" reference=\"@storage_pool\" >\n"
                               "\t\t<device>\n"
                               "\t\t\t<lvm path=\"/dev/vg1\" uuid=\"UUID-vg1\" designed_pv_counts=\"1\" status=\"normal\" "
                               "total_size=\"8000000000000\" free_size=\"1000\" pe_size=\"4194304\">\n"
                               "\t\t\t\t<raids>\n"
                               "\t\t\t\t\t<raid path=\"/dev/md3\" uuid=\"U-3\" level=\"raid5\" version=\"1.2\">\n";
    const std::string tail = "\t\t\t\t\t</raid>\n"
                             "\t\t\t\t</raids>\n"
                             "\t\t\t</lvm>\n"
                             "\t\t</device>\n"
                             "\t\t<reference>\n"
                             "\t\t\t<volumes>\n"
                             "\t\t\t\t<volume path=\"/volume2\" dev_path=\"/dev/vg1/volume_2\">\n"
                             "\t\t\t\t</volume>\n"
                             "\t\t\t</volumes>\n"
                             "\t\t\t<iscsitrgs>\n"
                             "\t\t\t</iscsitrgs>\n"
                             "\t\t</reference>\n"
                             "\t</space>\n"
                             "</spaces>\n";
    EXPECT_EQ(coretest::ReadText(SPACE_MAP_FILE), head + middle + tail);

    // The dated copy carries the members; one whose disk cannot be read is left out.
    const std::vector<std::string> copies = DatedCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The name carries the time of writing, which the test cannot know, so its length is compared
    // with that of a sample, 33 characters.
    EXPECT_EQ(copies[0].size(), std::string("space_history_20261215_233000.xml").size());
    EXPECT_EQ(coretest::ReadText("/etc/space/" + copies[0]),
              head +
                  "\t\t\t\t<disks>\n"
                  "\t\t\t\t\t<disk status=\"normal\" dev_path=\"/dev/sda5\" model=\"WDC WD40EFRX-68N\" serial=\"\" "
                  "partition_version=\"0\" slot=\"0\">\n"
                  "\t\t\t\t\t</disk>\n"
                  "\t\t\t\t</disks>\n" +
                  middle +
                  "\t\t\t\t\t\t<disks>\n"
                  "\t\t\t\t\t\t\t<disk status=\"rebuilding\" dev_path=\"/dev/sda6\" model=\"WDC WD40EFRX-68N\" "
                  "serial=\"\" partition_version=\"0\" slot=\"0\">\n"
                  "\t\t\t\t\t\t\t</disk>\n"
                  "\t\t\t\t\t\t</disks>\n" +
                  tail);
    EXPECT_TRUE(sb.SyslogHas("failed to get disk info: [/dev/sdk5]"));
    // The serial number cannot be read from this disk. That is logged and gives serial="", but
    // unlike sdk5 the member stays in the copy.
    EXPECT_TRUE(sb.SyslogHas("SmartFirmAndSerialRead failed"));
    struct stat st;
    ASSERT_EQ(stat("/etc/space", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The folder of the map leaves the umask at 0; the map and the copy are still not writable by all.
    ASSERT_EQ(stat(SPACE_MAP_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(("/etc/space/" + copies[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(coretest::ReadText(SPACE_META_FILE), "[/dev/md2]\n\t desc=\"data\"\n\t reuse_space_id=\"\"\n");
    // Neither a temporary file nor anything else with a visible name may be left beside the two
    // files.
    EXPECT_EQ(Dir("/tmp/space"), (std::vector<std::string>{"space_mapping.xml", "space_meta.status"}));
}

TEST(SpaceMapWrite, DatedCopiesPrunedToTheTwentyGreatestNames) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    std::vector<std::string> old;
    for (int i = 0; i < 25; ++i) {
        // The two-digit counter makes the order by name the same as the order by number, from 00
        // to 24.
        char name[64];
        snprintf(name, sizeof name, "space_history_20200101_0000%02d.xml", i);
        old.emplace_back(name);
        sb.WriteFile(std::string("/etc/space/") + name, "old\n");
    }
    sb.MakeDir("/etc/space/space_history_folder");  // not a regular file
    sb.WriteFile("/etc/space/space_history", "");   // 13 characters
    sb.WriteFile("/etc/space/vspace_layer.conf", "");
    VEXO_SANDBOX_BODY(sb);

    Spaces spaces;
    spaces.p = Make({"/dev/md2", "/volume1", SPACE_TYPE_VOLUME, {{"/dev/md2", RAID_LEVEL_1, "U-2"}}});
    ASSERT_EQ(SpaceMapFileWrite(spaces.p, nullptr), 0);
    // 25 old copies and the new one make 26, and 20 may stay, so the six smallest names, 00 to 05,
    // go. That leaves 19 old ones and the new one.
    std::vector<std::string> expected(old.begin() + 6, old.end());
    const std::vector<std::string> copies = DatedCopies();
    ASSERT_EQ(copies.size(), 20u);
    expected.push_back(copies.back());  // the new copy has the greatest name
    EXPECT_EQ(copies, expected);
    EXPECT_TRUE(sb.Exists("/etc/space/space_history_folder"));
    EXPECT_TRUE(sb.Exists("/etc/space/space_history"));
    EXPECT_TRUE(sb.Exists("/etc/space/vspace_layer.conf"));
}

// Names of every kind: a map libxml2 cannot parse is never written (the old
// map and no dated copy stay, -1); every other name, line breaks included,
// comes back from the reader unchanged, and xmllint reads both files.
TEST(SpaceMapWrite, NamesXmlCannotHoldKeepTheOldMap) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const std::string oldMap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n";
    for (const vexotest::HostileText &h : vexotest::HostileTexts()) {
        SCOPED_TRACE(h.what);
        // Copies from the round before are removed, so that both the check for none and the check
        // for one count this round alone.
        for (const std::string &n : DatedCopies()) {
            unlink(("/etc/space/" + n).c_str());
        }
        // The folder has to exist before the old map can be written into it. The map is put back
        // in every round, because a round that succeeds replaces it.
        ASSERT_EQ(VEXOSpaceTmpFolderCreate(), 0);
        coretest::WriteText(SPACE_MAP_FILE, oldMap);
        Spaces one;
        one.p = Make({"/dev/vg9", "@storage_pool", SPACE_TYPE_POOL, {{"/dev/md3", RAID_LEVEL_5, "R3"}}, "/dev/vg9",
                      {{SPACE_TYPE_ISCSI, h.text, "iscsi_2"}}});
        // The name is taken from the record and not from h.text, since the copy into the fixed
        // field may have cut it short.
        const std::string stored = one.p->pVg->pLvList->szRefPath;  // as the record holds it
        if (h.NoXmlText()) {
            EXPECT_EQ(SpaceMapFileWrite(one.p, nullptr), -1);
            EXPECT_EQ(coretest::ReadText(SPACE_MAP_FILE), oldMap);
            EXPECT_TRUE(DatedCopies().empty());
            EXPECT_FALSE(sb.Exists("/tmp/space/space_mapping.xml.tmp"));
            continue;
        }
        ASSERT_EQ(SpaceMapFileWrite(one.p, nullptr), 0);
        ASSERT_EQ(DatedCopies().size(), 1u);
        for (const std::string &file : {std::string(SPACE_MAP_FILE), "/etc/space/" + DatedCopies()[0]}) {
            // A second opinion from outside the project's own reader: xmllint exits with 0 if the
            // file is well formed.
            vexotest::RunResult r = sb.Run({"/usr/bin/xmllint", "--noout", file});
            EXPECT_EQ(r.exit_code, 0) << file << "\n" << r.err;
        }
        Spaces back;
        ASSERT_EQ(SpaceMapFileParse(SPACE_MAP_FILE, &back.p), 1);
        ASSERT_TRUE(back.p->pVg && back.p->pVg->pLvList);
        // The reader keeps what its field holds of a long name.
        const std::string got = back.p->pVg->pLvList->szRefPath;
        // The reader may shorten a name, but not below 255 characters. With 300 stored and 255
        // read, the first 255 must match; with 300 stored and 100 read, the 100 are compared with
        // 255 and the test fails.
        EXPECT_EQ(got, stored.substr(0, std::max(got.size(), std::min<size_t>(stored.size(), 255))));
    }
}

TEST(SpaceMapWrite, FullTmpSpaceKeepsTheOldMap) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(mkdir("/tmp/space", 0755), 0);
    // A file system of 4 KiB mounted over the folder. The old map is written after the mount, so
    // it lies on the small file system and takes up room there.
    ASSERT_EQ(mount("full", "/tmp/space", "tmpfs", 0, "size=4k"), 0) << strerror(errno);
    const std::string oldMap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n";
    coretest::WriteText(SPACE_MAP_FILE, oldMap);
    Spaces spaces;
    for (int md = 2; md < 60; ++md) {  // far more than one page
        const std::string path = "/dev/md" + std::to_string(md);
        VEXOSpaceInfoPush(&spaces.p, Make({path, "/volume" + std::to_string(md), SPACE_TYPE_VOLUME,
                                           {{path, RAID_LEVEL_1, std::string(40, 'u')}}}));
    }
    // The write runs out of space part way. It must report -1, leave the old map whole, remove its
    // temporary file and make no dated copy.
    EXPECT_EQ(SpaceMapFileWrite(spaces.p, nullptr), -1);
    EXPECT_EQ(coretest::ReadText(SPACE_MAP_FILE), oldMap);
    EXPECT_EQ(Dir("/tmp/space"), std::vector<std::string>{"space_mapping.xml"});
    EXPECT_TRUE(DatedCopies().empty());
    // The lock was given back: another process gets it at once.
    EXPECT_EQ(disktest::InChild([] { return VLIBCFileLock(VLIBC_LOCK_SPACE | VLIBC_LOCK_EX, 0); }), 0);
    umount("/tmp/space");
}

// The current map: a pool on md3 carrying a volume, a volume on md2, unused disks on md4 and an
// SSD cache on md5.
const std::string kCurrentMap =
    maptest::Map(maptest::Space("/dev/vg1", "@storage_pool",
                                maptest::Lvm("/dev/vg1", "VG1", 1, "4000", "0",
                                             maptest::Raid("/dev/md3", "R3", "raid5", 5)),
                                maptest::Volumes({{"/volume2", "/dev/vg1/volume_2"}})) +
                 maptest::VolumeSpace("/dev/md2", "R2", "raid1", "/volume1") +
                 maptest::ArraySpace("/dev/md4", "@unused", "R4", "raid1") +
                 maptest::ArraySpace("/dev/md5", "@ssd_cache:/volume1", "R5", "raid0"));

TEST(SpaceMapRebuild, SpacesTakenOverFromTheCurrentMap) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    std::vector<raidtest::Array> arrays;
    for (int md : {2, 3, 4, 5}) {
        raidtest::Array a;
        a.md = md;
        a.level = md == 3 ? 5 : md == 5 ? 0 : 1;
        a.raidDisks = a.activeDisks = md == 3 ? 3 : 2;
        // md3 has the fifth partitions. The others take partition md + 4, so md2 gets sda6 and
        // sdb6, md4 the eighth and md5 the ninth, and no partition is in two arrays.
        a.members = md == 3 ? raidtest::Members({"sda5", "sdb5", "sdc5"})
                            : raidtest::Members({"sda" + std::to_string(md + 4), "sdb" + std::to_string(md + 4)});
        arrays.push_back(a);
    }
    raidtest::PlaceArrays(sb, arrays);
    sb.AddDiskDevice("/dev/mapper/vg1-volume_2", 2048);
    sb.WriteFile(SPACE_MAP_FILE, kCurrentMap);
    VEXO_SANDBOX_BODY(sb);

    Spaces holding;  // a new list that already has /dev/vg1
    // This record has neither arrays nor a group, so it can be matched with the pool by its own
    // fields alone, such as its space path.
    holding.p = Make({"/dev/vg1", "@storage_pool", SPACE_TYPE_POOL, {}});
    struct Case {
        const char *what;
        const char *md;
        const SPACE_INFO *newList;
        // 1 means a space was taken over, 0 that there is none to take and -1, tested at the end,
        // that the current map could not be read.
        int rc;
        std::string taken;  // space path, type and reference
    } cases[] = {
        {"the pool of an array", "/dev/md3", nullptr, 1, "/dev/vg1 4 @storage_pool"},
        {"the pool is in the new list; its volume lives on the pool's device", "/dev/md3", holding.p, 0, ""},
        {"a volume on its own array keeps its reference", "/dev/md2", nullptr, 1, "/dev/md2 1 /volume1"},
        {"unused disks", "/dev/md4", nullptr, 1, "/dev/md4 16 @unused"},
        {"an SSD cache gets the bare mark", "/dev/md5", nullptr, 1, "/dev/md5 8 @ssd_cache"},
        {"an array that no space has", "/dev/md9", nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing but the device path is filled in, so that is all the lookup has to find the
        // array's space by.
        RAID_INFO *raid = VEXORaidInfoAlloc();
        snprintf(raid->szDevPath, sizeof raid->szDevPath, "%s", c.md);
        SPACE_INFO *space = nullptr;
        EXPECT_EQ(SpaceSplitFromOldMap(raid, c.newList, &space), c.rc);
        if (c.rc == 1) {
            ASSERT_NE(space, nullptr);
            EXPECT_EQ(std::string(space->szSpacePath) + " " + std::to_string(space->spaceType) + " " +
                          space->szReferencePath,
                      c.taken);
            // The space handed back must stand alone. A link left to its old neighbours would make
            // the free below reach records that are not the caller's.
            EXPECT_EQ(space->pNext, nullptr);
            EXPECT_NE(space->pRaidList, nullptr);
        } else {
            EXPECT_EQ(space, nullptr);
        }
        VEXOSpaceInfoFree(space);
        VEXORaidInfoFree(raid);
    }
    // An unreadable map: the current spaces cannot be listed.
    coretest::WriteText(SPACE_MAP_FILE, "<spaces>");
    RAID_INFO *raid = VEXORaidInfoAlloc();
    snprintf(raid->szDevPath, sizeof raid->szDevPath, "/dev/md2");
    SPACE_INFO *space = nullptr;
    // The map was just replaced by an element that is never closed, which is not well-formed XML.
    // The result must differ from 0, or a broken map would look like one without a space for the
    // array.
    EXPECT_EQ(SpaceSplitFromOldMap(raid, nullptr, &space), -1);
    const std::vector<std::string> texts = sb.SyslogTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string &t) { return t.rfind("failed to enum pool. [0x", 0) == 0; }));
    VEXORaidInfoFree(raid);
}

TEST(SpaceMapRebuild, SplitFromList) {
    Spaces list;
    for (const char *path : {"/dev/md2", "/dev/md3", "/dev/md4"}) {
        // The checks below rely on a push adding at the end: the list reads md2, md3, md4, with
        // md3 in the middle.
        VEXOSpaceInfoPush(&list.p, Make({path, "/volume1", SPACE_TYPE_VOLUME, {}}));
    }
    SPACE_INFO *middle = list.p->pNext;
    SPACE_INFO *stranger = Make({"/dev/md9", "/volume9", SPACE_TYPE_VOLUME, {}});
    // A record that is not in the list gives null, and the list has to stay as it was for the
    // steps that follow.
    EXPECT_EQ(VEXOSpaceSplitFromList(&list.p, stranger), nullptr);
    EXPECT_EQ(VEXOSpaceSplitFromList(&list.p, middle), middle);
    EXPECT_EQ(middle->pNext, nullptr);
    EXPECT_STREQ(list.p->pNext->szSpacePath, "/dev/md4");
    SPACE_INFO *head = list.p;
    // Taking out the first record has to move the caller's head pointer, which is why its address
    // is passed. With md3 gone already, the head is then md4.
    EXPECT_EQ(VEXOSpaceSplitFromList(&list.p, head), head);
    EXPECT_STREQ(list.p->szSpacePath, "/dev/md4");
    EXPECT_EQ(VEXOSpaceSplitFromList(nullptr, head), nullptr);
    EXPECT_EQ(VEXOSpaceSplitFromList(&list.p, nullptr), nullptr);
    // Records that were split off no longer belong to the list, so each is freed by hand, as is
    // the stranger that never was in it. md4 is left to the destructor of Spaces.
    VEXOSpaceInfoFree(middle);
    VEXOSpaceInfoFree(head);
    VEXOSpaceInfoFree(stranger);
}

}  // namespace
