/*
 * Runs small system programs through updt::Spawn and updt::Execv and checks what a caller gets
 * back. Spawn returns a raw wait status, which ExitStatusOf turns into an exit code or -1; Execv
 * gives 0 or -1. CmdText is tested apart, for its size bound.
 */
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "updt_internal.h"

namespace {

TEST(UpdtSpawn, RedirectsOutputAndPassesArgumentsUntouched) {
    coretest::TempDir dir;
    std::string out = dir.path() + "/out";
    // A name full of shell metacharacters reaches the program as one argument.
    const char *argv[] = {"/bin/echo", "a b;$(touch x)|`y`", nullptr};
    ASSERT_EQ(updt::Spawn(argv, {out.c_str(), false, false}), 0);
    const char *again[] = {"/bin/echo", "two", nullptr};
    ASSERT_EQ(updt::Spawn(again, {out.c_str(), true, false}), 0);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "a b;$(touch x)|`y`\ntwo\n");
}

TEST(UpdtSpawn, StatusOfFailuresAndSignals) {
    const char *fail[] = {"/bin/false", nullptr};
    int st = updt::Spawn(fail);
    EXPECT_EQ(updt::ExitStatusOf(st), 1);
    EXPECT_EQ(updt::Execv(fail, "false"), -1);
    const char *missing[] = {"/nonexistent/prog", nullptr};
    // A program that does not exist shows up as exit code 127, the shell's code for a command not
    // found, not as -1.
    EXPECT_EQ(updt::ExitStatusOf(updt::Spawn(missing)), 127);
    const char *killed[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
    st = updt::Spawn(killed);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(updt::ExitStatusOf(st), -1);
    EXPECT_EQ(updt::Execv(killed, "kill"), -1);
    const char *ok[] = {"/bin/true", nullptr};
    EXPECT_EQ(updt::Execv(ok, "true"), 0);
    const char *bad_out[] = {"/bin/true", nullptr};
    EXPECT_EQ(updt::Execv(bad_out, "true", {"/nonexistent/dir/out", false, false}), -1);
}

// The bound of 8 counts the terminating null: seven characters fit, eight are refused, and a
// refusal empties the string instead of leaving a cut text.
TEST(UpdtSpawn, CmdTextRefusesWhatDoesNotFit) {
    std::string s;
    EXPECT_TRUE(updt::CmdText(s, 8, "%s", "1234567"));
    EXPECT_EQ(s, "1234567");
    EXPECT_FALSE(updt::CmdText(s, 8, "%s", "12345678"));
    EXPECT_TRUE(s.empty());
}

}  // namespace
