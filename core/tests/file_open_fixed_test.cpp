// Fixed names in a directory where others can make entries: what is planted
// there is never followed, waited for or written to.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

namespace {

using coretest::TempDir;
using vlibc::FixedName;

constexpr uid_t kOther = 65534;
constexpr char kOutsideText[] = "root's own file outside\n";

enum class Planted {
    kNothing,
    kOwnFile,
    kLink,
    kDanglingLink,
    kFifo,
    kDirectory,
    kHardLink,
    kOtherOwner,
    kOtherDirectory,
};

const char *Name(Planted p) {
    switch (p) {
    case Planted::kNothing: return "nothing";
    case Planted::kOwnFile: return "own file";
    case Planted::kLink: return "link to a file outside";
    case Planted::kDanglingLink: return "dangling link";
    case Planted::kFifo: return "FIFO";
    case Planted::kDirectory: return "directory";
    case Planted::kHardLink: return "hard link to a file outside";
    case Planted::kOtherOwner: return "file of another owner";
    case Planted::kOtherDirectory: return "directory of another owner, not empty";
    }
    return "?";
}

// What the call leaves: nothing opened, the entry removed and nothing opened, the entry that
// was there, or a new empty file.
enum class Got { kRefused, kRemoved, kThere, kNew };

struct Dir {
    TempDir tmp;
    std::string name = tmp / "fixed";
    std::string outside = tmp.Write("outside", kOutsideText);
    std::string absent = tmp / "absent";

    void Plant(Planted p) {
        switch (p) {
        case Planted::kNothing: break;
        case Planted::kOwnFile: tmp.Write("fixed", "mine\n"); break;
        case Planted::kLink: ASSERT_EQ(symlink(outside.c_str(), name.c_str()), 0); break;
        case Planted::kDanglingLink: ASSERT_EQ(symlink(absent.c_str(), name.c_str()), 0); break;
        case Planted::kFifo: ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); break;
        case Planted::kDirectory: ASSERT_EQ(mkdir(name.c_str(), 0777), 0); break;
        case Planted::kHardLink: ASSERT_EQ(link(outside.c_str(), name.c_str()), 0); break;
        case Planted::kOtherOwner:
            tmp.Write("fixed", "someone else's\n");
            ASSERT_EQ(chown(name.c_str(), kOther, kOther), 0);
            break;
        case Planted::kOtherDirectory:
            ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
            ASSERT_EQ(symlink(outside.c_str(), (name + "/outside").c_str()), 0);
            ASSERT_EQ(lchown((name + "/outside").c_str(), kOther, kOther), 0);
            ASSERT_EQ(chown(name.c_str(), kOther, kOther), 0);
            break;
        }
    }
};

TEST(FileOpenFixed, EveryPlantedEntryInEveryMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a file of another owner needs root";
    }
    const Planted all[] = {Planted::kNothing,   Planted::kOwnFile, Planted::kLink,     Planted::kDanglingLink,
                           Planted::kFifo,      Planted::kDirectory, Planted::kHardLink, Planted::kOtherOwner,
                           Planted::kOtherDirectory};
    struct Mode {
        const char *name;
        FixedName how;
        int flags;
        Got got[9];  // by the order of all[]
    };
    // Another user's entry, a second name of a file and a file that others may write never
    // keep the name: they are removed in every mode.
    const Mode modes[] = {
        {"existing", FixedName::kExisting, O_RDWR,
         {Got::kRefused, Got::kThere, Got::kRefused, Got::kRefused, Got::kRefused, Got::kRefused, Got::kRemoved,
          Got::kRemoved, Got::kRemoved}},
        {"create", FixedName::kCreate, O_WRONLY | O_APPEND,
         {Got::kNew, Got::kThere, Got::kRefused, Got::kRefused, Got::kRefused, Got::kRefused, Got::kNew, Got::kNew,
          Got::kNew}},
        {"replace", FixedName::kReplace, O_RDWR,
         {Got::kNew, Got::kThere, Got::kNew, Got::kNew, Got::kNew, Got::kRefused, Got::kNew, Got::kNew, Got::kNew}},
        {"fresh", FixedName::kFresh, O_WRONLY,
         {Got::kNew, Got::kNew, Got::kNew, Got::kNew, Got::kNew, Got::kRefused, Got::kNew, Got::kNew, Got::kNew}},
    };
    for (const Mode &m : modes) {
        for (size_t i = 0; i < std::size(all); ++i) {
            SCOPED_TRACE(std::string(m.name) + ", " + Name(all[i]));
            Dir d;
            ASSERT_EQ(chmod(d.tmp.path().c_str(), 01777), 0);  // a folder like /tmp
            d.Plant(all[i]);
            bool replaced = true;
            vlibc::UniqueFd fd = vlibc::OpenFixedName(d.name.c_str(), m.flags, m.how, &replaced);
            const int err = errno;
            const Got want = m.got[i];
            EXPECT_EQ(bool(fd), want == Got::kThere || want == Got::kNew);
            EXPECT_EQ(replaced, (want == Got::kNew || want == Got::kRemoved) && all[i] != Planted::kNothing &&
                                    !(m.how == FixedName::kFresh && all[i] == Planted::kOwnFile));
            if (want == Got::kRemoved) {
                EXPECT_NE(access(d.name.c_str(), F_OK), 0);
            }
            // Nothing outside was written, created or given another link.
            EXPECT_EQ(coretest::ReadText(d.outside), kOutsideText);
            EXPECT_NE(access(d.absent.c_str(), F_OK), 0);
            if (!fd) {
                int wantErr = EPERM;  // refused
                if (all[i] == Planted::kNothing || want == Got::kRemoved) {
                    wantErr = ENOENT;
                } else if (all[i] == Planted::kDirectory &&
                           (m.how == FixedName::kReplace || m.how == FixedName::kFresh)) {
                    wantErr = EISDIR;  // a directory of our own stays
                }
                EXPECT_EQ(err, wantErr);
                continue;
            }
            struct stat st;
            ASSERT_EQ(fstat(fd.get(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_EQ(st.st_size, want == Got::kThere ? 5 : 0);
            // The descriptor is the entry now at the name.
            struct stat named;
            ASSERT_EQ(lstat(d.name.c_str(), &named), 0);
            EXPECT_EQ(named.st_ino, st.st_ino);
        }
    }
}

// In a folder of root's own, what another user has there was put there by root: it is refused
// unless the caller replaces it.
TEST(FileOpenFixed, OthersEntriesOutsideFoldersLikeTmpAreRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a file of another owner needs root";
    }
    const struct {
        FixedName how;
        bool opened;
    } cases[] = {{FixedName::kExisting, false}, {FixedName::kCreate, false}, {FixedName::kReplace, true},
                 {FixedName::kFresh, true}};
    for (const auto &c : cases) {
        Dir d;
        d.Plant(Planted::kOtherOwner);
        errno = 0;
        EXPECT_EQ(bool(vlibc::OpenFixedName(d.name.c_str(), O_WRONLY, c.how)), c.opened);
        if (!c.opened) {
            EXPECT_EQ(errno, EPERM);
            EXPECT_EQ(coretest::ReadText(d.name), "someone else's\n");
        }
    }
}

TEST(FileOpenFixed, NewFileModeIsTheOneAskedForWhateverTheUmask) {
    TempDir dir;
    const struct {
        mode_t umask, mode, want;
    } cases[] = {{027, 0644, 0644}, {0, 0644, 0644}, {0, 0600, 0600}, {077, 0644, 0644}, {0, 0666, 0644}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.mode));
        const std::string path = dir / "new";
        unlink(path.c_str());
        const mode_t mask = umask(c.umask);
        vlibc::UniqueFd fd = vlibc::OpenFixedName(path.c_str(), O_RDWR, FixedName::kCreate, nullptr, c.mode);
        umask(mask);
        ASSERT_TRUE(fd);
        struct stat st;
        ASSERT_EQ(fstat(fd.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want);
    }
}

TEST(FileOpenFixed, DirectoryOnlyWhenItIsOurOwn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a directory of another owner needs root";
    }
    TempDir tmp;
    const std::string own = tmp / "own", other = tmp / "other", link = tmp / "link", file = tmp.Write("file", "x");
    ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
    ASSERT_EQ(chown(other.c_str(), kOther, kOther), 0);
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    EXPECT_TRUE(vlibc::OpenFixedName(own.c_str(), O_RDONLY | O_DIRECTORY, FixedName::kExisting));
    for (const std::string &p : {other, link, file, tmp / "missing"}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(vlibc::OpenFixedName(p.c_str(), O_RDONLY | O_DIRECTORY, FixedName::kExisting));
    }
}

// A folder left at a name root needs goes with what it holds, but root removes no more than
// its owner could: no link is followed out of it, no folder of another owner is emptied.
TEST(FileOpenFixed, RemoveEntryStaysInsideWhatItsOwnerCouldRemove) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a folder of another owner needs root";
    }
    TempDir tmp;
    const std::string outside = tmp / "outside", top = tmp / "planted";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const std::string kept = tmp.Write("outside/kept", kOutsideText);
    auto own = [](const std::string &p) { ASSERT_EQ(lchown(p.c_str(), kOther, kOther), 0); };
    auto dir = [&](const std::string &p) {
        ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
        own(p);
    };

    // A tree of the user's: files, a FIFO, folders within folders, links to the folder and
    // the file outside.
    dir(top);
    dir(top + "/sub");
    dir(top + "/sub/deeper");
    coretest::WriteText(top + "/sub/deeper/file", "x");
    own(top + "/sub/deeper/file");
    ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink(outside.c_str(), (top + "/sub/out").c_str()), 0);
    ASSERT_EQ(symlink(kept.c_str(), (top + "/file-out").c_str()), 0);
    EXPECT_TRUE(vlibc::RemoveEntry(top.c_str()));
    EXPECT_NE(access(top.c_str(), F_OK), 0);
    EXPECT_EQ(coretest::ReadText(kept), kOutsideText);

    // A folder of root's within: left as it is, and the top with it, out of the way under a
    // name of its own.
    dir(top);
    ASSERT_EQ(mkdir((top + "/roots").c_str(), 0755), 0);
    coretest::WriteText(top + "/roots/file", "root's\n");
    coretest::WriteText(top + "/users", "the user's\n");
    EXPECT_TRUE(vlibc::RemoveEntry(top.c_str()));
    EXPECT_NE(access(top.c_str(), F_OK), 0);
    std::string aside;
    for (const std::string &e : tmp.Entries()) {
        if (e.rfind("planted.removed-", 0) == 0) {
            aside = tmp / e;
        }
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(coretest::ReadText(aside + "/roots/file"), "root's\n");
    EXPECT_NE(access((aside + "/users").c_str(), F_OK), 0);  // what the user could remove is gone

    // A link is removed itself; nothing is there to remove is no failure.
    ASSERT_EQ(symlink(outside.c_str(), top.c_str()), 0);
    EXPECT_TRUE(vlibc::RemoveEntry(top.c_str()));
    EXPECT_NE(access(top.c_str(), F_OK), 0);
    EXPECT_EQ(coretest::ReadText(kept), kOutsideText);
    EXPECT_TRUE(vlibc::RemoveEntry(top.c_str()));
}

}  // namespace

namespace {

// The key readers and writers over what is planted at their file: in a folder of root's own
// (/etc) a link is read through and replaced by the rewrite, anything but a regular file is
// refused with 0x0900; in a folder that another user may write in (group or others may, or
// another owns it) a link is refused too, and in a sticky folder anyone writes into (/tmp)
// another owner's or a second-linked file as well.  Nothing blocks and nothing outside changes.
TEST(FileOpenFixed, KeyReadersAndRewritesOverPlantedEntries) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "planting a file of another owner needs root";
    }
    const Planted all[] = {Planted::kLink, Planted::kFifo, Planted::kDirectory, Planted::kHardLink,
                           Planted::kOtherOwner};
    enum class Folder { kOwn, kSticky, kGroupWritable, kOthersWritable, kOtherOwner };
    const struct {
        Folder kind;
        const char *name;
        mode_t mode;
    } folders[] = {
        {Folder::kOwn, "own folder", 0755},
        {Folder::kSticky, "sticky folder", 01777},
        {Folder::kGroupWritable, "folder its group may write", 0775},
        {Folder::kOthersWritable, "folder others may write", 0757},
        {Folder::kOtherOwner, "folder of another owner", 0755},
    };
    for (const auto &f : folders) {
        for (Planted p : all) {
            SCOPED_TRACE(std::string(f.name) + ", " + Name(p));
            const bool shared = f.kind == Folder::kSticky;
            Dir d;
            ASSERT_EQ(chmod(d.tmp.path().c_str(), f.mode), 0);
            if (f.kind == Folder::kOtherOwner) {
                ASSERT_EQ(chown(d.tmp.path().c_str(), kOther, kOther), 0);
            }
            d.tmp.Write("outside", "k=outside\n");
            d.Plant(p);
            if (p == Planted::kOtherOwner) {
                d.tmp.Write("fixed", "k=other\n");
                ASSERT_EQ(chown(d.name.c_str(), kOther, kOther), 0);
            }
            const bool readable = (!shared && (p == Planted::kOtherOwner || p == Planted::kHardLink)) ||
                                  (f.kind == Folder::kOwn && p == Planted::kLink);
            char buf[64] = "";
            VLIBCErrCodeSet(0);
            const int got = VLIBCFileGetKeyValue(d.name.c_str(), "k", buf, sizeof buf, 0);
            if (readable) {
                EXPECT_GT(got, 0);
            } else {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(VLIBCErrGet(), 0x0900);
            }
            const int set = VLIBCFileSetKeyValue(d.name.c_str(), "k", "new", "%s=%s\n");
            const int add = VLIBCFileAddLine(d.name.c_str(), nullptr, "x=1", VLIBC_FILE_AFTER);
            EXPECT_EQ(coretest::ReadText(d.outside), "k=outside\n");
            struct stat st;
            ASSERT_EQ(lstat(d.name.c_str(), &st), 0);
            if (set == 1) {
                // Replaced: a regular file of its own at the name.
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_nlink, 1u);
                EXPECT_EQ(add, 1);
            } else {
                EXPECT_EQ(set, -1);
                EXPECT_EQ(add, -1);
            }
        }
    }
}

// Every descriptor the core's opens hand out is closed on exec, so that no
// program started meanwhile (a shell line, a service it starts) keeps a file,
// a folder or a lock of root's open: the no-link walk's file and folder ends,
// the fixed-name open and the temporary file.
TEST(FileOpenFixed, DescriptorsAreClosedOnExec) {
    TempDir dir;
    const std::string file = dir.Write("f", "x\n");
    const std::string folder = dir / "sub/";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const auto closedOnExec = [](int fd) { return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; };
    const std::size_t trusted = dir.path().size();
    EXPECT_TRUE(closedOnExec(vlibc::OpenNoLinksBelow(file.c_str(), trusted, O_RDONLY).get()));
    EXPECT_TRUE(closedOnExec(vlibc::OpenNoLinksBelow(folder.c_str(), trusted, O_RDONLY | O_DIRECTORY).get()));
    EXPECT_TRUE(closedOnExec(vlibc::OpenNoLinksBelow((dir / "new").c_str(), trusted, O_WRONLY | O_CREAT, 0600).get()));
    EXPECT_TRUE(closedOnExec(vlibc::OpenNoLinks(file.c_str()).get()));
    EXPECT_TRUE(closedOnExec(vlibc::OpenFixedName(file.c_str(), O_RDONLY, FixedName::kExisting, nullptr).get()));
    std::string tmpl = dir / "t.XXXXXX";
    FILE *fp = VLIBCFileTempfileOpen(tmpl.data());
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(closedOnExec(fileno(fp)));
    fclose(fp);
}

}  // namespace
