// The index queues, the file-index daemon request, recycle-bin paths and the
// user home check.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "share_fixture.h"
#include "tools/service_standins.h"
#include "vexo/index.h"
#include "vexo/service_home.h"
#include "vexo/share.h"
#include "vlibc/err.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;

constexpr char kDocsQueue[] = "/volume1/@eaDir/docs/VEXO@file_index_queue";

// Each share carries at most one index flag, so a path shows which queue it may reach: docs the
// file index, photo the media index, plain and homes neither by their own settings.
std::string Smb() {
    return std::string(sharetest::kGlobal) + sharetest::PlainShare("docs", "/volume1/docs", {{"fileindex", "yes"}}) +
           sharetest::PlainShare("photo", "/volume1/photo", {{"mediaindex", "yes"}}) +
           sharetest::PlainShare("plain", "/volume1/plain") + sharetest::PlainShare("homes", "/volume1/homes");
}

// The factory text is appended to the common defaults, so each test picks which support keys its
// model has. An empty string leaves both indexes unsupported. The tests' sb also comes from this
// expansion, so it must stand in the test body before sb is used.
#define INDEX_SANDBOX_BODY(factory)                                                                    \
    SHARE_SANDBOX_BODY(Smb(), {"/etc.defaults/vexoinfo.conf", std::string(accounttest::kFactory) + factory}, \
                       {"/etc/vexoinfo.conf", "userHomeEnable=\"yes\"\n"})

// Parents stand before their children because mkdir makes one level at a time. Results are
// ignored, so a folder that already exists does no harm.
void Dirs() {
    for (const char *d : {"/volume1", "/volume1/docs", "/volume1/docs/#recycle", "/volume1/photo", "/volume1/plain",
                          "/volume1/homes", "/volume1/homes/alice", "/volume1/homes/alice/photo", "/volume1/@eaDir",
                          "/volume1/@eaDir/docs", "/var", "/var/spool", "/var/run", "/var/services"}) {
        mkdir(d, 0777);
    }
    // User homes are reported below /var/services/homes, so this link makes that path and
    // /volume1/homes the same folder.
    symlink("/volume1/homes", "/var/services/homes");
}

TEST(Findex, QueueLinesRecycleMovesAndReindex) {
    INDEX_SANDBOX_BODY("supportfileindex=\"yes\"\n");
    Dirs();
    WriteText("/volume1/docs/a.txt", "x");
    VEXOFindexAdd("/volume1/docs/a.txt", nullptr, VEXO_FINDEX_ADD);
    // The expected line is "N:b.txt:a.txt": the new path comes first and the old one second.
    VEXOFindexAdd("/volume1/docs/b.txt", "/volume1/docs/a.txt", VEXO_FINDEX_RENAME);
    // Into the bin: the old path goes; out of it: the new path comes.
    VEXOFindexAdd("/volume1/docs/#recycle/a.txt", "/volume1/docs/a.txt", VEXO_FINDEX_RENAME);
    VEXOFindexAdd("/volume1/docs/a.txt", "/volume1/docs/#recycle/a.txt", VEXO_FINDEX_RENAME);
    // The bin folder itself is refused with 0x0D00. The next three calls, a move inside the bin, a
    // path below @eaDir and a .DS_Store file, must leave no line either.
    VEXOFindexAdd("/volume1/docs/#recycle", nullptr, VEXO_FINDEX_REMOVE);
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VEXOFindexAdd("/volume1/docs/#recycle/x", "/volume1/docs/#recycle/y", VEXO_FINDEX_RENAME);
    VEXOFindexAdd("/volume1/docs/@eaDir/x", nullptr, VEXO_FINDEX_ADD);
    VEXOFindexAdd("/volume1/docs/sub/.DS_Store", nullptr, VEXO_FINDEX_ADD);
    // The plain share has no fileindex setting, which is told apart from a bad path by its own
    // code, 0xD200.
    VEXOFindexAdd("/volume1/plain/x", nullptr, VEXO_FINDEX_ADD);
    EXPECT_EQ(0xD200, VLIBCErrGet());
    VEXOFindexAdd("/volume1/docs/c", nullptr, VEXO_FINDEX_NOTHING);
    // Two requests in a row must leave a single "R:", which names no path.
    VEXOFindexAdd("/volume1/docs/c", nullptr, VEXO_FINDEX_REINDEX);
    VEXOFindexAdd("/volume1/docs/c", nullptr, VEXO_FINDEX_REINDEX);
    // A pending "R:" in the file the daemon works on counts too.
    EXPECT_EQ("a:a.txt\nN:b.txt:a.txt\nD:a.txt\nA:a.txt\nR:\n", ReadText(kDocsQueue));
    // This puts the queue where its daemon would while working on it. The "R:" now in the .tmp
    // file still makes the next reindex request redundant, so the new queue starts with the update
    // line.
    rename(kDocsQueue, (std::string(kDocsQueue) + ".tmp").c_str());
    VEXOFindexAdd("/volume1/docs/c", nullptr, VEXO_FINDEX_REINDEX);
    VEXOFindexAdd("/volume1/docs/c", nullptr, VEXO_FINDEX_UPDATE);
    EXPECT_EQ("U:c\n", ReadText(kDocsQueue));
    VEXOFindexAdd(nullptr, nullptr, VEXO_FINDEX_ADD);
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // The answer depends on the share the path belongs to; neither file was created.
    EXPECT_EQ(1, VEXOShareFindexIsOn("/volume1/docs/a"));
    EXPECT_EQ(0, VEXOShareFindexIsOn("/volume1/plain/a"));
}

// Takes a queue away as its daemon does, over and over until told to stop: under the queue's
// lock the file goes to its ".tmp" name, is read and removed; what was read is kept in taken.
pid_t Consumer(const std::string &queue, const std::string &taken, const int stop[2]) {
    // Pending stdio output is flushed before the fork, or the child would hold a copy of it and
    // could write it a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // End of file on the pipe comes only when every write end is closed, so the child must drop
    // its inherited copy or it would never see the stop.
    close(stop[1]);
    const std::string work = queue + ".tmp";
    std::string all;
    for (bool last = false;;) {
        char c;
        // Nobody writes to the pipe: the read fails while a write end is open and returns 0 once
        // the last is closed. The flag is set before the queue is taken, so one full pass still
        // follows the stop and collects the final lines.
        last = last || read(stop[0], &c, 1) == 0;
        const int fd = open(queue.c_str(), O_RDONLY);
        if (fd >= 0) {
            // The lock is held across rename, read and unlink, so a writer that has it finishes
            // its line before the file is taken, and one that waits gets it only after the file
            // has lost its name.
            flock(fd, LOCK_EX);
            if (rename(queue.c_str(), work.c_str()) == 0) {
                all += ReadText(work);
                unlink(work.c_str());
            }
            flock(fd, LOCK_UN);
            close(fd);
        }
        if (last) {
            break;
        }
        usleep(200);
    }
    WriteText(taken, all);
    // _exit ends the child without running the exit handlers and static destructors it inherited
    // from the test process.
    _exit(0);
}

// Four writers append to each queue while their daemon takes it away again and again: a line
// written into a queue that was taken away between a writer's open and its lock would be lost.
TEST(Findex, ConcurrentWritersAndTheDaemonRequest) {
    INDEX_SANDBOX_BODY("supportfileindex=\"yes\"\nsupportphoto=\"yes\"\n");
    Dirs();
    int stop[2];
    ASSERT_EQ(0, pipe(stop));
    // Without this flag the first read would block until the parent closes the pipe, and the
    // daemons would take nothing while the writers run. The flag belongs to the open pipe end, so
    // setting it before the forks covers both consumers.
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    const pid_t consumers[] = {Consumer(kDocsQueue, "/tmp/taken-docs", stop),
                               Consumer(VEXO_INDEX_QUEUE, "/tmp/taken-media", stop)};
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; ++k) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // Four writers with 50 rounds give 200 lines in each queue, and every path is
            // distinct, such as f0_0 to f3_49.
            for (int i = 0; i < 50; ++i) {
                VEXOFindexAdd(("/volume1/docs/f" + std::to_string(k) + "_" + std::to_string(i)).c_str(), nullptr, 1);
                VEXOIndexAdd(("/volume1/photo/p" + std::to_string(k) + "_" + std::to_string(i)).c_str(), nullptr, 1);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    // The writers must have ended before the pipe is closed: the consumers' last pass has to come
    // after the last line, and the writers hold copies of the write end as well.
    for (pid_t p : kids) {
        int st = 0;
        waitpid(p, &st, 0);
    }
    close(stop[1]);
    for (pid_t p : consumers) {
        waitpid(p, nullptr, 0);
    }
    close(stop[0]);
    std::string log;  // the whole log, shown when an entry is missing
    for (const std::string &text : sb.SyslogTexts()) {
        log += text + "\n";
    }
    for (auto [q, taken] : {std::pair{kDocsQueue, "/tmp/taken-docs"}, std::pair{VEXO_INDEX_QUEUE, "/tmp/taken-media"}}) {
        // A line counts whether a daemon took it or it still lies in the queue, so the two texts
        // are joined before counting.
        std::string text = ReadText(taken) + ReadText(q);
        EXPECT_EQ(200, std::count(text.begin(), text.end(), '\n')) << q << "\n" << log;
        // Two newlines in a row would mean an empty entry or two writers' lines run into each
        // other.
        EXPECT_EQ(std::string::npos, text.find("\n\n"));
    }
    // rfind with position 0 returns 0 only for a text that starts with the phrase. Both spellings
    // are needed, as the file-index queue logs "Failed" and the media queue "failed".
    for (const std::string &text : sb.SyslogTexts()) {
        EXPECT_NE(0u, text.rfind("Failed to queue", 0)) << text;
        EXPECT_NE(0u, text.rfind("failed to queue", 0)) << text;
    }

    // A test server on the socket: the 500-byte request, the name cut to 492 bytes.
    int srv = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, VEXO_FINDEX_SOCKET);
    ASSERT_EQ(0, bind(srv, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    // The socket listens before the fork, so the client's connect cannot come too early: it waits
    // in the backlog until the child accepts.
    ASSERT_EQ(0, listen(srv, 4));
    std::string got;
    fflush(nullptr);
    pid_t server = fork();
    if (server == 0) {
        std::string all;
        // One connection is served per answer. The first caller is told 0 and the second -1, and
        // the two VEXOFindexNotify calls below must return just these values.
        for (int32_t answer : {0, -1}) {
            int c = accept(srv, nullptr, nullptr);
            char buf[600];
            ssize_t n = 0, r;
            // A stream may deliver the request in pieces, so reading goes on to 500 bytes. The
            // buffer is larger than that, so surplus bytes arriving with the request would spoil
            // the total of 1000 checked below.
            while (n < 500 && (r = read(c, buf + n, sizeof buf - size_t(n))) > 0) {
                n += r;
            }
            all.append(buf, size_t(n));
            (void)!write(c, &answer, sizeof answer);
            close(c);
        }
        // The child's memory is not shared with the parent, so the requests come back through a
        // file.
        WriteText("/tmp/requests", all);
        _exit(0);
    }
    // The name is longer than its field on purpose: of 500 bytes, 492 may arrive.
    EXPECT_EQ(0, VEXOFindexNotify(std::string(500, 'n').c_str(), VEXO_FINDEX_OP_DISABLE));
    EXPECT_EQ(-1, VEXOFindexNotify(nullptr, VEXO_FINDEX_OP_ENABLE));
    int st = 0;
    waitpid(server, &st, 0);
    close(srv);
    std::string req = ReadText("/tmp/requests");
    ASSERT_EQ(1000u, req.size());
    // The operation is a 4-byte number with its low byte first, here 1. The explicit length is
    // needed because the literal holds zero bytes.
    EXPECT_EQ(std::string("\x01\0\0\0", 4), req.substr(0, 4));
    // The layout adds up to 4 bytes of operation, 492 of name and 4 zeros, which is 500. The cut
    // name therefore still ends in a zero.
    EXPECT_EQ(std::string(492, 'n') + std::string(4, '\0'), req.substr(4, 496));
    // The second request, with a null name and the enable operation, is 500 zero bytes.
    EXPECT_EQ(std::string(500, '\0'), req.substr(500));
    // Closing a bound socket leaves its name in the file system, so it is removed by hand. With
    // nobody to connect to, the call fails with 0x0900.
    unlink(VEXO_FINDEX_SOCKET);
    EXPECT_EQ(-1, VEXOFindexNotify("docs", 0));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(1, VEXOFindexIsSpaceEnough("/volume1/docs"));
}

// Queue lines are one per path: a path or old path holding CR or LF is
// refused (0x0D00) and nothing reaches either queue, also when the break
// only appears once a link in the path is resolved.
TEST(Findex, PathsWithLineBreaksAreRefused) {
    INDEX_SANDBOX_BODY("supportfileindex=\"yes\"\nsupportphoto=\"yes\"\n");
    Dirs();
    WriteText("/volume1/photo/a", "x");
    WriteText("/volume1/docs/a", "x");
    for (const char *dir : {"/volume1/photo/e\nR:", "/volume1/docs/e\nD:"}) {
        ASSERT_EQ(0, mkdir(dir, 0777));
        WriteText(std::string(dir) + "/f.jpg", "x");
    }
    // The links' own names are clean of breaks, but their relative targets are the folders made
    // above. /volume1/photo/l/f.jpg thus turns into a two-line path only when it is resolved.
    ASSERT_EQ(0, symlink("e\nR:", "/volume1/photo/l"));
    ASSERT_EQ(0, symlink("e\nD:", "/volume1/docs/l"));
    struct Media {
        const char *path;
        const char *old;
        int mode;
    } media[] = {
        {"/volume1/photo/a\nD:/volume1/photo/victim", nullptr, VEXO_INDEX_O_LOWER},
        {"/volume1/photo/a\r\nD:/volume1/photo/victim", nullptr, VEXO_INDEX_O_UPPER},
        {"/volume1/photo/a\nR:/volume1/photo", nullptr, VEXO_INDEX_REINDEX},
        {"/volume1/photo/a\rx", nullptr, VEXO_INDEX_ADD},
        {"/volume1/photo/a", "/volume1/photo/b\nD:/volume1/photo/victim", VEXO_INDEX_RENAME},
        {"/volume1/photo/l/f.jpg", nullptr, VEXO_INDEX_ADD},
    };
    for (const Media &m : media) {
        SCOPED_TRACE(m.path);
        // The code is cleared before each case, so a 0x0D00 left by the previous one cannot pass
        // for this one's.
        VLIBCErrSet(0, "", 0);
        EXPECT_EQ(-1, VEXOIndexAddEx(m.path, m.old, m.mode));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    // The queue file must not even exist, which shows that no case wrote a line, not just the last
    // one.
    EXPECT_NE(0, access(VEXO_INDEX_QUEUE, F_OK));
    struct Files {
        const char *path;
        const char *old;
        int mode;
    } files[] = {
        {"/volume1/docs/a\nD:b", nullptr, VEXO_FINDEX_ADD},
        {"/volume1/docs/a\r\nR:", nullptr, VEXO_FINDEX_REMOVE},
        {"/volume1/docs/a", "/volume1/docs/b\nD:c", VEXO_FINDEX_RENAME},
        {"/volume1/docs/l/f.jpg", nullptr, VEXO_FINDEX_ADD},
    };
    for (const Files &f : files) {
        SCOPED_TRACE(f.path);
        VLIBCErrSet(0, "", 0);
        // Refusal is judged by the error code here, as the call's outcome is not otherwise looked
        // at.
        VEXOFindexAdd(f.path, f.old, f.mode);
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    EXPECT_NE(0, access(kDocsQueue, F_OK));
    // The same calls with plain paths write their lines.
    EXPECT_EQ(0, VEXOIndexAddEx("/volume1/photo/a", nullptr, VEXO_INDEX_O_LOWER));
    VEXOFindexAdd("/volume1/docs/a", nullptr, VEXO_FINDEX_ADD);
    // Media lines carry the full path, while the file-index line below is relative to its share.
    EXPECT_EQ("o:/volume1/photo/a\n", ReadText(VEXO_INDEX_QUEUE));
    EXPECT_EQ("a:a\n", ReadText(kDocsQueue));
}

// Another user holds a shared lock on each queue: the media queue as an
// older release left it, open to all, and the file-index queue in its folder
// open to all.  Each entry ends within the lock's bound and is logged, the
// process's later entries do not wait it out again, and the media queue is
// root's alone afterwards.  Another user's file, or a
// second name of a file, at the file-index queue is never written.
TEST(Findex, AnotherUsersLockOrFileNeverHoldsAQueue) {
    INDEX_SANDBOX_BODY("supportfileindex=\"yes\"\nsupportphoto=\"yes\"\n");
    Dirs();
    WriteText("/volume1/photo/a", "x");
    for (const char *q : {VEXO_INDEX_QUEUE, kDocsQueue}) {
        WriteText(q, "");
        // The mode is set with chmod because the umask could narrow it at creation, and the other
        // user must be able to open both files.
        ASSERT_EQ(0, chmod(q, 0777));
    }
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    fflush(nullptr);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group.
        bool ok = setgid(65534) == 0 && setuid(65534) == 0;
        for (const char *q : {VEXO_INDEX_QUEUE, kDocsQueue}) {
            const int fd = open(q, O_RDONLY);
            // A shared lock is enough to keep out an exclusive one. The descriptor stays open on
            // purpose, since the lock lasts until it is closed or the process ends.
            ok = ok && fd >= 0 && flock(fd, LOCK_SH) == 0;
        }
        (void)!write(ready[1], ok ? "1" : "0", 1);
        pause();
        _exit(0);
    }
    char got = 0;
    // The parent waits for the holder's byte, so both locks are surely in place before the first
    // entry is tried.
    ASSERT_EQ(1, read(ready[0], &got, 1));
    ASSERT_EQ('1', got);
    alarm(60);  // a lock that is waited for would hang here
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, VEXOIndexAdd("/volume1/photo/a", nullptr, VEXO_INDEX_O_LOWER));
    VEXOFindexAdd("/volume1/docs/a", nullptr, VEXO_FINDEX_ADD);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // The lock was not had in its bound: the entries after it do not wait it out again (a
    // copy of many files would otherwise cost 2 s a file).
    const auto t1 = std::chrono::steady_clock::now();
    // Ten entries are made here. At 2 s each they would take 20 s, and the limit of 1.5 s is below
    // even a single full wait. The upper-case mode gives these media entries a log text of their
    // own.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(-1, VEXOIndexAdd("/volume1/photo/a", nullptr, VEXO_INDEX_O_UPPER));
        VEXOFindexAdd(("/volume1/docs/n" + std::to_string(i)).c_str(), nullptr, VEXO_FINDEX_ADD);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1500));
    alarm(0);
    // The holder's end releases both locks, and waiting for it makes sure they are gone before the
    // queues are tried again.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(sb.SyslogHas("failed to queue [o:/volume1/photo/a] in /var/spool/vexo_indexing_queue"));
    EXPECT_TRUE(sb.SyslogHas(std::string("Failed to queue [a:a] in ") + kDocsQueue + "."));
    EXPECT_TRUE(sb.SyslogHas(std::string("Failed to queue [a:n4] in ") + kDocsQueue + "."));
    EXPECT_TRUE(sb.SyslogHas("failed to queue [O:/volume1/photo/a] in /var/spool/vexo_indexing_queue"));
    EXPECT_EQ("", ReadText(VEXO_INDEX_QUEUE));
    EXPECT_EQ("", ReadText(kDocsQueue));
    struct stat st {};
    ASSERT_EQ(0, stat(VEXO_INDEX_QUEUE, &st));
    // The mode was set to 0777 above, so 0600 shows that the entry calls narrowed it although they
    // could not get the lock. The mask strips the file type bits.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    // Once the lock is free both take their lines again.
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/a", nullptr, VEXO_INDEX_O_LOWER));
    // Giving up early must not outlast the lock: the same process can write again as soon as it is
    // free.
    VEXOFindexAdd("/volume1/docs/a", nullptr, VEXO_FINDEX_ADD);
    EXPECT_EQ("o:/volume1/photo/a\n", ReadText(VEXO_INDEX_QUEUE));
    EXPECT_EQ("a:a\n", ReadText(kDocsQueue));
    // Another user's file, then a second name of root's: left as they are.
    ASSERT_EQ(0, chown(kDocsQueue, 65534, 65534));
    VEXOFindexAdd("/volume1/docs/b", nullptr, VEXO_FINDEX_ADD);
    // Ownership returns to root first, so that the second name made by link is the only reason
    // left to refuse the next entry.
    ASSERT_EQ(0, chown(kDocsQueue, 0, 0));
    ASSERT_EQ(0, link(kDocsQueue, "/volume1/docs/second"));
    VEXOFindexAdd("/volume1/docs/c", nullptr, VEXO_FINDEX_ADD);
    EXPECT_EQ("a:a\n", ReadText(kDocsQueue));
    EXPECT_TRUE(sb.SyslogHas(std::string("Failed to queue [a:b] in ") + kDocsQueue + "."));
    EXPECT_TRUE(sb.SyslogHas(std::string("Failed to queue [a:c] in ") + kDocsQueue + "."));
}

// The two indexes answer differently without support: file-index calls set 0xD100, while the media
// call returns 0 as if there were nothing to do. Neither creates its queue.
TEST(Findex, OffWhenNotSupported) {
    INDEX_SANDBOX_BODY("");
    Dirs();
    VEXOFindexAdd("/volume1/docs/a", nullptr, VEXO_FINDEX_ADD);
    EXPECT_EQ(0xD100, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFindexNotify("docs", 0));
    EXPECT_EQ(0xD100, VLIBCErrGet());
    EXPECT_FALSE(access(kDocsQueue, F_OK) == 0);
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/a", nullptr, 1));
    EXPECT_FALSE(access(VEXO_INDEX_QUEUE, F_OK) == 0);
}

TEST(MediaIndex, LinesSignalAndMarker) {
    INDEX_SANDBOX_BODY("supportphoto=\"yes\"\n");
    Dirs();
    WriteText("/volume1/photo/a.jpg", "x");
    mkdir("/volume1/photo/dir", 0777);
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/a.jpg", nullptr, VEXO_INDEX_ADD));
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/plain/a.jpg", nullptr, VEXO_INDEX_ADD));  // media indexing off
    // The path does not exist, and its line gets the capital "D"; the existing file above gets a
    // small "a" and the folder below a capital "N".
    EXPECT_EQ(0, VEXOIndexAddPath("/volume1/photo/gone.jpg", VEXO_INDEX_DEL));
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/dir", "/volume1/photo/old", VEXO_INDEX_RENAME));
    // A rename whose old path lies in a share without media indexing is still queued as a rename,
    // with the old path in the line.
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/a.jpg", "/volume1/plain/a.jpg", VEXO_INDEX_RENAME));
    // The new path of a rename must exist; otherwise the call fails and no line is written.
    EXPECT_EQ(-1, VEXOIndexAdd("/volume1/photo/none", "/volume1/photo/a.jpg", VEXO_INDEX_RENAME));
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/a.jpg", nullptr, VEXO_INDEX_REINDEX));
    // The same request is already pending, so the repeat returns -1 and the queue keeps one "R:"
    // line.
    EXPECT_EQ(-1, VEXOIndexAdd("/volume1/photo/a.jpg", nullptr, VEXO_INDEX_REINDEX));
    EXPECT_EQ(-1, VEXOIndexAdd("/volume1/photo/a.jpg", nullptr, 5));
    EXPECT_TRUE(sb.SyslogHas("unsupported mode: 5, path: /volume1/photo/a.jpg"));
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/x", nullptr, VEXO_INDEX_O_UPPER));
    EXPECT_EQ("a:/volume1/photo/a.jpg\nD:/volume1/photo/gone.jpg\nN:/volume1/photo/dir:/volume1/photo/old\n"
              "n:/volume1/photo/a.jpg:/volume1/plain/a.jpg\nR:/volume1/photo/a.jpg\nO:/volume1/photo/x\n",
              ReadText(VEXO_INDEX_QUEUE));
    // No daemon: the marker is made once and the failure logged once.
    auto notRunning = [&] {
        int n = 0;
        for (const std::string &t : sb.SyslogTexts()) {
            // The comparison counts as 1 or 0, so n is the number of log texts that match in full.
            n += t == "Indexing daemon is not running";
        }
        return n;
    };
    EXPECT_EQ(1, notRunning());
    struct stat st {};
    ASSERT_EQ(0, stat(VEXO_INDEX_MARKER, &st));
    EXPECT_EQ(0777u, st.st_mode & 07777);
    // A daemon in the pid file gets SIGUSR1, and the marker goes.
    vexotest::SignalRecorder daemon("vexoindexd");
    WriteText(VEXO_INDEX_PID_FILE, std::to_string(daemon.pid()) + "\n");
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/b.jpg", nullptr, VEXO_INDEX_O_LOWER));
    EXPECT_EQ(std::vector<int>{SIGUSR1}, daemon.Received());
    EXPECT_NE(0, access(VEXO_INDEX_MARKER, F_OK));
    // Recycle bins are never indexed; a move into one deletes.
    mkdir("/volume1/photo/#recycle", 0777);
    WriteText("/volume1/photo/#recycle/a.jpg", "x");
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/#recycle/a.jpg", "/volume1/photo/a.jpg", VEXO_INDEX_RENAME));
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/photo/a.jpg", "/volume1/photo/#recycle/a.jpg", VEXO_INDEX_RENAME));
    std::string q = ReadText(VEXO_INDEX_QUEUE);
    // The two lines are searched for as one piece, which also proves their order: the move into
    // the bin gives "d:" and the move back "a:".
    EXPECT_NE(std::string::npos, q.find("d:/volume1/photo/a.jpg\na:/volume1/photo/a.jpg\n")) << q;
}

TEST(MediaIndex, PersonalPhotoFolders) {
    INDEX_SANDBOX_BODY("supportphoto=\"yes\"\n");
    Dirs();
    mkdir("/var/packages", 0777);
    mkdir("/var/packages/PhotoDepot", 0777);
    mkdir("/var/packages/PhotoDepot/etc", 0777);
    WriteText("/volume1/homes/alice/photo/p.jpg", "x");
    WriteText("/volume1/homes/alice/doc.txt", "x");
    // Without the settings file the call still returns 0, but the personal photo is skipped.
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/homes/alice/photo/p.jpg", nullptr, VEXO_INDEX_ADD));
    EXPECT_EQ("", ReadText(VEXO_INDEX_QUEUE));
    WriteText("/var/packages/PhotoDepot/etc/settings.conf", "runpersonalphotodepot=\"YES\"\n");
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/homes/alice/photo/p.jpg", nullptr, VEXO_INDEX_ADD));
    // With the setting on, only the photo folder of a home counts: a document beside it succeeds
    // without a line.
    EXPECT_EQ(0, VEXOIndexAdd("/volume1/homes/alice/doc.txt", nullptr, VEXO_INDEX_ADD));
    EXPECT_EQ("a:/volume1/homes/alice/photo/p.jpg\n", ReadText(VEXO_INDEX_QUEUE));
}

TEST(ShareRecycle, BinsOfSharesAndOfHomes) {
    INDEX_SANDBOX_BODY("");
    // The bin must be a whole path component at the right depth: directly below an ordinary share,
    // or directly below a user's home in homes, including a domain home. "#recycled", a bin in a
    // subfolder, an unknown share and a relative path all give 0.
    struct {
        const char *path;
        int in;
    } cases[] = {
        {"/volume1/docs/#recycle", 1},
        {"/volume1/docs/#recycle/a/b", 1},
        {"/volume1/docs/#recycled", 0},
        {"/volume1/docs/a/#recycle", 0},
        {"/volume1/homes/alice/#recycle/x", 1},
        {"/volume1/homes/@DH-CORP/12/bob-1105/#recycle", 1},
        {"/volume1/homes/alice/x", 0},
        {"/volume2/none/#recycle", 0},
        {"relative/#recycle", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.in, VEXOShareIsShareRecycle(c.path)) << c.path;
    }
}

// Holds copies of the strings, so a test can compare them after the library's result has been
// freed. The defaults remain when no result was handed out.
struct Home {
    int rc;
    std::string user;
    std::string home;
    int type = 0;
};

// Runs one check and also tests the result's bookkeeping, so every row of the tables covers it.
Home Check(const char *path, int mode = 0, int user = 0) {
    VEXO_SERVICE_HOME_CHECK_RESULT *r = nullptr;
    Home h{VEXOServiceHomePathCheck(path, mode, user, &r), "", ""};
    if (r) {
        h.user = r->user_name;
        h.home = r->home_path;
        h.type = r->home_type;
        EXPECT_EQ(mode, r->check_mode);
        // The size covers the structure and both strings with their end bytes. For "alice" and
        // "/var/services/homes/alice" that is 5 + 25 + 2 = 32 bytes beyond the structure.
        EXPECT_EQ(int(sizeof *r + h.user.size() + h.home.size() + 2), r->size);
    }
    VEXOServiceHomeCheckResultFree(r);
    return h;
}

TEST(HomeCheck, PathsTable) {
    // Domain homes have three levels, and the user's folder ends in a dash and a number:
    // "@DH-CORP/12/bob-1105" gives "CORP\bob" with type 2, and "@LH-corp/3/carl-7" gives
    // "carl@corp" with type 8. An empty domain or user, or a part such as "1a" or "11x" that is
    // not a plain number, gives no user.
    struct {
        const char *path;
        int rc;
        const char *user;
        const char *home;
        int type;
    } cases[] = {
        {"/volume1/homes/alice/docs/a.txt", 1, "alice", "/var/services/homes/alice", 1},
        {"/volume1/homes", 0, "", "", 0},
        {"/volume1/homes/@DH-CORP/12/bob-1105/x", 1, "CORP\\bob", "/var/services/homes/@DH-CORP/12/bob-1105", 2},
        {"/volume1/homes/@DH-CORP/12/bob-11x/x", 0, "", "", 0},
        {"/volume1/homes/@DH-/12/bob-1/x", 0, "", "", 0},
        {"/volume1/homes/@DH-CORP/1a/bob-1/x", 0, "", "", 0},
        {"/volume1/homes/@DH-CORP/12/-1/x", 0, "", "", 0},
        {"/volume1/homes/@LH-corp/3/carl-7", 1, "carl@corp", "/var/services/homes/@LH-corp/3/carl-7", 8},
        {"/var/services/homes/alice/x", 1, "alice", "/var/services/homes/alice", 1},
        {"/volumeUSB1/usbshare1-1/homes/alice", 1, "alice", "/var/services/homes/alice", 1},
        // The first six components decide: a domain home on a USB volume.
        {"/volumeUSB1/usbshare1-1/homes/@DH-D/1/u-2/deep/er", 1, "D\\u", "/var/services/homes/@DH-D/1/u-2", 2},
        {"/volume1/docs/alice/x", 0, "alice", "/var/services/homes/alice", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Home h = Check(c.path);
        EXPECT_EQ(c.rc, h.rc);
        // User and home are compared even when the result is 0, because the last row names alice
        // although docs is not the homes share.
        EXPECT_EQ(c.user, h.user);
        EXPECT_EQ(c.home, h.home);
        EXPECT_EQ(c.type, h.type);
    }
    EXPECT_EQ(-1, Check("relative/x").rc);
    // With its leading slash this path is 4096 bytes long, which is refused as an error and not
    // answered with 0.
    EXPECT_EQ(-1, Check(("/" + std::string(4095, 'a')).c_str()).rc);
}

TEST(HomeCheck, AgainstTheHomesShareSettingsAndUsers) {
    INDEX_SANDBOX_BODY("");
    Dirs();
    // alice's recorded home is /var/services/homes/alice; Admin's /var/services/homes/admin.
    EXPECT_EQ(1, Check("/volume1/homes/alice/x", 1, 1).rc);
    EXPECT_EQ(0, Check("/volume1/homes/Admin/x", 0, 1).rc);  // the recorded home differs
    EXPECT_EQ(0, Check("/volume1/homes/ghost/x", 0, 1).rc);  // no such user
    EXPECT_EQ(0, Check("/volume2/homes/alice/x", 1, 0).rc);  // not the homes share
    EXPECT_EQ(1, Check("/volume2/homes/alice/x", 0, 0).rc);
    EXPECT_EQ(1, VEXOServiceUserHomeIsEnabled(1, nullptr));
    // The answer can depend on the user as well: 1025 and 500 get 0 and 1026 gets 1 under the same
    // setting.
    int uid = 1025;
    EXPECT_EQ(0, VEXOServiceUserHomeIsEnabled(1, &uid));
    uid = 1026;
    EXPECT_EQ(1, VEXOServiceUserHomeIsEnabled(1, &uid));
    uid = 500;
    EXPECT_EQ(0, VEXOServiceUserHomeIsEnabled(1, &uid));
    EXPECT_EQ(0, VEXOServiceUserHomeIsEnabled(2, nullptr));
    EXPECT_EQ(0, VEXOServiceUserHomeIsEnabled(4, nullptr));
    // The setting is changed while the test runs, and the next call must already see it. Only mode
    // 1 asks for it, so the check with mode 0 still returns 1.
    WriteText("/etc/vexoinfo.conf", "userHomeEnable=\"no\"\n");
    EXPECT_EQ(0, Check("/volume1/homes/alice/x", 1, 0).rc);
    EXPECT_EQ(1, Check("/volume1/homes/alice/x", 0, 0).rc);
}

}  // namespace
