// The event log, in the sandbox: the event texts are a fixture file, the test
// listens on the syslog daemon's stream socket /var/run/syslog (the sandbox's
// own capture at /dev/log only sees the library's messages), and the HA
// library is the stand-in of tests/hastandin.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "tools/ha_standin.h"
#include "vlibc/err.h"
#include "vlibc/log.h"

// Runs right after a connect() to the syslog socket succeeded: the tests put
// the daemon's side of a connection between the library's connect and send.
static std::function<void()> gAfterLogConnect;

extern "C" int connect(int fd, const struct sockaddr *addr, socklen_t len) {
    using Connect = int (*)(int, const struct sockaddr *, socklen_t);
    static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    const int rc = next(fd, addr, len);
    if (rc == 0 && gAfterLogConnect && addr->sa_family == AF_UNIX &&
        strcmp(reinterpret_cast<const struct sockaddr_un *>(addr)->sun_path, VEXO_LOG_SOCKET) == 0) {
        gAfterLogConnect();
    }
    return rc;
}

namespace {

using Lines = std::vector<std::string>;

constexpr char kEvents[] = "/usr/vexo/vexosdk/texts/enu/events";

constexpr long kConnected = 0x11300010;  // "User @1 from @2 at @3"
constexpr long kDeleted = 0x11300011;    // "Shared folder [@1] was deleted."
constexpr long kMissing = 0x11300012;    // no such key in its section
constexpr long kEmpty = 0x11300013;      // an empty text
constexpr long kLong = 0x11400001;       // "@1" alone
constexpr long kOther = 0x21600002;      // a section the file lacks

constexpr char kEventTexts[] =
    "[11300000]\n"
    "11300010=\"User @1 from @2 at @3\"\n"
    "11300011=\"Shared folder [@1] was deleted.\"\n"
    "11300013=\"\"\n"
    "[11400000]\n"
    "11400001=\"@1\"\n"
    "11400002=\"@@1 @0 @5 @ @1@1 @4@\"\n"
    "11400003=\"@1@1@1\"\n"
    "11400004=\"@1@1@1@1\"\n"
    "[FFF00000]\n"
    "FFFFFFFF=\"all bits\"\n";

// The syslog daemon's socket: every record sent to it, one per connection.
class Listener {
public:
    Listener() {
        mkdir("/var/run", 0755);
        unlink(VEXO_LOG_SOCKET);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, VEXO_LOG_SOCKET);
        EXPECT_EQ(0, bind(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr)) << strerror(errno);
        EXPECT_EQ(0, listen(fd_, 16)) << strerror(errno);
    }
    ~Listener() {
        close(fd_);
        unlink(VEXO_LOG_SOCKET);
    }
    // The bytes of the next connection up to its end, nullopt when none is waiting.
    std::optional<std::string> Take() {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            return std::nullopt;
        }
        std::string bytes;
        char buf[4096];
        for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) {
            bytes.append(buf, static_cast<size_t>(n));
        }
        close(c);
        return bytes;
    }
    // Takes the next connection and closes it unread, as a daemon that went away.
    void Drop() { close(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    int fd_ = -1;
};

// A record's text: the bytes before its NUL padding, which must fill it to 1024.
std::string RecordText(const std::optional<std::string> &record) {
    if (!record) {
        ADD_FAILURE() << "no record was sent";
        return "";
    }
    EXPECT_EQ(1024u, record->size());
    const std::string text = record->substr(0, record->find('\0'));
    EXPECT_EQ(std::string(record->size() - text.size(), '\0'), record->substr(text.size()));
    return text;
}

// "<prio>time category message" with the time as the library writes it.
void ExpectRecord(const std::string &text, int prio, const std::string &category, const std::string &message) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(<(\d+)>(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d) ([^ ]*) ([\s\S]*))")))
        << text;
    EXPECT_EQ(std::to_string(prio), m[1].str());
    EXPECT_EQ(category, m[3].str());
    EXPECT_EQ(message, m[4].str());
}

void EventSandbox(vexotest::Sandbox &sb) { sb.WriteFile(kEvents, kEventTexts); }

TEST(LogSet1, RecordsOfTheLevelsAndTypes) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EventSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    setenv("USERNAME", "admin", 1);
    Listener daemon;

    // NULL leaves @2 standing, "" becomes a blank that fills @3.
    ASSERT_EQ(0, VEXOLogSet1(3, 1, kConnected, "guest", nullptr, "", nullptr));
    ExpectRecord(RecordText(daemon.Take()), 14, "Connection", "admin:\tUser guest from @2 at  ");

    struct Case {
        int type, level, prio;
        const char *category;
    } cases[] = {
        {1, 2, 12, "System"},   {2, 3, 11, "System"},         {3, 5, 7, "Connection"},
        {4, 1, 14, "CurrentConnection"}, {5, 1, 14, "Backup"}, {6, 1, 14, "UsbCopy"},
        {7, 1, 14, "NetworkBackup"},     {0, 1, 14, ""},      {8, 0, 7, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " level " << c.level);
        ASSERT_EQ(0, VEXOLogSet1(c.type, c.level, kDeleted, "public", nullptr, nullptr, nullptr));
        ExpectRecord(RecordText(daemon.Take()), c.prio, c.category, "admin:\tShared folder [public] was deleted.");
    }
    // Without a category the time and the message stand two blanks apart.
    ASSERT_EQ(0, VEXOLogSet1(9, 1, kDeleted, "x", nullptr, nullptr, nullptr));
    EXPECT_NE(std::string::npos, RecordText(daemon.Take()).find("  admin:\tShared folder [x] was deleted."));

    // root acts as SYSTEM.
    setenv("USERNAME", "root", 1);
    ASSERT_EQ(0, VEXOLogSet1(1, 1, kDeleted, "a", nullptr, nullptr, nullptr));
    ExpectRecord(RecordText(daemon.Take()), 14, "System", "SYSTEM:\tShared folder [a] was deleted.");

    // A long message is cut so that the record text has 1023 characters.
    setenv("USERNAME", "admin", 1);
    const std::string big(1500, 'x');
    ASSERT_EQ(0, VEXOLogSet1(1, 1, kLong, big.c_str(), nullptr, nullptr, nullptr));
    const std::string text = RecordText(daemon.Take());
    EXPECT_EQ(1023u, text.size());
    EXPECT_TRUE(text.ends_with(":\t" + std::string(1023 - text.find(":\t") - 2, 'x')));

    // Without a text nothing is sent.
    EXPECT_EQ(-1, VEXOLogSet1(1, 1, kMissing, "a", "b", "c", "d"));
    EXPECT_EQ(-1, VEXOLogSet1(1, 1, kEmpty, "a", "b", "c", "d"));
    EXPECT_EQ(std::nullopt, daemon.Take());
    EXPECT_TRUE(sb.SyslogHas("Fail to convert event key."));
    EXPECT_EQ(Lines{}, vexotest::TakeHaCalls());  // HA does not run
}

TEST(LogEventTextGet, PlaceholdersSectionsAndTheCache) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EventSandbox(sb);
    VEXO_SANDBOX_BODY(sb);

    auto get = [](long code, const char *a1 = "", const char *a2 = "", const char *a3 = "", const char *a4 = "",
                  const char *lang = "enu") -> std::optional<std::string> {
        char *t = VEXOLogEventTextGet(code, lang, a1, a2, a3, a4);
        std::optional<std::string> s = t ? std::optional<std::string>(t) : std::nullopt;
        free(t);
        return s;
    };
    EXPECT_EQ("User a from b at c", get(kConnected, "a", "b", "c", "d"));
    // Only @1 to @4 before a string that is not empty are placeholders.
    EXPECT_EQ("@x @0 @5 @ xx w@", get(0x11400002, "x", "", "", "w"));
    EXPECT_EQ("@@1 @0 @5 @ @1@1 @4@", get(0x11400002));
    // The buffer has room for the template and each string once.
    EXPECT_EQ("abcabcabc", get(0x11400003, "abc"));
    EXPECT_EQ("abcdabcdabcd", get(0x11400004, "abcd"));
    // The code counts with its 32 bits.
    EXPECT_EQ("all bits", get(-1));
    EXPECT_EQ("User a from b at c", get(kConnected + 0x700000000L, "a", "b", "c"));

    // A missing key is remembered: logged once, NULL every time.
    EXPECT_EQ(std::nullopt, get(kMissing));
    EXPECT_EQ(std::nullopt, get(kMissing));
    const std::vector<std::string> texts = sb.SyslogTexts();
    EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "event 11300012 not found in 11300000"));
    EXPECT_EQ(std::nullopt, get(kEmpty));

    EXPECT_EQ(std::nullopt, get(kOther));
    EXPECT_TRUE(sb.SyslogHas("event 21600002 not found in 21600000"));
    EXPECT_EQ("Shared folder [@1] was deleted.", get(kDeleted, "", "", "", "", "deu"));  // cached by key alone
    EXPECT_EQ(std::nullopt, get(0x31000001, "", "", "", "", "deu"));
    EXPECT_TRUE(sb.SyslogHas("section 31000000 not found in /usr/vexo/vexosdk/texts/deu/events"));
    // The path has 128 bytes.
    EXPECT_EQ(std::nullopt, get(0x31000001, "", "", "", "", std::string(96, 'l').c_str()));
    EXPECT_EQ(std::nullopt, get(0x31000001, "", "", "", "", std::string(97, 'l').c_str()));
    EXPECT_TRUE(sb.SyslogHas("section 31000000 not found in /usr/vexo/vexosdk/texts/" + std::string(96, 'l') +
                             "/events"));
    EXPECT_FALSE(sb.SyslogHas("section 31000000 not found in /usr/vexo/vexosdk/texts/" + std::string(97, 'l') +
                              "/events"));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VEXOLogEventTextGet(kConnected, "enu", "a", "b", nullptr, "d"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(nullptr, VEXOLogEventTextGet(kConnected, nullptr, "a", "b", "c", "d"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

TEST(LogEventTextGet, AFirstSectionThatCannotBeReadLeavesTheCacheToRefill) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/usr/vexo/vexosdk/texts/enu");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(nullptr, VEXOLogEventTextGet(kDeleted, "enu", "x", "", "", ""));
    EXPECT_TRUE(sb.SyslogHas("section 11300000 not found in /usr/vexo/vexosdk/texts/enu/events"));
    coretest::WriteText(kEvents, kEventTexts);
    char *t = VEXOLogEventTextGet(kDeleted, "enu", "x", "", "", "");
    EXPECT_STREQ("Shared folder [x] was deleted.", t);
    free(t);
}

TEST(LogSyslogSend, SocketFailuresAreReportedAndSurvived) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EventSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    setenv("USERNAME", "admin", 1);

    // No daemon.
    EXPECT_EQ(-1, VEXOLogSyslogSend(1, 1, "text", "admin"));
    EXPECT_TRUE(sb.SyslogHas("Error connecting to target server: No such file or directory"));

    // A daemon that closes the connection before the record comes: the call
    // fails and the process lives on.
    {
        Listener daemon;
        gAfterLogConnect = [&daemon] { daemon.Drop(); };
        EXPECT_EQ(-1, VEXOLogSet1(1, 3, kDeleted, "public", nullptr, nullptr, nullptr));
        gAfterLogConnect = nullptr;
        EXPECT_TRUE(sb.SyslogHas("Fail to send syslog message to socket: Broken pipe"));
        EXPECT_TRUE(sb.SyslogHas("Fail to write socket"));
        EXPECT_TRUE(sb.SyslogHas("Fail to send syslog to remote server."));
        // The next event goes through again.
        ASSERT_EQ(0, VEXOLogSet1(1, 3, kDeleted, "public", nullptr, nullptr, nullptr));
        ExpectRecord(RecordText(daemon.Take()), 11, "System", "admin:\tShared folder [public] was deleted.");
    }

    // The record writer on a socket whose peer has gone, and its arguments.
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    close(sv[1]);
    VEXO_LOG_RECORD record = {1, 6, "1970-01-01T00:00:00", "host", "System", "admin:\tx"};
    EXPECT_EQ(-1, VEXOLogSyslogSocketWrite(sv[0], &record));
    close(sv[0]);
    for (int field = 0; field < 4; ++field) {
        VEXO_LOG_RECORD r = record;
        (field == 0 ? r.szTime : field == 1 ? r.szCategory : r.szMessage) = nullptr;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOLogSyslogSocketWrite(0, field == 3 ? nullptr : &r));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOLogSyslogSend(1, 1, nullptr, "admin"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

// While HA runs the line also goes to the HA library, as the node's role
// says, even when the local send failed.
TEST(LogSet1, CopiesForHAByNodeRole) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    EventSandbox(sb);
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN);
    VEXO_SANDBOX_BODY(sb);
    setenv("USERNAME", "admin", 1);
    Listener daemon;

    const std::string line = "1 3 [Shared folder [public] was deleted.] [admin]";
    struct Case {
        const char *script;
        int rc;
        Lines calls;  // the stand-in's calls after the role was asked
        const char *log;
    } cases[] = {
        {"HANodeRoleGet=1\n", 0, {"HALogMessageWrite " + line}, nullptr},
        {"HANodeRoleGet=2\n", 0, {"HALogMessageSend " + line}, nullptr},
        {"HANodeRoleGet=3\n", 0, {"HALogMessageWrite " + line, "HALogMessageSend " + line}, nullptr},
        {"HANodeRoleGet=4\n", 0, {}, nullptr},
        {"HANodeRoleGet=0\n", 0, {}, nullptr},
        {"HANodeRoleGet=1\nHALogMessageWrite=-1\n", -1, {"HALogMessageWrite " + line},
         "Failed to write syslog to database."},
        {"HANodeRoleGet=2\nHALogMessageSend=-5\n", -1, {"HALogMessageSend " + line},
         "Failed to send syslog to remote node."},
        {"HANodeRoleGet=3\nHALogMessageWrite=-1\nHALogMessageSend=1\n", -1,
         {"HALogMessageWrite " + line, "HALogMessageSend " + line}, "Failed to write syslog to database."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        coretest::WriteText(vexotest::kHaScript, c.script);
        EXPECT_EQ(c.rc, VEXOLogSet1(1, 3, kDeleted, "public", nullptr, nullptr, nullptr));
        ExpectRecord(RecordText(daemon.Take()), 11, "System", "admin:\tShared folder [public] was deleted.");
        Lines calls;
        for (const std::string &l : vexotest::TakeHaCalls()) {
            const std::string call = l.substr(0, l.find(" nice="));
            if (call.starts_with("HALog")) {
                calls.push_back(call);
            }
        }
        EXPECT_EQ(c.calls, calls);
        if (c.log) {
            EXPECT_TRUE(sb.SyslogHas(c.log));
        }
    }

    // Without the daemon the HA copy is still made.
    unlink(VEXO_LOG_SOCKET);
    coretest::WriteText(vexotest::kHaScript, "HANodeRoleGet=2\n");
    EXPECT_EQ(-1, VEXOLogSet1(1, 3, kDeleted, "public", nullptr, nullptr, nullptr));
    EXPECT_TRUE(sb.SyslogHas("Fail to send syslog to remote server."));
    bool sent = false;
    for (const std::string &l : vexotest::TakeHaCalls()) {
        sent = sent || l.starts_with("HALogMessageSend " + line + " nice=");
    }
    EXPECT_TRUE(sent);
}

TEST(LogTimeStrGet, LocalTimeInASharedBuffer) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.SetEnv("TZ", "UTC0");
    VEXO_SANDBOX_BODY(sb);
    tzset();
    const char *t = VEXOLogTimeStrGet(0);
    EXPECT_STREQ("1970/01/01 00:00:00", t);
    EXPECT_EQ(t, VEXOLogTimeStrGet(1700000000));
    EXPECT_STREQ("2023/11/14 22:13:20", t);
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_STREQ("1970/01/01 01:00:00", VEXOLogTimeStrGet(0));
}

}  // namespace
