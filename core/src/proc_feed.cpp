/*
 * Runs a program with a text on its standard input and collects its standard output, or sends that
 * to /dev/null when the caller wants none. The text is written and its pipe closed first, then the
 * output is read to its end, and last the child is reaped for its wait status.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc_internal.h"

namespace vlibc {

int ProcFeed(const char *const argv[], std::string_view input, std::string *pOut) {
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd inRead(in[0]), inWrite(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd outRead(out[0]), outWrite(out[1]);
    ProcLaunch launch;
    launch.Dup(inRead.get(), STDIN_FILENO);
    if (pOut) {
        launch.Dup(outWrite.get(), STDOUT_FILENO);
    } else {
        launch.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);  // path-ok: /dev/null
    }
    launch.Open(STDERR_FILENO, "/dev/null", O_WRONLY);  // path-ok: /dev/null
    SigchldWaitableGuard sigchld;
    const pid_t pid = launch.Start(argv[0], const_cast<char *const *>(argv), nullptr);
    if (pid < 0) {
        // A program that could not be executed looks like one that ended with exit code 127, as in
        // a shell.
        return launch.NotExecuted() ? W_EXITCODE(127, 0) : -1;
    }
    inRead.reset();
    // While this process held a write end, the read loop below would never see the end of the
    // output.
    outWrite.reset();
    {
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        // Set after the start, so the child does not inherit it. A child that ends without reading
        // its input then makes the write fail instead of killing this process.
        sigaction(SIGPIPE, &ignore, &old);
        WriteAll(inWrite.get(), input);
        inWrite.reset();
        sigaction(SIGPIPE, &old, nullptr);
    }
    if (pOut) {
        pOut->reserve(4096);  // a secret read back is not left behind in a block grown away from
    }
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(outRead.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (pOut) {
            pOut->append(buf, static_cast<size_t>(n));
        }
    }
    explicit_bzero(buf, sizeof buf);
    outRead.reset();
    int status = 0;
    return ProcWaitChild(pid, &status) == pid ? status : -1;
}

}  // namespace vlibc
