/*
 * Checks what the launcher learns from Windows about its environment, its command line and its own
 * paths, mostly by comparing it with what the system itself gives. The environment belongs to the
 * whole process, so those tests share one variable and put a scoped guard around it before
 * touching it. A command line and a module path are fixed when a process starts, so other values
 * are tested by starting small helper programs and reading what they print.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "SysInfo.h"
#include "WinTestSupport.h"
#include "Toolbox.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// The expected error message further down spells this name out, so the two must change together.
const tstring variable = L"STOVEL_SYSINFO_TEST";

// The parameter is the length of the value in UTF-16 code units, without the terminator.
class EnvVariableLength : public testing::TestWithParam<std::size_t> {};

TEST_P(EnvVariableLength, IsReadWhole) {
    tstring value;
    for (std::size_t i = 0; i < GetParam(); ++i) {
        // The letters run from a to z and start again, so a value of length 28 ends in "zab". A
        // cut or a shifted piece then shows up, which a single repeated character could hide.
        value.push_back(static_cast<wchar_t>(L'a' + i % 26));
    }
    const testsupport::ScopedEnvVariable set(variable, value);
    EXPECT_EQ(SysInfo::getEnvVariable(variable), value);
    EXPECT_EQ(SysInfo::getEnvVariable(std::nothrow, variable, L"default"), value);
}

// Up to 9 characters fit the first buffer; from 10 on a second call is needed. The
// system keeps values of up to 32767 code units with the terminator.
INSTANTIATE_TEST_SUITE_P(SysInfo, EnvVariableLength,
                         testing::Values(1, 9, 10, 11, 19, 20, 21, 260, 32766));

// GetEnvironmentVariableW returns 0 both for an empty value and for a missing variable, and only
// the last error tells them apart. Mixing them up would raise in the first form and give "default"
// in the second.
TEST(SysInfo, EnvVariableSetToEmptyIsEmptyInBothForms) {
    const testsupport::ScopedEnvVariable set(variable, L"");
    EXPECT_EQ(SysInfo::getEnvVariable(variable), L"");
    EXPECT_EQ(SysInfo::getEnvVariable(std::nothrow, variable, L"default"), L"");
}

TEST(SysInfo, UnsetEnvVariableRaisesOrGivesTheDefault) {
    const testsupport::ScopedEnvVariable unset(variable, std::nullopt);
    EXPECT_EQ(SysInfo::getEnvVariable(std::nothrow, variable, L"default"), L"default");
    try {
        SysInfo::getEnvVariable(variable);
        FAIL() << "no error raised";
    } catch (const LxError<SysError>& e) {
        // System error 203 is ERROR_ENVVAR_NOT_FOUND. Only the start is compared, because the
        // system's own text may follow.
        EXPECT_THAT(e.plainMessage(),
                    StartsWith("GetEnvironmentVariable(STOVEL_SYSINFO_TEST) failed. "
                               "Variable not set. System error [203]"));
        // The full text puts the place before the message. The line number between the two checked
        // pieces is left open, so code can move within its file, but renaming that file or the
        // function breaks the test.
        EXPECT_THAT(e.what(), StartsWith("WinSysInfo.cpp("));
        EXPECT_THAT(e.what(),
                    testing::HasSubstr(") at {anonymous}::getEnvVariableImpl(): "
                                       "GetEnvironmentVariable(STOVEL_SYSINFO_TEST) failed."));
    }
}

TEST(SysInfo, SetEnvVariableSetsTheValueAndEmptyKeepsTheVariable) {
    const testsupport::ScopedEnvVariable restore(variable, std::nullopt);
    SysInfo::setEnvVariable(variable, L"caf\u00E9 value");
    EXPECT_EQ(testsupport::readEnvVariable(variable), tstring(L"caf\u00E9 value"));
    // SetEnvironmentVariableW removes a variable when given a null pointer, so an empty value has
    // to reach it as an empty string.
    SysInfo::setEnvVariable(variable, L"");
    EXPECT_EQ(testsupport::readEnvVariable(variable), tstring());
}

TEST(SysInfo, SetEnvVariableRaisesForAnInvalidName) {
    try {
        SysInfo::setEnvVariable(L"", L"v");
        FAIL() << "no error raised";
    } catch (const LxError<SysError>& e) {
        // The empty name leaves nothing before the comma. The error number is left open.
        EXPECT_THAT(e.plainMessage(),
                    StartsWith("SetEnvironmentVariable(, v) failed. System error ["));
        EXPECT_THAT(e.what(), testing::HasSubstr(") at SysInfo::setEnvVariable(): "));
    }
}

// Runs the helper with these arguments and gives back one string for each line it prints. An
// argument with a line break in it would come back as two. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::vector<std::string> printedArgs(const tstring_list& args) {
    const testsupport::ProcessResult result =
        testsupport::runProcess(testsupport::builtFile(L"print-command-args.exe"), args);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.err, "");
    return testsupport::splitLines(testsupport::withoutCarriageReturns(result.out));
}

TEST(SysInfo, CommandArgsLeaveOutTheProgramName) {
    EXPECT_THAT(printedArgs({}), IsEmpty());
    EXPECT_THAT(
        printedArgs({L"one", L"two words", L"", L"quote\"inside", L"back\\slash\\", L"caf\u00E9"}),
        ElementsAre("one", "two words", "", "quote\"inside", "back\\slash\\", "caf\xC3\xA9"));
}

// Raw command lines of the helper ("P" stands for its path): whatever the launcher gives
// back, without loading SHELL32 for a line without arguments, is what CommandLineToArgvW
// makes of the same line after the program name.
TEST(SysInfo, CommandArgsAreThoseCommandLineToArgvWFindsInTheRawLine) {
    const tstring program = testsupport::builtFile(L"print-command-args.exe");
    // Each pattern has a single capital P, so only the path is put in. For "  P a",
    // CommandLineToArgvW takes the leading blanks as an empty program name, and the path itself
    // becomes the first argument.
    for (const wchar_t* pattern :
         {L"P", L"\"P\"", L"\"P\"  \t ", L"P \t", L"\"P", L"\"P\"x", L"\"P\" \"\"", L"P \"\"",
          L"P a \"b c\"", L"\"P\"\ta", L"  P a", L"P\vx", L"\"P x\" y"}) {
        const tstring commandLine = tstrings::replace(pattern, L"P", program);
        int argc = 0;
        // The pointers and the strings they point to are one block, freed together.
        const UniqueLocalMemory<LPWSTR> argv(CommandLineToArgvW(commandLine.c_str(), &argc));
        ASSERT_TRUE(argv);
        std::string expected;
        for (int i = 1; i < argc; ++i) {
            // A line break after each argument keeps an empty argument apart from none: "P" alone
            // expects an empty text, while "P" followed by an empty pair of quotes expects one
            // line break.
            expected += tstrings::toUtf8(argv.get()[i]) + "\n";
        }

        // The program is given apart from the line, since some of these lines do not begin with a
        // usable path.
        const testsupport::ProcessResult result = testsupport::runCommandLine(program, commandLine);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(testsupport::withoutCarriageReturns(result.out), expected)
            << tstrings::toUtf8(commandLine);
    }
}

TEST(SysInfo, CommandArgsKeepTheProgramNameWhenAsked) {
    const tstring_list all = SysInfo::getCommandArgs(SysInfo::ProgramName::Keep);
    const tstring_list rest = SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut);
    // Without an element, front() and begin() + 1 below would be undefined.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(FileUtils::basename(all.front()), L"unit-tests.exe");
    EXPECT_EQ(tstring_list(all.begin() + 1, all.end()), rest);
}

TEST(SysInfo, SystemDirectoryHasNoTrailingSeparator) {
    const tstring dir = SysInfo::getSystemDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), L'\\');
    EXPECT_NE(dir.back(), L'/');
    // Expects Windows in its usual place on drive C; the case of the letters may differ.
    EXPECT_EQ(tstrings::toLower(dir), L"c:\\windows\\system32");
    EXPECT_TRUE(FileUtils::pathExists(dir + L"\\kernel32.dll"));
}

// The test code is linked into the executable, so the current module and the program are the same
// here. In a DLL they would differ.
TEST(SysInfo, ModuleAndExecutablePathsAreTheTestExecutable) {
    const tstring executable = SysInfo::getExecutablePath();
    EXPECT_EQ(SysInfo::getCurrentModulePath(), executable);
    EXPECT_EQ(executable, testsupport::builtFile(L"unit-tests.exe"));
    EXPECT_EQ(SysInfo::getCurrentModuleHandle(), GetModuleHandleW(nullptr));
}

// The path printed must be that of the process asking, without the long-path prefix.
TEST(SysInfo, ModulePathOfAnotherExecutableIsItsOwn) {
    const tstring probe = testsupport::builtFile(L"foundation-probe.exe");
    const testsupport::ProcessResult result = testsupport::runProcess(probe, {L"module-path"});
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(testsupport::withoutCarriageReturns(result.out), tstrings::toUtf8(probe) + "\n");
}

TEST(SysInfo, ModulePathLongerThanMaxPathIsReturnedWhole) {
    // Paths this deep are reached only with the long-path prefix.
    const auto longPath = [](const tstring& path) { return L"\\\\?\\" + path; };
    const testsupport::TempDir temp;
    // The name has 39 characters, so with its separator each level adds 40. The loop stops at 600
    // or more, and the file name with its separator adds 21, so the copy's path has at least 621
    // and needs a buffer larger than 520.
    std::vector<tstring> levels{temp / L"a-directory-name-of-forty-characters-xx"};
    while (levels.back().size() < 600) {
        levels.push_back(levels.back() + L"\\a-directory-name-of-forty-characters-xx");
    }
    const tstring copy = levels.back() + L"\\foundation-probe.exe";
    // Set up before anything is created, so it also cleans up when an ASSERT or the skip leaves
    // the test early. RemoveDirectoryW takes only empty directories, hence the file first and then
    // the deepest level upwards. Being declared after temp, it runs before temp is destroyed.
    AtEndOfScope removeTree([&] {
        DeleteFileW(longPath(copy).c_str());
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            RemoveDirectoryW(longPath(*level).c_str());
        }
    });
    // CreateDirectoryW makes only the last part of a path, so the parents come first.
    for (const tstring& level : levels) {
        ASSERT_TRUE(CreateDirectoryW(longPath(level).c_str(), nullptr)) << GetLastError();
    }
    ASSERT_TRUE(CopyFileW((testsupport::builtFile(L"foundation-probe.exe")).c_str(),
                          longPath(copy).c_str(), FALSE));

    testsupport::ProcessResult result;
    try {
        // Started without the prefix, because the printed path is compared with the plain one.
        result = testsupport::runProcess(copy, {L"module-path"});
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "Wine cannot start a program from a path of " << copy.size()
                     << " characters (" << e.what() << ")";
    }
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // The buffer grew from 260 to 520 to 1040 code units on the way.
    EXPECT_EQ(testsupport::withoutCarriageReturns(result.out), tstrings::toUtf8(copy) + "\n");
}

} // namespace
