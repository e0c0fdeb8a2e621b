// Syslog capture: a datagram socket at /dev/log (or at the path bound there).
#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "sandbox/sandbox_internal.h"

namespace vexotest::internal {

SyslogSink::SyslogSink(const std::string &path) : path_(path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        Fail("socket path too long (set TMPDIR to a shorter directory): " + path);
    }
    path.copy(addr.sun_path, path.size());
    sock_ = Fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    stop_ = Fd(eventfd(0, EFD_CLOEXEC));
    if (!sock_ || !stop_ || bind(sock_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        Fail("cannot make the syslog socket " + path, errno);
    }
    // The queue of a datagram socket is short (ten by default): keep it empty.
    thread_ = std::thread([this] {
        for (;;) {
            pollfd p[2] = {{sock_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (p[1].revents) {
                return;
            }
            Drain();
        }
    });
}

SyslogSink::~SyslogSink() {
    uint64_t one = 1;
    (void)!write(stop_.get(), &one, sizeof one);
    thread_.join();
    unlink(path_.c_str());
}

void SyslogSink::Drain() {
    std::lock_guard<std::mutex> lock(mu_);
    static thread_local char buf[65536];
    ssize_t n;
    while ((n = recv(sock_.get(), buf, sizeof buf, MSG_DONTWAIT)) >= 0 || errno == EINTR) {
        if (n >= 0) {
            got_.emplace_back(buf, size_t(n));
        }
    }
}

std::vector<std::string> SyslogSink::Datagrams() {
    Drain();
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
}

// "<13>Dec  5 08:39:16 tag[42]: text": priority, then time stamp and tag when they are there.
SyslogLine ParseSyslog(std::string_view s) {
    SyslogLine line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) {
        s.remove_suffix(1);
    }
    size_t close = s.find('>');
    if (s.size() > 2 && s[0] == '<' && close != std::string_view::npos && close > 1 && close < 5) {
        line.priority = 0;
        for (char c : s.substr(1, close - 1)) {
            line.priority = isdigit(uint8_t(c)) ? line.priority * 10 + (c - '0') : -1000;
        }
        line.priority = line.priority < 0 ? -1 : line.priority;
        s.remove_prefix(close + 1);
    }
    auto is = [&](size_t i, int (*f)(int)) { return f(uint8_t(s[i])) != 0; };
    if (s.size() >= 16 && is(0, isupper) && is(1, islower) && is(2, islower) && s[3] == ' ' &&
        is(5, isdigit) && s[6] == ' ' && s[9] == ':' && s[12] == ':' && s[15] == ' ') {
        s.remove_prefix(16);
    }
    size_t colon = s.find(": ");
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
