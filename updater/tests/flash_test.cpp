// The flash-memory image functions.  The pure ones run directly; the rest run
// inside the test sandbox, where /dev/mtd0 to /dev/mtd7 are plain files of the
// partitions' sizes (dd and the copies write them for real) and the flash
// driver stand-in (tests/mtdshim) answers the geometry and the partition-table
// requests from a fixture layout.  dd, rm, mkdir, cp and cksum are the real
// programs behind recorders of their argument vectors.
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/appliance.h"
#include "tools/device_shim.h"
#include "vexo/flash.h"
#include "vexo/updater.h"

namespace {

using vexotest::Sandbox;

// The update directory: a blank and both quotes in its name.
const std::string kUpd = "/upd@te/a b\"c'd";
constexpr char kShimLog[] = "/tmp/mtd.log";
constexpr char kLayout[] = "/tmp/mtd.layout";
constexpr char kAnswers[] = "/tmp/mtd.answers";
constexpr char kArgvLog[] = "/tmp/argv.log";
constexpr uint32_t kEb = 4096;

struct Part {
    const char *name;
    const char *file;
    uint32_t blocks;
    uint32_t used;
};

// The unit: boot loader, kernel, ram disk and a user partition, then the
// reserved partitions.  32 erase blocks of 4096 bytes.
const Part kParts[UPDT_FLASH_PARTS] = {
    {"RedBoot", "RedBoot.msys", 4, 10000}, {"zImage", "zImage", 8, 20000},
    {"rd.gz", "rd.gz", 8, 15000},          {"user", "user.img", 6, 4096},
    {"vendor", "vender", 1, 100},          {"vexocfg", "vexocfg.img", 2, 5000},
    {"RedBoot Config", "redboot.cfg", 1, 50}, {"FIS Directory", "fis.dir", 2, 300},
};

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Spit(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string Payload(const std::string &tag, size_t size) {
    std::string s;
    for (size_t i = 0; s.size() < size; ++i) {
        s += tag + ":" + std::to_string(i * 7919 % 1000) + "\n";
    }
    s.resize(size);
    return s;
}

std::string Dev(int i) { return "/dev/mtd" + std::to_string(i); }
std::string InUpd(const std::string &rel) { return kUpd + "/" + rel; }
std::string Saved(int i) { return InUpd(std::string("b@ckup/mtd_") + kParts[i].name); }

// What the partitions hold before the update: the boot loader's used bytes,
// then erased flash.
std::string OldContent(int i) {
    std::string s = Payload("old" + std::to_string(i), kParts[i].used);
    s.resize(kParts[i].blocks * kEb, '\xFF');
    return s;
}

void SetImageTable() {
    gUpdt.cImages = UPDT_IMAGE_ROWS;
    for (int i = 0; i < UPDT_IMAGE_ROWS; ++i) {
        gUpdt.images[i] = UPDT_IMAGE_INFO{kParts[i].name, kParts[i].file, 0, 0, 0, 0, 0, 0, 0};
    }
}

// The flash as it was, the driver's layout, the patch folder emptied.
void ResetUnit() {
    std::ofstream layout(kLayout);
    layout << "erasesize " << kEb << "\nunits 0\n";
    for (const Part &p : kParts) {
        layout << p.blocks * kEb << " " << p.used << "\n";
    }
    layout.close();
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        Spit(Dev(i), OldContent(i));
    }
    std::filesystem::remove_all("/upd@te");
    std::filesystem::create_directories(kUpd);
    Spit(kAnswers, "");
    unlink(kArgvLog);
    unlink("/tmp/progress.record");
    vexotest::TakeShimLog(kShimLog);
    snprintf(gUpdt.szUpdateDir, sizeof gUpdt.szUpdateDir, "%s", kUpd.c_str());
    gUpdt.fGroup = 0;
    SetImageTable();
}

// The argument vectors run since the last call, words joined by "|".
std::vector<std::string> TakeVectors() {
    std::vector<std::string> v;
    std::ifstream in(kArgvLog);
    for (std::string line; std::getline(in, line);) {
        for (char &c : line) {
            c = c == '\037' ? '|' : c;
        }
        v.push_back(line);
    }
    unlink(kArgvLog);
    return v;
}

// The stand-in's lines for the driver's requests (opens and closes left out).
std::vector<std::string> TakeRequests() {
    std::vector<std::string> r;
    for (const std::string &l : vexotest::TakeShimLog(kShimLog)) {
        if (l.rfind("open", 0) != 0 && l.rfind("close", 0) != 0) {
            r.push_back(l);
        }
    }
    return r;
}

// A text "<who>(<line>): <rest>" was logged.
bool Logged(const Sandbox &sb, const std::string &who, const std::string &rest) {
    for (const std::string &t : sb.SyslogTexts()) {
        const size_t close = t.find("): ");
        if (t.rfind(who + "(", 0) == 0 && close != std::string::npos && t.substr(close + 3) == rest) {
            return true;
        }
    }
    return false;
}

// Some text logged holds the piece (after a "<file>:<line>" of its own).
bool LoggedWithin(const Sandbox &sb, const std::string &piece) {
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.find(piece) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The real program behind a recorder of its vector.
void PlaceRecorder(Sandbox &sb, const std::string &name) {
    const std::string real = "/opt/real/" + name;
    sb.WriteFile(real, Slurp("/usr/bin/" + name), 0755);
    sb.PlaceProgram("/usr/bin/" + name, std::string("#!/bin/sh\n{ printf '%s' \"$0\"; for a in \"$@\"; do "
                                                    "printf '\\037%s' \"$a\"; done; printf '\\n'; } >> ") +
                                            kArgvLog + "\nexec " + real + " \"$@\"\n");
}

void FlashFixture(Sandbox &sb) {
    sb.MakeDir("/tmp", 01777);
    for (const char *p : {"dd", "rm", "mkdir", "cp", "cksum"}) {
        PlaceRecorder(sb, p);
    }
    vexotest::UseUpdaterEnv(sb, {VEXO_MTDSHIM});
    sb.SetEnv("VEXOMTD_SHIM_LOG", kShimLog);
    sb.SetEnv("VEXOMTD_SHIM_LAYOUT", kLayout);
    sb.SetEnv("VEXOMTD_SHIM_ANSWERS", kAnswers);
}

std::vector<std::string> Progress(const Sandbox &sb) {
    std::vector<std::string> p = vexotest::ProgressRecord(sb);
    unlink("/tmp/progress.record");
    return p;
}

// ---------------------------------------------------------------------------
// Pure functions.

TEST(FlashVersion, ComparesDottedVersions) {
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {
        {"4.1", "4.1", 0},           {"4.2", "4.1", 1},           {"4.1", "4.10", -1},
        {"4.1.alpha", "4.1.beta", -1}, {"4.1.beta", "4.1.rc", -1}, {"4.1.rc", "4.1.0", -1},
        {"4.1.RC", "4.1.rc", 0},     {"4.1.Alpha", "4.1.x", -1},  {"4.1.x", "4.1.0", 0},
        {"", "0", -1},               {"0", "", 1},                {"", "", 0},
        {"4.1.2", "4.1", 1},         {"4.1", "4.1.0", -1},        {"4.1.", "4.1", 0},
        {"12abc.1", "12.1", 0},      {"3.Beta", "3.beta", 0},
        // Only the first 32 characters count.
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.8", 0},
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.2", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VersionStringCompare(c.a, c.b), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(VersionStringCompare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(VersionStringCompare(nullptr, "1"), 0);
    EXPECT_EQ(VersionStringCompare("1", nullptr), 0);
}

TEST(FlashPartitions, ReservedNamesAndLookups) {
    for (const char *name : {"vexocfg", "VENDOR", "RedBoot Config", "fis directory"}) {
        EXPECT_EQ(IsReservedPartition(name), 1) << name;
    }
    const std::initializer_list<const char *> kOthers = {"RedBoot", "RedBoot.msys", "zImage", "vendor ", "", nullptr};
    for (const char *name : kOthers) {
        EXPECT_EQ(IsReservedPartition(name), 0) << (name ? name : "(null)");
    }
    UPDT_FLASH_PART parts[UPDT_FLASH_PARTS] = {};
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        snprintf(parts[i].name, sizeof parts[i].name, "%s", kParts[i].name);
    }
    snprintf(parts[3].name, sizeof parts[3].name, "zimage");  // a second record of that name
    EXPECT_EQ(GetIdxByName("ZIMAGE", parts, UPDT_FLASH_PARTS), 1);
    EXPECT_EQ(GetIdxByName("fis directory", parts, UPDT_FLASH_PARTS), 7);
    EXPECT_EQ(GetIdxByName("fis directory", parts, 7), -1);
    EXPECT_EQ(GetIdxByName("missing", parts, UPDT_FLASH_PARTS), -1);
    EXPECT_EQ(GetIdxByName("FIS Directory and more", parts, UPDT_FLASH_PARTS), -1);
    EXPECT_EQ(GetIdxByName(nullptr, parts, UPDT_FLASH_PARTS), -1);
    EXPECT_EQ(GetIdxByName("zImage", nullptr, UPDT_FLASH_PARTS), -1);

    SetImageTable();
    EXPECT_STREQ(SzUPDTGetDeviceByName("rd.GZ"), "/dev/mtd2");
    EXPECT_STREQ(SzUPDTGetDeviceByName("FIS Directory"), "/dev/mtd7");
    EXPECT_EQ(SzUPDTGetDeviceByName("RedBoot.msys"), nullptr);  // a file name, not a partition
    EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
    gUpdt.images[2].szPartName = nullptr;  // the table ends at the first row without a name
    EXPECT_EQ(SzUPDTGetDeviceByName("user"), nullptr);
    EXPECT_STREQ(SzUPDTGetDeviceByName("zImage"), "/dev/mtd1");
    gUpdt.cImages = 0;
}

struct Row {
    const char *part;
    const char *file;
    uint32_t startBlocks, sizeBlocks;
    int32_t balance;
};
struct Want {
    uint32_t startBlocks, sizeBlocks;
    int32_t balance, blockCount, needUpdate;
};

std::vector<UPDT_IMAGE_INFO> Rows(const std::vector<Row> &rows) {
    std::vector<UPDT_IMAGE_INFO> v;
    for (const Row &r : rows) {
        v.push_back({r.part, r.file, r.startBlocks * kEb, 0, r.sizeBlocks * kEb, r.balance, 0, 0, 0});
    }
    return v;
}

void ExpectRows(const std::vector<UPDT_IMAGE_INFO> &got, const std::vector<Want> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].startAddr, want[i].startBlocks * kEb) << "row " << i;
        EXPECT_EQ(got[i].partSize, want[i].sizeBlocks * kEb) << "row " << i;
        EXPECT_EQ(got[i].balance, want[i].balance) << "row " << i;
        EXPECT_EQ(got[i].blockCount, want[i].blockCount) << "row " << i;
        EXPECT_EQ(got[i].needUpdate, want[i].needUpdate) << "row " << i;
    }
}

TEST(FlashPartitions, LoansOfEraseBlocksAndTheirShifts) {
    gEraseBlockSize = kEb;
    // The kernel needs 3 more blocks: the row that can spare the most lends each
    // one (the first of equals), never the boot loader nor a reserved row; the
    // rows after the kernel move, the reserved ones stay.
    std::vector<UPDT_IMAGE_INFO> rows = Rows({
        {"RedBoot", "RedBoot.msys", 0, 4, 9},
        {"zImage", "zImage", 4, 8, -3},
        {"rd.gz", "rd.gz", 12, 8, 2},
        {"user", "user.img", 20, 6, 3},
        {"vendor", "vender", 26, 1, 9},
        {"FIS Directory", "fis.dir", 27, 2, 5},
    });
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(rows.data(), int(rows.size())), 0);
    ExpectRows(rows, {{0, 4, 9, 0, 0}, {4, 11, 0, 3, 1}, {15, 7, 1, -1, 1}, {22, 4, 1, -2, 1},
                      {26, 1, 9, 0, 0}, {27, 2, 5, 0, 0}});

    // A reserved first row with the largest balance lends nothing.
    rows = Rows({{"vexocfg", "vexocfg.img", 0, 2, 20}, {"zImage", "zImage", 2, 8, -1}, {"user", "u", 10, 4, 1}});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(rows.data(), 3), 0);
    ExpectRows(rows, {{0, 2, 20, 0, 0}, {2, 9, 0, 1, 1}, {11, 3, 0, -1, 1}});

    // Nobody who may lend has a block to spare.
    rows = Rows({{"RedBoot", "RedBoot.msys", 0, 4, 5}, {"zImage", "zImage", 4, 8, -1}, {"user", "u", 12, 4, 0},
                 {"vendor", "vender", 16, 1, 7}});
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(rows.data(), 4), -1);
    // Two rows in need, the first lender runs dry on the second.
    rows = Rows({{"zImage", "zImage", 0, 8, -1}, {"rd.gz", "rd.gz", 8, 8, -2}, {"user", "u", 16, 4, 2}});
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(rows.data(), 3), -1);
    // No row in need: nothing moves.
    rows = Rows({{"zImage", "zImage", 0, 8, 0}, {"user", "u", 8, 4, 2}});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(rows.data(), 2), 0);
    ExpectRows(rows, {{0, 8, 0, 0, 0}, {8, 4, 2, 0, 0}});
}

// ---------------------------------------------------------------------------
// In the sandbox.

// The partition table as the driver reports it, named from the image table.
void LoadParts(UPDT_FLASH_PART *parts) {
    ASSERT_EQ(UPDTMSysGetPartitionInfo(parts), UPDT_FLASH_PARTS);
    TakeRequests();
}

TEST(FlashSandbox, PartitionTableAndPatchInformation) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    FlashFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    ResetUnit();
    UPDT_FLASH_PART parts[UPDT_FLASH_PARTS];
    ASSERT_EQ(UPDTMSysGetPartitionInfo(parts), UPDT_FLASH_PARTS);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"partinfo mtd0 rc=0"});
    uint32_t offset = 0;
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        EXPECT_STREQ(parts[i].name, kParts[i].name);
        EXPECT_EQ(parts[i].offset, offset);
        EXPECT_EQ(parts[i].size, kParts[i].blocks * kEb);
        EXPECT_EQ(parts[i].used, kParts[i].used);
        offset += parts[i].size;
    }

    // The kernel and ram disk come new, the boot loader as the flash has it, the
    // vendor data not at all.
    Spit(InUpd("RedBoot.msys"), OldContent(0).substr(0, kParts[0].used));
    Spit(InUpd("zImage"), Payload("kernel", 30000));
    Spit(InUpd("rd.gz"), Payload("ramdisk", 9000));
    ASSERT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    EXPECT_EQ(gEraseBlockSize, kEb);
    EXPECT_EQ(gFlashSize, 32 * kEb);
    EXPECT_EQ(TakeRequests(), std::vector<std::string>{"meminfo mtd7 rc=0"});
    EXPECT_TRUE(sb.SyslogHas("flashsize = 0x00020000, eraseblock = 0x00001000"));
    EXPECT_TRUE(sb.SyslogHas("Skipping RedBoot.msys due to the checksum matches"));
    EXPECT_TRUE(Logged(sb, "UPDTInitPatchInfo", "file [vender] not included in the patch package "));
    EXPECT_TRUE(sb.SyslogHas("PATCHINFO: part[zImage] file[zImage] start = [0x00004000] size[0x32768] "
                             "datalen=[0x00007530] nblock[0] balance[0] fneedupdate[1]"));
    EXPECT_TRUE(sb.SyslogHas("PATCHINFO: part[vendor] file[vender] start = [0x0001A000] size[0x4096] "
                             "datalen=[0x00000064] nblock[0] balance[0] fneedupdate[0]"));
    const UPDT_IMAGE_INFO *img = gUpdt.images;
    EXPECT_EQ(img[0].needUpdate, 0);
    EXPECT_EQ(img[0].dataLength, kParts[0].used);
    EXPECT_EQ(img[2].needUpdate, 1);
    EXPECT_EQ(img[2].dataLength, 9000u);
    EXPECT_EQ(img[2].balance, 5);
    EXPECT_EQ(img[2].startAddr, 12 * kEb);
    EXPECT_EQ(img[3].balance, 5);  // 6 blocks, 1 in use
    // The loader's CRC is taken from the flash and from the padded working copy.
    EXPECT_EQ(TakeVectors(), (std::vector<std::string>{"/usr/bin/cksum|/dev/mtd0",
                                                       "/bin/cp|" + InUpd("RedBoot.msys") + "|/tmp/imgbuff.tmp",
                                                       "/usr/bin/cksum|/tmp/imgbuff.tmp"}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/imgbuff.tmp"));

    // A loader that differs (one byte of the erased rest) is written.
    Spit(InUpd("RedBoot.msys"), OldContent(0).substr(0, kParts[0].used) + "x");
    SetImageTable();
    ASSERT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    EXPECT_EQ(img[0].needUpdate, 1);
    EXPECT_EQ(img[0].dataLength, kParts[0].used + 1);
    TakeVectors();

    // A kernel larger than the flash.
    Spit(InUpd("zImage"), Payload("kernel", 33 * kEb));
    SetImageTable();
    EXPECT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), -1);
    EXPECT_TRUE(Logged(sb, "UPDTInitPatchInfo", "the binary size exceeds flash size limit(total = 39)"));

    // The fixed geometry: 16384-byte blocks, 967 of them, the unwritten images' used
    // blocks counted as well; no device asked, no loader test.
    Spit(InUpd("zImage"), Payload("kernel", 30000));
    SetImageTable();
    TakeRequests();
    TakeVectors();
    ASSERT_EQ(UPDTMSysInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    EXPECT_TRUE(sb.SyslogHas("Available flash units = 967 blocks, eraseblock = 16384 bytes"));
    EXPECT_TRUE(sb.SyslogHas("PATCHINFO: partition[zImage] file[zImage] start = [0x00004000] size[0x32768] "
                             "datalen=[0x00007530] nblock[0] balance[0] fneedupdate[1]"));
    EXPECT_EQ(img[0].needUpdate, 1);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_TRUE(TakeVectors().empty());
    Spit(InUpd("rd.gz"), Payload("ramdisk", 962 * 16384));
    SetImageTable();
    EXPECT_EQ(UPDTMSysInitPatchInfo(parts, UPDT_FLASH_PARTS), -1);
    // 962 + loader 1 + kernel 2 + the used blocks of user, vendor, vexocfg, config, directory (5).
    EXPECT_TRUE(Logged(sb, "UPDTMSysInitPatchInfo", "the binary size exceeds flash size limit(total = 970 blocks)"));

    // Failures of the driver and of the table.
    Spit(kAnswers, "partinfo -1 5\nmeminfo -1 25\n");
    EXPECT_EQ(UPDTMSysGetPartitionInfo(parts), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysGetPartitionInfo", "fail to get partition information, errno = 5"));
    SetImageTable();
    EXPECT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), -1);
    EXPECT_TRUE(Logged(sb, "UPDTInitPatchInfo", "fail to get device info"));
    Spit(kAnswers, "");
    gUpdt.images[5].szPartName = "nowhere";
    EXPECT_EQ(UPDTMSysInitPatchInfo(parts, UPDT_FLASH_PARTS), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysInitPatchInfo", "get idx of partition 5 [nowhere] fail"));
    unlink("/dev/mtd0");
    EXPECT_EQ(UPDTMSysGetPartitionInfo(parts), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysGetPartitionInfo", "fail to open /dev/mtd0, errno = 2"));
}

TEST(FlashSandbox, SaveWriteAndRollBack) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    FlashFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    ResetUnit();
    UPDT_FLASH_PART parts[UPDT_FLASH_PARTS];
    LoadParts(parts);
    const std::string kernel = Payload("kernel", 30000), ramdisk = Payload("ramdisk", 9000);
    Spit(InUpd("zImage"), kernel);
    Spit(InUpd("rd.gz"), ramdisk);
    ASSERT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    TakeVectors();
    TakeRequests();

    // Saved: every partition into b@ckup, cleared first.
    std::filesystem::create_directories(InUpd("b@ckup"));
    Spit(InUpd("b@ckup/stale"), "x");
    ASSERT_EQ(UPDTBackupOldPartition(parts, UPDT_FLASH_PARTS), 0);
    EXPECT_FALSE(std::filesystem::exists(InUpd("b@ckup/stale")));
    std::vector<std::string> want = {"/bin/rm|-rf|" + InUpd("b@ckup"), "/bin/mkdir|-p|" + InUpd("b@ckup")};
    std::vector<std::string> progress;
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        EXPECT_EQ(Slurp(Saved(i)), OldContent(i)) << i;
        want.push_back("/bin/dd|if=" + Dev(i) + "|of=" + Saved(i) + "|bs=16384");
        progress.push_back("P:" + std::to_string(30 + 5 * i) + ":");
    }
    EXPECT_EQ(TakeVectors(), want);
    EXPECT_EQ(Progress(sb), progress);
    EXPECT_TRUE(sb.SyslogHas("szCmd=[/bin/rm -rf " + kUpd + "/b@ckup; /bin/mkdir -p " + kUpd + "/b@ckup]"));
    EXPECT_TRUE(Logged(sb, "UPDTBackupOldPartition",
                       "command=[/bin/dd if=\"/dev/mtd6\" of=\"" + kUpd + "/b@ckup/mtd_RedBoot Config\" bs=16384]"));

    // Written: the two images, in place; the rest skipped.
    int fRepart = -1;
    ASSERT_EQ(UPDTMSysDoPatch(parts, UPDT_FLASH_PARTS, &fRepart), 0);
    EXPECT_EQ(fRepart, 0);
    EXPECT_EQ(Slurp(Dev(1)), kernel);
    EXPECT_EQ(Slurp(Dev(2)), ramdisk);
    EXPECT_EQ(Slurp(Dev(3)), OldContent(3));
    EXPECT_EQ(TakeVectors(), (std::vector<std::string>{"/bin/dd|if=" + InUpd("zImage") + "|of=/dev/mtd1|bs=16384",
                                                       "/bin/dd|if=" + InUpd("rd.gz") + "|of=/dev/mtd2|bs=16384"}));
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(Progress(sb), (std::vector<std::string>{"P:70:", "P:75:"}));
    EXPECT_TRUE(sb.SyslogHas("szCmd=[/bin/dd if=\"" + kUpd + "/zImage\" of=\"/dev/mtd1\" bs=16384]"));
    EXPECT_TRUE(sb.SyslogHas("UPDTMSysDoPatch: Finish updating [rd.gz]"));
    EXPECT_TRUE(sb.SyslogHas("UPDTMSysDoPatch: skip updating [user]"));

    // Written back: every saved partition, no new layout.
    ASSERT_EQ(UPDTMSysRollBack(parts, UPDT_FLASH_PARTS, 0), 0);
    progress.clear();
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        EXPECT_EQ(Slurp(Dev(i)), OldContent(i)) << i;
        progress.push_back("P:" + std::to_string(65 + 5 * i) + ":");
    }
    EXPECT_EQ(TakeVectors().size(), size_t(UPDT_FLASH_PARTS));
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(Progress(sb), progress);
    EXPECT_TRUE(Logged(sb, "UPDTMSysRollBack",
                       "command=[/bin/dd if=\"" + kUpd + "/b@ckup/mtd_zImage\" of=\"/dev/mtd1\" bs=16384]"));
    EXPECT_TRUE(sb.SyslogHas("UPDTMSysRollBack: Finish updating [FIS Directory]"));

    // A dd that fails stops the run.
    std::filesystem::remove(Saved(3));
    EXPECT_EQ(UPDTMSysRollBack(parts, UPDT_FLASH_PARTS, 0), -1);
    EXPECT_TRUE(Logged(sb, "UPDTExecute", "failed to execute cmd=[/bin/dd if=\"" + kUpd +
                                              "/b@ckup/mtd_user\" of=\"/dev/mtd3\" bs=16384], ret = 1"));
    EXPECT_EQ(Progress(sb), (std::vector<std::string>{"P:65:", "P:70:", "P:75:"}));
}

TEST(FlashSandbox, WriteWithNewLayoutAndRollBack) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    FlashFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    ResetUnit();
    UPDT_FLASH_PART parts[UPDT_FLASH_PARTS];
    LoadParts(parts);
    // A kernel two blocks larger than its partition: the ram disk and the user
    // partition (5 spare blocks each) lend one block each.
    const std::string loader = OldContent(0).substr(0, kParts[0].used);
    const std::string kernel = Payload("kernel", 10 * kEb - 100), ramdisk = Payload("ramdisk", 9000);
    Spit(InUpd("RedBoot.msys"), loader);
    Spit(InUpd("zImage"), kernel);
    Spit(InUpd("rd.gz"), ramdisk);

    // A group update saved nothing: without every image it cannot lay the flash out anew.
    gUpdt.fGroup = 1;
    ASSERT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    TakeRequests();
    int fRepart = -1;
    EXPECT_EQ(UPDTMSysDoPatch(parts, UPDT_FLASH_PARTS, &fRepart), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysDoPatch", "NEED RE-PARTITION!!"));
    EXPECT_TRUE(Logged(sb, "UPDTMSysDoPatch", "failed to update. [" + kUpd + "/user.img] does not exist"));
    EXPECT_TRUE(TakeRequests().empty());
    gUpdt.fGroup = 0;

    SetImageTable();
    ASSERT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    ASSERT_EQ(UPDTBackupOldPartition(parts, UPDT_FLASH_PARTS), 0);
    TakeVectors();
    TakeRequests();
    Progress(sb);
    ASSERT_EQ(UPDTMSysDoPatch(parts, UPDT_FLASH_PARTS, &fRepart), 0);
    EXPECT_EQ(fRepart, 1);
    EXPECT_EQ(TakeRequests(),
              (std::vector<std::string>{"format mtd0 units=967 rc=0", "partition mtd0 4 10 7 5 1 2 1 2 rc=0"}));
    const UPDT_IMAGE_INFO *img = gUpdt.images;
    EXPECT_EQ(img[2].startAddr, 14 * kEb);
    EXPECT_EQ(img[3].startAddr, 21 * kEb);
    EXPECT_EQ(img[4].startAddr, 26 * kEb);  // reserved: not moved
    // Every partition written, from the patch where it has the image, else from its saved copy.
    std::vector<std::string> want, progress;
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        const bool fromPatch = i <= 2;
        want.push_back("/bin/dd|if=" + (fromPatch ? InUpd(kParts[i].file) : Saved(i)) + "|of=" + Dev(i) +
                       "|bs=16384");
        progress.push_back("P:" + std::to_string(65 + 5 * i) + ":");
    }
    EXPECT_EQ(TakeVectors(), want);
    EXPECT_EQ(Progress(sb), progress);
    EXPECT_EQ(Slurp(Dev(0)), loader);
    EXPECT_EQ(Slurp(Dev(1)), kernel);
    EXPECT_EQ(Slurp(Dev(5)), OldContent(5));

    // The roll back lays the old partitions out first, then writes them back.
    ASSERT_EQ(UPDTMSysRollBack(parts, UPDT_FLASH_PARTS, 1), 0);
    EXPECT_EQ(TakeRequests(),
              (std::vector<std::string>{"format mtd0 units=967 rc=0", "partition mtd0 4 8 8 6 1 2 1 2 rc=0"}));
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        EXPECT_EQ(Slurp(Dev(i)), OldContent(i)) << i;
    }

    // A driver that refuses the new layout.
    Spit(kAnswers, "partition -1 22\n");
    EXPECT_EQ(UPDTMSysRollBack(parts, UPDT_FLASH_PARTS, 1), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysFormat", "failed to partition, errno = 22"));
    EXPECT_TRUE(Logged(sb, "UPDTMSysRollBack", "fail to resize"));
    Spit(kAnswers, "format -1 5\n");
    SetImageTable();
    ASSERT_EQ(UPDTInitPatchInfo(parts, UPDT_FLASH_PARTS), 0);
    EXPECT_EQ(UPDTMSysDoPatch(parts, UPDT_FLASH_PARTS, &fRepart), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysFormat", "failed to format, errno = 5"));
    EXPECT_TRUE(Logged(sb, "UPDTMSysDoPatch", "fail to resize"));
    const int seven[7] = {};
    EXPECT_EQ(UPDTMSysFormat(seven, 7), -1);
    EXPECT_TRUE(Logged(sb, "UPDTMSysFormat", "parameter error"));
}

TEST(FlashSandbox, ChunkedCopyAndComparison) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    FlashFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    ResetUnit();
    const std::string image = Payload("image", 10000);
    Spit("/tmp/image", image);
    // Chunks that divide the image, that do not, and one larger than it; the
    // target is not truncated (a flash device keeps its length).
    for (size_t chunk : {size_t(1000), size_t(4096), size_t(65536)}) {
        Spit(Dev(3), OldContent(3));
        gFlashCopyDone = 0;
        gFlashCopyTotal = 20000;
        ASSERT_EQ(UPDTCopyFile("/tmp/image", Dev(3).c_str(), 10000, chunk), 0) << chunk;
        EXPECT_EQ(Slurp(Dev(3)), image + OldContent(3).substr(10000)) << chunk;
        EXPECT_EQ(gFlashCopyDone, 10000);
        ASSERT_EQ(UPDTVerifyFile("/tmp/image", Dev(3).c_str(), 10000, chunk), 0) << chunk;
        EXPECT_EQ(gFlashCopyDone, 20000);
        std::vector<std::string> p = Progress(sb);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back(), "P:100:");
        if (chunk == 4096) {  // 4096, 8192, 10000 copied, then compared, of 20000
            EXPECT_EQ(p, (std::vector<std::string>{"P:68:", "P:76:", "P:80:", "P:88:", "P:96:", "P:100:"}));
        }
    }

    // No total known: the progress stays at 60.
    gFlashCopyDone = 0;
    gFlashCopyTotal = 0;
    ASSERT_EQ(UPDTVerifyFile("/tmp/image", Dev(3).c_str(), 10000, 4096), 0);
    EXPECT_EQ(Progress(sb), (std::vector<std::string>{"P:60:", "P:60:", "P:60:"}));

    // A source shorter than expected is copied, logged and fails; so does its comparison.
    EXPECT_EQ(UPDTCopyFile("/tmp/image", Dev(3).c_str(), 12000, 4096), -1);
    EXPECT_TRUE(LoggedWithin(sb, "(UPDTCopyFile) read file [/tmp/image] only 10000 bytes, 12000 bytes needed: ("));
    EXPECT_EQ(UPDTVerifyFile("/tmp/image", Dev(3).c_str(), 12000, 4096), -1);
    // A longer one is handed over whole and only logged.
    EXPECT_EQ(UPDTCopyFile("/tmp/image", Dev(3).c_str(), 8000, 4096), 0);
    EXPECT_TRUE(LoggedWithin(sb, "(UPDTCopyFile) read file [/tmp/image] only 10000 bytes, 8000 bytes needed: ("));

    // A difference at a known offset, past the first chunk.
    std::string changed = image;
    changed[5000] ^= 1;
    Spit("/tmp/changed", changed);
    EXPECT_EQ(UPDTVerifyFile("/tmp/image", "/tmp/changed", 10000, 4096), -1);
    EXPECT_TRUE(
        LoggedWithin(sb, "(UPDTVerifyFile) compare file [/tmp/image] vs [/tmp/changed] error at offset 0x5000"));
    // The second file ends first.
    Spit("/tmp/short", image.substr(0, 6000));
    EXPECT_EQ(UPDTVerifyFile("/tmp/image", "/tmp/short", 10000, 4096), -1);

    // The target must exist: nothing is created.
    EXPECT_EQ(UPDTCopyFile("/tmp/image", "/tmp/none", 10000, 4096), -1);
    EXPECT_FALSE(std::filesystem::exists("/tmp/none"));
    EXPECT_EQ(UPDTCopyFile("/tmp/image", Dev(3).c_str(), 10000, 0), -1);
}

}  // namespace
