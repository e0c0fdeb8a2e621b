// Runs a step as another account: fn runs in a forked child with uid and gid set to uid (all
// three ids), and its answer is the child's exit status.
#ifndef VEXO_TESTS_AS_USER_H
#define VEXO_TESTS_AS_USER_H

#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vexotest {

// 0 when fn answered true as uid, 1 when it answered false or the ids could not be set, -1
// when the child did not end normally.
inline int AsUser(uid_t uid, const std::function<bool()> &fn) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 && fn() ? 0 : 1);
    }
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace vexotest

#endif
