/*
 * Runs print-debug-message.exe as a child process with a chosen STOVEL_DEBUG and checks what it
 * writes to standard error. Each run gets an environment of its own, so the cases do not affect
 * each other or the test process. The tests cover when tracing is on, how a line begins, and what
 * a launch traces when one of its variables cannot be set. Captured output is split into lines
 * without carriage returns before it is compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "JvmLauncherLib.h"
#include "WinTestSupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

// printDebugMessage in a program of its own: print-debug-message.exe, started with
// and without STOVEL_DEBUG.

namespace {

// Starts from a copy of the current environment and removes STOVEL_DEBUG first, so a value set on
// the developer's machine cannot leak into the run that expects it unset.
testsupport::ProcessResult printDebugMessages(const std::optional<tstring>& debug,
                                              const tstring_list& args) {
    testsupport::Environment environment = testsupport::currentEnvironment();
    environment.erase(L"STOVEL_DEBUG");
    if (debug) {
        environment[L"STOVEL_DEBUG"] = *debug;
    }
    return testsupport::runProcess(testsupport::builtFile(L"print-debug-message.exe"), args,
                                   environment);
}

std::vector<std::string> lines(const std::string& text) {
    return testsupport::splitLines(testsupport::withoutCarriageReturns(text));
}

// The message of a line "JvmLauncherLib.cpp:<line>: <message>"; a line without that
// prefix stays as it is.
std::string withoutLibraryPrefix(const std::string& line) {
    const std::string file = "JvmLauncherLib.cpp:";
    // The prefix is 19 characters long, so in "JvmLauncherLib.cpp:10: message" the digits end at
    // 21 and the message begins at 23, after the colon and the blank. If digitsEnd equals the
    // prefix length, there is no line number and the line is returned whole.
    const std::size_t digitsEnd = line.find_first_not_of("0123456789", file.size());
    if (line.compare(0, file.size(), file) != 0 || digitsEnd == file.size() ||
        line.compare(digitsEnd, 2, ": ") != 0) {
        return line;
    }
    return line.substr(digitsEnd + 2);
}

} // namespace

TEST(PrintDebugMessage, SilentUnlessDebugIsExactlyTrue) {
    for (const std::optional<tstring>& debug :
         {std::optional<tstring>(), std::optional<tstring>(L""), std::optional<tstring>(L"TRUE"),
          std::optional<tstring>(L" true"), std::optional<tstring>(L"true "),
          std::optional<tstring>(L"1")}) {
        const testsupport::ProcessResult result = printDebugMessages(debug, {L"message", L"a.cpp"});
        // Silence proves something only if the program ran to its end, so the exit code is checked
        // as well.
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.err, "") << (debug ? tstrings::toUtf8(*debug) : "unset");
    }
}

// Each path after "message" gives one line, numbered from 10 upwards. The base name starts after
// the last separator of either kind, so a\b/d.cpp gives d.cpp, and dir/ leaves an empty name
// before the colon.
TEST(PrintDebugMessage, LineStartsWithTheBaseNameAndTheLineNumber) {
    const testsupport::ProcessResult result = printDebugMessages(
        L"true", {L"message", L"share/native/applauncher/JvmLauncherLib.cpp", L"dir\\Win.cpp",
                  L"a/b\\c.cpp", L"a\\b/d.cpp", L"plain.cpp", L"dir/"});
    EXPECT_EQ(result.exitCode, 0u);
    // Standard output belongs to the launched application, so traces must not appear there.
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(lines(result.err),
                ElementsAre("JvmLauncherLib.cpp:10: message 0 [text]",
                            "Win.cpp:11: message 1 [text]", "c.cpp:12: message 2 [text]",
                            "d.cpp:13: message 3 [text]", "plain.cpp:14: message 4 [text]",
                            ":15: message 5 [text]"));
}

// After "launch" the arguments are pairs of name and value. The first value has 306 characters,
// some outside ASCII, and has to arrive uncut and as UTF-8. Windows refuses a variable name with
// an equals sign inside, so the second pair fails while the third is still handled.
TEST(PrintDebugMessage, LaunchTracesTheBlockInFullAndGoesOnAfterAFailedVariable) {
    const tstring longValue = L"C:\\\u00e9\u4e2d;" + tstring(300, L'v');
    const testsupport::ProcessResult result = printDebugMessages(
        L"true", {L"launch", L"STOVEL_\u00e9\u4e2d", longValue, L"BAD=NAME", L"x", L"OK", L""});
    EXPECT_EQ(result.exitCode, 0u);
    std::vector<std::string> messages;
    for (const std::string& line : lines(result.err)) {
        // The source line numbers change with every edit of the library, so they are cut off
        // before comparing.
        messages.push_back(withoutLibraryPrefix(line));
    }
    // The order matters: the whole block is traced before the first variable is set, so the
    // failure, reported by its index 1, comes after all three entries. The launch still follows
    // it.
    EXPECT_THAT(messages, ElementsAre("jli lib: [Z:\\img\\runtime\\bin\\jli.dll]",
                                      "jli arg[0]: [Z:\\img\\Demo.exe]", "jli arg[1]: [-Dx=a b]",
                                      "env var[0]: STOVEL_\xC3\xA9\xE4\xB8\xAD=[" +
                                          tstrings::toUtf8(longValue) + "]",
                                      "env var[1]: BAD=NAME=[x]", "env var[2]: OK=[]",
                                      "SetEnvironmentVariable(1) failed", "JLI_Launch called"));
}
