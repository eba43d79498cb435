// The launcher executable started the way a user starts it, on fixture images with the
// probe runtime, with the environment under the test's control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "LauncherImage.h"
#include "ProbeRecord.h"
#include "WinTestSupport.h"
#include "Toolbox.h"

using testing::AnyOf;
using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

using testsupport::LaunchEnvironment;
using testsupport::ProbeRecord;
using testsupport::ProcessResult;
using testsupport::Road;
using testsupport::roadName;

std::string narrow(const tstring& text) {
    return tstrings::toUtf8(text);
}

std::vector<std::string> lines(const std::string& text) {
    return testsupport::splitLines(testsupport::withoutCarriageReturns(text));
}

template <typename Predicate>
std::size_t countLines(const std::string& text, Predicate matches) {
    const std::vector<std::string> all = lines(text);
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), matches));
}

std::size_t linesContaining(const std::string& text, const std::string& part) {
    return countLines(
        text, [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::size_t linesStartingWith(const std::string& text, const std::string& prefix) {
    return countLines(text, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Lines that hold the part and are no trace lines ("[LEVEL] ..."): the error as the
// user reads it.
std::size_t messageLinesContaining(const std::string& text, const std::string& part) {
    return countLines(text, [&](const std::string& line) {
        return line.rfind("[", 0) != 0 && line.find(part) != std::string::npos;
    });
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// The probe runtime's events of a launch without a splash screen: JLI_Launch loads the
// JVM library and releases it before it returns.
const std::vector<std::string> launchEvents = {"JLI_Launch called", "jvm.dll loaded",
                                               "jvm.dll unloaded"};

// The record's argument vector from argv[1] on: what the launcher built after its own path.
std::vector<std::string> jvmArguments(const ProbeRecord& record) {
    const std::vector<std::string>& argv = record.argv.value();
    return std::vector<std::string>(argv.begin() + 1, argv.end());
}

class LauncherEndToEnd : public testing::Test {
protected:
    LauncherEndToEnd() {
        environment.set(L"STOVEL_PROBE_RECORD", recordFile).set(L"STOVEL_PROBE_EVENTS", eventsFile);
    }

    // The image in the directory "image", under the given one inside the test's directory.
    void layOut(const tstring& installDir = {}) {
        layout = image.layOut(ToolPath::given(FileUtils::joinPath(dir / installDir, L"image")));
    }

    // Starts the image's executable with the test's environment, in the test's working
    // directory when it has one; on the in-process road "PATH" lists the application
    // directory already (in quotes when it holds a ";", as Windows reads it).
    ProcessResult launch(Road road, const tstring_list& args = {},
                         unsigned long timeoutMs = 30000) {
        std::filesystem::remove(recordFile);
        std::filesystem::remove(eventsFile);
        LaunchEnvironment started = environment;
        started.takeRoad(road, layout);
        return testsupport::runProcess(layout.executable, args, started.variables(), timeoutMs,
                                       workingDirectory);
    }

    // Starts the image's executable on the restart road and leaves it running.
    OwnedHandle start() {
        std::filesystem::remove(recordFile);
        return testsupport::startProcess(layout.executable, {}, environment.variables(),
                                         {GetStdHandle(STD_INPUT_HANDLE),
                                          GetStdHandle(STD_OUTPUT_HANDLE),
                                          GetStdHandle(STD_ERROR_HANDLE)});
    }

    // The record of a runtime that is still running: it is complete once it has its
    // last field.
    std::optional<ProbeRecord> waitForRecord() const {
        for (int attempt = 0; attempt < 400; ++attempt) {
            try {
                const ProbeRecord written = record();
                if (written.pid != 0) {
                    return written;
                }
            } catch (const std::runtime_error&) {
                // Not there yet, or not complete yet.
            }
            Sleep(50);
        }
        return std::nullopt;
    }

    bool recordWritten() const { return std::filesystem::exists(recordFile); }
    ProbeRecord record() const { return testsupport::readProbeRecord(recordFile); }
    std::vector<std::string> events() const { return testsupport::readProbeEvents(eventsFile); }

    const testsupport::TempDir dir;
    const tstring recordFile = dir / L"record.txt";
    const tstring eventsFile = dir / L"events.txt";
    AppImage image = testsupport::probeImage(L"Demo");
    AppImageLayout layout;
    LaunchEnvironment environment;
    tstring workingDirectory;
};

TEST_F(LauncherEndToEnd, BothRoadsHandTheRuntimeTheSameArgumentVector) {
    image.classPath = {L"$APPDIR\\demo.jar", L"$ROOTDIR\\lib.jar"};
    image.javaOptions = {L"-Dhome=$ROOTDIR", L"-Xmx64m"};
    image.arguments = {L"first", L"two words"};
    layOut();

    ASSERT_EQ(launch(Road::Restart).exitCode, 0u);
    const ProbeRecord restarted = record();
    ASSERT_EQ(launch(Road::InProcess).exitCode, 0u);
    const ProbeRecord inProcess = record();

    EXPECT_EQ(restarted.argv, inProcess.argv);
    const std::string root = narrow(dir / L"image");
    EXPECT_THAT(inProcess.argv.value(),
                ElementsAre(narrow(layout.executable), "-classpath",
                            root + "\\app\\demo.jar;" + root + "\\lib.jar", "-Dhome=" + root,
                            "-Xmx64m", "-Dstovel.app-path=" + narrow(layout.executable),
                            "org.example.Main", "first", "two words"));
}

TEST_F(LauncherEndToEnd, RestartedChildSeesTheAppDirAtTheEndOfPathAndDoesNotRestartAgain) {
    layOut();
    environment.set(L"STOVEL_DEBUG", L"true");
    const tstring pathBefore = environment.get(L"PATH").value_or(L"");

    const ProcessResult restarted = launch(Road::Restart);

    ASSERT_EQ(restarted.exitCode, 0u) << restarted.err;
    EXPECT_EQ(record().env.at(L"PATH"), pathBefore + L";" + layout.appDir);
    // Both processes trace to the same standard error: the parent and one child.
    EXPECT_EQ(linesContaining(restarted.err, "Entering app::launch"), 2u) << restarted.err;
    EXPECT_EQ(linesContaining(restarted.err, "CreateProcess["), 1u) << restarted.err;
    EXPECT_EQ(events(), launchEvents);

    const ProcessResult inProcess = launch(Road::InProcess);

    ASSERT_EQ(inProcess.exitCode, 0u) << inProcess.err;
    EXPECT_EQ(linesContaining(inProcess.err, "Entering app::launch"), 1u) << inProcess.err;
    EXPECT_EQ(linesContaining(inProcess.err, "CreateProcess"), 0u) << inProcess.err;
}

TEST_F(LauncherEndToEnd, RestartPassesTheChildsExitCodeOn) {
    layOut();
    for (const unsigned long code : {0ul, 1ul, 42ul, 3000000000ul}) {
        environment.set(L"STOVEL_PROBE_EXIT", std::to_wstring(code));
        const ProcessResult result = launch(Road::Restart);
        EXPECT_EQ(result.exitCode, code) << result.err;
        EXPECT_TRUE(recordWritten()) << code;
    }
}

// The failure's text is the runtime call's own; here it counts that it is said once, on
// one line, and that the restart road passes the child's word on and adds none.
TEST_F(LauncherEndToEnd, AFailingRuntimeCallExitsWithOneAndSaysSo) {
    layOut();
    environment.set(L"STOVEL_PROBE_RESULT", L"1");
    std::vector<std::string> said;
    for (const Road road : {Road::InProcess, Road::Restart}) {
        const ProcessResult result = launch(road);
        EXPECT_EQ(result.exitCode, 1u) << roadName(road);
        said.push_back(testsupport::withoutCarriageReturns(result.err));
        EXPECT_EQ(lines(said.back()).size(), 1u) << roadName(road) << ": " << said.back();
        EXPECT_GT(said.back().size(), 1u) << roadName(road);
    }
    EXPECT_EQ(said[0], said[1]);
}

// A runtime for 32-bit Windows installed in the image: the message says so and names
// the file, and keeps the system's word.
TEST_F(LauncherEndToEnd, ARuntimeBuiltFor32BitWindowsIsNamedAsSuch) {
    image.runtimeSource = ToolPath::given(testsupport::builtFile(L"x86-runtime"));
    layOut();
    const ProcessResult result = launch(Road::InProcess);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_THAT(testsupport::withoutCarriageReturns(result.err),
                StartsWith("LoadLibraryW(" + narrow(layout.runtimeDir) +
                           "\\bin\\jli.dll) failed: it is not a library for 64-bit Windows; the "
                           "runtime is built for another processor or for 32-bit Windows. "
                           "System error [193](system error 193 ("));
}

TEST_F(LauncherEndToEnd, ArgumentsArriveUnchangedOnBothRoads) {
    image.arguments = {L"from the configuration"};
    layOut();
    const tstring_list args = {L"two words",  L"tab\there",        L"say \"hi\"",  L"\"quoted\"",
                               L"trailing\\", L"two trailing\\\\", L"a \\\"b\\\\", L"",
                               L"$APPDIR",    L"-Dx=$ROOTDIR",     L"last"};
    // They replace the configured arguments, after the main class.
    std::vector<std::string> expected = {"-Dstovel.app-path=" + narrow(layout.executable),
                                         "org.example.Main"};
    for (const tstring& arg : args) {
        expected.push_back(narrow(arg));
    }

    for (const Road road : {Road::Restart, Road::InProcess}) {
        const ProcessResult result = launch(road, args);
        ASSERT_EQ(result.exitCode, 0u) << roadName(road) << ": " << result.err;
        EXPECT_THAT(jvmArguments(record()), ElementsAreArray(expected)) << roadName(road);
    }
}

TEST_F(LauncherEndToEnd, AMissingConfigurationOrRuntimeFailsInTheFirstProcess) {
    struct Case {
        const char* what;
        bool withCfgFile;
        bool withRuntime;
        tstring named;
    };
    const tstring root = dir / L"image";
    const Case cases[] = {
        {"no configuration file", false, true, L"\"" + root + L"\\app\\Demo.cfg\""},
        {"no runtime", true, false, L"\"" + root + L"\\runtime\""},
    };
    environment.set(L"STOVEL_DEBUG", L"true");
    for (const Case& c : cases) {
        AppImage broken = image;
        if (!c.withRuntime) {
            broken.runtimeSource = ToolPath();
        }
        layout = broken.layOut(ToolPath::given(root));
        if (!c.withCfgFile) {
            std::filesystem::remove(layout.cfgFile);
        }

        const ProcessResult result = launch(Road::Restart);

        EXPECT_EQ(result.exitCode, 1u) << c.what;
        // The message, naming what is missing, on a line of its own next to the ERROR
        // report of the trace.
        EXPECT_EQ(messageLinesContaining(result.err, narrow(c.named)), 1u)
            << c.what << ": " << result.err;
        // The trace of one process, which started none.
        EXPECT_EQ(linesContaining(result.err, "Entering app::launch"), 1u) << c.what;
        EXPECT_EQ(linesContaining(result.err, "CreateProcess"), 0u) << c.what;
        EXPECT_FALSE(recordWritten()) << c.what;
        EXPECT_THAT(events(), IsEmpty()) << c.what;
        std::filesystem::remove_all(root);
    }
}

// The splash screen library imports the JVM library, which lies outside every search
// path: loaded the other way round, it would not load.
TEST_F(LauncherEndToEnd, ASplashScreenLoadsTheJvmLibraryFirstAndReleasesBothAfterTheLaunch) {
    dir.writeFile(L"files\\splash.png", "not really an image");
    image.appFiles = {ToolPath::given(dir / L"files\\splash.png")};
    image.splash = L"$APPDIR\\splash.png";
    layOut();

    const ProcessResult result = launch(Road::InProcess);

    ASSERT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_THAT(events(),
                ElementsAre("jvm.dll loaded", "splashscreen.dll loaded", "JLI_Launch called",
                            "splashscreen.dll unloaded", "jvm.dll unloaded"));
    EXPECT_TRUE(record().jvmLoaded);
    EXPECT_TRUE(record().splashscreenLoaded);
}

TEST_F(LauncherEndToEnd, WithoutASplashOptionNeitherSplashLibraryIsLoaded) {
    // A splash file that does not exist gives no splash option.
    for (const std::optional<tstring>& splash :
         {std::optional<tstring>(), std::optional<tstring>(L"$APPDIR\\missing.png")}) {
        image.splash = splash;
        layOut();

        ASSERT_EQ(launch(Road::InProcess).exitCode, 0u);

        EXPECT_EQ(events(), launchEvents);
        EXPECT_FALSE(record().jvmLoaded);
        EXPECT_FALSE(record().splashscreenLoaded);
    }
}

// The per-user configuration of an installed package: LOCALAPPDATA's, then APPDATA's,
// then the one in the application directory.
TEST_F(LauncherEndToEnd, PerUserConfigurationIsFoundThroughThePackageName) {
    struct Case {
        const char* what;
        std::optional<tstring> packageName;
        bool localCopy;
        bool roamingCopy;
        bool localAppDataSet;
        const char* expectedArgument;
    };
    const Case cases[] = {
        {"local copy wins", L"pkg", true, true, true, "from local"},
        {"roaming copy", L"pkg", false, true, true, "from roaming"},
        {"no copy", L"pkg", false, false, true, "from app"},
        {"LOCALAPPDATA unset", L"pkg", true, true, false, "from roaming"},
        {"no package", std::nullopt, true, true, true, "from app"},
    };
    const tstring local = dir / L"local";
    const tstring roaming = dir / L"roaming";
    environment.set(L"STOVEL_DEBUG", L"true");
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / L"image");
        std::filesystem::remove_all(local);
        std::filesystem::remove_all(roaming);
        image.packageName = c.packageName;
        image.arguments = {L"from app"};
        layOut();
        AppImage perUser = image;
        if (c.localCopy) {
            perUser.arguments = {L"from local"};
            dir.writeFile(L"local\\pkg\\Demo.cfg", perUser.cfgFileText());
        }
        if (c.roamingCopy) {
            perUser.arguments = {L"from roaming"};
            dir.writeFile(L"roaming\\pkg\\Demo.cfg", perUser.cfgFileText());
        }
        environment.set(L"APPDATA", roaming);
        if (c.localAppDataSet) {
            environment.set(L"LOCALAPPDATA", local);
        } else {
            environment.unset(L"LOCALAPPDATA");
        }

        const ProcessResult result = launch(Road::InProcess);

        ASSERT_EQ(result.exitCode, 0u) << c.what << ": " << result.err;
        EXPECT_EQ(jvmArguments(record()).back(), c.expectedArgument) << c.what;
        // An unset LOCALAPPDATA is reported, and the lookup goes on with APPDATA.
        EXPECT_EQ(linesStartingWith(result.err, "[ERROR] "), c.localAppDataSet ? 0u : 1u)
            << c.what << ": " << result.err;
        EXPECT_EQ(countLines(result.err,
                             [](const std::string& line) {
                                 return line.rfind("[ERROR] ", 0) == 0 &&
                                        line.find("LOCALAPPDATA") != std::string::npos;
                             }),
                  c.localAppDataSet ? 0u : 1u)
            << c.what;
    }
}

// The restarted child runs in a job that ends it when the launcher goes (Task Manager,
// an installer ending the launcher), while what the application starts itself (a
// browser, a helper, its updater) stays out of the job and runs on.
TEST_F(LauncherEndToEnd, KillingTheLauncherEndsTheAppButNotWhatTheAppStarted) {
    layOut();
    environment.set(L"STOVEL_PROBE_RUN_MS", L"30000")
        .set(L"STOVEL_PROBE_SPAWN",
             Executor::quoteArgument(testsupport::builtFile(L"sleep-ms.exe")) + L" 30000");
    const OwnedHandle launcher = start();
    // Ends it the way Task Manager does.
    const auto endLauncher = [&launcher] {
        TerminateProcess(launcher.get(), 0xDEAD);
        WaitForSingleObject(launcher.get(), INFINITE);
    };
    const AtEndOfScope endLauncherAnyway(endLauncher);

    const std::optional<ProbeRecord> running = waitForRecord();
    ASSERT_TRUE(running.has_value()) << "the application did not start";
    ASSERT_NE(running->spawnedPid.value_or(0), 0ul) << "the application could not start its helper";
    const OwnedHandle helper(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *running->spawnedPid));
    const AtEndOfScope endHelper([&helper] { TerminateProcess(helper.get(), 0); });

    endLauncher();

    EXPECT_TRUE(testsupport::waitForProcessEnd(running->pid, 10000)) << "the application runs on";
    EXPECT_FALSE(testsupport::waitForProcessEnd(*running->spawnedPid, 0))
        << "what the application started ended with the launcher";
}

// Started with redirected streams (Demo.exe > log.txt from a script), the application
// must get the handles the launcher got. Wine passes the standard handles to every
// child, so the test hands down an inheritable handle of its own.
TEST_F(LauncherEndToEnd, TheApplicationInheritsTheLaunchersInheritableHandles) {
    layOut();
    const tstring written = dir / L"written.txt";
    const OwnedHandle file = testsupport::inheritableFile(written, GENERIC_WRITE);
    environment.set(L"STOVEL_PROBE_HANDLE",
                    std::to_wstring(reinterpret_cast<std::uintptr_t>(file.get())));

    for (const Road road : {Road::Restart, Road::InProcess}) {
        const ProcessResult result = launch(road);
        ASSERT_EQ(result.exitCode, 0u) << roadName(road) << ": " << result.err;
        EXPECT_EQ(record().handleWriteError, 0) << roadName(road);
    }
    EXPECT_EQ(testsupport::readFile(written),
              "written by the probe runtime\nwritten by the probe runtime\n");
}

// Windows refuses a command line over 32767 characters; Wine cuts it. The child's
// line is longer than the one the launcher got: argument 0 becomes the full path.
TEST_F(LauncherEndToEnd, ARestartThatWouldCutTheArgumentsFailsAndSaysWhy) {
    layOut();
    ASSERT_EQ(layout.executable.find(L' '), tstring::npos) << "the path needs no quotes";
    // The launcher's own line ("Demo.exe " and the argument) stays within the limit.
    const tstring argument(32767 - 10 - 20, L'x');
    const tstring parentLine = L"Demo.exe " + argument;

    const ProcessResult result =
        testsupport::runCommandLine(layout.executable, parentLine, environment.variables());

    EXPECT_EQ(result.exitCode, 1u);
    const std::size_t childLineSize = layout.executable.size() + 1 + argument.size() + 1;
    ASSERT_GT(childLineSize, 32767u);
    // One line that names the program and the length of the line it would get.
    const std::string err = testsupport::withoutCarriageReturns(result.err);
    EXPECT_EQ(lines(err).size(), 1u) << err;
    EXPECT_THAT(err, HasSubstr(narrow(layout.executable)));
    EXPECT_THAT(err, HasSubstr(" " + std::to_string(childLineSize) + " "));
    EXPECT_FALSE(recordWritten());
}

// Only the JVM options ask for the splash screen library: an application argument
// "-splash:x" must not make the launch depend on a library the runtime may lack.
TEST_F(LauncherEndToEnd, ASplashArgumentOfTheApplicationLoadsNoSplashLibrary) {
    layOut();

    const ProcessResult result = launch(Road::InProcess, {L"-splash:x.png"});

    ASSERT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(jvmArguments(record()).back(), "-splash:x.png");
    EXPECT_EQ(events(), launchEvents);
    EXPECT_FALSE(record().splashscreenLoaded);
}

TEST_F(LauncherEndToEnd, TraceStaysOnTheRedirectedStandardStreams) {
    layOut();
    // The record comes on standard output, next to the trace on standard error.
    environment.unset(L"STOVEL_PROBE_RECORD");
    environment.set(L"STOVEL_DEBUG", L"true");

    const ProcessResult result = launch(Road::InProcess);

    ASSERT_EQ(result.exitCode, 0u);
    // The launcher's trace lines, and the launch data library's own lines before the
    // runtime call.
    EXPECT_THAT(lines(result.err),
                Each(AnyOf(StartsWith("[TRACE] "), StartsWith("JvmLauncherLib.cpp:"))));
    EXPECT_EQ(linesContaining(result.err, "Entering app::launch"), 1u) << result.err;
    EXPECT_EQ(linesContaining(result.err, "Exiting app::launch"), 1u) << result.err;
    const std::string jliPath = narrow(layout.runtimeDir) + "\\bin\\jli.dll";
    EXPECT_EQ(linesContaining(result.err, "jli lib: [" + jliPath + "]"), 1u) << result.err;
    EXPECT_EQ(testsupport::parseProbeRecord(result.out).argv.value().front(),
              narrow(layout.executable));
}

// Where users install: a ";" in a directory name (legal on Windows), names the ANSI
// code page cannot hold, another working directory.

TEST_F(LauncherEndToEnd, ASemicolonInTheInstallDirectoryRestartsOnceAndLaunches) {
    layOut(L"R&D; Tools");
    environment.set(L"STOVEL_DEBUG", L"true").set(L"STOVEL_PROBE_ENV", L"STOVEL_RESTARTED_CHILD");
    const tstring pathBefore = environment.get(L"PATH").value_or(L"");

    for (const Road road : {Road::Restart, Road::InProcess}) {
        // A launcher that restarts without end never ends by itself.
        const ProcessResult result = launch(road, {}, 10000);

        ASSERT_EQ(result.exitCode, 0u) << roadName(road) << ": " << result.err;
        const std::size_t processes = road == Road::Restart ? 2 : 1;
        EXPECT_EQ(linesContaining(result.err, "Entering app::launch"), processes) << roadName(road);
        EXPECT_EQ(linesContaining(result.err, "CreateProcess["), processes - 1) << roadName(road);
        EXPECT_EQ(jvmArguments(record()).back(), "org.example.Main") << roadName(road);
        // The application's own processes do not inherit the restart marker.
        EXPECT_EQ(record().env.at(L"STOVEL_RESTARTED_CHILD"), std::nullopt) << roadName(road);
    }
    launch(Road::Restart);
    EXPECT_EQ(record().env.at(L"PATH"), pathBefore + L";\"" + layout.appDir + L"\"");
}

// The marker is what the launcher gives the child it restarts as: the child's path.
TEST_F(LauncherEndToEnd, ARestartedChildNeverRestartsAgainWhateverPathSays) {
    layOut();
    environment.set(L"STOVEL_DEBUG", L"true").set(L"STOVEL_PROBE_ENV", L"STOVEL_RESTARTED_CHILD");
    struct Case {
        const char* what;
        tstring marker;
        std::size_t processes;
    };
    const Case cases[] = {
        {"marked as this launcher's child", layout.executable, 1},
        {"the same path in other letter case", tstrings::toLower(layout.executable), 1},
        // Inherited from some other launcher's child: not this launcher's marker.
        {"marked for another launcher", dir / L"other\\Demo.exe", 2},
    };
    for (const Case& c : cases) {
        environment.set(L"STOVEL_RESTARTED_CHILD", c.marker);

        const ProcessResult result = launch(Road::Restart);

        ASSERT_EQ(result.exitCode, 0u) << c.what << ": " << result.err;
        EXPECT_EQ(linesContaining(result.err, "Entering app::launch"), c.processes) << c.what;
        EXPECT_EQ(record().env.at(L"STOVEL_RESTARTED_CHILD"), std::nullopt) << c.what;
    }
}

// Tell the ANSI code page to expect with STOVEL_TEST_ANSI_CODE_PAGE; the build runs
// these tests under 1252 and, in a Russian locale, under 1251.
TEST_F(LauncherEndToEnd, InstallPathsOutsideTheAnsiCodePageReachTheRuntimeAsPathsItFinds) {
    if (const auto expected = testsupport::readEnvVariable(L"STOVEL_TEST_ANSI_CODE_PAGE")) {
        ASSERT_EQ(std::to_wstring(tstrings::activeAnsiCodePage()), *expected);
    }
    dir.writeFile(L"files\\a.jar", "");
    dir.writeFile(L"files\\splash.png", "");
    dir.writeFile(L"files\\mods\\m.jar", "");
    image.appFiles = {ToolPath::given(dir / L"files\\a.jar"),
                      ToolPath::given(dir / L"files\\splash.png"),
                      ToolPath::given(dir / L"files\\mods")};
    image.modulePath = {L"$APPDIR\\mods"};
    image.classPath = {L"$APPDIR\\a.jar", L"$BINDIR\\app\\a.jar"};
    image.splash = L"$APPDIR\\splash.png";
    image.javaOptions = {L"-Dhome=$ROOTDIR"};
    image.mainClass.reset();
    image.mainJar = L"$APPDIR\\a.jar";
    environment.set(L"STOVEL_DEBUG", L"true");
    // Cyrillic, Japanese, Latin with an accent: 1252 holds the last, 1251 the first.
    for (const tstring name : {L"\u0410\u043d\u0434\u0440\u0435\u0439",
                               L"\u65e5\u672c\u30a2\u30d7\u30ea", L"Caf\u00e9"}) {
        layOut(name);
        const bool fits = tstrings::fitsAnsiCodePage(layout.executable);
        for (const Road road : {Road::Restart, Road::InProcess}) {
            const std::string what = narrow(name) + ", " + roadName(road);

            const ProcessResult result = launch(road);

            ASSERT_EQ(result.exitCode, 0u) << what << ": " << result.err;
            const ProbeRecord seen = record();
            // The launcher, the module path, two class path entries, the splash screen,
            // the java option, the application path and the main jar.
            EXPECT_THAT(seen.argvPaths, testing::SizeIs(8)) << what;
            for (const ProbeRecord::ArgumentPath& path : seen.argvPaths) {
                EXPECT_TRUE(path.exists) << what << ": argv[" << path.argument
                                         << "] = " << seen.argv.value().at(path.argument);
            }
            EXPECT_EQ(linesContaining(result.err, "[WARNING]"), 0u) << what << ": " << result.err;
            // What the code page holds is passed exactly as before.
            EXPECT_EQ(seen.argv.value().front() == tstrings::toAnsiCodePage(layout.executable),
                      fits)
                << what;
        }
    }
}

TEST_F(LauncherEndToEnd, AnApplicationArgumentOutsideTheAnsiCodePageIsPassedWithAWarning) {
    layOut();
    environment.set(L"STOVEL_DEBUG", L"true");
    // Neither 1252 nor 1251 holds Japanese.
    const tstring argument = L"\u65e5\u672c";
    for (const Road road : {Road::Restart, Road::InProcess}) {
        const ProcessResult result = launch(road, {argument});

        ASSERT_EQ(result.exitCode, 0u) << roadName(road) << ": " << result.err;
        EXPECT_EQ(jvmArguments(record()).back(), tstrings::toAnsiCodePage(argument));
        EXPECT_EQ(linesStartingWith(result.err, "[WARNING] AnsiArguments.cpp:"), 1u)
            << roadName(road) << ": " << result.err;
        EXPECT_EQ(linesContaining(result.err, "JVM argument \"" + narrow(argument) +
                                                  "\" does not fit ANSI code page " +
                                                  std::to_string(tstrings::activeAnsiCodePage())),
                  1u)
            << roadName(road) << ": " << result.err;
    }
}

// The runtime splits the values of its path lists at every ";".
TEST_F(LauncherEndToEnd, ASemicolonInTheInstallDirectorySplitsNoPathListInAnyAnsiCodePage) {
    dir.writeFile(L"files\\a.jar", "");
    dir.writeFile(L"files\\mods\\m.jar", "");
    image.appFiles = {ToolPath::given(dir / L"files\\a.jar"),
                      ToolPath::given(dir / L"files\\mods")};
    image.modulePath = {L"$APPDIR\\mods"};
    image.classPath = {L"$APPDIR\\a.jar", L"$BINDIR\\app\\a.jar", L"$ROOTDIR\\app\\mods"};
    image.javaOptions = {L"-Djava.library.path=$APPDIR;$ROOTDIR\\runtime\\bin"};
    environment.set(L"STOVEL_DEBUG", L"true");
    const auto valueAfter = [](const std::vector<std::string>& argv, const std::string& option) {
        const auto at = std::find(argv.begin(), argv.end(), option);
        return at == argv.end() || at + 1 == argv.end() ? std::string() : *(at + 1);
    };
    // 1252 and 1251 hold the first; 1251 the second, 1252 the third.
    for (const tstring name :
         {L"R&D; Tools", L"R&D; \u0410\u043d\u0434\u0440\u0435\u0439", L"R&D; Caf\u00e9"}) {
        layOut(name);
        for (const Road road : {Road::Restart, Road::InProcess}) {
            const std::string what = narrow(name) + ", " + roadName(road);

            const ProcessResult result = launch(road);

            ASSERT_EQ(result.exitCode, 0u) << what << ": " << result.err;
            const std::vector<std::string> argv = record().argv.value();
            const std::string libraryPath = "-Djava.library.path=";
            const auto option = std::find_if(argv.begin(), argv.end(), [&](const std::string& a) {
                return a.rfind(libraryPath, 0) == 0;
            });
            ASSERT_NE(option, argv.end()) << what;
            const std::vector<std::pair<std::string, std::size_t>> pathLists = {
                {valueAfter(argv, "-classpath"), 3},
                {valueAfter(argv, "--module-path"), 1},
                {option->substr(libraryPath.size()), 2},
            };
            for (const auto& [pathList, entries] : pathLists) {
                const std::vector<std::string> parts = splitAt(pathList, ';');
                EXPECT_EQ(parts.size(), entries) << what << ": " << pathList;
                for (const std::string& part : parts) {
                    EXPECT_NE(GetFileAttributesA(part.c_str()), INVALID_FILE_ATTRIBUTES)
                        << what << ": \"" << part << "\" of " << pathList;
                }
            }
            EXPECT_EQ(linesContaining(result.err, "[WARNING]"), 0u) << what << ": " << result.err;
        }
    }
}

// A file association opens "C:\Users\Jörg\Документы\План.txt" on a Western system.
TEST_F(LauncherEndToEnd,
       ADocumentOutsideTheAnsiCodePageArrivesAsAPathTheNarrowApiFindsInAnyAnsiCodePage) {
    layOut();
    environment.set(L"STOVEL_DEBUG", L"true");
    workingDirectory = dir.makeDir(L"work");
    const std::string workingDirectoryAnsi = tstrings::toAnsiCodePage(workingDirectory);
    ASSERT_TRUE(tstrings::fitsAnsiCodePage(workingDirectory));
    // Cyrillic, Greek, Japanese, Latin with accents: 1251 holds the first, 1252 the last.
    for (const tstring document :
         {L"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b\\\u041f\u043b\u0430\u043d.txt",
          L"\u0388\u03b3\u03b3\u03c1\u03b1\u03c6\u03b1\\\u03a3\u03c7\u03ad\u03b4\u03b9\u03bf.txt",
          L"\u6587\u66f8\\\u8a08\u753b.txt", L"R\u00e9sum\u00e9\\J\u00f6rg.txt"}) {
        const tstring absolute = dir.writeFile(L"work\\" + document, "");
        const bool fits = tstrings::fitsAnsiCodePage(absolute);
        for (const Road road : {Road::Restart, Road::InProcess}) {
            for (const bool relative : {false, true}) {
                const std::string what = narrow(document) + ", " + roadName(road) +
                                         (relative ? ", relative" : ", absolute");
                const tstring argument = relative ? document : absolute;

                const ProcessResult result = launch(road, {argument});

                ASSERT_EQ(result.exitCode, 0u) << what << ": " << result.err;
                const std::string received = jvmArguments(record()).back();
                if (fits) {
                    EXPECT_EQ(received, tstrings::toAnsiCodePage(argument)) << what;
                }
                const bool fromADrive = received.compare(1, 2, ":\\") == 0;
                EXPECT_EQ(fromADrive, !relative) << what << ": " << received;
                const std::string found =
                    relative ? workingDirectoryAnsi + "\\" + received : received;
                EXPECT_NE(GetFileAttributesA(found.c_str()), INVALID_FILE_ATTRIBUTES)
                    << what << ": " << received;
                EXPECT_EQ(linesContaining(result.err, "[WARNING]"), 0u)
                    << what << ": " << result.err;
            }
        }
    }
}

TEST_F(LauncherEndToEnd, ARelativeRuntimeDirectoryIsUnderTheImageRootWhateverTheWorkingDirectory) {
    image.runtimeDir = L"runtime";
    layOut();
    workingDirectory = dir.makeDir(L"elsewhere");
    for (const Road road : {Road::Restart, Road::InProcess}) {
        const ProcessResult result = launch(road);

        EXPECT_EQ(result.exitCode, 0u) << roadName(road) << ": " << result.err;
        EXPECT_TRUE(recordWritten()) << roadName(road);
    }
}

} // namespace
