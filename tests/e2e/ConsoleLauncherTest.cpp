// The console launcher started from a command line: its errors and trace on standard
// error, the standard streams passed through to the application, the application's
// exit code and Ctrl+C left to the application, on both roads.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "LauncherImage.h"
#include "ProbeRecord.h"
#include "WinTestSupport.h"

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using testsupport::LaunchEnvironment;
using testsupport::ProcessResult;
using testsupport::Road;
using testsupport::roadName;
using testsupport::withoutCarriageReturns;

// Each test below loops over this array, so an expectation has to hold on both roads; roadName()
// in the failure text tells which one broke.
constexpr Road bothRoads[] = {Road::InProcess, Road::Restart};

// A test calls layOut() first, since layout names no executable until then, then sets variables on
// environment, launches once per road and checks the result and events(). Variables stay set
// between launches of one test, so a loop has to overwrite whatever differs from case to case.
class ConsoleLauncher : public testing::Test {
protected:
    ConsoleLauncher() { environment.set(L"STOVEL_PROBE_EVENTS", eventsFile); }

    void layOut() { layout = image.layOut(ToolPath::given(dir / L"image")); }

    // Removes the events file first, so that events() shows only the launch about to start and not
    // the previous road's. The road is taken on a copy, which keeps its settings out of
    // environment and so out of the next launch.
    LaunchEnvironment onRoad(Road road) const {
        std::filesystem::remove(eventsFile);
        return LaunchEnvironment(environment).takeRoad(road, layout);
    }

    ProcessResult launch(Road road, const std::string& input = {}) const {
        return testsupport::runProcessWithInput(layout.executable, {}, onRoad(road).variables(),
                                                input);
    }

    // Demo.exe < in.txt > out.txt 2> err.txt
    ProcessResult launchWithFiles(Road road, const std::string& input) const {
        const tstring in = dir.writeFile(L"in.txt", input);
        const tstring out = dir / L"out.txt";
        const tstring err = dir / L"err.txt";
        ProcessResult result;
        {
            const OwnedHandle inFile = testsupport::inheritableFile(in, GENERIC_READ);
            const OwnedHandle outFile = testsupport::inheritableFile(out, GENERIC_WRITE);
            const OwnedHandle errFile = testsupport::inheritableFile(err, GENERIC_WRITE);
            result.exitCode = testsupport::waitForExit(
                testsupport::startProcess(layout.executable, {}, onRoad(road).variables(),
                                          {inFile.get(), outFile.get(), errFile.get()}));
        }
        result.out = testsupport::readFile(out);
        result.err = testsupport::readFile(err);
        return result;
    }

    std::vector<std::string> events() const { return testsupport::readProbeEvents(eventsFile); }

    // Declared before eventsFile, which is initialised from it; members are initialised in
    // declaration order.
    const testsupport::TempDir dir;
    const tstring eventsFile = dir / L"events.txt";
    AppImage image = testsupport::probeImage(L"Demo", testsupport::consoleLauncher);
    AppImageLayout layout;
    LaunchEnvironment environment;
};

TEST_F(ConsoleLauncher, ExitsWithTheApplicationsExitCode) {
    layOut();
    for (const Road road : bothRoads) {
        // 3000000000 is above 2147483647, the largest signed 32-bit value, so it shows that a code
        // with the top bit set comes through unchanged.
        for (const unsigned long code : {0ul, 1ul, 42ul, 3000000000ul}) {
            environment.set(L"STOVEL_PROBE_EXIT", std::to_wstring(code));
            const ProcessResult result = launch(road);
            EXPECT_EQ(result.exitCode, code) << roadName(road) << ": " << result.err;
            // An exit code of 1 is also what a failed launch gives, so the event proves that the
            // runtime was really reached.
            EXPECT_THAT(events(), Contains("JLI_Launch called")) << roadName(road) << " " << code;
        }
    }
}

TEST_F(ConsoleLauncher, ReportsAnErrorOnStandardErrorOnlyAndExitsWithOne) {
    layOut();
    const tstring cfgFile = layout.cfgFile;
    // Kept outside the image directory, so the second case can put back the configuration that the
    // first one deletes.
    const tstring cfgCopy = dir / L"Demo.cfg";
    std::filesystem::copy_file(cfgFile, cfgCopy);
    struct Case {
        const char* what;
        bool cfgMissing;
        const wchar_t* runtimeResult;
        // What the message names; the wording is the failing component's own.
        std::string named;
    };
    const Case cases[] = {
        {"no configuration", true, L"0", "\"" + tstrings::toUtf8(cfgFile) + "\""},
        {"a failing runtime call", false, L"1", ""},
    };
    // The runtime's record goes to a file, so that standard output stays the launcher's.
    environment.set(L"STOVEL_PROBE_RECORD", dir / L"record.txt");
    for (const Case& c : cases) {
        if (c.cfgMissing) {
            std::filesystem::remove(cfgFile);
        } else {
            std::filesystem::copy_file(cfgCopy, cfgFile,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The first case sets 0 here, so its failure can come only from the missing configuration.
        environment.set(L"STOVEL_PROBE_RESULT", c.runtimeResult);
        for (const Road road : bothRoads) {
            SCOPED_TRACE(std::string(c.what) + ", " + roadName(road));
            const ProcessResult result = launch(road);
            EXPECT_EQ(result.exitCode, 1u);
            EXPECT_THAT(result.out, IsEmpty());
            const std::string err = withoutCarriageReturns(result.err);
            EXPECT_THAT(err, HasSubstr(c.named));
            // Needed beside the next check, which a lone newline would pass with 0 == 0, and so
            // would no output at all: find() gives npos and size() - 1 wraps round to the same
            // value.
            EXPECT_GT(err.size(), 1u);
            // The first newline must also be the last character: "a\nb\n" fails, as it is found at
            // 1 and not at 3.
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line expected: " << err;
        }
    }
}

TEST_F(ConsoleLauncher, TracesToStandardErrorWhenAsked) {
    layOut();
    environment.set(L"STOVEL_DEBUG", L"true");
    for (const Road road : bothRoads) {
        const ProcessResult result = launch(road);
        // Tracing must not change the outcome of the launch.
        EXPECT_EQ(result.exitCode, 0u) << roadName(road);
        EXPECT_THAT(withoutCarriageReturns(result.err), HasSubstr("] WinLauncher.cpp:"))
            << roadName(road);
        EXPECT_THAT(withoutCarriageReturns(result.err), HasSubstr("Entering app::launch"))
            << roadName(road);
    }
}

// The probe runtime writes its record to standard output, with what it read from
// standard input, and a line of its own to standard error.
TEST_F(ConsoleLauncher, PassesTheStandardStreamsThroughPipesAndFiles) {
    layOut();
    environment.set(L"STOVEL_PROBE_STDIN", L"1")
        .set(L"STOVEL_PROBE_STDERR", L"from the application");
    const std::string input = "first line\r\nsecond line\r\n";
    for (const bool files : {false, true}) {
        for (const Road road : bothRoads) {
            SCOPED_TRACE(std::string(files ? "files, " : "pipes, ") + roadName(road));
            const ProcessResult result = files ? launchWithFiles(road, input) : launch(road, input);
            // Stops the whole test, because the output of a failed launch is no record worth
            // parsing.
            ASSERT_EQ(result.exitCode, 0u) << result.err;
            // Compared with its carriage returns in place, so a line-end conversion on the way in
            // would show.
            EXPECT_EQ(testsupport::parseProbeRecord(result.out).standardInput, input);
            // Equality, not a substring: without STOVEL_DEBUG set here, the launcher must add
            // nothing of its own to the application's line.
            EXPECT_EQ(withoutCarriageReturns(result.err), "from the application\n");
        }
    }
}

// Wine delivers Ctrl+C to every process of a console (and no Ctrl+Break at all): the
// application ends from its handler with 130, and the launcher, still waiting for it,
// passes that on.
TEST_F(ConsoleLauncher, LeavesCtrlCToTheApplicationAndPassesItsExitCodeOn) {
    layOut();
    // 130 differs from both 0 and the launcher's own failure code 1, so it can be told apart from
    // either.
    environment.set(L"STOVEL_PROBE_AWAIT_CONSOLE_EVENT", L"130");
    for (const Road road : bothRoads) {
        SCOPED_TRACE(roadName(road));
        // The helper is started in the launcher's place and gets the launcher's path as an
        // argument, so the exit code checked below arrives through it. onRoad() is evaluated
        // before the process starts, so the old events file is gone by then.
        const ProcessResult result =
            testsupport::runProcess(testsupport::builtFile(L"send-ctrl-c.exe"),
                                    {eventsFile, layout.executable}, onRoad(road).variables());
        EXPECT_EQ(result.exitCode, 130u) << result.err;
        // CTRL_C_EVENT is 0 in the Windows API; Ctrl+Break would be 1.
        EXPECT_THAT(events(), Contains("console event 0"));
    }
}

} // namespace
