/*
 * Launches the probe runtime's JLI library and checks the account it leaves of the call: a record
 * of the arguments, variables and loaded modules, and a running list of events. The fixtures set
 * the environment variables that name both files before a test loads the library; the test then
 * launches, and parses the files afterwards. Other tests hold DLLs open or change the DLL search
 * to see how the probe's libraries depend on each other. The last two need no fixture: one feeds
 * the parser bad text, the other runs the probe in a process of its own.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dll.h"
#include "JvmLauncherLib.h"
#include "ProbeRecord.h"
#include "WinTestSupport.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

using testing::ElementsAre;
using testing::Optional;

namespace {

// Takes the arguments by value because JLI_Launch wants writable char pointers: they point into
// this copy, which lives until the call returns. The values after argv are the ones
// RecordsTheFixedArguments expects back.
int callJliLaunch(const DllFunction<JLI_LaunchFunc>& jliLaunch,
                  std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // The loop variable must stay a reference; the pointer into a per-iteration copy would
        // dangle.
        argv.push_back(argument.data());
    }
    // The terminator is not counted: for {"Demo.exe"} argv has two elements and argc is 1.
    argv.push_back(nullptr);
    return jliLaunch(static_cast<int>(arguments.size()), argv.data(), 0, nullptr, 0, nullptr, "",
                     "", "java", "java", false, false, false, 0);
}

// A record file and an events file in a fresh directory, named to the probe.
class ProbeRecording : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the paths need the directory, and
    // the variables need the paths.
    testsupport::TempDir dir;
    const tstring recordPath = dir / L"record.txt";
    const tstring eventsPath = dir / L"events.txt";
    testsupport::ScopedEnvVariable record{L"STOVEL_PROBE_RECORD", recordPath};
    testsupport::ScopedEnvVariable events{L"STOVEL_PROBE_EVENTS", eventsPath};
};

// The probe runtime with the DLL search pointed at its bin directory, as the launcher
// points it before it launches in process.
class ProbeRuntime : public ProbeRecording {
protected:
    const testsupport::ScopedDllDirectory dllSearch{testsupport::probeBinDir()};

    int launch(std::vector<std::string> arguments) {
        // Each launch makes its own Dll and DllFunction, so a test that launches twice keeps no
        // handle to the library in between.
        const DllFunction<JLI_LaunchFunc> jliLaunch(Dll(testsupport::probeJliPath()),
                                                    L"JLI_Launch");
        return callJliLaunch(jliLaunch, std::move(arguments));
    }
};

} // namespace

TEST_F(ProbeRuntime, RecordsEveryArgumentExactly) {
    // Quotes, a backslash, a tab and a percent sign would upset a record that escapes carelessly,
    // and the lone byte E9 is not valid UTF-8.
    const std::vector<std::string> arguments{
        "Z:\\img\\Demo.exe", "-Dtext=a b", "",        "tab\there", "say \"hi\"", " ", "100%",
        "trailing ",         "\\\"",       "caf\xE9", "-jar"};
    EXPECT_EQ(launch(arguments), 0);

    const testsupport::ProbeRecord seen = testsupport::readProbeRecord(recordPath);
    EXPECT_EQ(seen.argc, static_cast<int>(arguments.size()));
    EXPECT_THAT(seen.argv, Optional(arguments));
    EXPECT_TRUE(seen.argvTerminated);
}

TEST_F(ProbeRuntime, AnswersForEveryAbsolutePathInTheArgumentsWhetherTheNarrowApiFindsIt) {
    const std::string file = tstrings::toAnsiCodePage(dir.writeFile(L"a.jar", ""));
    const std::string missing = tstrings::toAnsiCodePage(dir / L"missing.jar");
    // Code page 1252 has "\xE9"; a name in it is found only when read in that code page.
    const std::string accented = tstrings::toAnsiCodePage(dir.writeFile(L"caf\u00e9.jar", ""));
    // Argument 2 holds three entries, but rel\x.jar is relative and gets no answer. In the last
    // argument a letter stands right before the drive letter, so no path starts there.
    launch({file, "-classpath", file + ";" + missing + ";rel\\x.jar", "-splash:" + accented,
            "-Dhome=" + missing, "-Xmx64m", "aZ:\\not-a-path"});

    const testsupport::ProbeRecord seen = testsupport::readProbeRecord(recordPath);
    std::vector<std::pair<int, bool>> answers;
    for (const testsupport::ProbeRecord::ArgumentPath& path : seen.argvPaths) {
        answers.emplace_back(path.argument, path.exists);
    }
    // Each pair is the argument's index and whether the path was found: index 2 answers twice, in
    // the order of its entries, while 1, 5 and 6 have no absolute path and are absent.
    EXPECT_THAT(answers, ElementsAre(std::pair(0, true), std::pair(2, true), std::pair(2, false),
                                     std::pair(3, true), std::pair(4, false)));
}

TEST_F(ProbeRuntime, RecordsTheFixedArguments) {
    launch({"Demo.exe"});

    const testsupport::ProbeRecord seen = testsupport::readProbeRecord(recordPath);
    EXPECT_EQ(seen.jargc, 0);
    // A null pointer reads back as nullopt, which keeps it apart from an array without elements.
    EXPECT_EQ(seen.jargv, std::nullopt);
    EXPECT_EQ(seen.appclassc, 0);
    EXPECT_EQ(seen.appclassv, std::nullopt);
    EXPECT_THAT(seen.fullversion, Optional(std::string()));
    EXPECT_THAT(seen.dotversion, Optional(std::string()));
    EXPECT_THAT(seen.pname, Optional(std::string("java")));
    EXPECT_THAT(seen.lname, Optional(std::string("java")));
    EXPECT_EQ(seen.javaargs, 0);
    EXPECT_EQ(seen.cpwildcard, 0);
    EXPECT_EQ(seen.javaw, 0);
    EXPECT_EQ(seen.ergo, 0);
}

TEST_F(ProbeRuntime, RecordsPathAndTheListedVariables) {
    const testsupport::ScopedEnvVariable list(L"STOVEL_PROBE_ENV", L"PROBE_SET;;PROBE_UNSET;path");
    // The second accented character is not in code page 1252, so the value survives only if it is
    // handled as Unicode throughout.
    const testsupport::ScopedEnvVariable set(L"PROBE_SET", L"x=1; \"\u00e9\u4e2d\"\t");
    const testsupport::ScopedEnvVariable unset(L"PROBE_UNSET", std::nullopt);
    launch({"Demo.exe"});

    const testsupport::ProbeRecord seen = testsupport::readProbeRecord(recordPath);
    // Four entries are listed but three come back: the empty one is dropped, and "path" is the
    // same variable as PATH.
    EXPECT_EQ(seen.env.size(), 3u);
    EXPECT_EQ(seen.env.at(L"PATH"), testsupport::readEnvVariable(L"PATH"));
    EXPECT_THAT(seen.env.at(L"PROBE_SET"), Optional(tstring(L"x=1; \"\u00e9\u4e2d\"\t")));
    // A listed variable that is not set still has an entry, without a value.
    EXPECT_EQ(seen.env.at(L"PROBE_UNSET"), std::nullopt);
}

TEST_F(ProbeRuntime, ReturnsTheChosenResult) {
    EXPECT_EQ(launch({"Demo.exe"}), 0);
    const testsupport::ScopedEnvVariable result(L"STOVEL_PROBE_RESULT", L"-3");
    EXPECT_EQ(launch({"Demo.exe"}), -3);
}

TEST_F(ProbeRuntime, RecordsLoadedModulesAndTheOrderOfEvents) {
    const tstring bin = testsupport::probeBinDir();
    {
        const Dll jvm(bin + L"\\server\\jvm.dll");
        const Dll splashscreen(bin + L"\\splashscreen.dll");
        // Both libraries are already held here, so JLI_Launch's own load of jvm.dll only raises
        // its reference count and adds no event. At the end of the scope they unload in reverse
        // order.
        EXPECT_EQ(launch({"Demo.exe"}), 0);
        const testsupport::ProbeRecord both = testsupport::readProbeRecord(recordPath);
        EXPECT_TRUE(both.jvmLoaded);
        EXPECT_TRUE(both.splashscreenLoaded);
        EXPECT_EQ(both.jvmLoadError, 0);
    }
    EXPECT_EQ(launch({"Demo.exe"}), 0);
    const testsupport::ProbeRecord none = testsupport::readProbeRecord(recordPath);
    // False although this launch loads jvm.dll itself: the field tells what was loaded apart from
    // that. The record now describes the second launch only, while the events file has gathered
    // both.
    EXPECT_FALSE(none.jvmLoaded);
    EXPECT_FALSE(none.splashscreenLoaded);
    EXPECT_EQ(none.jvmLoadError, 0);

    // JLI_Launch loads the JVM library itself and releases it before it returns.
    EXPECT_THAT(testsupport::readProbeEvents(eventsPath),
                ElementsAre("jvm.dll loaded", "splashscreen.dll loaded", "JLI_Launch called",
                            "splashscreen.dll unloaded", "jvm.dll unloaded", "JLI_Launch called",
                            "jvm.dll loaded", "jvm.dll unloaded"));
}

// The libraries a launcher loads find what they import only in bin\, the way a real
// runtime's find its C runtime.
TEST_F(ProbeRecording, WithoutTheDllDirectoryTheJvmLibraryDoesNotLoadAtLaunch) {
    // Loaded the way the launcher loads jli.dll: its own imports come through
    // AddDllDirectory.
    ASSERT_NE(AddDllDirectory(testsupport::probeBinDir().c_str()), nullptr);
    // The flag makes this one load search the added directory. Dll then takes a second reference
    // to the module already in memory, so the first handle can go without unloading it.
    UniqueModule loaded(LoadLibraryExW(testsupport::probeJliPath().c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    ASSERT_NE(loaded.get(), nullptr) << GetLastError();
    const Dll jli(testsupport::probeJliPath());
    loaded.reset();

    EXPECT_EQ(callJliLaunch(DllFunction<JLI_LaunchFunc>(jli, L"JLI_Launch"), {"Demo.exe"}), 1);

    // Windows gives this error also when the file itself exists but a library it imports is not
    // found.
    EXPECT_EQ(testsupport::readProbeRecord(recordPath).jvmLoadError, ERROR_MOD_NOT_FOUND);
    EXPECT_THAT(testsupport::readProbeEvents(eventsPath), ElementsAre("JLI_Launch called"));
}

TEST_F(ProbeRecording, TheSplashScreenLibraryLoadsOnlyAfterTheJvmLibrary) {
    const testsupport::ScopedDllDirectory dllSearch(testsupport::probeBinDir());
    const tstring splashscreen = testsupport::probeBinDir() + L"\\splashscreen.dll";

    // Braces are needed: with parentheses the statement would declare a variable named
    // splashscreen.
    EXPECT_THROW(Dll{splashscreen}, LxError<SysError>);
    // The server directory is not the one added to the search, so jvm.dll is loaded by its full
    // path; Windows then matches an import of that name to the loaded module.
    const Dll jvm(testsupport::probeBinDir() + L"\\server\\jvm.dll");
    EXPECT_NO_THROW(Dll{splashscreen});
}

TEST(ProbeRecord, RejectsTextThatIsNotARecord) {
    // From the third text on, the header line is right, so the line after it must cause the
    // failure: an unquoted string, a cut-off escape, an unknown key, or a value of the wrong kind.
    for (const char* text :
         {"", "argc=1\n", "stovel-probe-record=1\npname=java\n",
          "stovel-probe-record=1\npname=\"%4\"\n", "stovel-probe-record=1\nfoo=1\n",
          "stovel-probe-record=1\nargc=x\n", "stovel-probe-record=1\nargv=maybe\n",
          "stovel-probe-record=1\nargv-paths=0:maybe\n"}) {
        EXPECT_THROW(testsupport::parseProbeRecord(text), std::runtime_error) << text;
    }
}

TEST(ProbeRuntimeProcess, ListsOnStandardOutputWithoutARecordFileAndExitsWithTheChosenCode) {
    // A changed copy goes to the child, so this process keeps its own environment.
    testsupport::Environment environment = testsupport::currentEnvironment();
    environment.erase(L"STOVEL_PROBE_RECORD");
    environment[L"STOVEL_PROBE_RESULT"] = L"1";
    environment[L"STOVEL_PROBE_EXIT"] = L"7";
    const testsupport::ProcessResult result = testsupport::runProcess(
        testsupport::builtFile(L"probe-caller.exe"),
        {testsupport::probeJliPath(), L"Demo.exe", L"a \"b\"", L""}, environment);

    // The result is set to 1 and the exit code to 7, so 7 shows which of the two ends the process.
    EXPECT_EQ(result.exitCode, 7u);
    const testsupport::ProbeRecord listed = testsupport::parseProbeRecord(result.out);
    // The caller's first argument, the library path, is not passed on; argv begins at Demo.exe.
    EXPECT_THAT(listed.argv, Optional(std::vector<std::string>{"Demo.exe", "a \"b\"", ""}));
}
