// Name resolution with its NetBIOS fallback (a stand-in nmblookup that prints
// scripted lines), reachability of listeners on 127.0.0.1 and ::1, and the
// scan of the local ports in use, in the sandbox's own network namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/net.h"
#include "vlibc/err.h"

using coretest::ReadText;
using coretest::WriteText;

namespace {

constexpr char kNmbArgs[] = "/tmp/nmblookup.args";
constexpr char kNmbOut[] = "/tmp/nmblookup.out";

// Records each argument on a line of its own and prints the scripted lines.
constexpr char kNmbLookup[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> /tmp/nmblookup.args; done\n"
    "cat /tmp/nmblookup.out 2>/dev/null\n";

// Looking names up in files alone keeps the tests off any DNS server, and "multi on" lets
// localhost return both its addresses.
void HostFixture(vexotest::Sandbox &sb) {
    sb.WriteFile("/etc/nsswitch.conf", "hosts: files\n");
    sb.WriteFile("/etc/host.conf", "multi on\n");
    sb.WriteFile("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n10.9.8.7 filesrv.example\n");
    sb.PlaceProgram("/usr/vexo/bin/nmblookup", kNmbLookup);
}

void LoUp(vexotest::Sandbox &sb) { ASSERT_TRUE(sb.Run({"/bin/sh", "-c", "ip link set lo up"}).ok()); }

struct Addr {
    std::string text;
    int family;
    bool operator==(const Addr &) const = default;
};
// The operator sits in Addr's own namespace so that gtest finds it and prints readable values on a
// mismatch.
std::ostream &operator<<(std::ostream &os, const Addr &a) { return os << a.text << "/" << a.family; }

// The buffer has eight records whatever capacity the call is told, so a test must not pass more
// than 8.
std::vector<Addr> Resolve(const char *host, int capacity = 8, int countAll = 0, int *pCount = nullptr) {
    std::vector<VEXO_NET_HOST_ADDR> recs(8);
    int n = VLIBNetResolveHost(host, recs.data(), capacity, countAll);
    if (pCount) {
        *pCount = n;
    }
    std::vector<Addr> out;
    // With countAll the result can exceed the capacity, and only the records up to the capacity
    // were filled. A result of -1 gives an empty list.
    for (int i = 0; i < std::min(n, capacity); ++i) {
        out.push_back({recs[i].szAddr, recs[i].family});
    }
    return out;
}

// A listening TCP socket on the loopback address of a family; its port.
struct Listener {
    int fd = -1;
    int port = 0;
    // The port stays 0 in the zeroed address, so the kernel picks a free one, and getsockname then
    // reads it back.
    explicit Listener(int family) {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *sin;
        } else {
            auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_loopback;
            len = sizeof *sin6;
        }
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&ss), len)) << strerror(errno);
        EXPECT_EQ(0, listen(fd, 8));
        EXPECT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len));
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&ss)->sin_port
                                       : reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
    }
    ~Listener() { close(fd); }
};

int LocalPort(int fd) {
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    return ntohs(sin.sin_port);
}

TEST(NetResolve, AddressesAndNetBiosFallback) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    HostFixture(sb);
    // The answer holds a heading, two lines for FILESRV with different suffixes and one for
    // another name; just the two FILESRV addresses may be returned.
    sb.WriteFile(kNmbOut, "querying FILESRV on 10.255.255.255\n10.0.0.7 FILESRV<00>\n10.0.0.8 FILESRV<20>\n"
                          "10.0.0.9 OTHER<00>\n");
    VEXO_SANDBOX_BODY(sb);
    LoUp(sb);
    EXPECT_EQ((std::vector<Addr>{{"127.0.0.1", AF_INET}}), Resolve("127.0.0.1"));
    EXPECT_EQ((std::vector<Addr>{{"::1", AF_INET6}}), Resolve("::1"));
    EXPECT_EQ((std::vector<Addr>{{"10.9.8.7", AF_INET}}), Resolve("filesrv.example"));
    int n = 0;
    std::vector<Addr> both = Resolve("localhost", 8, 0, &n);
    ASSERT_EQ(2, n);
    // Both families must appear, but their order is left open.
    EXPECT_NE(both[0].family, both[1].family);
    EXPECT_EQ(1u, Resolve("localhost", 1, 0, &n).size());
    EXPECT_EQ(1, n) << "the walk stops at the capacity";
    // One record is stored, yet both addresses are counted: the result is 2 with a capacity of 1.
    Resolve("localhost", 1, 1, &n);
    EXPECT_EQ(2, n) << "bCountAll counts past it";
    EXPECT_EQ("", ReadText(kNmbArgs)) << "a name the resolver knows asks no NetBIOS";

    EXPECT_EQ((std::vector<Addr>{{"10.0.0.7", AF_INET}, {"10.0.0.8", AF_INET}}), Resolve("FILESRV"));
    EXPECT_EQ("FILESRV\n", ReadText(kNmbArgs));
    EXPECT_EQ((std::vector<Addr>{{"10.0.0.7", AF_INET}}), Resolve("FILESRV", 1, 0, &n));
    EXPECT_EQ(1, n);
    Resolve("FILESRV", 1, 1, &n);
    EXPECT_EQ(2, n);
    // The record is only ever appended to, so it has to go before the next check that nmblookup
    // was not run.
    unlink(kNmbArgs);

    // Dotted names are not NetBIOS names; an unknown one gives nothing.
    EXPECT_TRUE(Resolve("unknown.example").empty());
    EXPECT_FALSE(access(kNmbArgs, F_OK) == 0);
    // Outside text reaches nmblookup as one argument that no shell reads.
    for (const char *host : {"x;touch /tmp/owned", "$(touch /tmp/owned)", "`touch /tmp/owned`"}) {
        unlink(kNmbArgs);
        EXPECT_TRUE(Resolve(host).empty()) << host;
        // One line equal to the whole text shows that it arrived as a single argument, with its
        // spaces, semicolons and quotes intact.
        EXPECT_EQ(std::string(host) + "\n", ReadText(kNmbArgs));
    }
    EXPECT_NE(0, access("/tmp/owned", F_OK));
    unlink(kNmbArgs);
    EXPECT_TRUE(Resolve("-B").empty());
    EXPECT_NE(0, access(kNmbArgs, F_OK)) << "a text read as an option is no name";

    EXPECT_EQ(-1, VLIBNetResolveHost(nullptr, nullptr, 0, 0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBNetResolveHost("localhost", nullptr, 2, 0));
}

TEST(NetReach, ListenersClosedPortsAndResets) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    HostFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    LoUp(sb);
    Listener v4(AF_INET), v6(AF_INET6);
    EXPECT_EQ(1, VLIBNetIsConnected("127.0.0.1", v4.port, 2));
    EXPECT_EQ(1, VLIBNetIsConnected("::1", v6.port, 2));
    // Localhost also resolves to ::1, so reaching the IPv4 listener must not depend on which
    // address is tried first.
    EXPECT_EQ(1, VLIBNetIsConnected("localhost", v4.port, 2));

    int closedPort;
    {
        // The listener is closed at the end of the block, which leaves a port that was free a
        // moment ago and now has nobody listening.
        Listener gone(AF_INET);
        closedPort = gone.port;
    }
    EXPECT_EQ(0, VLIBNetIsConnected("127.0.0.1", closedPort, 1));
    EXPECT_EQ(0, VLIBNetIsConnected(nullptr, v4.port, 1));
    EXPECT_TRUE(sb.SyslogHas("bad parameter, szHost is NULL"));

    // A name only NetBIOS knows.
    WriteText(kNmbOut, "10.0.0.1 NAS<00>\n127.0.0.1 NAS<00>\n");
    EXPECT_EQ(1, VLIBNetIsConnected("NAS", v4.port, 1));

    // A peer that resets at once: the byte written must not raise SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    std::thread resetter([&] {
        int c = accept(v4.fd, nullptr, nullptr);
        // Linger switched on with a time of zero makes close send a reset in place of the normal
        // shutdown.
        linger lg{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        close(c);
    });
    EXPECT_EQ(1, VLIBNetIsConnected("127.0.0.1", v4.port, 2));
    resetter.join();

    // Sockets past descriptor 1023 are waited for as well.
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rlimit more{std::min<rlim_t>(rl.rlim_max, 2048), rl.rlim_max};
    // Raising the soft limit works up to the hard limit; where that is 1100 or lower, this part is
    // skipped.
    if (more.rlim_cur > 1100 && setrlimit(RLIMIT_NOFILE, &more) == 0) {
        std::vector<int> fill;
        // Open returns the lowest free descriptor, so this fills the gaps until the next socket
        // lies past 1023, the highest number that select's fd_set can hold.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < 1100;) {
            fill.push_back(fd);
        }
        EXPECT_EQ(1, VLIBNetIsConnected("127.0.0.1", v4.port, 2));
        for (int fd : fill) {
            close(fd);
        }
    }
}

TEST(NetPorts, LocalPortsInUse) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    LoUp(sb);
    Listener v4(AF_INET), v6(AF_INET6);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(v4.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to));
    // The accepted socket has the listener's local port, which gives the scan a duplicate to
    // merge.
    int server = accept(v4.fd, nullptr, nullptr);
    const int ephemeral = LocalPort(client);

    int ports[8];
    // The count is the array's capacity on the way in and the number of ports stored on the way
    // out, so it is set again before later calls.
    int count = 8;
    ASSERT_EQ(0, VLIBNetGetPortUsedInRange(ports, &count, 1, 65535, VEXO_NET_PROTO_TCP));
    std::vector<int> got(ports, ports + count);
    std::vector<int> want{v4.port, ephemeral, v6.port};
    // Both lists are sorted because the test does not fix the order in which ports are reported.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got) << "the listener's port once, though the accepted socket has it too";

    count = 8;
    // Using the same port for both ends shows that the range includes its limits.
    ASSERT_EQ(0, VLIBNetGetPortUsedInRange(ports, &count, v4.port, v4.port, VEXO_NET_PROTO_TCP));
    EXPECT_EQ(std::vector<int>{v4.port}, std::vector<int>(ports, ports + count));
    count = 1;
    // Three ports are in use but there is room for one: the call still succeeds and stores no more
    // than fits.
    ASSERT_EQ(0, VLIBNetGetPortUsedInRange(ports, &count, 1, 65535, VEXO_NET_PROTO_TCP));
    EXPECT_EQ(1, count);

    int udp = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    ASSERT_EQ(0, bind(udp, reinterpret_cast<sockaddr *>(&any), sizeof any));
    socklen_t len = sizeof any;
    getsockname(udp, reinterpret_cast<sockaddr *>(&any), &len);
    count = 8;
    // Protocol 0 has to report the UDP socket's port and none of the TCP ports, which are still
    // open.
    ASSERT_EQ(0, VLIBNetGetPortUsedInRange(ports, &count, 1, 65535, 0));
    EXPECT_EQ(std::vector<int>{ntohs(any.sin6_port)}, std::vector<int>(ports, ports + count));

    count = -1;
    // A negative capacity is refused as a bad argument.
    EXPECT_EQ(-1, VLIBNetGetPortUsedInRange(ports, &count, 1, 2, 1));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBNetGetPortUsedInRange(nullptr, &count, 1, 2, 1));
    close(udp);
    close(server);
    close(client);
}

}  // namespace
