// The runner of the host's programs: what the program gets and what it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "HostPath.h"
#include "ProgramRun.h"
#include "TestSupport.h"

using testing::HasSubstr;
using testsupport::raisedMessage;

namespace {

ProgramRun shell(const tstring& script, const tstring_list& arguments = {},
                 std::optional<std::chrono::seconds> timeLimit = std::nullopt) {
    tstring_list commandLine = {L"-c", script, L"sh"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return runProgram(L"sh", commandLine, timeLimit);
}

// A killed process may still show as running for a moment after it closed its files (on a
// loaded machine, longer): it counts as ended once it is a zombie, gone, or its process ID
// names another program. The 60 seconds only turn a process that was never stopped into a
// failure instead of a wait for the 600-second sleep under test.
bool endsSoon(const std::string& pid, const std::string& program) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream status("/proc/" + pid + "/stat");
        std::string state;
        if (!std::getline(status, state) || state.find(") Z ") != std::string::npos ||
            state.find("(" + program + ")") == std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(ProgramRun, KeepsTheExitCodeAndBothStreamsApart) {
    const ProgramRun run = shell(L"printf 'to output'; printf 'to errors' >&2; exit 3");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "to output");
    EXPECT_EQ(run.errors, "to errors");
}

TEST(ProgramRun, PassesEveryArgumentAsWrittenWithoutAShell) {
    const tstring_list arguments = {L"two words", L"$(echo injected)",  L"; rm -rf x", L"'q\"",
                                    L"",          L"\x0416\x0443\x043a"};
    const ProgramRun run = runProgram(L"printf", [&] {
        tstring_list all = {L"[%s]\n"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }());
    EXPECT_EQ(run.output, "[two words]\n[$(echo injected)]\n[; rm -rf x]\n['q\"]\n[]\n["
                          "\xD0\x96\xD1\x83\xD0\xBA]\n");
}

// More than a pipe holds on each stream, the larger part on the one read second.
TEST(ProgramRun, ReadsBothStreamsWhileTheProgramWrites) {
    const ProgramRun run = shell(L"head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero");
    EXPECT_EQ(run.errors.size(), 300000u);
    EXPECT_EQ(run.output.size(), 200000u);
}

// A program that asks for input (a password) gets none and no terminal to ask on.
TEST(ProgramRun, GivesNoInputAndNoControllingTerminal) {
    // Standard input of this process holds text, which the program must not read.
    int text[2];
    ASSERT_EQ(::pipe(text), 0);
    ASSERT_EQ(::write(text[1], "typed", 5), 5);
    ::close(text[1]);
    const int ownInput = ::dup(0);
    ::dup2(text[0], 0);
    ::close(text[0]);
    const ProgramRun input = runProgram(L"cat", {});
    ::dup2(ownInput, 0);
    ::close(ownInput);
    EXPECT_EQ(input.exitCode, 0);
    EXPECT_EQ(input.output, "");
    // Its own session: the session id (field 6 of stat) is its process id.
    const ProgramRun session = shell(L"exec cut -d ' ' -f 1,6 /proc/self/stat");
    const std::string ids = session.output.substr(0, session.output.find('\n'));
    ASSERT_NE(ids.find(' '), std::string::npos) << ids;
    EXPECT_EQ(ids.substr(0, ids.find(' ')), ids.substr(ids.find(' ') + 1));
}

TEST(ProgramRun, NamesAProgramThatCannotStart) {
    EXPECT_THAT(raisedMessage([] { runProgram(L"stovel-no-such-program", {}); }),
                HasSubstr("Failed to start stovel-no-such-program: No such file or directory"));
}

TEST(ProgramRun, NamesAProgramEndedBySignalWithWhatItPrinted) {
    EXPECT_THAT(raisedMessage([] { shell(L"echo about to go; kill -TERM $$"); }),
                HasSubstr("sh was ended by signal 15 (Terminated); it printed: about to go"));
}

struct RequiredSuccessCase {
    const wchar_t* script;
    ProgramRun::Errors policy;
    const char* expected; // empty: accepted
};

class RequireSuccess : public testing::TestWithParam<RequiredSuccessCase> {};

TEST_P(RequireSuccess, FailsWithTheProgramAndWhatItPrinted) {
    const RequiredSuccessCase& c = GetParam();
    const ProgramRun run = shell(c.script);
    if (*c.expected == '\0') {
        EXPECT_NO_THROW(run.requireSuccess(L"Building X", c.policy));
    } else {
        EXPECT_THAT(raisedMessage([&] { run.requireSuccess(L"Building X", c.policy); }),
                    HasSubstr(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProgramRun, RequireSuccess,
    testing::Values(
        RequiredSuccessCase{L"echo fine; echo note >&2", ProgramRun::Errors::Allowed, ""},
        RequiredSuccessCase{L"echo fine", ProgramRun::Errors::Fail, ""},
        RequiredSuccessCase{L"echo out; echo bad >&2; exit 2", ProgramRun::Errors::Allowed,
                            "Building X: sh ended with exit code 2:\nbad\nout"},
        RequiredSuccessCase{L"exit 1", ProgramRun::Errors::Allowed,
                            "Building X: sh ended with exit code 1 and printed nothing"},
        RequiredSuccessCase{L"echo 'warning: dropped' >&2", ProgramRun::Errors::Fail,
                            "sh ended with exit code 0, writing on its standard error:\n"
                            "warning: dropped"}));

// The program and a child it started, which holds the output pipe too, are both stopped
// at the time limit; a program that ends in time is not touched.
TEST(ProgramRun, StopsTheProgramAndWhatItStartedAtTheTimeLimit) {
    const testsupport::TempDir dir;
    const std::string pidFile = hostPath(dir / L"child.pid");
    const ProgramRun stopped = shell(L"sleep 600 & echo $! >\"$1\"; echo started; wait",
                                     {tstrings::fromUtf8(pidFile)}, std::chrono::seconds(1));
    EXPECT_TRUE(stopped.stoppedAtTimeLimit);
    EXPECT_EQ(stopped.output, "started\n");
    std::ifstream pid(pidFile);
    std::string child;
    ASSERT_TRUE(std::getline(pid, child));
    EXPECT_TRUE(endsSoon(child, "sleep")) << "the child still runs";
    EXPECT_THAT(raisedMessage([&] { stopped.requireSuccess(L"Timestamping X"); }),
                HasSubstr("Timestamping X: sh did not end within its time limit and was stopped:"
                          "\nstarted"));

    const ProgramRun quick = shell(L"echo done; exit 2", {}, std::chrono::seconds(600));
    EXPECT_FALSE(quick.stoppedAtTimeLimit);
    EXPECT_EQ(quick.exitCode, 2);
    EXPECT_EQ(quick.output, "done\n");
}

TEST(ProgramRun, FindsAProgramInPathOnly) {
    const testsupport::TempDir dir;
    const tstring tool = dir.writeFile(L"bin\\stovel-tool", "#!/bin/sh\necho found\n");
    dir.writeFile(L"other\\stovel-plain", "not executable");
    ASSERT_EQ(::chmod(hostPath(tool).c_str(), 0755), 0);
    const testsupport::ScopedEnvVariable path(
        L"PATH", tstrings::fromUtf8(hostPath(dir / L"other") + ":" + hostPath(dir / L"bin")));
    EXPECT_EQ(findProgram(L"stovel-tool"), tstrings::fromUtf8(hostPath(tool)));
    EXPECT_EQ(runProgram(L"stovel-tool", {}).output, "found\n");
    EXPECT_EQ(findProgram(L"stovel-plain"), L"");
    EXPECT_EQ(findProgram(L"sh"), L"");
}
