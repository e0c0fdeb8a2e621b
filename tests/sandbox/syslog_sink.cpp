// Syslog capture: a datagram socket at /dev/log (or at the path bound there).
#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sys/socket.h>
#include <sys/un.h>

#include "sandbox/sandbox_internal.h"

namespace vexotest::internal {

namespace {

// Collects syslog datagrams in a separate process and splits them into priority, tag and text. The
// constructor binds the socket and forks DrainLoop, which appends each datagram to a memory file
// as a 4-byte length and the payload. Datagrams sends a marker with this prefix through the same
// socket and calls ReadFrames until it comes back, then leaves the markers out of its result.
// ParseSyslog and StripUnitPrefix work on single strings and share no state with the sink.
constexpr char kMarker[] = "\x01vexotest-syslog-marker ";

// The drain process: system calls only, into a buffer made before the fork.
[[noreturn]] void DrainLoop(pid_t parent, int sock, int mem, char *buf, size_t cb) {
    for (;;) {
        pollfd p = {sock, POLLIN, 0};
        // The one-second timeout makes the parent check below run even when nothing is logged.
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) {
            _exit(1);
        }
        if (getppid() != parent) {
            _exit(0);  // the test process is gone
        }
        ssize_t n;
        // The payload lands 4 bytes into the buffer, leaving room for the length so that a frame
        // goes out in one write. An empty datagram (n == 0) is recorded too; EAGAIN ends the loop.
        while ((n = recv(sock, buf + 4, cb - 4, MSG_DONTWAIT)) >= 0 || errno == EINTR) {
            if (n < 0) {
                continue;
            }
            uint32_t len = uint32_t(n);
            memcpy(buf, &len, 4);
            // For "hi" this writes 6 bytes, a length of 2 and the text. After a short write the
            // following frames would be misread, so the drain stops.
            if (write(mem, buf, size_t(n) + 4) != n + 4) {
                _exit(1);
            }
        }
    }
}

}  // namespace

SyslogSink::SyslogSink(const std::string &path) : path_(path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which comes from the zeroed addr because
    // copy() adds none.
    if (path.size() >= sizeof addr.sun_path) {
        Fail("socket path too long (set TMPDIR to a shorter directory): " + path);
    }
    path.copy(addr.sun_path, path.size());
    sock_ = Fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    mem_ = Fd(memfd_create("vexotest-syslog", MFD_CLOEXEC));
    if (!sock_ || !mem_ || bind(sock_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        Fail("cannot make the syslog socket " + path, errno);
    }
    std::vector<char> buf(65536 + 4);
    // Taken before the fork, so the drain notices a parent that died before prctl could arm the
    // death signal.
    pid_t parent = getpid();
    fflush(nullptr);
    drain_ = fork();
    if (drain_ < 0) {
        Fail("cannot start the syslog drain", errno);
    }
    if (drain_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int keep[2] = {std::min(sock_.get(), mem_.get()), std::max(sock_.get(), mem_.get())};
        // Closes everything from 3 up except the two kept descriptors, so the drain holds no pipe
        // or file of the test open. With 5 and 7 kept the ranges are 3-4, 6-6 and 8 upwards; an
        // empty range is refused and closes nothing.
        close_range(3, unsigned(keep[0]) - 1, 0);
        close_range(unsigned(keep[0]) + 1, unsigned(keep[1]) - 1, 0);
        close_range(unsigned(keep[1]) + 1, ~0u, 0);
        DrainLoop(parent, sock_.get(), mem_.get(), buf.data(), buf.size());
    }
}

SyslogSink::~SyslogSink() {
    if (drain_ > 0) {
        kill(drain_, SIGKILL);
        while (waitpid(drain_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    unlink(path_.c_str());
}

void SyslogSink::ReadFrames() {
    for (;;) {
        uint32_t len;
        // The file offset is shared with the drain across the fork; pread leaves it alone, whereas
        // read would move the place where the drain writes.
        if (pread(mem_.get(), &len, 4, readOff_) != 4) {
            return;
        }
        std::string d(len, '\0');
        if (pread(mem_.get(), d.data(), len, readOff_ + 4) != ssize_t(len)) {
            return;  // the drain is still writing it
        }
        // Advances past whole frames only, so a frame that is still incomplete is read again from
        // its start next time.
        readOff_ += 4 + off_t(len);
        got_.push_back(std::move(d));
    }
}

std::vector<std::string> SyslogSink::Datagrams() {
    // Datagrams on one socket keep their order: once a marker sent now has
    // come through, so has everything sent before it.
    std::string marker = kMarker + std::to_string(getpid()) + "." + std::to_string(++markers_);
    Fd out(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, path_.size());
    bool sent = out && sendto(out.get(), marker.data(), marker.size(), 0, reinterpret_cast<sockaddr *>(&addr),
                              sizeof addr) == ssize_t(marker.size());
    // Waits about two seconds at most, 1000 rounds of 2 ms, then returns what has arrived. If the
    // marker could not be sent, one read is all.
    for (int i = 0; i < 1000; ++i) {
        ReadFrames();
        if (!sent || std::find(got_.begin(), got_.end(), marker) != got_.end()) {
            break;
        }
        // nanosleep: a preloaded sleep shim returns from usleep() at once.
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    std::vector<std::string> result;
    // got_ is kept, so each call returns the full list again. Filtering by prefix also drops
    // markers of earlier calls.
    for (const std::string &d : got_) {
        if (d.rfind(kMarker, 0) != 0) {
            result.push_back(d);
        }
    }
    return result;
}

// "<13>Dec  5 08:39:16 tag[42]: text": priority, then time stamp and tag when they are there.
SyslogLine ParseSyslog(std::string_view s) {
    SyslogLine line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) {
        s.remove_suffix(1);
    }
    size_t close = s.find('>');
    // Accepts one to three characters between the brackets: "<13>" has close == 3.
    if (s.size() > 2 && s[0] == '<' && close != std::string_view::npos && close > 1 && close < 5) {
        line.priority = 0;
        for (char c : s.substr(1, close - 1)) {
            // A non-digit makes the value so negative that later digits cannot bring it back above
            // zero, and it ends as -1.
            line.priority = isdigit(uint8_t(c)) ? line.priority * 10 + (c - '0') : -1000;
        }
        line.priority = line.priority < 0 ? -1 : line.priority;
        s.remove_prefix(close + 1);
    }
    auto is = [&](size_t i, int (*f)(int)) { return f(uint8_t(s[i])) != 0; };
    // "Dec  5 08:39:16 " is 16 characters. Index 4 is not tested, since it is a blank or the first
    // digit of the day.
    if (s.size() >= 16 && is(0, isupper) && is(1, islower) && is(2, islower) && s[3] == ' ' &&
        is(5, isdigit) && s[6] == ' ' && s[9] == ':' && s[12] == ':' && s[15] == ' ') {
        s.remove_prefix(16);
    }
    size_t colon = s.find(": ");
    // A blank before the colon means ordinary text, so "no header: at all" stays whole.
    // "vexotest[42]: x" gives the ident "vexotest".
    if (colon != std::string_view::npos && s.substr(0, colon).find(' ') == std::string_view::npos) {
        std::string_view tag = s.substr(0, colon);
        if (size_t br = tag.find('['); br != std::string_view::npos && tag.back() == ']') {
            tag = tag.substr(0, br);
        }
        line.ident = tag;
        s.remove_prefix(colon + 2);
    }
    line.text = s;
    return line;
}

}  // namespace vexotest::internal

namespace vexotest {

std::string_view StripUnitPrefix(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        text.substr(0, colon).find(' ') != std::string_view::npos) {
        return text;
    }
    // In "unit_x:12 hello" the colon is at 6 and i stops at 9, so "hello" is returned, as a view
    // into the caller's text. Without a digit and a following blank, the text comes back whole.
    size_t i = colon + 1;
    while (i < text.size() && isdigit(uint8_t(text[i]))) {
        ++i;
    }
    if (i == colon + 1 || i >= text.size() || text[i] != ' ') {
        return text;
    }
    return text.substr(i + 1);
}

}  // namespace vexotest
