#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "Log.h"
#include "WinTestSupport.h"
#include "WinErrorHandling.h"
#include "app.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// A last-error sink that keeps what the frame lets it see.
class CapturingLastErrorSink : public LogAppender {
public:
    void append(const LogRecord& record) override {
        lastErrors.push_back(app::lastErrorMessage());
        records.push_back(record);
    }
    std::vector<std::string> lastErrors;
    std::vector<LogRecord> records;
};

// Runs app::launch in this process with logging off and a capturing last-error sink;
// the logger's sink is restored afterwards.
class AppLaunch : public testing::Test {
protected:
    int launch(const app::LaunchRoutine& routine) {
        const testsupport::ScopedLogAppender restore(Logger::instance().getAppender());
        return app::launch(std::nothrow, routine, &lastErrorSink);
    }

    testsupport::ScopedEnvVariable debug{L"STOVEL_DEBUG", std::nullopt};
    CapturingLastErrorSink lastErrorSink;
};

TEST_F(AppLaunch, RoutineThatReturnsGivesZeroAndNoLastError) {
    bool ran = false;
    EXPECT_EQ(launch([&] { ran = true; }), 0);
    EXPECT_TRUE(ran);
    EXPECT_THAT(lastErrorSink.lastErrors, IsEmpty());
    EXPECT_EQ(app::lastErrorMessage(), "");
}

// What the frame makes of each kind of failure: the last error text the last-error
// sink sees (the launcher's own errors without their location, the runtime library's
// error text for other runtime errors), and one report at ERROR from the frame, which
// is the only event that passes the last-error sink.
TEST_F(AppLaunch, EachKindOfFailureGivesOneReportAndItsLastErrorText) {
    struct Case {
        const char* what;
        app::LaunchRoutine routine;
        std::string lastError;
        tstring reportStart;
        tstring reportEnd;
    };
    const tstring located = L"Exception with message 'AppTest.cpp(";
    const tstring accessDenied = testsupport::systemDescriptionOf(5);
    const Case cases[] = {
        {"a launcher error",
         [] {
             logTrace(THIS_LOCATION, L"not for the last-error sink");
             throw LxError<std::runtime_error>("Missing file", THIS_LOCATION);
         },
         "Missing file", located, L"(): Missing file' caught"},
        {"a launcher error in UTF-8",
         [] { throw LxError<std::runtime_error>("Caf\xC3\xA9 missing", THIS_LOCATION); },
         "Caf\xC3\xA9 missing", located, L"(): Caf\u00E9 missing' caught"},
        {"a system error",
         [] {
             throw makeSysError(THIS_LOCATION, tstrings::TextBuilder() << L"LoadLibraryW(x) failed",
                                nullptr, 5);
         },
         "LoadLibraryW(x) failed. System error [5](system error 5 (" +
             tstrings::toUtf8(accessDenied) + "))",
         located,
         L"(): LoadLibraryW(x) failed. System error [5](system error 5 (" + accessDenied +
             L"))' caught"},
        {"a plain runtime error",
         [] {
             errno = EACCES;
             throw std::runtime_error("not shown");
         },
         std::strerror(EACCES), L"Exception with message 'not shown' caught", L""},
        {"anything else", [] { throw 42; }, "Unknown error", L"Unknown exception caught", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lastErrorSink = CapturingLastErrorSink();
        EXPECT_EQ(launch(c.routine), 1);
        EXPECT_THAT(lastErrorSink.lastErrors, ElementsAre(c.lastError));
        ASSERT_EQ(lastErrorSink.records.size(), 1u);
        const LogRecord& report = lastErrorSink.records[0];
        EXPECT_EQ(report.levelName, L"ERROR");
        EXPECT_EQ(report.fileName, L"app.cpp");
        EXPECT_EQ(report.function, L"app::launch");
        EXPECT_THAT(report.message, testing::StartsWith(c.reportStart));
        EXPECT_THAT(report.message, testing::EndsWith(c.reportEnd));
        // Outside a report there is no last error.
        EXPECT_EQ(app::lastErrorMessage(), "");
    }
}

TEST_F(AppLaunch, TheFramesSinkStaysCurrentAfterwards) {
    testsupport::RecordingLogAppender before;
    const testsupport::ScopedLogAppender current(before);
    EXPECT_EQ(app::launch(
                  std::nothrow, [] { throw 42; }, &lastErrorSink),
              1);
    // With logging off the frame chose the discarding sink, and it is still current.
    logTrace(THIS_LOCATION, L"after the frame");
    EXPECT_NE(&Logger::instance().getAppender(), &before);
    EXPECT_THAT(before.records, IsEmpty());
    EXPECT_EQ(lastErrorSink.records.size(), 1u);
}

TEST(App, LoggingIsEnabledOnlyByExactlyTrue) {
    for (const auto& [value, enabled] :
         std::vector<std::pair<std::optional<tstring>, bool>>{{L"true", true},
                                                              {L"TRUE", false},
                                                              {L" true", false},
                                                              {L"true ", false},
                                                              {L"1", false},
                                                              {L"", false},
                                                              {std::nullopt, false}}) {
        const testsupport::ScopedEnvVariable debug(L"STOVEL_DEBUG", value);
        EXPECT_EQ(app::isLoggingEnabled(), enabled) << (value ? tstrings::toUtf8(*value) : "unset");
    }
}

// The probe helper runs app::launch in a process of its own; these tests look at
// what reaches its standard error stream and its exit code.
struct ProbeRun {
    unsigned long exitCode;
    std::string err;
    std::string out;
};

ProbeRun runLaunchProbe(const std::optional<tstring>& debug, const tstring_list& args) {
    testsupport::Environment environment = testsupport::currentEnvironment();
    environment.erase(L"STOVEL_DEBUG");
    if (debug) {
        environment[L"STOVEL_DEBUG"] = *debug;
    }
    tstring_list probeArgs{L"launch"};
    probeArgs.insert(probeArgs.end(), args.begin(), args.end());
    const testsupport::ProcessResult result = testsupport::runProcess(
        testsupport::builtFile(L"foundation-probe.exe"), probeArgs, environment);
    return {result.exitCode, testsupport::withoutCarriageReturns(result.err),
            testsupport::withoutCarriageReturns(result.out)};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lines;
}

const char* const enteringLine = R"(\[TRACE\] app\.cpp:(\d+): Entering app::launch)";

std::regex exitingLine(const std::string& entryLine) {
    return std::regex(R"(\[TRACE\] app\.cpp:0: Exiting app::launch \(entered at app\.cpp:)" +
                      entryLine + R"(\))");
}

TEST(AppLaunchProcess, WithoutLoggingAReturningRoutineWritesNothing) {
    for (const std::optional<tstring>& debug :
         {std::optional<tstring>(), std::optional<tstring>(L"TRUE"),
          std::optional<tstring>(L" true"), std::optional<tstring>(L"1")}) {
        const ProbeRun run = runLaunchProbe(debug, {L"return"});
        const std::string value = debug ? tstrings::toUtf8(*debug) : "unset";
        EXPECT_EQ(run.exitCode, 0u) << value;
        EXPECT_EQ(run.err, "") << value;
        EXPECT_EQ(run.out, "") << value;
    }
}

TEST(AppLaunchProcess, WithLoggingAReturningRoutineTracesEntryAndExit) {
    const ProbeRun run = runLaunchProbe(L"true", {L"return"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_GE(lines.size(), 2u) << run.err;
    std::smatch entry;
    ASSERT_TRUE(std::regex_match(lines.front(), entry, std::regex(enteringLine))) << run.err;
    EXPECT_TRUE(std::regex_match(lines.back(), exitingLine(entry[1].str()))) << run.err;
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[TRACE\] [^ :]+:\d+: .*)"))) << line;
    }
}

// What the frame's sinks write for a failing routine: without logging only the last
// error text, on a line of its own; with logging the frame's entry, its report of the
// error, the last error text and the frame's exit, in that order. The texts themselves
// are the frame's and the reporting's own, checked in this process above; here it is
// their arrival, UTF-8 intact, that counts.
TEST(AppLaunchProcess, AFailureReachesStandardErrorAfterItsReport) {
    struct Case {
        const wchar_t* routine;
        std::string lastError;
        std::string reported;
    };
    const Case cases[] = {
        {L"lxerror", "Missing file", "Missing file"},
        {L"utf8", "Caf\xC3\xA9 missing", "Caf\xC3\xA9 missing"},
        {L"runtime", std::strerror(ENOENT), "plain runtime error"},
        {L"int", "Unknown error", "Unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tstrings::toUtf8(c.routine));
        const ProbeRun quiet = runLaunchProbe(std::nullopt, {c.routine});
        EXPECT_EQ(quiet.exitCode, 1u);
        EXPECT_EQ(quiet.err, c.lastError + "\n");
        EXPECT_EQ(quiet.out, "");

        const ProbeRun traced = runLaunchProbe(L"true", {c.routine});
        EXPECT_EQ(traced.exitCode, 1u);
        EXPECT_EQ(traced.out, "");
        const std::vector<std::string> lines = linesOf(traced.err);
        ASSERT_EQ(lines.size(), 4u) << traced.err;
        std::smatch entry;
        ASSERT_TRUE(std::regex_match(lines[0], entry, std::regex(enteringLine))) << traced.err;
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[ERROR\] app\.cpp:\d+: .*)")))
            << lines[1];
        EXPECT_THAT(lines[1], HasSubstr(c.reported));
        EXPECT_EQ(lines[2], c.lastError);
        EXPECT_TRUE(std::regex_match(lines[3], exitingLine(entry[1].str()))) << lines[3];
    }
}

TEST(AppLaunchProcess, AGivenLastErrorSinkReplacesTheDefaultOne) {
    const ProbeRun quiet = runLaunchProbe(std::nullopt, {L"lxerror", L"custom"});
    EXPECT_EQ(quiet.exitCode, 1u);
    EXPECT_EQ(quiet.err, "custom sink: Missing file\n");

    const ProbeRun returned = runLaunchProbe(std::nullopt, {L"return", L"custom"});
    EXPECT_EQ(returned.exitCode, 0u);
    EXPECT_EQ(returned.err, "");

    const ProbeRun traced = runLaunchProbe(L"true", {L"int", L"custom"});
    EXPECT_EQ(traced.exitCode, 1u);
    EXPECT_THAT(traced.err, HasSubstr("] app.cpp:"));
    EXPECT_THAT(linesOf(traced.err), testing::Contains("custom sink: Unknown error"));
    EXPECT_THAT(linesOf(traced.err), testing::Not(testing::Contains("Unknown error")));
}

} // namespace
